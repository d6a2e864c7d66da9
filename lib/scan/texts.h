// The scanner: finds the texts that the encoder writes inside other text (saved mail,
// news, digests, old archives), says whether each came through whole, repairs what
// channels do to lines, and decodes them. It reads bytes from its caller and tells a sink
// what it finds; opening and writing files is the caller's.
#pragma once

#include "scan/classify.h"
#include "scan/input.h"
#include "scan/partial.h"
#include "scan/postings.h"
#include "scan/record.h"
#include "scan/text.h"

#include <array>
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
struct ending {
    std::vector<place> places; // where each piece was, the first one first: never empty
    bool named = false;
    std::string name;
    long lines = 0;       // data lines
    long long bytes = 0;
    bool damaged = false;
    std::string state;    // "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT"
    int held = 0;         // a held part's number: it is no text yet, and is not reported
    record met;           // what state says, as data
};

class scanner {
  public:
    // bytes(): the text's bytes, as the outlet they go to.
    struct sink : outlet {
        virtual void begin(const opening& o) = 0;
        // kept: a text, to report; otherwise what looked like one was not: forget its bytes.
        // A held part that is kept keeps its bytes until they are inserted.
        virtual void end(const ending& e, bool kept) = 0;
        // The bytes of held part `held` go on with the open text here; then they are done.
        virtual void insert(int held) = 0;
    };
    // Turns a name line (without its line end) into a file name, empty where it names
    // nothing usable.
    using namer = std::function<std::string(std::string_view)>;

    scanner(sink& s, namer n);
    scanner(const scanner&) = delete;
    scanner& operator=(const scanner&) = delete;

    // What the next input is, before its first bytes, where its maker knows (see source::hint).
    void expect(source::hint h);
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
    void holdlimits(size_t parts, long long bytes) { posts.limits(parts, bytes); }
    // At most this many bytes of message/partial pieces' lines held until their message is
    // whole (by default 2 MiB); past it, the pieces held are read as they are.
    void piecelimit(size_t bytes) { partials.limit(bytes); }

  private:
    using line = textline;
    using mode = text::mode;

    long inputs = 0; // inputs finished so far
    bool seen = false; // this input holds a text, or a piece of one
    bool apart = false; // a piece without its name line that began its input was read apart
    bool apartwhole = false; // such a piece, that ended the data
    // Lines with something on them read so far in this message, part or input; a marker line
    // that began it does not count.
    long filled = 0;
    bool introduced = false; // a marker line began this message's lines

    void load(std::string_view text, long no, source::ending end, bool huge, unsigned char recoded = 0);
    void markline(std::string_view s);
    void begins(int k, int n, std::string posting, std::string sender);
    void unstash();
    void complete();
    void turn();
    void restore();
    void become(text&& x);
    text away();
    void close();
    void splice(bool last);
    void take(const source::line& src);
    void message(const source::boundary& b);
    void flush();
    void step();
    void prefixes(line& p, line& c, line& n, bool nameable);

    bool resume();
    void finishtext(bool keep = true);
    void conclude();
    void setaside();
    void twice(text& x, long no, int k);
    bool rivals();
    void fragment(const line& p, const line& c);
    void open(const line& p, const line& c, bool named, mode how);
    bool holdable() const;
    void release();
    void advance();
    void settle(line& l);
    bool peekable(const line& l) const;
    bool curmayend() const;
    bool afterend(const line& probe, bool names) const;
    bool named() const;
    bool newfile() const;
    bool markrow(const line& l) const;
    void lookedahead(line& l);
    bool take(const line& c, const line& n);
    mode beginning(const line& p, const line& c, const line& n, bool named, bool edge, bool& odd);
    bool begin(const line& p, const line& c, const line& n, bool nameable, bool edge);
    bool damagedline(const line& p, const line& c) const;
    void report(text&& x);
    void overflow();

    sink& to;
    namer name;
    text t; // the text being read
    postings posts;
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
    source::partial::pieces partials; // message/partial pieces, held across inputs
    // The last line of an input that ended inside it, after a full line of the text being
    // read (bytes cut as `split -b` cuts them): the input is finished only when the next
    // one's first line shows whether it is the rest of that line.
    struct cutline {
        std::string raw;
        long no = 0;
        source::ending end = source::ending::none; // none, or a CR alone
        bool pending = false;
        bool ended = false; // its input has ended
    } cut;
    bool finishing = false; // the input's last lines are being read
    bool ended = false;     // no input follows
    bool cuttable(const source::line& src);
    bool resolve(const source::line* first);
    bool finishinput();
    std::unique_ptr<source::input> in;
    bool prevdata = false;   // prev was a data line of a text: it names nothing
    bool prevfirst = false;  // prev was its input's first line, read with no text open or aside
    bool lastfull = false;   // the last line read was a full one: the next input may go on with it
    bool edge = true;        // the line before prev is empty, or there is none
    bool endedwith = false;  // a text ended with cur, the last line read
    // The start of the line before prev, where a quote may begin: its first 16 characters.
    std::array<char, 16> before{};
    size_t beforelen = 0;
    long namegap = 0;        // the name line blank lines followed, a full data line after them
    struct {
        std::string stem;
        int part = 0;
        size_t len = 0;
    } cutpart; // the posting part last ended in a short line, and its length
    long nameless = 0;       // a line that names no text: the rest of a line cut between parts
    // A shell archive's here-document whose lines carry the prefix its unpacking takes off:
    // lines from..to (to: its end word's line, once seen) of this input.
    struct {
        std::string prefix, end;
        long from = 0, to = 0;
    } shar;
    // The line before prev: all data characters, its length and its prefix's.
    bool olderclean = false;
    bool olderended = false; // a text ended with it
    bool olderfull = false;  // one of the encoder's full lines
    size_t oldersize = 0, olderpre = 0;
    long rowunder = 0;   // the line under a name line that began no text there, by its number
    bool rowodd = false; // and it read as a row (classify::odd)
    size_t twosize = 0; // the clean line before that one, no text's: its size, or 0
    bool gap = false;        // blank lines or page breaks between cur and nxt were dropped
    // A full look-alike (a rule, a row, a hex dump) after a short line of the open text,
    // held until the line after it shows whether a text of repeated bytes begins there,
    // which would make cur its name line rather than the open text's last line.
    line ahead;
    bool peeking = false;
    bool opens = true; // what that line showed: a text may begin at nxt named by cur
    place either;      // a line that ended the last text's data as well as it may name the next
    std::string both;
    // Blank lines or page breaks after a full line of an open text, held until the line
    // after them shows whether the text goes on; a page's header or footer among them.
    std::vector<line> held;
    int prose = 0;    // held lines with something on them
    long broke = 0;   // the gap between cur and nxt may have ended the text: its first line
    size_t brokelines = 0;
    // Lines of a run that is no text, past its first two: the last two of them so far.
    struct passed {
        std::vector<char> raw; // room that only grows: a line is copied in, never allocated
        size_t len = 0;
        long no = 0;
        source::ending end{};
        std::string_view text() const { return {raw.data(), len}; }
    };
    passed stash[2];
    int stashed = 0;
    int oldest = 0; // which of the two stashed came first
    long junkrun = 0; // lines of the run so far
};

} // namespace talpix::detail::engine
