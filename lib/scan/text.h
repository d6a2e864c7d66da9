// A text being read: the shape its lines have shown so far, what it met (its record), and
// its decoder, whose bytes it counts where they go out, so that its count is what the sink
// got. The scanner decides where texts begin and end; a text takes the lines given it.
#pragma once

#include "decoder.h"
#include "scan/classify.h"
#include "scan/recut.h"
#include "scan/record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talpix::detail::engine {

// Where a piece of a text was: the input (0 for the first the scanner read) and its line.
struct place {
    long input = 0;
    long line = 0;
};

// Where a text's bytes go: the scanner's sink, which keeps those of a held part apart.
struct outlet {
    virtual void bytes(const char* p, size_t n) = 0;
    virtual ~outlet() = default;
};

class text {
  public:
    using line = textline;

    // single: one line, taken at once; alone: one short line that is a text only as the whole
    // of its message, part or file, so that the lines after it up to there decide.
    enum class mode { none, lines, joined, single, alone };
    // Where it is: no text; lines being taken; cut short where an input or a message ended,
    // after a full line, so that its next piece may follow; the same, its data ended whole
    // there (it is whole unless a piece follows).
    enum class stage { none, reading, waiting, ended };
    // What became of the line given it.
    enum class took {
        more,    // taken; the text goes on (or waits)
        last,    // taken, and the text ended with it
        before,  // the text ended before the line, which is not its
        nothing, // what began was no text
    };

    text();
    // A text that begins, its bytes to go to `to`.
    explicit text(outlet& to);
    text(text&&) noexcept;
    text& operator=(text&&) noexcept;
    ~text();

    bool open() const { return at != stage::none; }
    bool waiting() const { return at == stage::waiting || at == stage::ended; }

    // Takes line c, n after it. opens: a text would begin at n with c its name line, as far
    // as the lines after n show (false where they show it would not).
    took take(const line& c, const line& n, bool opens = true);
    // What the input undid in a line's characters, which a plain file of the encoder's
    // would not have needed: a repair, named.
    void recoded(const line& l);
    // n goes on with the text after c.
    bool continues(const line& c, const line& n) const { return classify::follows(c, n, prefix); }
    // Another piece, read before and held, goes on after what it has.
    void append(text&& h);

    // Decoded bytes still buffered go out; or none that it has not written do.
    void flush();
    void discard();
    // No buffers: it waits, apart, for the parts before it.
    void shelve();
    // Takes the decoder of o, which needs it no more, if it has none.
    void adopt(text& o);
    // Zero bytes counted and not yet written go out now.
    void release();
    long long bytes() const { return written; }
    long long heldbytes() const { return written - zeros; }

    // Its lines are believed to be the format's, damage and all.
    bool believed() const;
    // The repairs its whole shows (prefix, pieces, width), then the report line.
    std::string state();

    stage at = stage::none;
    mode how = mode::lines;
    std::string prefix;
    long start = 0;  // its first line: the name line, or the first data line
    long lastno = 0; // its last data line so far
    long count = 0;  // data lines
    long spaced = 0; // data lines a blank line followed inside the text
    bool namespaced = false; // a blank line followed its name line
    bool named = false; // it has a name line
    std::string name;   // what the name line names here; empty: nothing usable
    size_t widest = 0;
    // What shows the encoder's lines: one of its full length, or a second line as long
    // as the first (the width a channel wrapped them at).
    bool full = false, even = false;
    size_t width = 0;
    bool proper = false; // the data so far ends in whole tokens, the last one an ending
    bool fullend = false; // so, and its last line is a full one
    bool lasttildes = false; // its last line so far is nothing but '~'
    char rowof = 0; // its last line so far is this character over and over (0: none)
    record met;
    std::vector<place> places;
    std::vector<int> partsat; // the part of a posting each of places began, 0 if none
    // A digest of each piece's data lines, as places has them: a part posted again byte for
    // byte is told from another by it.
    std::vector<std::uint64_t> sums;
    bool copy = false; // a part that its posting had when it came: one to compare
    bool kept = false; // joined whole, it waited for a rival part before it was reported
    int part = 0, parts = 0;  // its part of a posting in several, as the last marker said
    int first = 0;            // the part it began in
    std::string stem;         // the posting's subject, its marker left out
    std::string sender;       // who sent the message it began in, empty if no header says
    // Not 0: a part held until the parts before it have come, under this number.
    int held = 0;
    // Its data ended on a short line in a part before the last: the next part tells whether
    // another file begins there (it is whole) or its data goes on (a doubt).
    size_t endshort = 0;
    size_t tail = 0;    // the length of a line of data characters the part ended in, after that
    size_t lastlen = 0; // of a text of one line, that line's
    bool loose = false; // held, and alone no text: lines of zeros, say
    // A part that its posting has already, while no text waits aside: read where it is, as
    // the piece it is, and joined to nothing, so that no copy of a part is held for nothing.
    bool spare = false;
    // Its first line looked like a rule or a row of capitals and digits: it is believed
    // only when a later line does not, or when it ends whole.
    bool doubtful = false;
    bool dump = true; // every line so far a hex dump's
    bool plain = false; // a line of it so far is no look-alike (rule, row, hex dump)
    long sound = 0;     // lines of whole tokens and nothing else
    recut cut;        // its lines, as the encoder's lines cut again
    // Joined from pieces of files in a row, it ended whole where its input did: it waits
    // only for the next input to show whether a piece that could go between was read apart.
    bool shut = false;
    // Its last line so far is followed by this line, which may be its own last or the next
    // text's name line: 0 if none.
    long either = 0;
    // A piece of it ended the data whole at this line, where the next piece was joined: 0 if
    // none did.
    long wholeat = 0;

  private:
    struct writer;
    void accept(const line& c);
    void endmark(const line& n);
    bool underfull(const line& c) const;
    took joined(const line& c, const line& n, bool next);
    took byline(const line& c, const line& n, bool next, bool opens);
    talpix::detail::engine::decoder& dec();
    void put(std::string_view b);
    void hurt(const line& l, harm h, std::string detail = {}) { met.hurt(h, l.no, std::move(detail)); }

    outlet* to = nullptr;
    // Held apart, made when first used and given up when shelved: its buffers are large.
    std::unique_ptr<writer> out;
    long long written = 0;
    long long zeros = 0;  // a held part's zero bytes so far, while it holds nothing else
    bool nonzero = false; // it holds other bytes: those went to the sink
    int last = -1;        // the joined stream's last whole token, as scan::reading has it
    bool lost = false;    // the joined stream broke: its tokens are checked no further
    std::string carry;    // the start of a token that a line end cut off (joined)
    std::string work;
    std::string both;
};

// A banner's rule of '=' or '_' as long as a data line: the encoder writes one only for a
// record of three bytes over and over, so it is a text's line only among the same rows.
inline bool bannerrule(const textline& l) {
    return l.size() >= 16 && classify::uniform(l) && (l.body()[0] == '=' || l.body()[0] == '_');
}

// A last line that ends the data but for one blank or mark a channel put for a character.
bool noisylast(const textline& n);

// Does n break the tokens that [p, e) leaves unfinished? scratch: room to join them.
bool breaks(const char* p, const char* e, const textline& n, std::string& scratch);

} // namespace talpix::detail::engine
