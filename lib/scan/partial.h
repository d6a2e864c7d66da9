// Messages split into message/partial pieces (RFC 2046: the same id, a number, a total in
// at least the last), in any order: each piece's lines held until the pieces of its message
// are all there, then read in order as the message they make. Memory is bounded: past
// the limit on the bytes that held pieces take (heldmax unless set), every piece held is
// read as it is, and so is the rest of the piece being read; so are the pieces of a message
// never completed, where the input ends.
#pragma once

#include "scan/filter.h"

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace talpix::detail::source::partial {

inline constexpr std::size_t heldmax = std::size_t{2} << 20; // bytes held pieces take at once, by default
inline constexpr long totalmax = 1000;                        // pieces of one message

class pieces {
public:
    // A piece begins where b says; its lines come next. False if it is no piece to hold (a
    // number past the total or totalmax, a number had already, or more than the limit
    // alone): read it as it is. Where it would pass the limit, what is held goes to plain.
    bool begin(const std::string& id, long number, long total, const boundary& b, input::sink& plain);
    // A line of the piece; past the limit it goes to plain, with every piece held before it.
    void line(const source::line& l, input::sink& plain);
    // The piece ends: if it completes its message, the message's lines go to whole, in order,
    // then whole.finish().
    void end(stage& whole);
    // What is held is read as it is, into plain.
    void finish(input::sink& plain);
    bool empty() const { return kept.empty(); }
    // At most this many bytes held at once, from the next line on.
    void limit(std::size_t bytes) { most = bytes; }
    // The bytes held pieces take now, as counted against the limit.
    std::size_t taken() const { return bytes; }

private:
    // A piece's lines, each a header and its bytes, in blocks that never move once made,
    // so that what is counted is what is taken, with no copy while one grows.
    struct piece {
        long number, total;
        boundary where;
        std::vector<std::string> blocks;
        std::size_t cost = 0; // counted in bytes
    };
    using list = std::list<piece>;
    struct message {
        long total = 0;
        std::map<long, list::iterator> have; // by number
    };
    using ids = std::map<std::string, message, std::less<>>;
    list kept;                 // in the order they came; the last is open while reading
    ids byid;
    ids::iterator at{};        // the message of the piece being read
    bool open = false;         // a piece is being read and held
    bool spilled = false;      // the piece being read goes on as it is
    std::size_t bytes = 0;     // what held pieces take
    std::size_t most = heldmax;

    void spill(input::sink& plain);
    static void out(const piece& p, input::sink& to);
};

} // namespace talpix::detail::source::partial
