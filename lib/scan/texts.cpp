#include "texts.h"

#include "names.h"
#include "scan.h"
#include "scan/mime.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace talpix::detail::engine {

using namespace classify;

namespace {

// Damage named in full in the report; the rest is counted.
constexpr size_t shown = 3;

} // namespace

scanner::scanner(sink& s, namer n)
    : to(s), name(std::move(n)),
      dec(std::make_unique<talpix::detail::engine::decoder>([this](std::string_view b) { put(b); })) {
    filling = cur;
    from.s = this;
    in = std::make_unique<source::input>(from);
}

// The text's bytes, counted where they go out. A held part of nothing but zeros so far
// (a posting's part of run tokens) keeps their count instead of handing them to the sink to
// hold: they are written only where the part takes its place.
void scanner::put(std::string_view b) {
    t.bytes += static_cast<long long>(b.size());
    if (b.empty()) return;
    if (t.held != 0 && !t.nonzero) {
        if (std::all_of(b.begin(), b.end(), [](char c) { return c == 0; })) {
            t.zeros += static_cast<long long>(b.size());
            return;
        }
        t.nonzero = true;
        putzeros(std::exchange(t.zeros, 0));
    }
    to.bytes(b.data(), b.size());
}

void scanner::putzeros(long long n) {
    static constexpr char none[4096] = {};
    for (; n > 0; n -= static_cast<long long>(sizeof none))
        to.bytes(none, static_cast<size_t>(std::min<long long>(n, sizeof none)));
}

// ---- reading lines

void scanner::feed(const char* p, size_t n) { in->feed(p, n); }

// One line of the input, its line end as the input found it.
void scanner::take(const source::line& src) {
    if (!src.huge && junk(src.text)) {
        // In a run of such lines (an attachment's bytes, a binary file), those between its
        // first two and its last two meet only lines like them and change nothing: each
        // waits here until the next shows whether it is among the last two.
        if (++junkrun > 2) {
            if (stashed == 2) {
                std::swap(stash[0], stash[1]);
                stashed = 1;
            }
            stash[stashed].raw.assign(src.text);
            stash[stashed].no = src.no;
            stash[stashed].end = src.end;
            ++stashed;
            return;
        }
    } else {
        unstash();
        if (!src.huge) markline(src.text);
    }
    load(src.text, src.no, src.end, src.huge);
}

// The last lines of a run of lines that are no text are read after all.
void scanner::unstash() {
    for (int i = 0; i < stashed; ++i) load(stash[i].raw, stash[i].no, stash[i].end, false);
    stashed = 0;
    junkrun = 0;
}

void scanner::load(std::string_view text, long no, source::ending end, bool huge) {
    line& l = *filling;
    l.raw.assign(text);
    l.there = true;
    l.no = no;
    l.huge = huge;
    using source::ending;
    l.lf = end == ending::lf || end == ending::crlf || end == ending::crcrlf || end == ending::qwk;
    // A packet's own line ends are what its texts were written with.
    l.cr = end == ending::crlf || end == ending::crcrlf || end == ending::qwk;
    l.crcr = end == ending::crcrlf;
    l.crlone = end == ending::cr;
    complete();
}

// A line that says which part of a posting follows, where the parts were saved one after
// another ("--- part 2 of 3 ---", "[2/3]"): the part begins there, as a message would.
// It names the part, or brackets its marker, and is short: prose that counts says neither.
void scanner::markline(std::string_view s) {
    if (s.size() > 100) return;
    // Most lines hold no digit before "/" or " of ": one pass the compiler takes many bytes at
    // a time says so.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    unsigned seen = 0;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        seen |= static_cast<unsigned>(static_cast<unsigned char>(p[i] - '0') < 10) &
                (static_cast<unsigned>(p[i + 1] == '/') |
                 (static_cast<unsigned>(p[i + 1] == ' ') & static_cast<unsigned>((p[i + 2] | 0x20) == 'o')));
    if (seen == 0) return;
    const marked m = marker(s);
    if (m.parts == 0) return;
    bool named = m.bracketed;
    for (size_t i = 0; !named && i + 4 <= s.size(); ++i)
        named = source::mime::iequal(s.substr(i, 4), "part");
    if (!named) return;
    // The line says which part, not which posting: the subject still says that.
    begins(m.part, m.parts, std::string(stem));
    introduced = true;
}

