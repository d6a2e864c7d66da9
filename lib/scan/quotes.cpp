#include "scan/quotes.h"

#include <cstring>

namespace talpix::detail::source::quotes {

namespace {

bool data(char c) { return c >= '0' && c <= '~'; }

// The length of the smart quote at s[i], 0 if there is none.
std::size_t quote(std::string_view s, std::size_t i) {
    if (s[i] == '\x91') return 1;
    return s.substr(i, 3) == "\xe2\x80\x98" ? 3 : 0;
}

} // namespace

void filter::line(const source::line& l) {
    const std::string_view s = l.text;
    // From one quote to the next, copying what lies between whole: lines of binary bytes
    // hold a 0x91 every few hundred bytes, and most of them take none.
    std::size_t from = 0;  // the first byte not yet copied to out
    std::size_t after = 0; // where the last quote put back ended
    bool any = false;
    for (std::size_t i = 0; i < s.size();) {
        const void* hit = std::memchr(s.data() + i, '\x91', s.size() - i);
        std::size_t p = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
        const std::size_t u = s.find("\xe2\x80\x98", i);
        if (u < p) p = u;
        if (p == s.size()) break;
        const std::size_t k = quote(s, p);
        // Among data characters, or after a quote's blank: one with no data character after
        // it is prose.
        const bool before = p == 0 || data(s[p - 1]) || s[p - 1] == ' ' || s[p - 1] == '\t' || (any && after == p);
        const bool next = p + k == s.size() || data(s[p + k]) || quote(s, p + k) != 0;
        if (before && next && (p != 0 || p + k != s.size())) {
            if (!any) out.clear();
            out.append(s.substr(from, p - from));
            out += '`';
            any = true;
            from = after = p + k;
            i = p + k;
        } else {
            i = p + 1;
        }
    }
    if (!any) {
        to.line(l);
        return;
    }
    out.append(s.substr(from));
    to.line(source::line{out, l.no, l.end, l.huge, static_cast<unsigned char>(l.recoded | recode::quotes)});
}

} // namespace talpix::detail::source::quotes
