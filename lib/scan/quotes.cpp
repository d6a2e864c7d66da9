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
    if (s.empty() || (std::memchr(s.data(), '\x91', s.size()) == nullptr && s.find("\xe2\x80\x98") == std::string_view::npos)) {
        to.line(l);
        return;
    }
    out.clear();
    bool any = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t k = quote(s, i);
        // Among data characters, or after a quote's blank: one with no data character after
        // it is prose.
        const bool before = i == 0 || data(s[i - 1]) || s[i - 1] == ' ' || s[i - 1] == '\t' ||
                            (!out.empty() && out.back() == '`');
        const bool after = i + k == s.size() || data(s[i + k]) || (i + k < s.size() && quote(s, i + k) != 0);
        if (k != 0 && before && after && (i != 0 || i + k != s.size())) {
            out += '`';
            any = true;
            i += k;
        } else {
            out += s[i++];
        }
    }
    if (!any) {
        to.line(l);
        return;
    }
    to.line(source::line{out, l.no, l.end, l.huge, static_cast<unsigned char>(l.recoded | recode::quotes)});
}

} // namespace talpix::detail::source::quotes
