// The scanner: finds the texts that the encoder writes inside other text (saved mail,
// news, digests, old archives), says whether each came through whole, repairs what
// channels do to lines, and decodes them. It reads bytes from its caller and tells a sink
// what it finds; opening and writing files is the caller's.
#pragma once

#include "decoder.h"
#include "scan/classify.h"
#include "scan/input.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace talpix::detail::engine {

// A line longer than the input's linemax is passed over as prose. No data line comes near
// it; it bounds the memory a line takes.
using source::linemax;

// A text that has begun: its bytes follow.
struct opening {
    long line = 0;        // its first line: the name line, or the first data line
    long input = 0;       // the input it is in, 0 for the first
    bool named = false;   // it has a name line
    std::string name;     // what the name line names here; empty: nothing usable
    // Not 0: a part of a posting that came before the parts it follows. Its bytes are held
    // under this number until they take their place in their text (sink::insert).
    int held = 0;
};

// A text that has ended.
// Where a piece of a text was: the input (0 for the first the scanner read) and its line.
struct place {
    long input = 0;
    long line = 0;
};

struct ending {
    std::vector<place> places; // where each piece was, the first one first: never empty
    bool named = false;
    std::string name;
    long lines = 0;       // data lines
    long long bytes = 0;
    bool damaged = false;
    std::string state;    // "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT"
    int held = 0;         // a held part's number: it is no text yet, and is not reported
};

class scanner {
  public:
    struct sink {
        virtual void begin(const opening& o) = 0;
        virtual void bytes(const char* p, size_t n) = 0;
        // kept: a text, to report; otherwise what looked like one was not: forget its bytes.
        // A held part that is kept keeps its bytes until they are inserted.
        virtual void end(const ending& e, bool kept) = 0;
        // The bytes of held part `held` go on with the open text here; then they are done.
        virtual void insert(int held) = 0;
        virtual ~sink() = default;
    };
    // Turns a name line (without its line end) into a file name, empty where it names
    // nothing usable.
    using namer = std::function<std::string(std::string_view)>;

    scanner(sink& s, namer n);
    scanner(const scanner&) = delete;
    scanner& operator=(const scanner&) = delete;

    // Any bytes of one input, in chunks of any size.
    void feed(const char* p, size_t n);
    // The end of that input: what is pending is read, and the scanner is ready for the next.
    // A text cut short at the end of one input may go on at the start of the next.
    // True when the input held a text, or a piece of one.
    bool finish();
    // No input follows: a text still waiting for its next piece ends.
    void end();
    // Parts of postings held until the parts before them come: at most this many, of at
    // most this many bytes in all (by default 1024 parts and 64 MiB). Past either, the part
    // held longest is reported as the piece it is, and the scan goes on.
    void holdlimits(size_t parts, long long bytes) {
        maxheld = parts;
        maxheldbytes = bytes;
    }

  private:
    using line = textline;

    // single: one line, taken at once; alone: one short line that is a text only as the whole
    // of its message, part or file, so that the lines after it up to there decide.
    enum class mode { none, lines, joined, single, alone };

    // The text being read.
    struct text {
        bool open = false;
        mode how = mode::lines;
        std::string prefix;
        long start = 0;  // its first line: the name line, or the first data line
        long lastno = 0; // its last data line so far
        long count = 0;  // data lines
        long long bytes = 0;
        bool named = false; // it has a name line
        std::string name;   // what the name line names here; empty: nothing usable
        size_t widest = 0;
        bool lf = false, unended = false, blanks = false, ctrlz = false, rewrapped = false;
        bool crlone = false, crcr = false;
        bool lowered = false;  // its name line lower-cased
        bool pages = false;    // blank lines or form feeds inside it
        bool unjoined = false; // lines that a channel joined with blanks
        bool unstuffed = false; // blanks that format=flowed put before lines
        // What shows the encoder's lines: one of its full length, or a second line as long
        // as the first (the width a channel wrapped them at).
        bool full = false, even = false;
        size_t width = 0;
        bool proper = false; // the data so far ends in whole tokens, the last one an ending
        int last = -1;       // the joined stream's last whole token, as ::talpix::detail::scan::reading has it
        bool lost = false;   // the joined stream broke: its tokens are checked no further
        std::string carry;   // the start of a token that a line end cut off (joined)
        std::string work;
        std::vector<std::string> damage;
        size_t hurts = 0;
        // Cut short where an input or a message ended, after a full line: its next piece
        // may come in the next input or message.
        bool waiting = false;
        bool complete = false; // it ended whole there all the same
        std::vector<place> places;
        int part = 0, parts = 0; // its part of a posting in several, as the last marker said
        int first = 0;           // the part it began in
        std::string stem;        // the posting's subject, its marker left out
        int held = 0;            // a part held until the parts before it have come
        bool loose = false;      // held, and alone no text: lines of zeros, say
        // Its first line looked like a rule or a row of capitals and digits: it is believed
        // only when a later line does not, or when it ends whole.
        bool doubtful = false;
        bool dump = true; // every line so far a hex dump's
        std::vector<int> partsat; // the part of a posting each of places began, 0 if none
        // A held part's zero bytes so far, while it holds nothing else: counted, not held.
        long long zeros = 0;
        bool nonzero = false; // it holds other bytes: those went to the sink
    };
    // The part of a posting that the message being read says it is: "[2/3]", "part 2 of 3".
    int part = 0, parts = 0;
    std::string stem; // the posting's subject, its marker left out
    long inputs = 0; // inputs finished so far
    bool seen = false; // this input holds a text, or a piece of one
    // Lines with something on them read so far in this message, part or input; a marker line
    // that began it does not count.
    long filled = 0;
    bool introduced = false; // a marker line began this message's lines


