/*
 * Rewrites a line into a reused buffer only when it holds an entity to undo; otherwise the line
 * passes on untouched.
 */
#include "scan/entities.h"

#include <cstring>

namespace talpix::detail::source::entities {

void filter::line(const source::line& l) {
    const std::string_view s = l.text;
    std::size_t amp = s.find('&');
    if (amp == std::string_view::npos) {
        to.line(l);
        return;
    }
    out.clear();
    std::size_t from = 0;
    for (; amp != std::string_view::npos; amp = s.find('&', amp + 1)) {
        const std::string_view e = s.substr(amp + 1, 4);
        const char c = e.substr(0, 3) == "lt;" ? '<' : e.substr(0, 3) == "gt;" ? '>' : e == "amp;" ? '&' : '\0';
        if (c == 0) continue;
        out.append(s.substr(from, amp - from));
        out += c;
        from = amp + (c == '&' ? 5 : 4);
        // The search resumes after the entity, so each is undone once: "&amp;lt;" gives "&lt;",
        // not "<".
        amp = from - 1;
    }
    // Any replacement leaves from at 4 or more, so 0 means none was made.
    if (from == 0) {
        to.line(l);
        return;
    }
    out.append(s.substr(from));
    to.line(source::line{out, l.no, l.end, l.huge, static_cast<unsigned char>(l.recoded | recode::entities)});
}

} // namespace talpix::detail::source::entities
