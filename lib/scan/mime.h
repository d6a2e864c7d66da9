// The pieces of mail that the input reads: header fields, their parameters, and the two
// content transfer encodings that hide an encoded text, quoted-printable and base64.
#pragma once

#include "cpu.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talpix::detail::source::mime {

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

// Undoes one line of quoted-printable into out, which has room for line.size() bytes, and
// adds the count written to len; returns false when it ends in a soft line break, so that
// the next line goes on with it.
bool unqp(std::string_view line, char* out, std::size_t& len);

// Decodes blocks of base64 characters at p, up to n, while they stay in the alphabet: how
// many characters it took, a multiple of 4. Writes up to 13 bytes past the last.
using blocksfn = std::size_t (*)(const unsigned char* p, std::size_t n, char* out);
struct b64vectors {
    blocksfn ssse3 = nullptr, avx2 = nullptr;
};
b64vectors x86b64();

// base64 across lines: characters outside the alphabet are skipped; '=' ends the data.
class unbase64 {
public:
    // What out must hold beyond three bytes for every four characters.
    static constexpr std::size_t slack = 16;

    explicit unbase64(cpu::path way = cpu::path::best);
    // Decodes a line into out; returns how many bytes it wrote.
    std::size_t line(std::string_view in, char* out);
    // A last group cut short gives the bytes it holds: up to two.
    std::size_t finish(char* out);
    void reset() { acc = 0, n = 0, done = false; }

private:
    blocksfn fast;
    std::uint32_t acc = 0;
    int n = 0;
    bool done = false;
};

} // namespace talpix::detail::source::mime