// A message or part begins: no text runs across it.
void scanner::message(const source::boundary& b) {
    marked m = marker(b.subject);
    begins(m.part, m.parts, std::move(m.stem));
}

// What is open ends, and part k of n of the posting named so is read from here on.
void scanner::begins(int k, int n, std::string posting) {
    unstash();
    flush();
    part = k;
    parts = n;
    stem = std::move(posting);
    turn();
}

// The line being filled is whole: the one before it can be read, now that the line after
// it is known.
void scanner::complete() {
    line& l = *filling;
    // A page break: form feeds before the line are no part of it.
    if (!l.huge && !l.raw.empty() && l.raw.front() == '\f') {
        l.ff = true;
        l.raw.erase(0, std::min(l.raw.find_first_not_of('\f'), l.raw.size()));
    }
    if (!l.huge) {
        const auto ps = pieces(l.raw);
        if (!ps.empty()) {
            const std::vector<std::string> parts(ps.begin(), ps.end());
            const line whole = l;
            for (const auto& part : parts) {
                line& piece = *filling;
                piece = whole;
                piece.raw = part;
                piece.split = true;
                settle(piece);
            }
            return;
        }
    }
    settle(l);
}

// Reads the line before l, now that l is known; blank lines after a full line of an open
// text wait until the line after them is known.
void scanner::settle(line& l) {
    shape(l);
    if (filling == cur) {
        filling = nxt;
        reset(*nxt);
        return;
    }
    if (empty(l) && !l.huge && held.size() < 4 && (!held.empty() || holdable())) {
        held.push_back(std::move(l));
        reset(l);
        return;
    }
    if (!held.empty()) {
        const std::string prefix(t.open ? std::string_view(t.prefix) : cur->own());
        line probe = l;
        fit(probe, prefix);
        // After a line that may end the data, only a full line shows the text goes on: a
        // name line is never as long.
        if (follows(*cur, probe, prefix) && (readl(*cur).last != 1 || full(probe))) {
            gap = true;
            held.clear();
        } else {
            // The text ended before them: they are read as the lines they are.
            line after = std::move(l);
            release();
            *nxt = std::move(after);
        }
    }
    step();
    reset(*nxt);
}

// Blank lines held, read as the lines they are, each in turn.
void scanner::release() {
    std::vector<line> blanks = std::move(held);
    held.clear();
    for (auto& b : blanks) {
        *nxt = std::move(b);
        step();
    }
}

// The last line so far is one of the encoder's full lines, of the open text if there is
// one: a blank line after it may be inside the text, as the line after it shows.
bool scanner::holdable() const {
    return cur->there && full(*cur) && (!t.open || cur->own() == t.prefix);
}

bool scanner::finish() {
    in->finish();
    unstash();
    flush();
    in = std::make_unique<source::input>(from);
    part = parts = 0;
    stem.clear();
    ++inputs;
    // A text that waits with no line yet that random bytes would give: no text to speak of.
    const bool held = seen || (t.open && t.waiting && !t.doubtful);
    seen = false;
    turn();
    return held;
}

// A new message or input: the text set aside takes its turn again, and parts held back
// that come next in it take their place.
void scanner::turn() {
    if (!t.open && aside) restore();
    if (t.open && t.waiting && t.held == 0) splice(false);
}

// The open text waits aside. Its bytes still in the decoder go out first, counted in it.
void scanner::setaside() {
    dec->flush();
    aside = std::make_unique<text>(std::move(t));
    t = text{};
}

// Part k of the posting that x is came a second time, at line no: no one can tell which
// is the poster's, and neither is joined in silence.
void scanner::twice(text& x, long no) {
    long at = x.start;
    for (size_t i = 0; i < x.partsat.size() && i < x.places.size(); ++i)
        if (x.partsat[i] == part) at = x.places[i].line;
    const std::string what = "part " + std::to_string(part) + " of " + std::to_string(parts) +
                             " twice, at lines " + std::to_string(at) + " and " + std::to_string(no);
    if (x.damage.size() < shown) x.damage.push_back("line " + std::to_string(no) + ": " + what);
    ++x.hurts;
    hurt(no, what);
}

