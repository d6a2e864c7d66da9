#include "names.h"

#include <array>
#include <cstdint>
#include <utility>

namespace talpix::detail::names {
namespace {

// Characters that show as other than they are: the format characters (bidi controls
// reorder what follows them, the rest show as nothing) and the line and paragraph
// separators. A name holding one reads as another name.
bool deceptive(unsigned cp) {
    return cp == 0x00AD || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
           (cp >= 0x2066 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// The code point of the valid sequence of n bytes at s[i].
unsigned codepoint(std::string_view s, size_t i, size_t n) {
    unsigned v = static_cast<unsigned char>(s[i]) & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return v;
}

// Length of the valid UTF-8 sequence at s[i], or 0 if it is not one. With strict, C1
// controls (U+0080..U+009F) and the characters above count as invalid too, since terminals
// act on the first and show the others as other than they are.
size_t utf8len(std::string_view s, size_t i, bool strict) {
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
    if (strict && c == 0xC2 && b(1) <= 0x9F) return 0;
    if (strict && n <= 3 && deceptive(codepoint(s, i, n))) return 0;
    return n;
}

bool utf8(std::string_view s) {
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = utf8len(s, i, false)) == 0) return false;
    return true;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Code page 437's upper half.
constexpr std::array<std::uint16_t, 128> cp437high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Names Windows keeps for devices in every folder: CON, PRN, AUX, NUL, COM1-9 and LPT1-9
// (the digits ¹²³ too), CONIN$ and CONOUT$, in any case, with any extension, and with the
// spaces it drops before one.
bool device(std::string_view s) {
    s = s.substr(0, s.find('.'));
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    const std::string u = upcase(s);
    if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL" || u == "CONIN$" || u == "CONOUT$")
        return true;
    if (!u.starts_with("COM") && !u.starts_with("LPT")) return false;
    const std::string_view d = std::string_view(u).substr(3);
    return (d.size() == 1 && d[0] >= '1' && d[0] <= '9') || d == "\u00B9" || d == "\u00B2" ||
           d == "\u00B3";
}

// What Windows can hold of a name, as it will have it. A browser saves its downloads by
// the same rules, for the same systems.
std::string unicodename(std::string s) {
    if (!utf8(s)) s = cp437(s);
    // A C1 control or a character that shows as another is one '_', as a C0 control is.
    std::string shown;
    for (size_t i = 0, n; i < s.size(); i += n) {
        n = utf8len(s, i, false);
        const bool bad = n == 2 ? codepoint(s, i, n) <= 0x9F || deceptive(codepoint(s, i, n))
                                : n == 3 && deceptive(codepoint(s, i, n));
        if (bad) shown += '_';
        else shown.append(s, i, n);
    }
    s = std::move(shown);
    for (char& c : s)
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) c = '_';
    // Windows drops trailing dots and spaces: the name is shown as the file will have it.
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    return device(s) ? std::string{} : s;
}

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
        const size_t n = control(c) ? 0 : utf8len(s, i, true);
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

std::string cp437(std::string_view bytes) {
    std::string r;
    r.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            r += ch;
            continue;
        }
        const unsigned u = cp437high[b - 0x80];
        if (u < 0x800) {
            r += static_cast<char>(0xC0 | u >> 6);
        } else {
            r += static_cast<char>(0xE0 | u >> 12);
            r += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        r += static_cast<char>(0x80 | (u & 0x3F));
    }
    return r;
}

void lineparser::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (ended_) return;
        if (c == '\0') {
            ended_ = true;
        } else if (issep(c)) {
            last_.clear();
            toolong_ = false;
        } else if (last_.size() < namemax) {
            last_ += c;
        } else {
            toolong_ = true;
        }
    }
}

namespace {
constexpr std::string_view bom = "\xEF\xBB\xBF";
}

std::string lineparser::name(system sys) const {
    if (toolong_) return {};
    std::string s = last_;
    // What ends the line is what channels add: CRs left of its line ends (CR CR LF, where
    // text mode was applied twice), blanks a mailer pads with, the ^Z of DOS. The encoder
    // never writes any of them at the end of a name, and the scanner reads lines without
    // them: so that both programs give a name line one name, they are no part of it.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t' || s.back() == '\x1a'))
        s.pop_back();
    // A UTF-8 byte-order mark before it is an editor's ("UTF-8 with BOM"), no part of the name.
    while (s.starts_with(bom)) s.erase(0, bom.size());
    for (char& c : s)
        if (control(static_cast<unsigned char>(c))) c = '_';
    if (s == "." || s == "..") return {};
    if (sys != system::posix) s = unicodename(std::move(s));
    if (s.size() > namemax) return {};
    return s;
}

std::string fromtext(std::string_view line, system sys) {
    lineparser p;
    p.feed(line);
    return p.name(sys);
}

} // namespace talpix::detail::names
