// Whether the lines a text was read from could have come from the encoder: its data,
// joined into one stream and cut again by the encoder's own rule (a line ends after the
// token that brings it to 73 characters or more), must give tokens the encoder writes, and
// the lines as they came must be those lines, each perhaps broken in pieces, or one
// re-wrapping of them at a single width. A repair that joined or re-wrapped lines across
// a lost or changed stretch shows itself here. One pass, a few bytes of state.
#pragma once

#include "format.h"
#include "scan.h"

#include <cstring>
#include <string_view>

namespace talpix::detail::engine {

class recut {
  public:
    // The next line of the text's data, as it was taken (no prefix, no line end).
    void line(std::string_view body, long no) {
        if (lines != 0 && size != width && uneven == 0) uneven = lastno;
        if (lines++ == 0) width = body.size();
        size = body.size();
        lastno = no;
        endsfull = false;
        for (size_t i = 0; i < body.size(); ++i) {
            // A whole token that begins here is taken at once: a character at a time, its
            // characters would meet the same checks and pass them.
            const size_t whole = have == 0 ? wholeat(body, i) : 0;
            if (whole != 0) {
                std::memcpy(tok, body.data() + i, whole);
                have = static_cast<int>(whole);
                i += whole - 1;
            } else {
                tok[have++] = body[i];
            }
            if (!taken()) continue;
            have = 0;
            if ((len += step) >= fmt::maxsize) {
                // The encoder ended a line here: the lines as they came must end here too.
                if (i + 1 != body.size() && inside == 0) inside = no;
                endsfull = i + 1 == body.size();
                len = 0;
            }
        }
    }

    // Where the lines stop being the encoder's, 0 where they are: the line of the first
    // token it never writes, or, where the lines are neither its own lines broken in
    // pieces nor one re-wrapping at a single width, the first line that shows it.
    long doubt() const {
        if (invalid != 0) return invalid;
        if (inside != 0 && uneven != 0) return inside > uneven ? inside : uneven;
        return 0;
    }

    // Every line but the last of one width within 3 of the encoder's full lines, ending
    // where its lines do not: no channel re-wraps at such a width, while one that cut every
    // line's end off leaves just such lines (a doubt: the lost characters may join up).
    bool nearfull() const {
        return inside != 0 && uneven == 0 && lines > 2 && width >= fmt::maxsize && width <= fmt::maxsize + 2;
    }

    // Characters of the encoder's line being cut, so far.
    size_t pending() const { return static_cast<size_t>(len + have); }

    // How long the last line was.
    size_t lastsize() const { return size; }

    // The last line ended where one of the encoder's full lines does.
    bool atfull() const { return endsfull; }

    // Every line so far as long as the first: one width a channel wrapped them at.
    bool onewidth() const { return uneven == 0 && size == width; }

    // The doubt is of a token, not of the lines.
    bool token() const { return invalid != 0; }

    // The data may end after many of its tokens (zeros, groups that end in zero bytes), as
    // in sparse files and disk images: a cut at a random place would often leave it
    // ending as the encoder's end does (here: after more than one token in 8). Random
    // bytes and text end so after one token in 256, or none.
    bool endsoften() const { return endings * 8 > tokens; }

    // Another piece's data went between: its last token is not the one before the next.
    void gap() { prev = kind::none; }

  private:
    // The length of the token that begins at body[i] and lies whole in it, its group's
    // characters all of groups; 0 if none does.
    static size_t wholeat(std::string_view body, size_t i) {
        const size_t left = body.size() - i;
        if (body[i] == fmt::runmark) return left >= 2 ? 2 : 0;
        using ::talpix::detail::scan::group;
        return left >= 4 && group(body[i]) && group(body[i + 1]) && group(body[i + 2]) && group(body[i + 3]) ? 4 : 0;
    }

    // A whole token in tok: checks it against the one before it and steps past it.
    bool taken() {
        const auto v = [&](int i) { return static_cast<unsigned>(tok[i] - fmt::base); };
        if (tok[0] == fmt::runmark) {
            if (have < 2) return false;
            const bool shortrun = tok[1] != fmt::base + fmt::maxrun;
            // A run shorter than the most one token carries ends only where a non-zero
            // byte opens a group.
            if (!::talpix::detail::scan::count(tok[1]) || prev == kind::shortrun) bad();
            prev = shortrun ? kind::shortrun : kind::fullrun;
            step = 2;
            ++tokens;
            ++endings;
            return true;
        }
        if (have < 4) {
            if (!::talpix::detail::scan::group(tok[have - 1])) {
                bad();
                have = 0;
            }
            return false;
        }
        if (!::talpix::detail::scan::group(tok[3])) {
            bad();
            have = 0;
            return false;
        }
        const unsigned b1 = v(0) << 2 | v(1) >> 4;
        const unsigned b2 = (v(1) & 0x0F) << 4 | v(2) >> 2;
        // A zero byte opens a group only alone, before a non-zero one; after a shorter run
        // the group's first byte is the one that ended it.
        if ((b1 == 0 && (b2 == 0 || prev == kind::shortrun))) bad();
        prev = kind::group;
        step = 4;
        ++tokens;
        if (tok[3] == fmt::base && v(2) % 4 == 0) ++endings;
        return true;
    }

    void bad() {
        if (invalid == 0) invalid = lastno;
    }

    enum class kind : unsigned char { none, group, shortrun, fullrun };
    char tok[4] = {};
    int have = 0;
    int step = 0;
    int len = 0; // characters of the encoder's line being cut
    kind prev = kind::none;
    long lines = 0, lastno = 0;
    size_t width = 0, size = 0;
    long invalid = 0; // a token the encoder never writes
    long inside = 0;  // an encoder's line ended inside a line as it came
    long uneven = 0;  // a line of another width than the first, with more after it
    long tokens = 0, endings = 0; // whole tokens, and those the encoder may end with
    bool endsfull = false;
};

} // namespace talpix::detail::engine
