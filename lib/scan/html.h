// The text of an HTML page, line by line, as a browser shows it and a person copies it: tags
// dropped, entities undone, <br> and the edges of blocks as line ends, the lines of the source
// (of <pre> blocks above all) kept.
#pragma once

#include "scan/filter.h"

#include <string>

namespace talpix::detail::source::html {

// Whether a first line begins an HTML page: a doctype, <html>, <head>, <body>, <pre>, ...,
// after the XML declaration of XHTML if it holds one.
bool page(std::string_view s);

// Whether a line is an XML declaration alone: what the first line of a page may be, the
// page's doctype on the line after it.
bool declaration(std::string_view s);

class filter final : public stage {
public:
    explicit filter(input::sink& next) : to(&next) {}
    void line(const source::line& l) override;
    void boundary(const source::boundary& b) override { to->boundary(b); }
    void finish() override {} // a tag left open at the end shows nothing
    void reset();

private:
    enum class in : unsigned char { text, tag, comment, skip };
    std::string out;       // the text of the line so far
    std::string name;      // the tag being read, lower-cased, or the element skipped
    std::size_t matched = 0; // in a skipped element: how much of "</name" has been seen
    in where = in::text;
    char quote = 0;        // the quote an attribute value in the tag is in
    bool naming = false;   // the tag's name is still being read
    int dashes = 0;        // '-' just before, in a comment
    bool data = false;     // the line before was one of the encoder's, as it stands
    std::string wrapopen, wrapclose; // the tags the last such line was pasted between
    bool shown = false; // the last line given shows something
    bool edge = false;  // the line being read holds the edge of a block
    bool gave = false;  // the line being read gave a line already
    void emit(const source::line& x);
    input::sink* to;
    bool pasted(const source::line& l);
    void tag(const source::line& l);
    bool entity(std::string_view s, std::size_t& i); // true for a line end
};

} // namespace talpix::detail::source::html
