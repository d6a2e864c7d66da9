#include "names.h"

#include "platform.h"

namespace names {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 if it is not one; C1 controls
// (U+0080..U+009F) count as invalid, since terminals act on them.
size_t utf8len(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    size_t n;
    unsigned lo = 0x80, hi = 0xBF; // range of the second byte
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;      // no overlong forms
        else if (c == 0xED) hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        else if (c == 0xF4) hi = 0x8F; // nothing past U+10FFFF
    } else return 0;
    if (i + n > s.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    if (c == 0xC2 && b(1) <= 0x9F) return 0;
    return n;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

} // namespace

std::string upcase(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
    return s;
}

std::string escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = control(c) ? 0 : utf8len(s, i);
        if (n != 0) {
            r.append(s, i, n);
            i += n;
            continue;
        }
        r += '\\';
        r += static_cast<char>('0' + (c >> 6));
        r += static_cast<char>('0' + ((c >> 3) & 7));
        r += static_cast<char>('0' + (c & 7));
        ++i;
    }
    return r;
}

std::string show(std::string_view name) { return escape(upcase(name)); }

std::string fromtext(std::string_view line) {
    if (const size_t z = line.find('\0'); z != std::string_view::npos) line = line.substr(0, z);
    else if (line.ends_with('\r')) line.remove_suffix(1); // the CR of a CR LF line end
    size_t from = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (issep(line[i])) from = i + 1;
    std::string s(line.substr(from));
    if (s.empty() || s == "." || s == ".." || s.size() > namemax) return {};
    for (char& c : s)
        if (control(static_cast<unsigned char>(c))) c = '_';
    return plat::textname(s) ? s : std::string{};
}

} // namespace names
