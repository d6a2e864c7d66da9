/*
 * Takes mail headers apart and undoes quoted-printable and base64. A header line is split into
 * name and value, and that value is then cut into its leading token and its parameters; the split
 * gives views into the caller's line, the later steps give strings of their own. Quoted-printable
 * keeps nothing between lines but reports whether the text runs on. Base64 does keep state: up to
 * three characters of an unfinished group pass to the next line, so lines must come in order, with
 * finish after the last and reset before other data.
 */
#include "scan/mime.h"

#include <array>
#include <cstring>

namespace talpix::detail::source::mime {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Each character's 6 bits in its place among a group's 24, one table for each of the four
// places; bit 24 for a character outside the alphabet.
constexpr std::uint32_t nob64 = 1u << 24;
// The four lookups of a group can be ORed into its 24 bits, as no two places overlap: 'B', value
// 1, gives 1<<18, 1<<12, 1<<6 and 1. Bit 24 survives the OR, so one test covers all four
// characters.
constexpr std::array<std::array<std::uint32_t, 256>, 4> b64table = [] {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (auto& place : t)
        for (auto& v : place) v = nob64;
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint32_t k = 0; k < 4; ++k)
        for (std::uint32_t i = 0; i < 64; ++i) t[k][static_cast<unsigned char>(a[i])] = i << (18 - 6 * k);
    return t;
}();

// Four characters of the alphabet at a time, while they come so: how many it took.
std::size_t groups(const unsigned char* p, std::size_t n, char* out) {
    std::size_t k = 0;
    for (; n - k >= 4; k += 4) {
        const std::uint32_t v = b64table[0][p[k]] | b64table[1][p[k + 1]] | b64table[2][p[k + 2]] |
                                b64table[3][p[k + 3]];
        // Leaves before writing, so a group with a foreign character is untouched and the caller
        // can take it character by character. "TWFu" gives 0x4D616E, "Man".
        if ((v & nob64) != 0) break;
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>(v >> 8 & 0xff);
        out[2] = static_cast<char>(v & 0xff);
        out += 3;
    }
    return k;
}

// The value a parameter holds at s: a quoted string (its escapes undone) or a token.
std::string value(std::string_view s) {
    std::string v;
    if (!s.empty() && s[0] == '"') {
        for (size_t i = 1; i < s.size() && s[i] != '"'; ++i) {
            // A backslash that is the last character has nothing to escape and stays as itself.
            if (s[i] == '\\' && i + 1 < s.size()) ++i;
            v += s[i];
        }
        return v;
    }
    size_t e = 0;
    while (e < s.size() && s[e] != ';' && !blank(s[e])) ++e;
    return std::string(trim(s.substr(0, e)));
}

// charset'language'text with %XX escapes: the bytes of the text.
std::string extended(std::string_view s) {
    const size_t a = s.find('\'');
    const size_t b = a == std::string_view::npos ? a : s.find('\'', a + 1);
    // With fewer than two quotes nothing is cut off and the whole string is decoded. The charset
    // is dropped, not applied: utf-8''a%20b gives "a b".
    if (b != std::string_view::npos) s.remove_prefix(b + 1);
    std::string v;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            v += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            v += s[i];
        }
    }
    return v;
}

} // namespace

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool istarts(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

bool field(std::string_view line, std::string_view& name, std::string_view& value) {
    size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7f && line[i] != ':') ++i;
    // A line that starts with a blank or ':' stops at 0 and is refused, so a folded continuation
    // does not pass for a field. The size test must come before line[i].
    if (i == 0 || i == line.size() || line[i] != ':') return false;
    name = line.substr(0, i);
    value = trim(line.substr(i + 1));
    return true;
}

std::string token(std::string_view v) {
    v = trim(v.substr(0, v.find(';')));
    std::string t(v);
    for (char& c : t) c = lower(c);
    return t;
}

std::string param(std::string_view v, std::string_view name) {
    std::string plain;
    for (size_t semi = v.find(';'); semi != std::string_view::npos;) {
        std::string_view rest = trim(v.substr(semi + 1));
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) break;
        const std::string_view key = trim(rest.substr(0, eq));
        std::string_view val = trim(rest.substr(eq + 1));
        // The first non-empty plain value is kept, but the search goes on, because a later name*
        // form wins over it.
        if (iequal(key, name) && plain.empty()) plain = value(val);
        if (key.size() == name.size() + 1 && key.back() == '*' && iequal(key.substr(0, name.size()), name))
            return extended(value(val));
        // The next parameter begins after this value; a quoted one may hold ';'.
        size_t end = 0;
        if (!val.empty() && val[0] == '"') {
            end = 1;
            while (end < val.size() && val[end] != '"') end += val[end] == '\\' ? 2 : 1;
        }
        // An escape at the very end can carry end one past the size. For "a;b"; x=1 the search
        // starts at the closing quote, so the ';' inside does not count.
        const size_t next = val.find(';', std::min(end, val.size()));
        if (next == std::string_view::npos) break;
        // semi is an index into val, so v must change along with it.
        v = val;
        semi = next;
    }
    return plain;
}