void scanner::restore() {
    t = std::move(*aside);
    aside.reset();
}

// Parts held back that come next in the open text's posting take their place in it. With
// last no input follows: after a part that never came, the next one held goes on.
void scanner::splice(bool last) {
    while (t.open && t.waiting && t.parts != 0) {
        // The part of this posting held with the lowest number after the text's last.
        const auto it = stowed.lower_bound(heldkey{t.stem, t.parts, t.prefix, t.part + 1, 0});
        if (it == stowed.end() || it->first.stem != t.stem || it->first.parts != t.parts ||
            it->first.prefix != t.prefix || (it->first.first != t.part + 1 && !last))
            return;
        for (int k = t.part + 1; k < it->first.first; ++k) hurt(t.lastno, partmissing(k));
        const text h = unstow(it);
        to.insert(h.held);
        putzeros(h.zeros);
        t.places.insert(t.places.end(), h.places.begin(), h.places.end());
        t.partsat.insert(t.partsat.end(), h.partsat.begin(), h.partsat.end());
        t.lastno = h.lastno;
        t.count += h.count;
        t.bytes += h.bytes;
        t.widest = std::max(t.widest, h.widest);
        t.lf |= h.lf;
        t.unended |= h.unended;
        t.blanks |= h.blanks;
        t.ctrlz |= h.ctrlz;
        t.rewrapped |= h.rewrapped;
        t.crlone |= h.crlone;
        t.crcr |= h.crcr;
        t.pages |= h.pages;
        t.unjoined |= h.unjoined;
        t.unstuffed |= h.unstuffed;
        t.full |= h.full;
        t.even |= h.even;
        hurt(h.damage, h.hurts);
        t.how = h.how;
        t.proper = h.proper;
        t.last = h.last;
        t.waiting = h.waiting;
        t.complete = h.complete;
        t.part = h.part;
        if (!t.waiting) {
            if (t.part < t.parts) hurt(t.lastno, partmissing(t.part + 1));
            finishtext();
        }
    }
}

std::string scanner::partmissing(int k) const {
    return "part " + std::to_string(k) + " of " + std::to_string(t.parts) + " missing";
}

void scanner::end() {
    if (t.open && t.held != 0) finishtext();
    if (!t.open && aside) restore();
    if (t.open) close();
    // Parts held to the end: a posting's first part with those after it, and parts whose
    // first part never came, each run of them reported as the piece it is, by the part
    // each begins with and then in the order they came.
    std::vector<heldkey> keys;
    keys.reserve(stowed.size());
    for (const auto& [k, x] : stowed) keys.push_back(k);
    std::sort(keys.begin(), keys.end(), [](const heldkey& a, const heldkey& b) {
        return a.first != b.first ? a.first < b.first : a.seq < b.seq;
    });
    for (const auto& k : keys)
        if (const auto it = stowed.find(k); it != stowed.end()) report(unstow(it));
}

void scanner::stow(text&& x) {
    const auto it = stowed.emplace(heldkey{x.stem, x.parts, x.prefix, x.first, ++arrivals}, std::move(x)).first;
    arrival.emplace(arrivals, it);
    heldbytes += it->second.bytes - it->second.zeros;
}

scanner::text scanner::unstow(heldmap::iterator it) {
    arrival.erase(it->first.seq);
    heldbytes -= it->second.bytes - it->second.zeros;
    text x = std::move(it->second);
    stowed.erase(it);
    return x;
}

// A held part that no part before it will now join: reported as the piece it is, with the
// parts held after it that go on with it.
void scanner::report(text&& x) {
    t = std::move(x);
    t.open = true;
    const int held = std::exchange(t.held, 0);
    if (t.loose) {
        ending e;
        e.places = t.places;
        e.held = held;
        to.end(e, false);
        t = text{};
        return;
    }
    to.begin(opening{t.start, t.places.front().input, t.named, t.name, 0});
    to.insert(held);
    putzeros(std::exchange(t.zeros, 0));
    if (!t.named) {
        // Named first among its damage, as a piece read in place would be.
        const std::vector<std::string> had = std::exchange(t.damage, {});
        const size_t hurts = std::exchange(t.hurts, 0);
        hurt(t.start, "no name line: a piece of a text");
        hurt(had, hurts);
    }
    close();
    t = text{};
}

