#include "scan/json.h"

#include "scan/utf8.h"

#include <cstdint>

namespace talpix::detail::source::json {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at s[at], or -1.
long unit(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = hex(s[at + k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The line break that the escape at s[i] (a '\\') writes: '\n' or '\r', as "\n" or
// "\u000a", "\r" or "\u000d"; 0 for any other. len: the escape's length.
char linebreak(std::string_view s, std::size_t i, std::size_t& len) {
    if (i + 1 >= s.size()) return 0;
    len = 2;
    if (s[i + 1] == 'n') return '\n';
    if (s[i + 1] == 'r') return '\r';
    len = 6;
    if (s[i + 1] == 'u') {
        const long u = unit(s, i + 2);
        if (u == '\n' || u == '\r') return static_cast<char>(u);
    }
    return 0;
}

} // namespace

bool bid(std::string_view first) {
    const std::size_t at = first.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    if (first[at] == '{' || first[at] == '[') return true;
    // A file that is one string, as a message saved on its own: quoted from end to end, with
    // a line break escape in it.
    const std::size_t last = first.find_last_not_of(" \t");
    if (first[at] != '"' || last == at || first[last] != '"') return false;
    std::size_t len = 0;
    bool broken = false;
    for (std::size_t i = at + 1; i < last; ++i) {
        if (first[i] == '"') return false; // two strings, or prose that quotes
        if (first[i] == '\\') {
            broken = broken || linebreak(first, i, len) != 0;
            ++i;
        }
    }
    return broken;
}

void filter::line(const source::line& l) {
    to.line(l);
    const std::string_view s = l.text;
    for (std::size_t at = s.find('"'); at != std::string_view::npos; at = s.find('"', at))
        at = string(s, at, l);
}

std::size_t filter::string(std::string_view s, std::size_t at, const source::line& l) {
    // Most strings hold no line break: those are passed over with nothing written.
    std::size_t i = at + 1;
    bool broken = false;
    std::size_t len = 0;
    for (; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\' && i + 1 < s.size()) {
            broken = broken || linebreak(s, i, len) != 0;
            ++i;
        }
    const std::size_t end = i;
    if (!broken) return end < s.size() ? end + 1 : end;
    out.clear();
    for (i = at + 1; i < end; ++i) {
        if (s[i] != '\\' || i + 1 >= end) {
            out += s[i];
            continue;
        }
        if (const char b = linebreak(s, i, len); b != 0) {
            // "\r\n" is one line end, as the text had it.
            ending how = b == '\n' ? ending::lf : ending::cr;
            i += len - 1;
            std::size_t next = 0;
            if (b == '\r' && i + 1 < end && s[i + 1] == '\\' && linebreak(s, i + 1, next) == '\n') {
                how = ending::crlf;
                i += next;
            }
            to.line(source::line{out, l.no, how, false, l.recoded});
            out.clear();
            continue;
        }
        const char e = s[++i];
        switch (e) {
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            long u = unit(s, i + 1);
            if (u < 0) {
                out += "\\u";
                break;
            }
            i += 4;
            if (u >= 0xd800 && u < 0xdc00 && s.substr(i + 1, 2) == "\\u") {
                const long lo = unit(s, i + 3);
                if (lo >= 0xdc00 && lo < 0xe000) {
                    u = 0x10000 + (u - 0xd800) * 0x400 + (lo - 0xdc00);
                    i += 6;
                }
            }
            if (u >= 0xd800 && u < 0xe000) u = 0xfffd;
            utf8(out, static_cast<std::uint32_t>(u));
            break;
        }
        default: out += e; break; // '"', '\\', '/' and any other stand for themselves
        }
    }
    if (!out.empty()) to.line(source::line{out, l.no, ending::none, false, l.recoded});
    return end < s.size() ? end + 1 : end;
}

} // namespace talpix::detail::source::json
