#include "scan/partial.h"

#include <algorithm>

namespace talpix::detail::source::partial {

bool pieces::begin(const std::string& id, long number, long total, const boundary& b) {
    open = spilled = false;
    if (id.empty() || number < 1 || number > totalmax || total > totalmax || (total != 0 && number > total))
        return false;
    for (const piece& p : kept)
        if (p.id == id && p.number == number) return false;
    kept.push_back(piece{id, number, total, b, {}, {}});
    open = true;
    return true;
}

void pieces::line(const source::line& l, input::sink& plain) {
    if (spilled) {
        plain.line(l);
        return;
    }
    if (!open) return;
    if (bytes + l.text.size() + sizeof(held) > most) {
        spill(plain);
        spilled = true;
        plain.line(l);
        return;
    }
    piece& p = kept.back();
    p.lines.push_back(held{p.text.size(), l.text.size(), l.no, l.end, l.huge});
    p.text.append(l.text);
    bytes += l.text.size() + sizeof(held);
}

void pieces::end(stage& whole) {
    const bool was = open;
    open = spilled = false;
    if (!was || kept.empty()) return;
    const std::string id = kept.back().id;
    long total = 0, have = 0;
    for (const piece& p : kept)
        if (p.id == id) {
            total = std::max(total, p.total);
            ++have;
        }
    if (total == 0 || have != total) return;
    for (long n = 1; n <= total; ++n)
        for (const piece& p : kept)
            if (p.id == id && p.number == n) out(p, whole);
    whole.finish();
    for (const piece& p : kept)
        if (p.id == id) bytes -= p.text.size() + p.lines.size() * sizeof(held);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&id](const piece& p) { return p.id == id; }), kept.end());
}

void pieces::out(const piece& p, input::sink& to) const {
    for (const held& h : p.lines) to.line(source::line{std::string_view(p.text).substr(h.at, h.len), h.no, h.end, h.huge});
}

void pieces::spill(input::sink& plain) {
    for (const piece& p : kept) {
        plain.boundary(p.where);
        out(p, plain);
    }
    kept.clear();
    bytes = 0;
}

void pieces::finish(input::sink& plain) {
    open = spilled = false;
    spill(plain);
}

} // namespace talpix::detail::source::partial