// More held than the bounds allow: the text that waits aside ends as it stands, and the
// parts held longest are reported, until what is left is within them.
void scanner::overflow() {
    while (!stowed.empty() && (stowed.size() > maxheld || heldbytes > maxheldbytes)) {
        if (aside) {
            restore();
            close();
            t = text{};
        }
        report(unstow(arrival.begin()->second));
    }
}

// The open text ends where it stands: parts held back still take their place, and a part
// that never came is named.
void scanner::close() {
    splice(true);
    if (!t.open) return;
    t.waiting = false;
    const bool missing = t.parts != 0 && t.part < t.parts;
    if (t.complete && !missing) {
        finishtext();
        return;
    }
    hurt(t.lastno, missing ? partmissing(t.part + 1) : "cut short: no end-of-input token");
    finishtext();
}

// A text that waits for its next piece meets cur, the first line that may hold it: true
// when cur goes on with the text. Lines before the data of its next part are passed over;
// any other line ends it, cut short.
bool scanner::resume() {
    fit(*cur, t.prefix);
    const bool next = reading(t) && part == t.part + 1;
    if ((t.parts == 0 || next) && cur->own() == t.prefix && full(*cur) && lettered(*cur)) {
        t.waiting = t.complete = false;
        t.places.push_back(place{inputs, cur->no});
        t.partsat.push_back(next ? part : 0);
        if (next) t.part = part;
        return true;
    }
    // Prose before the data of the next part.
    if (next) return false;
    if (t.parts == 0) {
        close();
        return false;
    }
    if (t.held != 0) {
        // A held part goes on only with the next part; the text set aside may be that.
        finishtext();
        if (!aside) return false;
        restore();
        fit(*nxt, t.prefix);
        return resume();
    }
    // Any other message, a later part among them: the text waits aside for its next part.
    setaside();
    return false;
}

// The end of the lines that a text may run through: what is open ends.
void scanner::flush() {
    // Blank lines that end a message after a text's full line are no part of anything.
    if (!held.empty() && holdable()) held.clear();
    // Blank lines held at the very end: the text ended before them.
    if (!held.empty()) {
        release();
        reset(*nxt);
    }
    // Past the end there is no line: nxt is empty.
    if (filling == nxt && cur->there) step();
    // A line alone in its message: nothing came after it.
    if (t.open && t.how == mode::alone) finishtext();
    dec->flush();
    // No line before the next: not even one too long to read, which no empty line is.
    reset(*prev);
    reset(*cur);
    reset(*nxt);
    filling = cur;
    prevdata = false;
    edge = true;
    filled = 0;
    introduced = false;
}

// The prefix a text that begins at c would have: what its lines share. Where a channel
// put a prefix of data characters before them ('>>'), the reading under which the lines
// are the encoder's own, 74 or 76 characters long, is the one taken.
void scanner::prefixes(line& p, line& c, line& n, bool nameable) {
    for (line* l : {&p, &c, &n})
        if (l->there && !l->legacy) shape(*l);
    // Prose: characters no data line holds beyond where any quote could end.
    if (!c.there || c.huge || c.end == 0 || c.lastbad > 16) return;
    const bool shared = n.there && !n.huge && !empty(n);
    const size_t ln = shared ? lcp(c, n) : c.end;
    const bool withname = nameable && p.there && !p.huge && p.end != 0;
    const size_t lp = withname ? lcp(p, c) : 0;
    auto take = [&](size_t k, bool named) {
        fit(c, k);
        if (shared && lcp(c, n) >= k) fit(n, std::string_view(c.raw).substr(0, k));
        if (named) fit(p, k);
    };
    for (const bool named : {true, false}) {
        if (named && !withname) continue;
        const size_t most = named ? std::min(ln, lp) : shared ? ln : 0;
        // The longer prefix first: '>>' before 74 characters reads as 76 characters too.
        for (const size_t want : {74u, 76u}) {
            if (c.end < want) continue;
            const size_t k = c.end - want;
            if (k > most || !quotelike(c, k) || !fits(c, k)) continue;
            take(k, named);
            return;
        }
    }
    // Lines of other lengths (re-wrapped, or one short line): the longest prefix the name
    // line shares with them that ends like a quote and leaves data characters only. Where
    // the next line lost the prefix (a quoted line a mailer wrapped), the name line alone
    // shows it.
    if (withname && c.pre == 0) {
        const bool lost = shared && ln == 0 && n.pre == 0;
        for (size_t k = lost ? lp : std::min(ln, lp); k > 0; --k) {
            if (k >= c.end || !quotelike(c, k)) continue;
            line probe = c;
            fit(probe, k);
            if (probe.bad == 0) take(k, true);
            break;
        }
    }
}

