// What a line is, for the scanner: a name line, a data line with this prefix, a quote, a
// rule, a marker, prose. Pure functions over one or two lines and their neighbours, holding
// no state, so that each rule can be tested by a table of lines.
#pragma once

#include "scan.h"
#include "scan/input.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
#include <emmintrin.h>
#endif

namespace talpix::detail::engine {

// One line of the input as the scanner sees it: a prefix (a quote), a body, and what a
// channel may have added after it.
struct textline {
    std::string raw; // without its LF; at most linemax + 1 bytes are kept
    long no = 0;
    bool there = false; // false past the end of the input
    bool huge = false;  // longer than linemax
    bool lf = false;    // ended by LF, with a CR before it if cr (two if crcr)
    bool cr = false;
    bool crcr = false;
    bool crlone = false; // ended by a CR alone; none of these: the input ended
    bool lfcr = false;   // ended by LF CR, the encoder's line end reversed
    unsigned char recoded = 0; // what the input undid in its characters (source::recode)
    bool blanks = false; // trailing blanks or tabs
    bool ctrlz = false;  // a trailing end-of-file mark
    bool ff = false;     // a form feed before it: a page break
    bool split = false;  // one of several lines a channel joined with blanks
    bool stuffed = false; // a blank of format=flowed ends its prefix
    size_t pre = 0, end = 0; // prefix raw[0, pre), body raw[pre, end)
    size_t bad = 0;          // body characters outside '0'..'~', counted while it matters
    size_t lastbad = 0;      // just past the last character outside '0'..'~', 0 if none
    bool legacy = true;      // shaped by its own look, not fitted to a text's prefix
    // The body's last reading as tokens, kept while the body is where it was: a data line is
    // asked whether it is full, and read, several times as it passes.
    struct memo {
        size_t pre = 0, end = 0, stop = 0; // stop counted from the body's start
        bool broken = false, valid = false;
        int last = -1;
    };
    mutable memo tokens;

    std::string_view body() const { return {raw.data() + pre, end - pre}; }
    std::string_view prefix() const { return {raw.data(), pre}; }
    // The prefix without the blank that format=flowed put before the line.
    std::string_view own() const { return {raw.data(), pre - stuffed}; }
    size_t size() const { return end - pre; }
};

namespace classify {

using line = textline;


inline bool blank(char c) { return c == ' ' || c == '\t'; }

// How many of the n bytes at p are such, counted until there are more than one in 16:
// past that, what more there are changes nothing. Blocks of 32 with no test inside, which
// the compiler takes many at a time.
template <typename Such> inline size_t over16(const char* s, size_t n, Such such) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const size_t most = n / 16;
    size_t count = 0, i = 0;
    for (; n - i >= 32 && count <= most; i += 32) {
        unsigned b = 0;
        for (size_t k = 0; k < 32; ++k) b += static_cast<unsigned>(such(p[i + k]));
        count += b;
    }
    for (; i < n && count <= most; ++i) count += static_cast<unsigned>(such(p[i]));
    return count;
}

// How many bits x has set. Without a processor's instruction for it, which the portable
// build may not assume, a call: this costs less.
inline unsigned bits(unsigned x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

// The body's characters outside '0'..'~', counted only as far as the line could still
// pass for a damaged data line. Blocks of 32 as over16 has them, each counted from two
// masks where the processor has them in every case: the compiler sums the bytes of a
// block one by one in WebAssembly.
inline void countbad(line& l) {
    const auto outside = [](unsigned char c) { return static_cast<unsigned char>(c - '0') > '~' - '0'; };
    const char* s = l.raw.data() + l.pre;
    const size_t n = l.end - l.pre;
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
    const size_t most = n / 16;
    size_t count = 0, i = 0;
    const __m128i lo = _mm_set1_epi8('0'), hi = _mm_set1_epi8('~');
    const auto in = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, lo), hi), v)));
    };
    for (; n - i >= 32 && count <= most; i += 32)
        count += bits(~(in(i) | in(i + 16) << 16));
    // What is left of a line of 16 or more: a block, then the last 16 overlapping it, the
    // bytes counted already left out.
    if (count <= most && n >= 16 && i != n) {
        if (n - i >= 16) {
            count += bits(~in(i) & 0xFFFFu);
            i += 16;
        }
        if (i != n) count += bits((~in(n - 16) & 0xFFFFu) >> (16 - (n - i)));
        i = n;
    }
    for (; i < n && count <= most; ++i) count += static_cast<size_t>(outside(static_cast<unsigned char>(s[i])));
    l.bad = count;
