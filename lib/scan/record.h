// What a text met on its way: the repairs that undid what a channel did to its lines, and
// the damage that no repair undoes, each as data (what, where, a detail), and the one line
// that reports them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talpix::detail::engine {

// A channel's change that the scanner undid. The order is the report's.
enum class repair : unsigned char {
    lowercased, // the name line lower-cased
    lf,         // LF line ends
    cr,         // CR line ends
    crcrlf,     // CR CR LF line ends
    lfcr,       // LF CR line ends
    unended,    // no line end at the end
    blanks,     // trailing blanks
    eofmark,    // an end-of-file mark
    prefix,     // a quote before every line; detail: the prefix
    rewrapped,  // lines joined and cut again; detail: the widest line
    unjoined,   // lines split where blanks joined them
    unstuffed,  // blanks of format=flowed removed
    pieces,     // joined from pieces; detail: how many
    pages,      // blank lines or page breaks inside removed
    recoded,    // characters a channel changed undone; detail: what ("entities undone", ...)
};
inline constexpr std::size_t repairs = static_cast<std::size_t>(repair::recoded) + 1;

// What makes a text's bytes doubtful.
enum class harm : unsigned char {
    stray,     // characters outside the alphabet
    invalid,   // an invalid token
    cutinside, // cut short inside a token
    unended,   // cut short: no end-of-input token
    shorttoken, // a token cut short by the line's end; detail: the line's length
    shortline, // a short line among full ones; detail: its length
    unnamed,   // no name line: a piece of a text
    missing,   // a part of a posting that never came; detail: "K of N"
    twice,     // a part of a posting that came twice; detail: "K of N", other: the other line
    recut,     // lines that do not join into the encoder's lines
    untoken,   // a token the encoder never writes
    between,   // joined from pieces of files, with a piece read apart that may go between
    broken,    // joined across a long break or prose between its lines; detail: how many lines
    unordered, // joined from pieces of files two of which end the data: their order is unknown
    either,    // a line that may be the last of one text or the name line of the next
    cutoff,    // no line end at the end of data that may end at many places: cut short there?
    tilderule, // a line of nothing but '~' under its full last line: a rule, or zeros of its own?
};

struct met {
    bool damage = false; // a harm; else a repair
    unsigned char kind = 0;
    long line = 0;       // where it was first seen; 0 where no one line shows it
    std::string detail;
    long other = 0;      // harm::twice: the line of the other copy

    repair fixed() const { return static_cast<repair>(kind); }
    harm hurt() const { return static_cast<harm>(kind); }
    // In the report's words, without the line: "LF line ends", "an invalid token".
    std::string words() const;
};

class record {
  public:
    // Damage named in full; the rest is counted.
    static constexpr std::size_t shown = 3;

    void fix(repair r, long line, std::string detail = {});
    void hurt(harm h, long line, std::string detail = {}, long other = 0);
    // What another piece of the same text met, after what this one met.
    void add(const record& o);

    bool damaged() const { return hurts != 0; }
    // Damage its own lines show: a part that came twice is a doubt about which is whose, and
    // leaves each copy's lines as whole as they were.
    bool harmed() const { return hurts > doubts; }
    bool fixed(repair r) const { return find(r) != nullptr; }
    // Every repair in report order, then the damage named in full; hurts() counts it all.
    std::vector<met> all() const;
    std::size_t hurtcount() const { return hurts; }
    // "intact", "repaired: WHAT, WHAT" or "damaged: line N: WHAT; ...; and K more".
    std::string describe() const;

  private:
    struct done_t {
        repair kind;
        long line;
        std::string detail;
    };
    // The repairs done, in report order: a few at most, and a held part keeps its record,
    // so only those done take room.
    std::vector<done_t> done;
    const done_t* find(repair r) const;
    std::vector<met> damage;
    std::size_t hurts = 0;
    std::size_t doubts = 0; // of them, parts that came twice
};

} // namespace talpix::detail::engine