// Reads cur, with prev before it and nxt after it, then moves on one line.
void scanner::step() {
    if (t.open) {
        fit(*cur, t.prefix);
        fit(*nxt, t.prefix);
    }
    if (t.open && t.waiting && !resume() && t.open) {
        // Passed over: the next part's data is still to come.
        prevdata = false;
        advance();
        return;
    }
    if (gap && t.open) t.pages = true;
    bool taken = t.open && take(*cur, *nxt);
    if (!taken && !t.open) {
        prefixes(*prev, *cur, *nxt, !prevdata);
        // A quoted text begins where the quote does, after whatever introduced it.
        const bool quoted = !cur->own().empty() && !std::string_view(before).starts_with(cur->own());
        taken = begin(*prev, *cur, *nxt, !prevdata, edge || quoted);
    }
    prevdata = taken;
    if (!empty(*cur) && !std::exchange(introduced, false)) ++filled;
    edge = empty(*prev);
    before.assign(prev->raw, 0, std::min<size_t>(prev->end, 16));
    advance();
}

// One line on: cur becomes prev, and the line after it the one to read.
void scanner::advance() {
    gap = false;
    std::swap(prev, cur);
    std::swap(cur, nxt);
    filling = nxt;
}

void scanner::hurt(long no, const std::string& what) {
    if (t.damage.size() < shown) t.damage.push_back("line " + std::to_string(no) + ": " + what);
    ++t.hurts;
}

void scanner::hurt(const line& l, const std::string& what) { hurt(l.no, what); }

// Damage another piece of the text met: as much of it named as there is room for.
void scanner::hurt(const std::vector<std::string>& damage, size_t hurts) {
    for (const auto& d : damage)
        if (t.damage.size() < shown) t.damage.push_back(d);
    t.hurts += hurts;
}

std::string scanner::state() const {
    std::string s;
    auto add = [&](const std::string& what) { s += (s.empty() ? "" : ", ") + what; };
    if (t.hurts != 0) {
        for (const auto& d : t.damage) s += (s.empty() ? "" : "; ") + d;
        if (t.hurts > t.damage.size())
            s += "; and " + std::to_string(t.hurts - t.damage.size()) + " more";
        return "damaged: " + s;
    }
    if (t.lowered) add("name line lower-cased");
    if (t.lf) add("LF line ends");
    if (t.crlone) add("CR line ends");
    if (t.crcr) add("CR CR LF line ends");
    if (t.unended) add("no line end at the end");
    if (t.blanks) add("trailing blanks");
    if (t.ctrlz) add("end-of-file mark");
    if (!t.prefix.empty()) add("prefix \"" + names::escape(t.prefix) + "\"");
    if (t.rewrapped) add("lines joined (re-wrapped at " + std::to_string(t.widest) + ")");
    if (t.unjoined) add("lines split where blanks joined them");
    if (t.unstuffed) add("format=flowed blanks removed");
    if (t.places.size() > 1) add("joined from " + std::to_string(t.places.size()) + " pieces");
    if (t.pages) add("blank lines or page breaks inside removed");
    return s.empty() ? "intact" : "repaired: " + s;
}

// A damaged text is only believed where its lines show the format: prose and code that
// happen to be made of data characters give neither whole tokens nor such lines.
bool scanner::believed() const {
    // Hex digits that end as the encoder's data may: a dump all the same.
    if (t.doubtful) return t.hurts == 0 && !t.dump;
    return t.hurts == 0 || t.full || (t.even && !t.name.empty());
}