bool unqp(std::string_view line, char* out, std::size_t& len) {
    // Blanks at the end of an encoded line are the channel's, not the text's.
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    // Tested after the blanks are gone, so "abc= " still counts as a soft break.
    const bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    char* o = out;
    // memcpy requires that out does not overlap line.
    auto put = [&o](std::string_view s) {
        if (s.empty()) return;
        std::memcpy(o, s.data(), s.size());
        o += s.size();
    };
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t eq = line.find('=', i);
        if (eq == std::string_view::npos) {
            put(line.substr(i));
            break;
        }
        put(line.substr(i, eq - i));
        // A digit past the end counts as -1, so a cut "=4" stays as written. "=3D" gives 3 * 16 +
        // 13 = 61, '='.
        const int h = eq + 1 < line.size() ? hex(line[eq + 1]) : -1;
        const int l = eq + 2 < line.size() ? hex(line[eq + 2]) : -1;
        if (h >= 0 && l >= 0) {
            *o++ = static_cast<char>(h * 16 + l);
            i = eq + 3;
        } else {
            // An '=' that starts no escape stays, as careful readers keep it.
            *o++ = '=';
            // Goes on right after the '=', so that "==41" gives "=A".
            i = eq + 1;
        }
    }
    len += static_cast<std::size_t>(o - out);
    return !soft;
}

// The scalar groups stays in use unless the chosen path has a function and the processor offers
// it; a missing avx2 falls back to groups, not to ssse3.
unbase64::unbase64(cpu::path way) : fast(groups) {
    const b64vectors v = x86b64();
    if (way == cpu::path::best) way = cpu::best();
    if (way == cpu::path::avx2 && v.avx2 != nullptr && cpu::has(way)) fast = v.avx2;
    if (way == cpu::path::ssse3 && v.ssse3 != nullptr && cpu::has(way)) fast = v.ssse3;
}

std::size_t unbase64::line(std::string_view in, char* out) {
    if (done) return 0;
    char* o = out;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* e = p + in.size();
    while (p != e) {
        // The block decoders take whole groups from their first character, so they may run only
        // when no characters are held over.
        if (n == 0) {
            std::size_t k = fast(p, static_cast<std::size_t>(e - p), o);
            // A vector path can stop short of a block that holds one foreign character; groups
            // takes the whole groups before that character. Four characters make three bytes,
            // hence k / 4 * 3.
            if (fast != groups && static_cast<std::size_t>(e - p) - k >= 4)
                k += groups(p + k, static_cast<std::size_t>(e - p) - k, o + k / 4 * 3);
            o += k / 4 * 3;
            p += k;
            if (p == e) break;
        }
        const unsigned char c = *p++;
        // Padding closes the group, and later input is ignored until reset.
        if (c == '=') {
            o += finish(o);
            done = true;
            break;
        }
        // The last place's table is unshifted, so it gives the plain 6-bit value.
        const std::uint32_t v = b64table[3][c];
        if (v == nob64) continue;
        acc = acc << 6 | v;
        if (++n == 4) {
            o[0] = static_cast<char>(acc >> 16 & 0xff);
            o[1] = static_cast<char>(acc >> 8 & 0xff);
            o[2] = static_cast<char>(acc & 0xff);
            o += 3;
            acc = 0;
            n = 0;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Two characters hold 12 bits, of which the top 8 are a byte: "TQ" gives 1232 >> 4 = 77, 'M'.
// Three hold 18 bits and give two bytes: "TWE" gives "Ma". A single character has too few bits and
// is dropped. done is left as it is.
std::size_t unbase64::finish(char* out) {
    std::size_t k = 0;
    if (n == 2) out[k++] = static_cast<char>(acc >> 4 & 0xff);
    if (n == 3) {
        out[k++] = static_cast<char>(acc >> 10 & 0xff);
        out[k++] = static_cast<char>(acc >> 2 & 0xff);
    }
    acc = 0;
    n = 0;
    return k;
}

} // namespace talpix::detail::source::mime