    void load(std::string_view text, long no, source::ending end, bool huge);
    void markline(std::string_view s);
    void begins(int k, int n, std::string posting);
    void unstash();
    void complete();
    // The message is a part of a posting after its first.
    bool holding() const { return parts != 0 && part >= 2; }
    // x is a text of the posting the message being read is a part of.
    bool reading(const text& x) const { return x.parts != 0 && x.parts == parts && x.stem == stem; }
    void turn();
    void restore();
    void stow();
    void close();
    void splice(bool last);
    void take(const source::line& src);
    void message(const source::boundary& b);
    void flush();
    void step();
    void prefixes(line& p, line& c, line& n, bool nameable);

    void hurt(const line& l, const std::string& what);
    void hurt(long no, const std::string& what);
    void hurt(const std::vector<std::string>& damage, size_t hurts);
    bool resume();
    std::string state() const;
    bool believed() const;
    void finishtext(bool keep = true);
    void setaside();
    void twice(text& x, long no);
    void open(const line& p, const line& c, bool named, mode how);
    void accept(const line& c);
    bool continues(const line& c, const line& n) const;
    bool holdable() const;
    void release();
    void advance();
    std::string partmissing(int k) const;
    void settle(line& l);
    void endmark(const line& n);
    bool breaks(const char* p, const char* e, const line& n);
    bool joined(const line& c, const line& n, bool next);
    bool byline(const line& c, const line& n, bool next);
    bool take(const line& c, const line& n);
    mode beginning(const line& p, const line& c, const line& n, bool named, bool edge, bool& odd);
    bool begin(const line& p, const line& c, const line& n, bool nameable, bool edge);

    sink& to;
    namer name;
    // Decodes the text's data, its bytes on their way to the sink. Held apart: its buffers
    // are large.
    std::unique_ptr<talpix::detail::engine::decoder> dec;
    text t;
    line lines[3];
    line* prev = &lines[0];
    line* cur = &lines[1];
    line* nxt = &lines[2];
    line* filling = nullptr; // the line the input is adding to: cur until it is whole, then nxt
    // The input's lines, as its layers undo line ends, packets, mail and pages.
    struct reader : source::input::sink {
        scanner* s = nullptr;
        void line(const source::line& l) override { s->take(l); }
        void boundary(const source::boundary& b) override { s->message(b); }
    } from;
    std::unique_ptr<source::input> in;
    bool prevdata = false;   // prev was a data line of a text: it names nothing
    bool edge = true;        // the line before prev is empty, or there is none
    std::string before;      // the start of the line before prev, where a quote may begin
    bool gap = false;        // blank lines or page breaks between cur and nxt were dropped
    std::string both;
    // Blank lines or page breaks after a full line of an open text, held until the line
    // after them shows whether the text goes on.
    std::vector<line> held;
    // Lines of a run that is no text, past its first two: the last two of them so far.
    struct passed {
        std::string raw;
        long no = 0;
        source::ending end{};
    };
    passed stash[2];
    int stashed = 0;
    long junkrun = 0; // lines of the run so far
    // A text of a posting in parts that waits for its next part while other messages are
    // read: at most one.
    std::unique_ptr<text> aside;
    // Parts that came before the parts they follow: their bytes are the sink's to hold. Found
    // by posting (its subject but for the marker, its count of parts, its prefix) and the
    // part each begins with, so that n parts cost n log n; the order they came in breaks ties.
    struct heldkey {
        std::string stem;
        int parts = 0;
        std::string prefix;
        int first = 0;
        long seq = 0;
        // By hand: the C++ library of the WebAssembly build has no <=> for strings.
        bool operator<(const heldkey& o) const {
            return std::tie(stem, parts, prefix, first, seq) <
                   std::tie(o.stem, o.parts, o.prefix, o.first, o.seq);
        }
    };
    using heldmap = std::map<heldkey, text>;
    heldmap stowed;
    std::map<long, heldmap::iterator> arrival; // the same, in the order they came
    long long heldbytes = 0;                   // the bytes of those parts, that the sink holds
    long arrivals = 0;
    int heldparts = 0;
    // Bounds on what is held: past either, the part held longest is reported as the piece
    // it is, and the scan goes on.
    size_t maxheld = 1024;
    long long maxheldbytes = 64ll << 20;
    void stow(text&& x);
    text unstow(heldmap::iterator it);
    void report(text&& x);
    void overflow();
    void put(std::string_view b);
    void putzeros(long long n);
};

} // namespace talpix::detail::engine