void scanner::finishtext(bool keep) {
    dec->flush();
    t.open = false;
    ending e;
    e.places = t.places;
    e.named = t.named;
    e.name = t.name;
    e.lines = t.count;
    e.bytes = t.bytes;
    e.damaged = t.hurts != 0;
    e.state = state();
    e.held = t.held;
    const bool kept = keep && believed();
    seen |= kept;
    to.end(e, kept);
    // A part held back waits, apart, for the parts before it: what it showed, not its buffers.
    if (t.held == 0) return;
    t.work = std::string();
    if (kept) stow(std::move(t));
    t = text{};
    overflow();
}

// ---- taking lines into the text

void scanner::open(const line& p, const line& c, bool named, mode how) {
    // A part after the first without its name line: held until the parts before it come.
    // So is the first part of another posting while a text waits aside for its next part:
    // postings saved interleaved each come out whole.
    const bool other = named && parts != 0 && aside && !reading(*aside);
    const bool holds = (!named && holding()) || other;
    // Any other text ends the one set aside: one text is read at a time.
    if (!holds && aside) {
        restore();
        close();
    }
    t = text{};
    t.open = true;
    t.how = how;
    t.prefix = c.own();
    t.start = named ? p.no : c.no;
    t.named = named;
    t.places.assign(1, place{inputs, t.start});
    t.partsat.assign(1, part);
    t.part = t.first = part;
    t.parts = parts;
    t.stem = stem;
    if (holds) t.held = ++heldparts;
    t.loose = holds && !named && tildes(c);
    t.pages = gap;
    if (named) {
        t.lowered = !namelike(p);
        t.name = name(t.lowered ? names::upcase(p.body()) : std::string(p.body()));
        t.lf = p.lf && !p.cr;
        t.crlone = p.crlone;
        t.crcr = p.crcr;
        t.blanks = p.blanks;
        t.ctrlz = p.ctrlz;
    }
    // Without its name line, what follows is a piece of a text, whatever its lines show.
    if (!named && !holds) hurt(c, "no name line: a piece of a text");
    // A part that the posting has already: the text waiting for the next, or one held.
    if (!named && holding()) {
        auto has = [&](const text& x) { return x.stem == stem && x.parts == parts && x.first <= part && part <= x.part; };
        if (aside && has(*aside)) twice(*aside, c.no);
        // The parts of this posting held that begin at this part or before it: a few at most
        // are looked at, however many there are.
        auto it = stowed.upper_bound(heldkey{stem, parts, t.prefix, part, std::numeric_limits<long>::max()});
        for (int k = 0; k < 4 && it != stowed.begin(); ++k) {
            --it;
            if (it->first.stem != stem || it->first.parts != parts || it->first.prefix != t.prefix) break;
            if (has(it->second)) twice(it->second, c.no);
        }
    }
    dec->discard();
    to.begin(opening{t.start, inputs, t.named, t.name, t.held});
}

void scanner::accept(const line& c) {
    if (++t.count == 1) t.width = c.size();
    else if (c.size() == t.width && t.width >= 40) t.even = true;
    if (fullsize(c.size()) && c.bad == 0 && whole(c, readl(c))) t.full = true;
    if (t.doubtful && c.size() >= 16 && !odd(c)) t.doubtful = false;
    if (t.doubtful && t.dump) t.dump = hexdump(c);
    t.lastno = c.no;
    t.widest = std::max(t.widest, c.size());
    t.lf |= c.lf && !c.cr;
    t.crlone |= c.crlone;
    t.crcr |= c.crcr;
    t.unended |= !c.lf && !c.crlone;
    t.blanks |= c.blanks;
    t.ctrlz |= c.ctrlz;
    t.pages |= c.ff && t.count > 1;
    t.unjoined |= c.split;
    t.unstuffed |= c.stuffed;
}

// n goes on with the text after c: it has the text's prefix, or it is the rest of a quoted
// line that a mailer wrapped, which lost the prefix.
bool scanner::continues(const line& c, const line& n) const { return follows(c, n, t.prefix); }

// The end-of-file mark DOS and CP/M files carry, on a line of its own after the text.
void scanner::endmark(const line& n) {
    if (n.there && n.end == 0 && n.ctrlz) t.ctrlz = true;
}