#else
    l.bad = over16(s, n, outside);
#endif
}

// Bytes that neither a data line nor a quote before one holds, nor a line end or page break:
// control bytes and those past ASCII. A line with more than one in 16 of them is no line of
// a text, whatever its prefix, and no line of prose next to it makes it one.
inline bool junk(std::string_view s) {
    const size_t n = s.size();
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
    // Sixteen at a time, as many as it takes to pass one in 16; the last block overlaps the
    // one before it, its bytes counted already left out.
    if (n >= 16) {
        const size_t most = n / 16;
        const __m128i space = _mm_set1_epi8(0x1f), del = _mm_set1_epi8(0x7f), tab = _mm_set1_epi8(0x08);
        const __m128i cr = _mm_set1_epi8(0x0e), eof = _mm_set1_epi8(0x1a);
        // Bytes past ASCII are negative to the signed compares: outside both ranges.
        const auto outside = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
            const __m128i in = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, space), _mm_cmplt_epi8(v, del)),
                             _mm_and_si128(_mm_cmpgt_epi8(v, tab), _mm_cmplt_epi8(v, cr))),
                _mm_cmpeq_epi8(v, eof));
            return ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
        };
        size_t count = 0, i = 0;
        for (; n - i >= 16; i += 16)
            if ((count += bits(outside(i))) > most) return true;
        if (i != n) count += bits(outside(n - 16) >> (16 - (n - i)));
        return count > most;
    }
#endif
    return over16(s.data(), n, [](unsigned char c) {
               return c < 0x09 || (c >= 0x0e && c < 0x20 && c != 0x1a) || c >= 0x7f;
           }) * 16 > n;
}

// Splits off what channels add around a data line. A quote counts only up to its last
// blank: no data line holds a blank, while '>' and '|' are data characters.
inline void shape(line& l) {
    l.tokens.valid = false;
    l.pre = l.end = 0;
    l.bad = 1;
    if (l.huge) return;
    const std::string& s = l.raw;
    size_t e = s.size();
    for (; e != 0 && (blank(s[e - 1]) || s[e - 1] == '\x1a'); --e)
        (s[e - 1] == '\x1a' ? l.ctrlz : l.blanks) = true;
    size_t pre = 0;
    if (e != 0 && (s[0] == '>' || s[0] == '|'))
        for (size_t i = 0; i < e && (blank(s[i]) || s[i] == '>' || s[i] == '|'); ++i)
            if (blank(s[i])) pre = i + 1;
    l.pre = pre;
    l.end = e;
    l.legacy = true;
    countbad(l);
    size_t last = e;
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
    // Back from the end sixteen at a time, to the block that holds the last character
    // outside the alphabet; the loop below then stops at once past it.
    const __m128i lo = _mm_set1_epi8('0'), hi = _mm_set1_epi8('~');
    for (; last >= 16; last -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + last - 16));
        const unsigned out = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(v, lo), hi), v))) & 0xFFFFu;
        if (out != 0) {
            last = last - 16 + static_cast<size_t>(32 - __builtin_clz(out));
            break;
        }
    }
#endif
    while (last != 0 && ::talpix::detail::scan::data(s[last - 1])) --last;
    l.lastbad = last;
}

inline bool fullsize(size_t n) { return n == 74 || n == 76; }

