// Postings in parts: which part the message being read says it is, the text that waits
// aside for its next part, and the parts that came before the parts they follow, held until
// those come.
#pragma once

#include "scan/text.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace talpix::detail::engine {

class postings {
  public:
    // The part of a posting that the message being read says it is: "[2/3]", "part 2 of 3".
    int part = 0, parts = 0;
    std::string stem; // the posting's subject, its marker left out
    std::string sender; // who sent it (see who()), empty where no header says

    // The sender a From field names, as the parts of one posting give it alike: the address
    // alone, in lower case, without the name around it.
    static std::string who(std::string_view from);
    // The message being read and x may be from one sender: the same, or either not known.
    bool same(const text& x) const { return sender.empty() || x.sender.empty() || sender == x.sender; }

    // The message is a part of a posting after its first.
    bool later() const { return parts != 0 && part >= 2; }
    // x is a text of the posting the message being read is a part of.
    bool ours(const text& x) const { return x.parts != 0 && x.parts == parts && x.stem == stem; }
    // x is a text of that posting that has the part the message says it is, whoever sent it.
    bool has(const text& x) const { return ours(x) && x.first <= part && part <= x.part; }

    // A text of a posting that waits for its next part while other messages are read: at
    // most one.
    std::unique_ptr<text> aside;
    // A posting joined whole that is not yet reported: a later part that comes for it after
    // all (one sender's two files under one subject, their parts crossed) puts it in doubt.
    // Its bytes have gone out as the open text's: while it waits, only parts are read, held.
    std::unique_ptr<text> done;

    // Held parts: x waits, apart, for the parts before it.
    void hold(text&& x);
    // The part held with the lowest number after t's last part of t's posting: the very next
    // one, or with any, whichever comes next.
    std::optional<text> next(const text& t, bool any);
    // Each held part of the posting named so (its subject but for the marker, its count of
    // parts, its prefix) that may hold part k, from any sender: a few at most are looked at,
    // however many are held.
    void holding(const std::string& stem, int parts, const std::string& prefix, int k,
                 const std::function<void(text&)>& each);
    // More is held than the bounds allow.
    bool over() const { return !store.empty() && (store.size() > maxparts || bytes > maxbytes); }
    // The part held longest.
    text oldest() { return take(arrival.begin()->second); }
    // The text of no posting held longest: one read while a posting waited aside.
    std::optional<text> between();
    // All that are held, by the part each begins with, then in the order they came: as
    // arrivals to take them by, since taking one may take others with it.
    std::vector<long> order() const;
    std::optional<text> arrived(long seq);
    // A number for a part to be held, the sink's name for its bytes.
    int number() { return ++numbers; }

    // At most this many parts held, of at most this many bytes in all.
    void limits(std::size_t n, long long b) {
        maxparts = n;
        maxbytes = b;
    }

  private:
    // By posting (its subject but for the marker, its count of parts, its prefix), the part
    // each begins with and its sender, so that n parts cost n log n; the order they came in
    // breaks ties.
    struct key {
        std::string stem;
        int parts = 0;
        std::string prefix;
        int first = 0;
        std::string sender;
        long seq = 0;
        // By hand: the C++ library of the WebAssembly build has no <=> for strings.
        bool operator<(const key& o) const {
            return std::tie(stem, parts, prefix, first, sender, seq) <
                   std::tie(o.stem, o.parts, o.prefix, o.first, o.sender, o.seq);
        }
    };
    using map = std::map<key, text>;
    text take(map::iterator it);

    map store;
    std::map<long, map::iterator> arrival; // the same, in the order they came
    long long bytes = 0;                   // the bytes of those parts, that the sink holds
    long arrivals = 0;
    long apart = 0; // texts of no posting among them
    int numbers = 0;
    std::size_t maxparts = 1024;
    long long maxbytes = 64ll << 20;
};

} // namespace talpix::detail::engine