// Does n break the tokens that [p, e) leaves unfinished?
bool scanner::breaks(const char* p, const char* e, const line& n) {
    both.assign(p, e);
    both.append(n.body());
    return ::talpix::detail::scan::read(both.data(), both.data() + both.size()).broken;
}

// Once the lines stop being the encoder's own, the data is read as one stream of tokens:
// the encoder never splits a token, so re-wrapped lines join into whole tokens again.
bool scanner::joined(const line& c, const line& n, bool next) {
    t.how = mode::joined;
    t.work.assign(t.carry);
    t.work.append(c.body());
    const char* const b = t.work.data();
    const char* const e = b + t.work.size();
    ::talpix::detail::scan::reading r;
    if (!t.lost) r = ::talpix::detail::scan::read(b, e);
    const bool ends = !t.lost && !r.broken && r.stop == e && (r.last == -1 ? t.last : r.last) == 1;
    // A line of prose right after a text that ended whole, with more input after it: it
    // breaks the tokens, or the line after it does, or it leaves the data without an end.
    if (t.proper && c.bad == 0 && n.there &&
        (r.broken || (!next && !ends) || (next && breaks(r.stop, e, n)))) {
        finishtext();
        return false;
    }
    accept(c);
    if (t.count > 1 || c.size() > 76) t.rewrapped = true;
    const char* p = dec->whole(b, e);
    t.carry.assign(p, e);
    if (!t.lost) {
        if (c.bad != 0) hurt(c, "characters outside the alphabet");
        else if (r.broken) hurt(c, "an invalid token");
        t.lost = r.broken;
        if (r.last != -1) t.last = r.last;
    }
    t.proper = ends;
    if (!next) {
        if (!t.lost && !t.carry.empty()) hurt(c, "cut short inside a token");
        else if (!t.lost && !t.proper) hurt(c, "cut short: no end-of-input token");
        dec->tail(t.carry.data(), t.carry.data() + t.carry.size());
        endmark(n);
        finishtext();
    }
    return true;
}

// The encoder's own lines: each holds whole tokens and is read alone, so that damage to
// one line leaves the next one whole.
bool scanner::byline(const line& c, const line& n, bool next) {
    const ::talpix::detail::scan::reading r = readl(c);
    const size_t len = c.size();
    const bool stands = whole(c, r);
    const bool cut = c.bad == 0 && !r.broken && !stands;
    const bool ends = stands && r.last == 1;
    // A part of a posting before its last holds full lines only: a short line after one is a
    // line of the message's own ("end"), and the part waits for the next.
    if (next && stands && fullsize(len) && t.parts != 0 && t.part < t.parts && n.size() < 70) next = false;
    // Only the last line is short, unless more lines follow: a full one (tokens were lost
    // at the end of this one), or the rest of a line that a channel broke in two.
    if (stands && len < 74 && !(next && (n.size() >= 74 || fullsize(len + n.size()))))
        next = false;
    // After a text that ended whole: prose with more input after it, or the name line of
    // the next text.
    if (t.proper && c.bad == 0 && len < 74 && n.there &&
        (r.broken || (!next && !ends) || (namelike(c) && full(n)))) {
        finishtext();
        return false;
    }
    if (c.bad != 0) {
        hurt(c, "characters outside the alphabet");
    } else if (r.broken) {
        hurt(c, "an invalid token");
    } else if (cut && next) {
        if (fullsize(len) || !full(n)) return joined(c, n, next);
        hurt(c, "a token cut short (" + std::to_string(len) + " characters)");
    } else if (stands && len > 76) {
        return joined(c, n, next);
    } else if (stands && len < 74 && next) {
        if (fullsize(len + n.size())) return joined(c, n, next);
        hurt(c, "a short line (" + std::to_string(len) + " characters)");
    }
    accept(c);
    dec->line(c.body().data(), c.body().data() + len);
    t.proper = ends;
    if (!next) {
        // The input or the message ends after a full line: the rest may come in the next.
        // Even one that ends whole may go on there: a file of zeros ends after every line.
        // A part of a posting before its last may have lines of its own after its data.
        const bool more = !n.there || (t.parts != 0 && t.part < t.parts);
        if (more && stands && fullsize(len) && t.hurts == 0) {
            t.waiting = true;
            t.complete = ends;
            t.lastno = c.no;
            return true;
        }
        if (cut) hurt(c, "cut short inside a token");
        else if (!ends && c.bad == 0 && !r.broken) hurt(c, "cut short: no end-of-input token");
        endmark(n);
        finishtext();
    }
    return true;
}