// A data line that a gateway damaged: the characters it holds outside the alphabet are all
// 8-bit codes (as '[' ']' '^' '\\' mapped to 0xAD 0xBD 0xAC 0xE0), never a blank or a mark of
// prose.
inline bool eightbit(const line& l) {
    if (l.bad == 0) return false;
    const std::string_view b = l.body();
    return std::all_of(b.begin(), b.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= '0' && u <= '~');
    });
}

inline ::talpix::detail::scan::reading readl(const line& l) {
    const std::string_view b = l.body();
    line::memo& m = l.tokens;
    if (m.valid && m.pre == l.pre && m.end == l.end) return {b.data() + m.stop, m.broken, m.last};
    const auto r = ::talpix::detail::scan::read(b.data(), b.data() + b.size());
    m = line::memo{l.pre, l.end, static_cast<size_t>(r.stop - b.data()), r.broken, true, r.last};
    return r;
}

inline bool clean(const line& l) { return l.there && l.size() != 0 && l.bad == 0; }

// A line of base64 (a MIME body, a key): letters, digits and '=', and '+' or '/', which no
// data line holds. A data line holds one of ':'..'@' or '['..'`' all but always, and a
// channel that damages one changes a few characters into 8-bit codes or blanks, never into
// these.
inline bool base64like(const line& l) {
    bool marks = false;
    for (const char c : l.body()) {
        if (c == '+' || c == '/') marks = true;
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '='))
            return false;
    }
    return marks;
}

// A data line whose characters a gateway or a code page mapped to 8-bit codes ('[' ']' '^'
// '\\' as 0xAD 0xBD 0xAC 0xE0; EBCDIC code pages move '!' and '|' too): a fifteenth of random
// data lines' characters are those, so more than one in 16 of them are often outside the
// alphabet. Nothing else outside it but a few blanks or marks of a quote, no control byte,
// and the codes at most one in four.
inline bool gateway(std::string_view s) {
    if (s.size() < 40) return false;
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
    // A control byte anywhere says no: a binary line holds one in its first sixteen nearly
    // always, so blocks of them are looked at first, the last block overlapping.
    {
        const __m128i space = _mm_set1_epi8(0x20), none = _mm_set1_epi8(-1), tab = _mm_set1_epi8('\t');
        const __m128i del = _mm_set1_epi8(0x7f), c1 = _mm_set1_epi8(static_cast<char>(0xA0));
        const auto control = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
            const __m128i low = _mm_andnot_si128(_mm_cmpeq_epi8(v, tab),
                                                 _mm_and_si128(_mm_cmpgt_epi8(v, none), _mm_cmplt_epi8(v, space)));
            return _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmplt_epi8(v, c1)))) != 0;
        };
        for (size_t at = 0;; at = std::min(at + 16, s.size() - 16)) {
            if (control(at)) return false;
            if (at == s.size() - 16) break;
        }
    }
#endif
    size_t codes = 0, others = 0;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= '0' && u <= '~') continue;
        if (u >= 0xA0) ++codes;
        else if (u >= 0x20 && u < 0x7F) ++others;
        else if (u != '\t') return false;
        else ++others;
    }
    return codes != 0 && codes * 4 <= s.size() && others <= 4;
}

// A data line, or one that was one before a channel changed a few of its characters.
inline bool dataish(const line& l) {
    // A gateway's codes keep the line's length: one as long as the encoder's full lines.
    return clean(l) || (l.there && l.size() >= 40 &&
                        ((l.bad * 16 <= l.size() && !base64like(l)) ||
                         (l.bad != 0 && fullsize(l.size()) && gateway(l.body()))));
}

inline bool whole(const line& l, const ::talpix::detail::scan::reading& r) {
    return l.bad == 0 && !r.broken && r.stop == l.body().data() + l.size();
}

// A line of whole tokens as long as the encoder's full lines.
inline bool full(const line& l) { return clean(l) && fullsize(l.size()) && whole(l, readl(l)); }

// The encoder writes the name line with a-z in upper case: a line with a small letter is
// not one.
inline bool namelike(const line& l) {
    if (!l.there || l.huge || l.size() == 0) return false;
    for (const char c : l.body())
        if (c >= 'a' && c <= 'z') return false;
    return true;
}

