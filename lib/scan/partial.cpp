/*
 * Holds the lines of message pieces as they come and replays them through one routine, either in
 * number order as one message or in arrival order as they stood. A piece takes begin(), then
 * line() for each line, then end(); finish() comes once, after the last. The list owns the pieces
 * and the map by id only points into it, so the two are erased together. The byte count is the sum
 * of the costs of the pieces in the list.
 */
#include "scan/partial.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace talpix::detail::source::partial {

namespace {

// What each line is stored with before its bytes.
struct stored {
    long no;
    std::uint32_t len;
    ending end;
    bool huge;
    unsigned char recoded;
};

// The allocator's own share of each block and node, over what they hold: an estimate that
// errs high, so that the limit holds of what the process takes.
constexpr std::size_t overhead = 32;
constexpr std::size_t node = 48 + overhead;            // a list's or a map's node, beside what it holds
constexpr std::size_t firstblock = 256, lastblock = 32768; // blocks grow from, and up to, these

// A capacity of 15 or less is counted as lying inside the string object: 15 gives 0, while 30
// gives 30 + 1 + 32 = 63.
std::size_t onheap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 + overhead : 0; }

} // namespace

bool pieces::begin(const std::string& id, long number, long total, const boundary& b, input::sink& plain) {
    open = spilled = false;
    if (id.empty() || number < 1 || number > totalmax || total > totalmax || (total != 0 && number > total))
        return false;
    auto it = byid.find(id);
    if (it != byid.end() && it->second.have.contains(number)) return false;
    const std::size_t each = sizeof(piece) + node + onheap(b.subject) + onheap(b.filename) + onheap(b.from) +
                             sizeof(std::pair<long, list::iterator>) + node;
    const std::size_t first = sizeof(ids::value_type) + node + id.size() + 1 + overhead;
    // The id's entry is counted even where byid has it already, because the spill below would
    // erase it and leave this piece to pay for it.
    if (each + first > most) return false;
    std::size_t cost = each + (it == byid.end() ? first : 0);
    if (bytes + cost > most) {
        spill(plain);
        it = byid.end();
        cost = each + first;
    }
    if (it == byid.end()) it = byid.emplace(id, message{}).first;
    it->second.total = std::max(it->second.total, total);
    kept.push_back(piece{number, total, b, {}, cost});
    it->second.have.emplace(number, std::prev(kept.end()));
    at = it;
    bytes += cost;
    open = true;
    return true;
}

void pieces::line(const source::line& l, input::sink& plain) {
    if (spilled) {
        plain.line(l);
        return;
    }
    if (!open) return;
    piece& p = kept.back();
    const std::size_t need = sizeof(stored) + l.text.size();
    std::size_t more = 0, room = 0; // what a new block would take, and its size
    if (p.blocks.empty() || p.blocks.back().capacity() - p.blocks.back().size() < need) {
        // Sizes double from block to block, 256, then 512, up to 32768. A line that needs more
        // gets a block of its own size, so no line is split.
        room = std::max(need, std::clamp(p.blocks.empty() ? 0 : 2 * p.blocks.back().capacity(), firstblock, lastblock));
        more = room + 1 + overhead + (p.blocks.size() == p.blocks.capacity() ? sizeof(std::string) * std::max<std::size_t>(p.blocks.size(), 1) : 0);
    }
    if (bytes + more > most) {
        spill(plain);
        spilled = true;
        plain.line(l);
        return;
    }
    if (room != 0) {
        const std::size_t was = p.blocks.capacity();
        p.blocks.emplace_back().reserve(room);
        const std::size_t grown = (p.blocks.capacity() - was) * sizeof(std::string);
        const std::size_t taken = p.blocks.back().capacity() + 1 + overhead + grown;
        p.cost += taken;
        bytes += taken;
    }
    const stored s{l.no, static_cast<std::uint32_t>(l.text.size()), l.end, l.huge, l.recoded};
    std::string& b = p.blocks.back();
    const std::size_t from = b.size();
    b.resize(from + sizeof s);
    // Copied as bytes, since a header may land at any offset; the room made above keeps the block
    // from moving.
    std::memcpy(b.data() + from, &s, sizeof s);
    b.append(l.text);
}

void pieces::end(stage& whole) {
    const bool was = open;
    open = spilled = false;
    // After line() has spilled, open is still true but kept is empty and at points to an erased
    // entry, so this return must come before at is used.
    if (!was || kept.empty()) return;
    const ids::iterator m = at;
    if (m->second.total == 0 || static_cast<long>(m->second.have.size()) != m->second.total) return;
    for (const auto& [n, p] : m->second.have) out(*p, whole);
    whole.finish();
    for (const auto& [n, p] : m->second.have) {
        bytes -= p->cost;
        kept.erase(p);
    }
    byid.erase(m);
}

void pieces::out(const piece& p, input::sink& to) {
    for (const std::string& b : p.blocks)
        for (std::size_t i = 0; i < b.size();) {
            stored s{};
            std::memcpy(&s, b.data() + i, sizeof s);
            i += sizeof s;
            to.line(source::line{std::string_view(b).substr(i, s.len), s.no, s.end, s.huge, s.recoded});
            i += s.len;
        }
}

void pieces::spill(input::sink& plain) {
    // The open piece is last in kept, so when line() spills, its remaining lines follow straight
    // on in plain.
    for (const piece& p : kept) {
        plain.boundary(p.where);
        out(p, plain);
    }
    kept.clear();
    byid.clear();
    bytes = 0;
}

void pieces::finish(input::sink& plain) {
    open = spilled = false;
    spill(plain);
}

} // namespace talpix::detail::source::partial
