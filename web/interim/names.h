// Scaffolding until names::fromtext takes a system: the browser's rule alone.
#pragma once

#include <string>
#include <string_view>

namespace names {

// Turns raw file names into UTF-8 that can be stored or put on a screen. fromtext cuts a name line
// down to its last path part and gives it back without control bytes, or empty when no name is
// left. escape and show prepare bytes for display, show after upcase, and write what is not
// printable as octal. These three judge bytes by utf8len and control. No state is kept between
// calls.
enum class system { posix, windows, browser };

// Clears bit 0x20 in ASCII letters alone, so 'a' (0x61) becomes 'A' (0x41); bytes from 0x80 up
// stay as they are, which keeps UTF-8 sequences whole.
inline std::string upcase(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
    return s;
}

// Length of the well-formed UTF-8 sequence at i, or 0 when there is none; i must lie inside s,
// since the first byte is read unchecked.
inline size_t utf8len(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    size_t n;
    // Bounds for the second byte, narrowed below: after E0 and F0 they shut out overlong forms,
    // after ED surrogates, after F4 values above U+10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        else if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        else if (c == 0xF4) hi = 0x8F;
    } else return 0;
    // Must come before b(1) is read: a sequence cut off by the end of s counts as malformed.
    if (i + n > s.size()) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    // C2 80 to C2 9F are well formed but encode the control characters U+0080 to U+009F, so they
    // are refused too.
    if (c == 0xC2 && b(1) <= 0x9F) return 0;
    return n;
}

inline bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

inline std::string show(std::string_view name);
inline std::string escape(std::string_view s) {
    std::string r;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = control(c) ? 0 : utf8len(s, i);
        if (n != 0) {
            r.append(s, i, n);
            i += n;
            continue;
        }
        // Three octal digits for one byte: 0x1B gives \033. Only this byte is passed over, so the
        // rest of a broken sequence is judged afresh.
        r += '\\';
        r += static_cast<char>('0' + (c >> 6));
        r += static_cast<char>('0' + ((c >> 3) & 7));
        r += static_cast<char>('0' + (c & 7));
        ++i;
    }
    return r;
}

inline std::string show(std::string_view name) {
    const std::string s = upcase(name);
    std::string r;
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

inline std::string fromtext(std::string_view line, system) {
    static const char16_t cp437[128] = {
        0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC,
        0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2,
        0xA3, 0xA5, 0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF,
        0x2310, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524,
        0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
        0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A,
        0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565,
        0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
        0x258C, 0x2590, 0x2580, 0x3B1, 0xDF, 0x393, 0x3C0, 0x3A3, 0x3C3, 0xB5, 0x3C4, 0x3A6,
        0x398, 0x3A9, 0x3B4, 0x221E, 0x3C6, 0x3B5, 0x2229, 0x2261, 0xB1, 0x2265, 0x2264,
        0x2320, 0x2321, 0xF7, 0x2248, 0xB0, 0x2219, 0xB7, 0x221A, 0x207F, 0xB2, 0x25A0, 0xA0};
    // Without this cut the '\r' of a CRLF line end would turn into '_' below.
    if (const size_t z = line.find('\0'); z != std::string_view::npos) line = line.substr(0, z);
    else if (line.ends_with('\r')) line.remove_suffix(1);
    size_t from = 0;
    // The last separator wins: "C:\DIR\A.TXT" leaves "A.TXT", and a name ending in a separator
    // leaves nothing.
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '/' || line[i] == '\\' || line[i] == ':') from = i + 1;
    line = line.substr(from);
    if (line.empty() || line == "." || line == ".." || line.size() > 4096) return {};
    // One decision for the whole name: a single malformed sequence sends each byte from 0x80 up
    // through the table, even those that would form good UTF-8.
    bool utf8 = true;
    for (size_t i = 0; i < line.size() && utf8;) {
        const size_t n = utf8len(line, i);
        utf8 = n != 0;
        i += n;
    }
    std::string s;
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (control(c)) s += '_';
        else if (c < 0x80 || utf8) s += ch;
        else {
            const char16_t u = cp437[c - 0x80];
            // The table's values run from 0xA0 to below 0x10000, so two or three bytes suffice:
            // 0xDF becomes C3 9F, 0x2500 becomes E2 94 80.
            if (u < 0x800) {
                s += static_cast<char>(0xC0 | (u >> 6));
            } else {
                s += static_cast<char>(0xE0 | (u >> 12));
                s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            }
            s += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return s;
}

} // namespace names
