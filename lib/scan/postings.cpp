/*
 * Keeps parts that came too early in a map sorted by posting, first part, sender and arrival, so
 * that neighbours in the map are neighbours in the posting. A second map leads from arrival number
 * to the same entries, for lookups by age. Parts go in through hold() and out through take(),
 * which keep both maps and the two counters in step.
 */
#include "scan/postings.h"

#include <algorithm>
#include <utility>

namespace talpix::detail::engine {

std::string postings::who(std::string_view from) {
    // "Name <addr>", or "addr (Name)", or an address alone.
    if (const size_t lt = from.find('<'); lt != std::string_view::npos) {
        const size_t gt = from.find('>', lt);
        if (gt != std::string_view::npos) from = from.substr(lt + 1, gt - lt - 1);
    } else if (const size_t paren = from.find('('); paren != std::string_view::npos) {
        from = from.substr(0, paren);
    }
    const size_t b = from.find_first_not_of(" \t\"");
    const size_t e = from.find_last_not_of(" \t\"");
    // A field of nothing but blanks and quotes gives an empty sender, which next() matches with
    // any other.
    std::string s(b == std::string_view::npos ? std::string_view{} : from.substr(b, e + 1 - b));
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    return s;
}

void postings::hold(text&& x) {
    x.shelve();
    // The key is copied before x is moved from, as the move happens only inside emplace. The fresh
    // arrival number makes each key unique, so the insertion cannot fail on a duplicate.
    const auto it = store.emplace(key{x.stem, x.parts, x.prefix, x.first, x.sender, ++arrivals}, std::move(x)).first;
    arrival.emplace(arrivals, it);
    bytes += it->second.heldbytes();
    if (it->first.parts == 0) ++apart;
}

// The iterator comes by value because callers pass the one stored in arrival, whose node the first
// line erases. The bytes are taken off before the text is moved out.
text postings::take(map::iterator it) {
    arrival.erase(it->first.seq);
    bytes -= it->second.heldbytes();
    if (it->first.parts == 0) --apart;
    text x = std::move(it->second);
    store.erase(it);
    return x;
}

std::optional<text> postings::next(const text& t, bool any) {
    // Another sender's part is no part of t's; a few of them at most are passed over.
    auto it = store.lower_bound(key{t.stem, t.parts, t.prefix, t.part + 1, {}, 0});
    for (int i = 0; i < 8 && it != store.end(); ++i, ++it) {
        if (it->first.stem != t.stem || it->first.parts != t.parts || it->first.prefix != t.prefix ||
            (it->first.first != t.part + 1 && !any))
            return std::nullopt;
        if (it->first.sender.empty() || t.sender.empty() || it->first.sender == t.sender) return take(it);
    }
    return std::nullopt;
}

void postings::holding(const std::string& stem, int parts, const std::string& prefix, int k,
                       const std::function<void(text&)>& each) {
    auto it = store.lower_bound(key{stem, parts, prefix, k + 1, {}, 0});
    for (int i = 0; i < 4 && it != store.begin(); ++i) {
        --it;
        if (it->first.stem != stem || it->first.parts != parts || it->first.prefix != prefix) break;
        // The callback must not take the text out of the store, since the iterator is stepped
        // again afterwards.
        each(it->second);
    }
}

std::vector<long> postings::order() const {
    // The part and arrival of each, not the keys: a copy of every key, strings and all, came
    // to more than the parts' own records where a thousand are held.
    std::vector<std::pair<int, long>> by;
    by.reserve(store.size());
    for (const auto& [k, x] : store) by.emplace_back(k.first, k.seq);
    std::sort(by.begin(), by.end());
    std::vector<long> seqs;
    seqs.reserve(by.size());
    for (const auto& [first, seq] : by) seqs.push_back(seq);
    return seqs;
}

std::optional<text> postings::between() {
    if (apart == 0) return std::nullopt;
    for (const auto& [seq, it] : arrival)
        if (it->first.parts == 0) return take(it);
    return std::nullopt;
}

std::optional<text> postings::arrived(long seq) {
    const auto it = arrival.find(seq);
    if (it == arrival.end()) return std::nullopt;
    return take(it->second);
}

} // namespace talpix::detail::engine
