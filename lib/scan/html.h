// The text of an HTML page, line by line, as a browser shows it and a person copies it: tags
// dropped, entities undone, <br> and the edges of blocks as line ends, the lines of the source
// (of <pre> blocks above all) kept.
#pragma once

#include "scan/input.h"

#include <string>

namespace talpix::detail::source::html {

// Whether a first line begins an HTML page: a doctype, <html>, <head>, <body>, <pre>, ...
bool page(std::string_view s);

class filter {
public:
    using emit = void (*)(void* ctx, const line&);
    void put(const line& l, emit f, void* ctx);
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
    void tag(const line& l, emit f, void* ctx);
    bool entity(std::string_view s, std::size_t& i); // true for a line end
};

} // namespace talpix::detail::source::html