// A name line that a gateway lower-cased: small letters and no capitals, no blank, a
// name's length; believed only before a line of the encoder's own.
inline bool lowered(const line& l) {
    if (!l.there || l.huge || l.size() == 0 || l.size() > 255) return false;
    bool small = false;
    for (const char c : l.body()) {
        if ((c >= 'A' && c <= 'Z') || c == ' ' || c == '\t') return false;
        small |= c >= 'a' && c <= 'z';
    }
    return small;
}

// Names, numbers, identifiers and assignments are letters, digits, '_' and '='; the
// tokens also take in the rest of ':' to '@' and '[' to '`' (and '{' to '~' in run
// tokens), and a line of them nearly always holds one. small: small letters count too
// (where there must be a name line, which has none).
inline bool symbol(const line& l, bool small) {
    for (const char c : l.body())
        if ((c >= ':' && c <= '@' && c != '=') || (c >= '[' && c <= '`' && c != '_') || c > 'z' ||
            (small && c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// Random bytes give data lines of every kind of character; hex digits, base32, serial
// numbers and upper-case words give none but digits and capitals. At least two others.
inline bool lettered(const line& l) {
    int n = 0;
    for (const char c : l.body())
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) && ++n == 2) return true;
    return false;
}

// Hex digits in small letters, as xxd -p and openssl rand -hex write them.
inline bool hexdigits(const line& l) {
    const std::string_view b = l.body();
    return b.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A line of one character over and over: a rule or a bar, never the encoder's (zeros are
// run tokens, and a repeated group holds four characters).
inline bool uniform(const line& l) {
    const std::string_view b = l.body();
    return b.size() > 4 && b.find_first_not_of(b[0]) == std::string_view::npos;
}

// Hex digits of one case or the other: a hex dump, unless 16 characters in a row repeat
// the ones a short period before them, as the encoder's lines of repeated bytes do (a
// dump of random bytes does so once in 16^16).
inline bool hexdump(const line& l) {
    const std::string_view b = l.body();
    if (b.size() < 16 || (b.find_first_not_of("0123456789abcdef") != std::string_view::npos &&
                          b.find_first_not_of("0123456789ABCDEF") != std::string_view::npos))
        return false;
    for (size_t p = 1; p <= 36 && p < b.size(); ++p)
        for (size_t i = 0, run = 0; i + p < b.size(); ++i)
            if ((run = b[i] == b[i + p] ? run + 1 : 0) >= 16) return false;
    return true;
}

// A rule, a bar, or a row of 16 or more hex digits, capitals and digits (hex dumps, base32,
// serials): what random bytes never give, and what the encoder gives for bytes that repeat.
inline bool odd(const line& l) {
    return uniform(l) || (l.size() >= 16 && (!lettered(l) || hexdigits(l)));
}

// A line of nothing but '~': the encoder writes one only for a file of 78k - 2 zero
// bytes, and text marks up headings with it.
inline bool tildes(const line& l) { return l.body().find_first_not_of('~') == std::string_view::npos; }

// No line, or one with nothing but quote marks: what stands between paragraphs.
inline bool empty(const line& l) {
    if (l.huge) return false;
    for (size_t i = 0; i < l.end; ++i)
        if (!blank(l.raw[i]) && l.raw[i] != '>' && l.raw[i] != '|' && l.raw[i] != '\f') return false;
    return true;
}

inline void reset(line& l) {
    l.tokens.valid = false;
    l.raw.clear();
    l.huge = l.lf = l.cr = l.crcr = l.crlone = l.lfcr = l.blanks = l.ctrlz = l.ff = l.split = false;
    l.stuffed = false;
    l.there = false;
    l.recoded = 0;
    l.pre = l.end = 0;
}

// How many characters the two lines begin with alike, up to where either one's text ends.
inline size_t lcp(const line& a, const line& b) {
    const size_t m = std::min(a.end, b.end);
    size_t i = 0;
    while (i < m && a.raw[i] == b.raw[i]) ++i;
    return i;
}

// A mark that quotes or comments out a line: what mailers quote with ('>', '|', ':'), and
// what comments begin with in scripts, sources and papers ('#', ';', '//', '--', '%', '!',
// ' * ' in a C comment).
inline bool quotemark(char c) {
    return c == '>' || c == '|' || c == ':' || c == '#' || c == ';' || c == '/' || c == '-' || c == '%' ||
           c == '!' || c == '*';
}

// What a quote looks like: short, of blanks, tabs and those marks, with a writer's initials
// before a '>' ("JQH> "); never a word, a number or mark-up (offsets in hex dumps, labels
// in listings, roles in documentation).
inline bool quotelike(const line& l, size_t k) {
    if (k == 0) return true;
    if (k > 16) return false;
    const std::string_view p(l.raw.data(), k);
    size_t i = 0;
    while (i < k && blank(p[i])) ++i;
    size_t j = i;
    while (j < k && j - i < 5 && ((p[j] >= 'A' && p[j] <= 'Z') || (p[j] >= 'a' && p[j] <= 'z'))) ++j;
    if (j > i) {
        if (j == k || p[j] != '>') return false;
        i = j;
    }
    for (; i < k; ++i)
        if (!blank(p[i]) && !quotemark(p[i])) return false;
    return true;
}

// A prefix that lines share, of up to 16 printable characters ending in a blank, whatever
// they are: a chat log's nick or stamp ("<bob> ", "[10:00] <bob> ", "Bob Smith: "). No data
// line holds a blank, so it ends where the data may begin.
inline bool sharedprefix(const line& l, size_t k) {
    if (k == 0 || k > 16 || k > l.end || l.raw[k - 1] != ' ') return false;
    for (size_t i = 0; i < k; ++i)
        if (l.raw[i] < ' ' || l.raw[i] > '~') return false;
    return true;
}

// The body of l read as if raw[0, k) were its prefix.
inline void fit(line& l, size_t k) {
    if (!l.there || l.huge || k > l.end) return;
    l.legacy = false;
    l.pre = k;
    l.stuffed = false;
    countbad(l);
}

// A text's own prefix on one of its lines, and the blank that format=flowed puts before a
// line that begins with '>' or a blank (no data line holds a blank).
inline void fit(line& l, std::string_view prefix) {
    if (!l.there || l.huge || l.end < prefix.size() ||
        std::string_view(l.raw).substr(0, prefix.size()) != prefix)
        return;
    size_t k = prefix.size();
    const bool stuffed = l.end > k + 1 && l.raw[k] == ' ' && (l.raw[k + 1] == '>' || l.raw[k + 1] == ' ');
    fit(l, k + stuffed);
    l.stuffed = stuffed;
}

inline bool fits(const line& l, size_t k) {
    if (k > l.end) return false;
    line t = l;
    fit(t, k);
    return full(t);
}

// "2/3", "2 of 3" in a subject: the part of a posting a message holds. The last one counts.
// What the subject says besides names the posting: the same in each of its parts.
struct marked {
    int part = 0, parts = 0;
    std::string stem;
    bool bracketed = false; // "[2/3]", "(2/3)", "{2/3}"
};

// Whether s may hold a marker at all: a digit right before '/', or before a blank and an 'o'
// ("2/3", "2 of 3"), with a character after the digit's next. Most lines hold none; sixteen
// places at a time where the processor has them in every case, the last block overlapping
// the one before rather than read one by one.
inline bool partlike(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
    if (n >= 18) {
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8('9'), slash = _mm_set1_epi8('/');
        const __m128i sp = _mm_set1_epi8(' '), o = _mm_set1_epi8('o'), up = _mm_set1_epi8(0x20);
        const auto at = [p](size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
        for (size_t k = 0;; k = std::min(k + 16, n - 18)) {
            const __m128i a = at(k), b = at(k + 1), c = at(k + 2);
            const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, zero), a),
                                                _mm_cmpeq_epi8(_mm_min_epu8(a, nine), a));
            const __m128i after = _mm_or_si128(
                _mm_cmpeq_epi8(b, slash),
                _mm_and_si128(_mm_cmpeq_epi8(b, sp), _mm_cmpeq_epi8(_mm_or_si128(c, up), o)));
            if (_mm_movemask_epi8(_mm_and_si128(digit, after)) != 0) return true;
            if (k == n - 18) return false;
        }
    }
#endif
    unsigned seen = 0;
    for (; i + 2 < n; ++i)
        seen |= static_cast<unsigned>(static_cast<unsigned char>(p[i] - '0') < 10) &
                (static_cast<unsigned>(p[i + 1] == '/') |
                 (static_cast<unsigned>(p[i + 1] == ' ') & static_cast<unsigned>((p[i + 2] | 0x20) == 'o')));
    return seen != 0;
}

