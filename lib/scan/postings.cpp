#include "scan/postings.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace talpix::detail::engine {

void postings::hold(text&& x) {
    x.shelve();
    const auto it = store.emplace(key{x.stem, x.parts, x.prefix, x.first, ++arrivals}, std::move(x)).first;
    arrival.emplace(arrivals, it);
    bytes += it->second.heldbytes();
}

text postings::take(map::iterator it) {
    arrival.erase(it->first.seq);
    bytes -= it->second.heldbytes();
    text x = std::move(it->second);
    store.erase(it);
    return x;
}

std::optional<text> postings::next(const text& t, bool any) {
    const auto it = store.lower_bound(key{t.stem, t.parts, t.prefix, t.part + 1, 0});
    if (it == store.end() || it->first.stem != t.stem || it->first.parts != t.parts ||
        it->first.prefix != t.prefix || (it->first.first != t.part + 1 && !any))
        return std::nullopt;
    return take(it);
}

void postings::holding(const std::string& prefix, int k, const std::function<void(text&)>& each) {
    auto it = store.upper_bound(key{stem, parts, prefix, k, std::numeric_limits<long>::max()});
    for (int i = 0; i < 4 && it != store.begin(); ++i) {
        --it;
        if (it->first.stem != stem || it->first.parts != parts || it->first.prefix != prefix) break;
        each(it->second);
    }
}

std::vector<long> postings::order() const {
    std::vector<key> keys;
    keys.reserve(store.size());
    for (const auto& [k, x] : store) keys.push_back(k);
    std::sort(keys.begin(), keys.end(),
              [](const key& a, const key& b) { return a.first != b.first ? a.first < b.first : a.seq < b.seq; });
    std::vector<long> seqs;
    seqs.reserve(keys.size());
    for (const key& k : keys) seqs.push_back(k.seq);
    return seqs;
}

std::optional<text> postings::arrived(long seq) {
    const auto it = arrival.find(seq);
    if (it == arrival.end()) return std::nullopt;
    return take(it->second);
}

} // namespace talpix::detail::engine
