// The scanner's input: bytes as they come from a file or a pipe, in chunks of any size, into
// the lines a reader of encoded texts looks at. Line ends of every system, QWK packets, mail
// (mbox, MIME parts in quoted-printable or base64) and HTML pages are undone here, so that the
// layers above see only lines of text and the places where one message or part ends.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace talpix::detail::source {

namespace partial {
class pieces;
}

// A line longer than this is passed on cut to its first linemax bytes.
inline constexpr std::size_t linemax = 65536;

enum class ending : unsigned char { none, lf, crlf, cr, crcrlf, qwk, lfcr }; // what ended the line in the input

struct line {
    std::string_view text; // without its line end; valid only during the call
    long no;               // the input's line number where this line began (1-based; for decoded
                           // MIME or HTML content, the line of the source it came from)
    ending end;
    bool huge;             // longer than linemax: text holds its first linemax bytes
    unsigned char recoded = 0; // what a filter undid that a channel did to the line's characters
};

// What a channel did to a line's characters, undone, as a plain file would not have it: no
// container (a page, mail, JSON) says it is so.
namespace recode {
inline constexpr unsigned char entities = 1; // &lt; &gt; &amp; in a plain file or a mail body
inline constexpr unsigned char bom = 2;      // a byte-order mark before the first line
inline constexpr unsigned char utf16 = 4;    // the whole file saved in UTF-16
inline constexpr unsigned char softcr = 8;   // an editor's soft returns (0x8D) in lines
inline constexpr unsigned char nbsp = 16;    // no-break spaces after a line
inline constexpr unsigned char quotes = 32;  // a word processor's smart quotes for '`'
} // namespace recode

struct boundary {          // a message or MIME part begins here: no text runs across it
    long no;
    std::string subject;   // the Subject of the message it belongs to (raw bytes, unfolded), or empty
    std::string filename;  // the part's Content-Disposition filename or Content-Type name, if any
    std::string from;      // the From of the message it belongs to (raw bytes, unfolded), or empty
};

// What an input is, where whoever gives it knows better than its first line (a web
// server's Content-Type): any, as its bytes say; a page, whatever its first line; text,
// mail or a packet as its bytes say, but never a page.
enum class hint : unsigned char { any, page, text };

class input {              // bytes in; lines and boundaries out, in order
public:
    struct sink {
        virtual void line(const line&) = 0;
        virtual void boundary(const boundary&) = 0;
        virtual ~sink() = default;
    };
    explicit input(sink& s);
    // The message/partial pieces of several inputs, one after the other, held together in
    // store, so that a message cut into files is read whole: what is held when an input ends
    // stays there for the next, until release().
    input(sink& s, partial::pieces& store);
    ~input();
    input(const input&) = delete;
    input& operator=(const input&) = delete;

    void expect(hint h); // before the input's first bytes
    void feed(const char* p, std::size_t n);
    void finish(); // the end of the input: the last line without a line end, pending parts
    // No input follows: the pieces held in the store read as they are, each as a message.
    void release();

    struct impl;

private:
    std::unique_ptr<impl> d;
};

} // namespace talpix::detail::source