inline marked marker(std::string_view s) {
    marked found;
    size_t from = 0, to = 0;
    auto number = [&](size_t& i) {
        int v = 0, digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 6; ++i, ++digits)
            v = v * 10 + (s[i] - '0');
        return digits == 0 ? -1 : v;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9' || (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')) continue;
        size_t j = i;
        const int k = number(j);
        size_t sep = j;
        if (sep < s.size() && s[sep] == '/') ++sep;
        else if (s.size() - sep >= 4 && s[sep] == ' ' && (s[sep + 1] | 0x20) == 'o' && (s[sep + 2] | 0x20) == 'f' &&
                 s[sep + 3] == ' ')
            sep += 4;
        else continue;
        const int n = number(sep);
        if (k >= 1 && n >= 2 && k <= n) {
            found.part = k;
            found.parts = n;
            found.bracketed = i > 0 && sep < s.size() && ((s[i - 1] == '[' && s[sep] == ']') ||
                                                          (s[i - 1] == '(' && s[sep] == ')') ||
                                                          (s[i - 1] == '{' && s[sep] == '}'));
            from = i;
            to = sep;
        }
    }
    if (found.parts != 0) found.stem = std::string(s.substr(0, from)) + "#" + std::string(s.substr(to));
    return found;
}

// Whole tokens, the last one the encoder may end the data with: a text's last line.
inline bool endsdata(std::string_view l) {
    const auto t = ::talpix::detail::scan::read(l.data(), l.data() + l.size());
    return !t.broken && t.stop == l.data() + l.size() && t.last == 1;
}

