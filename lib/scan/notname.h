// Lines that stand where a name line would, right before a data line, and pass for one by
// their characters, but that are something else: a marker of a posting's part, a word put
// before a continuation, a banner's row, a data line itself. Taken for a name, each would
// call a piece of a text a whole one.
#pragma once

#include "scan/classify.h"

#include <string>
#include <string_view>

namespace talpix::detail::engine::classify {

inline bool alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "[3/3]", "3/3", "part3/3", "--- PART 3 OF 3 ---": a part's number and the count, with
// little else, and no file name's extension.
inline bool markerline(std::string_view s) {
    const marked m = marker(s);
    if (m.parts == 0) return false;
    if (m.bracketed) return true;
    size_t others = 0;
    bool part = false, dot = false;
    for (size_t i = 0; i < m.stem.size(); ++i) {
        const char c = m.stem[i];
        others += !blank(c) && c != '#';
        dot |= c == '.';
        part |= i + 4 <= m.stem.size() && (m.stem[i] | 0x20) == 'p' && (m.stem[i + 1] | 0x20) == 'a' &&
                (m.stem[i + 2] | 0x20) == 'r' && (m.stem[i + 3] | 0x20) == 't';
    }
    return part || (others <= 8 && !dot);
}

// "DISK 1 OF 2", "BOOK 1 of 3.TXT": a first part's count after a word that names something,
// neither bracketed nor with the word "part" (which make a line that begins a part). The
// first part of a posting begins with its own name line, so such a line right before a data
// line is that name line, as the encoder wrote it for a file so named.
inline bool firstnamed(std::string_view s) {
    const marked m = marker(s);
    if (m.part != 1 || m.bracketed) return false;
    std::string word;
    bool named = false, part = false;
    auto close = [&] {
        part |= word == "part" || word == "pt";
        named |= !word.empty();
        word.clear();
    };
    for (const char c : m.stem) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) word += static_cast<char>(c | 0x20);
        else close();
    }
    close();
    return named && !part;
}

// What people write before the rest of a text they cut in two: "(continued)", "cont.",
// "CUT", "PART3", "#3", "--8<--". Marks, blanks and digits around one such word, or none.
inline bool continuation(std::string_view s) {
    size_t b = 0, e = s.size();
    auto around = [](char c) { return !alnum(c) || (c >= '0' && c <= '9'); };
    while (b < e && around(s[b])) ++b;
    while (e > b && around(s[e - 1])) --e;
    std::string word;
    for (size_t i = b; i < e; ++i) word += static_cast<char>(s[i] | 0x20);
    if (word.empty()) return s.find('.') == std::string_view::npos;
    for (const char* w : {"continued", "cont", "cut", "part", "pt"})
        if (word == w) return true;
    return false;
}

// Digits and marks alone, as the encoder writes the name of a file so named ("1234",
// "19930405", "[1]", "@@@@"), and not as people number a part or a page, or mark a cut
// ("#3", "- 3 -", "-3-", "--8<--").
inline bool numbername(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s.front() == '-' && s.back() == '-')) return false;
    for (const char c : s)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '\t' || c == '#') return false;
    return s.find("8<") == std::string_view::npos && s.find(">8") == std::string_view::npos;
}

// A row of marks as long as a banner's: no letter, digit or character past ASCII.
inline bool banner(std::string_view s) {
    if (s.size() < 16) return false;
    for (const char c : s)
        if (alnum(c) || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Quoted-printable of binary outside a mail ("=00=FF=3D..."): escapes of two capital hex
// digits, six or more, making up a third of the line or more. The encoder's lines of random
// bytes hold one in a thousand characters; a record over and over may hold them, but only
// a piece without its name line is judged by this.
inline size_t escapes(std::string_view b) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    size_t n = 0;
    for (size_t i = 0; i + 2 < b.size(); ++i)
        if (b[i] == '=' && hex(b[i + 1]) && hex(b[i + 2])) {
            ++n;
            i += 2;
        }
    return n;
}
inline bool quotedprintable(const line& l) {
    const size_t n = escapes(l.body());
    return n >= 6 && n * 9 >= l.size();
}

// A line of base64 (mailers write 76 characters): small letters past 'o' that no run
// token counts, which the encoder never writes, four or more.
inline bool base64line(const line& l) {
    const std::string_view b = l.body();
    if (b.size() < 60) return false;
    size_t n = 0;
    for (size_t i = 0; i < b.size(); ++i) n += b[i] >= 'p' && b[i] <= 'z' && (i == 0 || b[i - 1] != '~');
    return n >= 4;
}

// Two characters by turns ("<><>", "[][]"): a banner's row. The encoder writes such a line
// only for a record of three bytes over and over; like a fill's lines, a piece of them
// without its name line is told by nothing from mark-up.
inline bool alternating(const line& l) {
    const std::string_view b = l.body();
    if (b.size() < 16 || b[0] == b[1]) return false;
    for (size_t i = 2; i < b.size(); ++i)
        if (b[i] != b[i - 2]) return false;
    return true;
}

// One group of four over and over ("<<>><<>>", "<><>"): a banner's row, or the encoder's line
// for a record of three bytes over and over. Only a text's later lines, or its end, tell.
inline bool onegroup(const line& l) {
    const std::string_view b = l.body();
    if (b.size() < 16) return false;
    for (size_t i = 4; i < b.size(); ++i)
        if (b[i] != b[i - 4]) return false;
    return true;
}

// The same few characters over and over, the whole line long: what the encoder writes for
// a record of up to 27 bytes repeated (a group of four for 3 bytes, 8 characters for 2 or 6,
// 28 for 7), and what rules, banners and quoted-printable of a fill look like as well. Which
// one it is, the line alone never tells.
inline bool repeats(const line& l) {
    const std::string_view b = l.body();
    if (b.size() < 16) return false;
    for (size_t p = 1; p <= 36 && 2 * p <= b.size(); ++p)
        if (b.substr(p) == b.substr(0, b.size() - p)) return true;
    return false;
}

// p, right before a data line, is no name line, however it looks. own: p is the first line
// of its input, both lines end as the encoder ends them, and no text waits for its next
// piece: the encoder's own output, unless p says it begins a part or a page.
inline bool notname(const line& p, bool own = false) {
    const std::string_view b = p.body();
    // One of the encoder's full lines: a piece's first data line (a fill, a record over
    // and over, has no small letter), never a name as long as that made of whole tokens.
    // Half of it escapes: a short line of quoted-printable ("=B8=0E").
    const size_t qp = escapes(b);
    return full(p) || (markerline(b) && !firstnamed(b)) || (continuation(b) && !(own && numbername(b))) ||
           banner(b) || (qp >= 2 && qp * 6 >= b.size());
}

} // namespace talpix::detail::engine::classify
