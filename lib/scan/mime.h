// The pieces of mail that the input reads: header fields, their parameters, and the two
// content transfer encodings that hide an encoded text, quoted-printable and base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talpix::source::mime {

// Whether a and b are equal but for the case of ASCII letters.
bool iequal(std::string_view a, std::string_view b);
bool istarts(std::string_view s, std::string_view prefix);

// A header field's first line: a name of printable ASCII but ':' and blanks, then ':'.
bool field(std::string_view line, std::string_view& name, std::string_view& value);

// A field's value without the parameters after it: "text/plain; charset=..." gives
// "text/plain", lower-cased and trimmed.
std::string token(std::string_view value);

// A parameter of a Content-Type or Content-Disposition value, quoted or not, or in the
// charset'language'percent-encoded form; empty if there is none.
std::string param(std::string_view value, std::string_view name);

// Undoes one line of quoted-printable into out; returns false when it ends in a soft line
// break, so that the next line goes on with it.
bool unqp(std::string_view line, std::string& out);

// base64 across lines: characters outside the alphabet are skipped; '=' ends the data.
class unbase64 {
public:
    void line(std::string_view in, std::string& out);
    void finish(std::string& out); // a last group cut short gives the bytes it holds
    void reset() { acc = 0, n = 0, done = false; }

private:
    std::uint32_t acc = 0;
    int n = 0;
    bool done = false;
};

} // namespace talpix::source::mime