// Lines that a channel joined with single blanks (copied from a browser): every piece
// but the last as long as the encoder's lines, all of data characters.
inline std::vector<std::string_view> pieces(std::string_view s) {
    std::vector<std::string_view> r;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.size() < 77) {
        // A name with an extension and a text's one and only data line, joined by a blank:
        // the data line whole tokens ending as the data ends. Whether it is a text at all is
        // judged as for any one-line text.
        const size_t b = s.find(' ');
        if (b == std::string_view::npos || s.find(' ', b + 1) != std::string_view::npos) return r;
        const std::string_view name = s.substr(0, b), line = s.substr(b + 1);
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() || line.size() < 2 ||
            line.size() % 2 != 0 || quotemark(name.back()))
            return r;
        for (const char c : line)
            if (!::talpix::detail::scan::data(c)) return r;
        if (!endsdata(line)) return r;
        return {name, line};
    }
    // Prose at a glance: no piece among the first two as long as a data line.
    const size_t b1 = s.find(' ');
    if (b1 == std::string_view::npos) return r;
    const size_t from2 = b1 + 1 + (b1 + 1 < s.size() && s[b1 + 1] == ' ');
    const size_t b2 = s.find(' ', from2);
    const size_t second = (b2 == std::string_view::npos ? s.size() : b2) - from2;
    if (!fullsize(b1) && !fullsize(second) && b2 != std::string_view::npos) return r;
    for (size_t p = 0;;) {
        const size_t b = s.find(' ', p);
        const std::string_view piece = s.substr(p, b == std::string_view::npos ? b : b - p);
        r.push_back(piece);
        if (b == std::string_view::npos) break;
        p = b + 1;
        // A tool that fills paragraphs puts two blanks after what ends a sentence: '?', and
        // brackets after it.
        const size_t mark = piece.find_last_not_of(']');
        if (p < s.size() && s[p] == ' ' && mark != std::string_view::npos && piece[mark] == '?') ++p;
    }
    // The name line may have been joined to its text too: a first piece that is no data.
    const bool named = !r.empty() && !r[0].empty() &&
                       std::any_of(r[0].begin(), r[0].end(), [](char c) { return !::talpix::detail::scan::data(c); });
    for (size_t i = named ? 1 : 0; i < r.size(); ++i) {
        for (const char c : r[i])
            if (!::talpix::detail::scan::data(c)) return {};
        if (i + 1 < r.size() && !fullsize(r[i].size())) return {};
    }
    // A name line and one data line: only where that line is a full one and the name has an
    // extension, which tells it from a quote ("# ", "JQH> ").
    if (named && r.size() == 2) {
        const size_t dot = r[0].rfind('.');
        if (!(fullsize(r[1].size()) || (r[1].size() % 2 == 0 && endsdata(r[1]))) || dot == std::string_view::npos ||
            dot + 1 == r[0].size() || quotemark(r[0].back()))
            return {};
    }
    if (r.size() < 2 || r.back().empty()) return {};
    return r;
}