// Takes line c, n after it, into the open text: false when the text ended before c. The
// text ends after the last line that n does not continue.
bool scanner::take(const line& c, const line& n) {
    if (t.how == mode::alone && t.count != 0) {
        // Anything but empty lines before the end of the message: it was no text.
        if (empty(c)) return true;
        finishtext(false);
        return false;
    }
    const bool next = t.how != mode::single && t.how != mode::alone && continues(c, n);
    if (t.how == mode::lines) return byline(c, n, next);
    if (t.how == mode::joined) return joined(c, n, next);
    accept(c);
    dec->line(c.body().data(), c.body().data() + c.size());
    endmark(n);
    if (t.how == mode::single) finishtext();
    return true;
}

// How a text that begins at line c is read, with p before it and n after it; none if no
// text begins there. Everything but a line of the encoder's full length asks for a name
// line: the line lengths and the end of the data are what tell the format from prose.
// edge: the line before p is empty, or there is none.
scanner::mode scanner::beginning(const line& p, const line& c, const line& n, bool named,
                                  bool edge, bool& odd) {
    const bool more = follows(c, n, c.own());
    const ::talpix::detail::scan::reading r = readl(c);
    const bool stands = whole(c, r);
    // A file of zeros is all run tokens; a line of '~' under a heading is mark-up, and
    // underlines the heading's length. A text's own line ends, or a name with an
    // extension over a line of another length, tell them apart.
    const bool crlf = p.cr && p.lf && c.cr && c.lf;
    // A later part of a posting may hold nothing but zeros: held, it counts only in its text.
    const bool zeros = tildes(c) && (named ? crlf || (p.size() != c.size() &&
                                                      p.body().find_first_of(" \t") == std::string_view::npos)
                                           : holding() && fullsize(c.size()));
    if (tildes(c) && !zeros) return mode::none;
    // A rule, a bar, or a row of digits and capitals (hex, base32, serials) begins no text of
    // its own; after a name line it is also what the encoder writes for bytes that repeat (a
    // flash image's fill, a record over and over), and the text's later lines decide.
    odd = !tildes(c) && classify::odd(c);
    if (odd && !named) return mode::none;
    if (stands && fullsize(c.size()) && (more || !odd)) return more || named ? mode::lines : mode::none;
    if (!named) return mode::none;
    if (!odd) {
        // Its first line is damaged; the next one is whole.
        if (c.size() >= 70 && c.size() <= 80 && full(n) && lettered(n)) return mode::lines;
        if (c.bad != 0 || r.broken) return mode::none;
        // The first piece of re-wrapped lines.
        if (more && c.size() >= 16 && symbol(c, false) &&
            !breaks(c.body().data(), c.body().data() + c.size(), n))
            return mode::joined;
    }
    // A text of one line, in a paragraph of its own. A key, a serial or a code under a
    // heading passes the format's rules as well: a short line, or one without the marks
    // that encoded bytes nearly always hold, is a text only as all there is of its message,
    // part or file after the name line (and a short one without marks is none even so).
    if (stands && r.last == 1 && edge && empty(n)) {
        const bool marks = symbol(c, true);
        if (c.size() >= 16 && marks) return mode::single;
        if (filled == 1 && (c.size() >= 16 || marks)) return mode::alone;
    }
    return mode::none;
}

// Does a text begin at c? nameable: p is no line of a text.
bool scanner::begin(const line& p, const line& c, const line& n, bool nameable, bool edge) {
    if (!dataish(c)) return false;
    const bool named = nameable && p.own() == c.own() && (namelike(p) || (lowered(p) && full(c)));
    bool odd = false;
    const mode how = beginning(p, c, n, named, edge, odd);
    if (how == mode::none) return false;
    open(p, c, named, how);
    t.doubtful = odd;
    return take(c, n);
}


} // namespace talpix::detail::engine
