// Messages split into message/partial pieces (RFC 2046: the same id, a number, a total in
// at least the last), in any order: each piece's lines held until the pieces of its message
// are all there, then read in order as the message they make. Memory is bounded: past
// the limit on bytes of held lines (heldmax unless set), every piece held is read as it is,
// and so is the rest of the piece being read; so are the pieces of a message never
// completed, where the input ends.
#pragma once

#include "scan/filter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace talpix::detail::source::partial {

inline constexpr std::size_t heldmax = std::size_t{2} << 20; // bytes of lines held at once, by default
inline constexpr long totalmax = 1000;                        // pieces of one message

class pieces {
public:
    // A piece begins where b says; its lines come next. False if it is no piece to hold (a
    // number past the total or totalmax, a number had already): read it as it is.
    bool begin(const std::string& id, long number, long total, const boundary& b);
    // A line of the piece; past the limit it goes to plain, with every piece held before it.
    void line(const source::line& l, input::sink& plain);
    // The piece ends: if it completes its message, the message's lines go to whole, in order,
    // then whole.finish().
    void end(stage& whole);
    // What is held is read as it is, into plain.
    void finish(input::sink& plain);
    bool empty() const { return kept.empty(); }
    // At most this many bytes of lines held at once, from the next line on.
    void limit(std::size_t bytes) { most = bytes; }

private:
    struct held {
        std::size_t at, len;
        long no;
        ending end;
        bool huge;
    };
    struct piece {
        std::string id;
        long number, total;
        boundary where;
        std::string text;
        std::vector<held> lines;
    };
    std::vector<piece> kept;   // in the order they came; the last is open while reading
    bool open = false;         // a piece is being read and held
    bool spilled = false;      // the piece being read goes on as it is
    std::size_t bytes = 0;     // of lines held
    std::size_t most = heldmax;

    void spill(input::sink& plain);
    void out(const piece& p, input::sink& to) const;
};

} // namespace talpix::detail::source::partial