// n goes on with the data of c, whose text has this prefix: it has the prefix (and maybe
// the blank of format=flowed), or it is the rest of a quoted line that a mailer wrapped,
// which lost the prefix.
inline bool follows(const line& c, const line& n, std::string_view prefix) {
    if (!n.there) return false;
    if (n.own() == prefix && dataish(n)) return true;
    // After a full line, a gateway's codes in the short last line.
    if (n.own() == prefix && fullsize(c.size()) && n.size() % 2 == 0 && n.size() <= 76 && n.bad != 0 &&
        gateway(n.body()))
        return true;
    return !prefix.empty() && n.pre == 0 && clean(n) && !fullsize(c.size()) &&
           c.size() + n.size() <= 80 && std::string_view(n.raw).substr(0, prefix.size()) != prefix;
}

// A shell archive's line that unpacks a here-document by taking a prefix off each of its
// lines: "sed 's/^X//' > file << 'END'" (also "sed -e", double quotes, "<<-", the redirection
// before or after). Its lines hold the prefix, which the archive chose so that no line of
// the file begins the shell's reading: any characters, letters too. True with the prefix
// (its escapes undone) and the word that ends the here-document.
inline bool unpacks(std::string_view s, std::string& prefix, std::string& end) {
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string_view::npos || s.size() > 200) return false;
    s.remove_prefix(i);
    if (!s.starts_with("sed ") && !s.starts_with("gsed ")) return false;
    const size_t cmd = s.find("s/^");
    const size_t here = s.find("<<");
    if (cmd == std::string_view::npos || here == std::string_view::npos) return false;
    std::string p;
    size_t j = cmd + 3;
    for (; j < s.size() && s[j] != '/'; ++j) {
        if (s[j] == '\\' && j + 1 < s.size()) ++j;
        else if (s[j] == '\'' || s[j] == '"' || s[j] == '[' || s[j] == '*' || s[j] == '.') return false; // a pattern, not a prefix
        p += s[j];
    }
    if (p.empty() || p.size() > 16 || s.substr(j, 2) != "//") return false;
    size_t w = here + 2;
    if (w < s.size() && s[w] == '-') ++w;
    while (w < s.size() && (s[w] == ' ' || s[w] == '\t')) ++w;
    std::string word;
    for (; w < s.size() && s[w] != ' ' && s[w] != '\t' && s[w] != '>' && s[w] != ';' && s[w] != '|'; ++w)
        if (s[w] != '\'' && s[w] != '"' && s[w] != '\\') word += s[w];
    if (word.empty()) return false;
    prefix = std::move(p);
    end = std::move(word);
    return true;
}

} // namespace classify
} // namespace talpix::detail::engine
