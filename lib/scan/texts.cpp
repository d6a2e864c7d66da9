#include "texts.h"

#include "names.h"
#include "scan.h"
#include "scan/mime.h"
#include "scan/notname.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace talpix::detail::engine {

using namespace classify;

scanner::scanner(sink& s, namer n) : to(s), name(std::move(n)) {
    filling = cur;
    from.s = this;
    in = std::make_unique<source::input>(from, partials);
}

// ---- reading lines

void scanner::expect(source::hint h) { in->expect(h); }
void scanner::feed(const char* p, size_t n) { in->feed(p, n); }

// One line of the input, its line end as the input found it.
void scanner::take(const source::line& src) {
    if (shar.from != 0 && shar.to == LONG_MAX && src.text.find_first_not_of('\t') == src.text.size() - shar.end.size() &&
        src.text.ends_with(shar.end)) {
        shar.to = src.no;
    } else if (!src.huge && unpacks(src.text, shar.prefix, shar.end)) {
        shar.from = src.no + 1;
        shar.to = LONG_MAX;
    }
    if (cut.pending && !cut.ended) {
        // Not the input's last line after all.
        cut.pending = false;
        load(cut.raw, cut.no, cut.end, false);
    }
    if (cut.pending && resolve(&src)) return;
    if (finishing && cuttable(src)) {
        cut.raw.assign(src.text);
        cut.no = src.no;
        cut.end = src.end;
        cut.pending = true;
        return;
    }
    if (!src.huge && junk(src.text) && !gateway(src.text)) {
        // In a run of such lines (an attachment's bytes, a binary file), those between its
        // first two and its last two meet only lines like them and change nothing: each
        // waits here until the next shows whether it is among the last two.
        if (++junkrun > 2) {
            // The older of two goes: its room is the new one's, so a run copies each line once.
            passed& into = stash[(oldest + stashed) % 2];
            if (stashed == 2) oldest ^= 1;
            else ++stashed;
            if (into.raw.size() < src.text.size()) into.raw.resize(src.text.size());
            if (!src.text.empty()) std::memcpy(into.raw.data(), src.text.data(), src.text.size());
            into.len = src.text.size();
            into.no = src.no;
            into.end = src.end;
            return;
        }
    } else {
        unstash();
        if (!src.huge) markline(src.text);
    }
    load(src.text, src.no, src.end, src.huge, src.recoded);
}

// The last lines of a run of lines that are no text are read after all.
void scanner::unstash() {
    for (int i = 0; i < stashed; ++i) {
        const passed& l = stash[(oldest + i) % 2];
        load(l.text(), l.no, l.end, false);
    }
    stashed = 0;
    oldest = 0;
    junkrun = 0;
}

void scanner::load(std::string_view text, long no, source::ending end, bool huge, unsigned char recoded) {
    line& l = *filling;
    l.recoded = recoded;
    l.raw.assign(text);
    l.there = true;
    l.no = no;
    l.huge = huge;
    using source::ending;
    l.lf = end == ending::lf || end == ending::crlf || end == ending::crcrlf || end == ending::qwk ||
           end == ending::lfcr;
    // A packet's own line ends are what its texts were written with.
    l.cr = end == ending::crlf || end == ending::crcrlf || end == ending::qwk;
    l.crcr = end == ending::crcrlf;
    l.crlone = end == ending::cr;
    l.lfcr = end == ending::lfcr;
    complete();
}

// A line that says which part of a posting follows, where the parts were saved one after
// another ("--- part 2 of 3 ---", "[2/3]"): the part begins there, as a message would.
// It names the part, or brackets its marker, and is short: prose that counts says neither.
void scanner::markline(std::string_view s) {
    if (s.size() > 100 || !partlike(s)) return;
    const marked m = marker(s);
    if (m.parts == 0) return;
    bool named = m.bracketed;
    for (size_t i = 0; !named && i + 4 <= s.size(); ++i)
        named = source::mime::iequal(s.substr(i, 4), "part");
    if (!named) return;
    // The line says which part, not which posting: the subject still says that.
    begins(m.part, m.parts, std::string(posts.stem), std::string(posts.sender));
    introduced = true;
}

// A message or part begins: no text runs across it.
void scanner::message(const source::boundary& b) {
    if (cut.pending) resolve(nullptr);
    marked m = marker(b.subject);
    begins(m.part, m.parts, std::move(m.stem), postings::who(b.from));
}

// What is open ends, and part k of n of the posting named so, from that sender, is read from
// here on.
void scanner::begins(int k, int n, std::string posting, std::string sender) {
    unstash();
    flush();
    posts.part = k;
    posts.parts = n;
    posts.stem = std::move(posting);
    posts.sender = std::move(sender);
    turn();
}

// it is known.
void scanner::complete() {
    line& l = *filling;
    // The DOS end-of-file mark that `copy /b` leaves where one file ended and the next
    // begins: no part of the line after it.
    if (!l.huge && l.raw.size() > 1 && l.raw.front() == '\x1a' && l.raw.find_first_not_of('\x1a') != std::string::npos) {
        l.ctrlz = true;
        l.raw.erase(0, l.raw.find_first_not_of('\x1a'));
    }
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
    if (peeking) {
        lookedahead(l);
        return;
    }
    if (held.empty() && peekable(l)) {
        ahead = std::move(l);
        reset(l);
        peeking = true;
        return;
    }
    const size_t most = t.open() ? 12u : 4u;
    if (empty(l) && !l.huge && held.size() < most && (!held.empty() || holdable()) && !markrow(l)) {
        held.push_back(std::move(l));
        reset(l);
        return;
    }
    // So is a pager's prompt, a page's header or a banner's rule right under such a line: the
    // text's next line, or its short last line, may still follow.
    if (held.empty() && (t.open() || named()) && holdable() && !l.huge && l.end <= 100) {
        line probe = l;
        fit(probe, t.open() ? std::string_view(t.prefix) : cur->own());
        const std::string_view b = probe.body();
        line c = *cur;
        fit(c, t.open() ? std::string_view(t.prefix) : cur->own());
        if ((!dataish(probe) && !(namelike(probe) && std::any_of(b.begin(), b.end(), alnum))) ||
            (bannerrule(probe) && probe.body() != c.body())) {
            ++prose;
            held.push_back(std::move(l));
            reset(l);
            return;
        }
    }
    if (!held.empty()) {
        const std::string prefix(t.open() ? std::string_view(t.prefix) : cur->own());
        line probe = l;
        fit(probe, prefix);
        // A few blank lines are a page break or a paragraph's. More, or prose among them, may
        // as well be where the text ended and a piece of another begins: joined, it is in doubt.
        const bool brief = prose == 0 && held.size() <= 4;
        // After a line that may end the data, only a full line shows the text goes on: a
        // name line is never as long. A line right before it may be that name line.
        // (A mark alone, as a pager's ".", names no file.)
        const line& before = held.back();
        const std::string_view bb = before.body();
        const bool names = !empty(before) && (namelike(before) || lowered(before)) && !notname(before) &&
                           std::any_of(bb.begin(), bb.end(), alnum);
        // A rule of one data character over and over (a banner's, a page's) goes on with
        // no text but one of such rows: mark-up, as a page's header is.
        line c = *cur;
        fit(c, prefix);
        // So does none after one over a blank, when the text's own lines were no such rows.
        const bool rule = (uniform(probe) && probe.body() != c.body()) ||
                          (t.open() && t.plain && uniform(c) && probe.body() != c.body());
        const bool goes = !names && !rule && follows(*cur, probe, prefix);
        // After a name line, only a full line: a key or a serial under a heading is none.
        const bool afterfull = t.open() || full(*cur);
        // In a text double-spaced from its name line on, one blank line is what follows every
        // line: after a full line that may end the data, a line goes on with it as it would
        // with no blank line between.
        const bool spaced = held.size() == 1 && (t.open() ? t.namespaced && t.spaced == t.count
                                                          : namegap != 0 && prev->no == namegap);
        // After a name line and a blank, only a full line shows a text double-spaced: one
        // short line alone there is a heading's code or a posting's stray line as well, and
        // read as a text it gave wrong bytes named by a word of prose.
        const auto r = readl(probe);
        // A line that does not end the data goes on after a pager's prompt as well.
        const bool unended = readl(*cur).last != 1;
        if (goes && ((afterfull && brief && (unended || spaced)) || full(probe) ||
                     (unended && t.open() && prose == 1 && clean(probe) && whole(probe, r)))) {
            if (!afterfull) namegap = cur->no;
            gap = true;
            if (!brief) {
                broke = held.front().no;
                brokelines = held.size();
            }
            held.clear();
            prose = 0;
        } else if ((t.open() || named()) && afterend(probe, names)) {
            // The text's short last line after a page break, under a full line that may end the
            // data as well: which one ends it no line shows, so it is joined, in doubt.
            gap = true;
            broke = held.front().no;
            brokelines = held.size();
            held.clear();
            prose = 0;
        } else if (t.open() && !l.huge && !empty(l) && prose < 2 && l.end <= 100 && held.size() < most &&
                   (!full(probe) || rule)) {
            // A page's footer or the next page's header ("-- 2 --", "[continued]", a date
            // and a title), among the blank lines of a page break as pr makes them: five at
            // the foot of a page, two either side of the header.
            ++prose;
            held.push_back(std::move(l));
            reset(l);
            return;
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

// cur, read with the open text's prefix (or its own), is a full line that may end the data.
bool scanner::curmayend() const {
    if (!cur->there || cur->huge) return false;
    line c = *cur;
    fit(c, t.open() ? std::string_view(t.prefix) : cur->own());
    return full(c) && readl(c).last == 1;
}

// After blank lines or a page's header or footer, under cur, a full line of the open text
// that may end the data: the short line that would end it instead (zero-heavy data ends
// lines in run tokens, which may end the data at nearly every line), or that line damaged.
// Not where the line before it names a text, nor a look-alike (a row of capitals and digits
// with no run in it) under a text of other lines.
bool scanner::afterend(const line& probe, bool names) const {
    if (prose > 2 || !curmayend()) return false;
    const std::string_view prefix = t.open() ? std::string_view(t.prefix) : cur->own();
    line c = *cur;
    fit(c, prefix);
    const size_t len = probe.size();
    if (names || probe.own() != prefix || len < 2 || len > 76) return false;
    // The same line damaged: a character changed to a blank or a mark, or the line cut
    // inside a token (a character lost, its end cut off), as long as a word seldom is, or
    // with a run's mark, which prose seldom holds.
    // (A look-alike row is clean and of even length: one cut, or with a mark in it, is the
    // text's as well. So is a short row of capitals and digits: zero-heavy data ends in one
    // as often ("3P3Z02TJG02jZ000"), and joined it is only a doubt, where left out the text
    // would end whole one line short.)
    const bool run = probe.body().find('~') != std::string_view::npos;
    const bool look = clean(probe) && len % 2 == 0 && len >= 32 && odd(probe) && !run;
    if (((!t.open() || t.plain) && look) || (uniform(probe) && probe.body() != c.body())) return false;
    if (noisylast(probe)) return true;
    if (!clean(probe)) return false;
    const auto r = readl(probe);
    if (!whole(probe, r)) return (!r.broken && len >= 8) || (run && len >= 4);
    return len < 74 && len % 2 == 0 && r.last == 1;
}

// prev names a file other than the open text's, over cur, its first data line.
bool scanner::newfile() const {
    if (!prev->there || prev->huge || prev->own() != cur->own() || !namelike(*prev) || notname(*prev)) return false;
    // The rest of a line cut after the text's short last one: data, no name.
    const size_t had = t.endshort != 0 ? t.endshort : t.tail;
    if (had != 0 && clean(*prev) && fullsize(had + prev->size())) return false;
    const std::string n = name(std::string(prev->body()));
    return !t.named || n != t.name;
}

// A line of nothing but quote marks ('>', '|', no blank between them) right
// under a full line that may end the data (of the open text, or the first under its name
// line), beyond the text's own prefix:
// elsewhere the blank between paragraphs, here as well the start of the text's next line
// cut short ('>' and '|' are data characters), so no sign the text ended.
bool scanner::markrow(const line& l) const {
    if (!(t.open() || named()) || l.huge || l.end == 0 || !curmayend()) return false;
    const std::string prefix(t.open() ? std::string_view(t.prefix) : cur->own());
    const std::string_view raw(l.raw.data(), l.end);
    if (!raw.starts_with(prefix)) return false;
    const std::string_view rest = raw.substr(prefix.size());
    return !rest.empty() && rest.find_first_not_of(">|") == std::string_view::npos;
}

// No text is open, and prev names the one that begins at cur, its first data line.
bool scanner::named() const {
    return !t.open() && prev->there && cur->there && prev->own() == cur->own() && namelike(*prev) &&
           !notname(*prev) && full(*cur);
}

// l, after cur, is a full look-alike, and cur a short line of the open text.
bool scanner::peekable(const line& l) const {
    if (!t.open() || !cur->there || cur->huge || l.huge || !l.there) return false;
    line c = *cur;
    fit(c, t.prefix);
    if (c.size() >= 74) return false;
    line n = l;
    fit(n, t.prefix);
    return full(n) && odd(n);
}

// The line after the look-alike held: cur is read, knowing whether a text would begin
// at the look-alike (it goes on, and is no hex dump, which a text's lines never are), and
// then l is read as any line.
void scanner::lookedahead(line& l) {
    peeking = false;
    line after = std::move(l);
    *nxt = std::move(ahead);
    line n = *nxt;
    fit(n, t.prefix);
    line a = after;
    if (a.there) fit(a, t.prefix);
    opens = !hexdump(n) && follows(n, a, t.prefix);
    step();
    opens = true;
    reset(*nxt);
    if (!after.there) return;
    *nxt = std::move(after);
    settle(*nxt);
}

// Blank lines held, read as the lines they are, each in turn.
void scanner::release() {
    std::vector<line> blanks = std::move(held);
    held.clear();
    prose = 0;
    for (auto& b : blanks) {
        *nxt = std::move(b);
        step();
    }
}

// The last line so far is one of the encoder's full lines, of the open text if there is
// one: a blank line after it may be inside the text, as the line after it shows. So may one
// after a name line in a paragraph of its own, as a channel that double-spaced every line
// leaves it (a CR taken for a line end before each LF).
bool scanner::holdable() const {
    if (!cur->there) return false;
    if (full(*cur)) return !t.open() || cur->own() == t.prefix;
    return !t.open() && !cur->huge && (!prev->there || empty(*prev)) && namelike(*cur) && !notname(*cur);
}

bool scanner::finish() {
    finishing = true;
    in->finish();
    finishing = false;
    cut.ended = cut.pending;
    in = std::make_unique<source::input>(from, partials);
    // A text that was open holds a text: the next input's first line finishes this one.
    if (cut.pending) return true;
    return finishinput();
}

// An input's last line that bytes may have cut short, right after a full line of the text
// read line by line: every character after the text's prefix a data character, and either
// no line end and no more characters than a full line (none, or part of the prefix), or a CR
// that may be the first half of a CR LF.
bool scanner::cuttable(const source::line& src) {
    if ((src.end != source::ending::none && src.end != source::ending::cr) || src.huge || src.text.size() > 200 || !t.open() ||
        t.how != mode::lines || !held.empty() || !cur->there || filling != nxt)
        return false;
    line before = *cur;
    fit(before, t.prefix);
    if (before.own() != t.prefix || !full(before)) return false;
    // Cut inside the prefix, or right after it.
    if (src.end == source::ending::none && std::string_view(t.prefix).starts_with(src.text)) return true;
    line l;
    l.raw.assign(src.text);
    l.there = true;
    shape(l);
    fit(l, t.prefix);
    return l.own() == t.prefix && clean(l) &&
           (src.end == source::ending::cr ? l.size() <= 76 : l.size() <= before.size());
}

// The first line of the next input (none: there is none, or it begins with a boundary) after
// a line that its input ended inside: true when it is the rest of that line, which the two
// inputs then share, as they would joined again. Otherwise the line ends its input after all.
bool scanner::resolve(const source::line* first) {
    cutline c = std::move(cut);
    cut = cutline{};
    if (c.end == source::ending::cr && first != nullptr && first->text.empty() &&
        first->end == source::ending::lf) {
        // The LF of the CR LF the cut fell inside: the line ended as the encoder ends it.
        load(c.raw, c.no, source::ending::crlf, false);
        ++inputs;
        t.places.push_back(place{inputs, first->no});
        t.partsat.push_back(0);
        return true;
    }
    if (c.end == source::ending::none && first != nullptr && !first->huge && first->text.size() <= 200) {
        line l;
        l.raw = c.raw + std::string(first->text);
        l.there = true;
        shape(l);
        fit(l, t.prefix);
        const auto r = readl(l);
        // A full line, or a last line that ends the data: what the encoder wrote.
        if (l.own() == t.prefix && (full(l) || (clean(l) && whole(l, r) && r.last == 1 && l.size() <= 76))) {
            ++inputs;
            t.places.push_back(place{inputs, first->no});
            t.partsat.push_back(0);
            load(l.raw, first->no, first->end, false);
            return true;
        }
    }
    load(c.raw, c.no, c.end, false);
    finishinput();
    return false;
}

bool scanner::finishinput() {
    unstash();
    flush();
    posts.part = posts.parts = 0;
    posts.stem.clear();
    posts.sender.clear();
    ++inputs;
    // A text that waits, believed or in doubt: whether it is one, what comes after tells.
    const bool held = seen || t.waiting();
    seen = false;
    turn();
    return held;
}

// ---- postings in parts

// A new message or input: the text set aside takes its turn again, and parts held back
// that come next in it take their place.
void scanner::turn() {
    if (!t.open() && posts.aside) restore();
    if (t.waiting() && t.held == 0) splice(false);
}

// The open text waits aside. Its bytes still in the decoder go out first, counted in it.
void scanner::setaside() {
    t.flush();
    // A part read here that waits for the next is a piece of a text in this input.
    seen |= !t.places.empty() && t.places.back().input == inputs;
    posts.aside = std::make_unique<text>(away());
}

// x becomes the text read, with the decoder the one before had: one serves them all.
void scanner::become(text&& x) {
    x.adopt(t);
    t = std::move(x);
}

// The text read goes, and no text is read; the decoder stays.
text scanner::away() {
    text x = std::move(t);
    t = text{};
    t.adopt(x);
    return x;
}

void scanner::restore() {
    become(std::move(*posts.aside));
    posts.aside.reset();
}

// Part k of the posting that x is came a second time, at line no: no one can tell which
// is the poster's, and neither is joined in silence.
void scanner::twice(text& x, long no, int k) {
    long at = x.start;
    for (size_t i = 0; i < x.partsat.size() && i < x.places.size(); ++i)
        if (x.partsat[i] == k) at = x.places[i].line;
    const std::string which = std::to_string(k) + " of " + std::to_string(x.parts);
    x.met.hurt(harm::twice, no, which, at);
    t.met.hurt(harm::twice, no, which, at);
}

namespace {

std::string partof(int k, int n) { return std::to_string(k) + " of " + std::to_string(n); }

// p is a line of the rows that bytes repeating give, as the full line c is one: one of them
// with a character or two a channel changed, or the rest of one cut inside (`split -b`), a
// piece of c's pattern at any phase (a record's rows shift from line to line). Names are
// not made so, whatever their characters.
bool samerows(const textline& p, const textline& c) {
    const std::string_view a = p.body(), b = c.body();
    if (!full(c) || a.size() < 8 || a.size() > b.size()) return false;
    size_t q = 1;
    while (q <= 36 && b.substr(q) != b.substr(0, b.size() - q)) ++q;
    if (q > 36) return false;
    // A whole row may have a character or two changed; the rest of a cut one is as it was.
    const bool row = a.size() + 4 >= b.size();
    const size_t most = row ? 2 : 0;
    if (row ? p.bad > 2 : !clean(p)) return false;
    for (size_t s = 0; s < q; ++s) {
        size_t differ = 0;
        for (size_t i = 0; i < a.size() && differ <= most; ++i) differ += a[i] != b[(s + i) % q];
        if (differ <= most) return true;
    }
    return false;
}

} // namespace

// Parts held back that come next in the open text's posting take their place in it. With
// last no input follows: after a part that never came, the next one held goes on.
void scanner::splice(bool last) {
    while (t.waiting() && t.parts != 0 && !t.spare) {
        std::optional<text> h = posts.next(t, last);
        if (!h) return;
        // A held part (no name line) after data that ended on a short line: it may go on
        // from it, or be another file's; neither is known.
        if (t.endshort != 0) {
            t.met.hurt(harm::shortline, t.lastno, std::to_string(t.endshort));
            finishtext();
            report(std::move(*h));
            return;
        }
        for (int k = t.part + 1; k < h->first; ++k) t.met.hurt(harm::missing, t.lastno, partof(k, t.parts));
        to.insert(h->held);
        t.cut.gap();
        t.append(std::move(*h));
        if (!t.waiting()) {
            if (t.part < t.parts) t.met.hurt(harm::missing, t.lastno, partof(t.part + 1, t.parts));
            finishtext();
        }
    }
}

void scanner::end() {
    // No part comes after the last input: a posting joined whole is reported at once.
    ended = true;
    if (cut.pending) resolve(nullptr);
    // Pieces whose message never came whole: read as they are, after the last input.
    if (!partials.empty()) {
        in->release();
        in->finish();
        unstash();
        flush();
        in = std::make_unique<source::input>(from, partials);
    }
    if (t.open() && t.held != 0) finishtext();
    conclude();
    if (!t.open() && posts.aside) restore();
    // A text that ended whole where an input ended, after a full line, may go on in a piece
    // read apart before it: its bytes are not known to be all of it.
    if (t.open() && t.parts == 0 && t.at == text::stage::ended && (apart || apartwhole))
        t.met.hurt(harm::between, t.lastno);
    if (t.open()) close();
    // Parts held to the end: a posting's first part with those after it, and parts whose
    // first part never came, each run of them reported as the piece it is, by the part
    // each begins with and then in the order they came.
    for (const long seq : posts.order())
        if (std::optional<text> x = posts.arrived(seq)) report(std::move(*x));
}

// A held part that no part before it will now join: reported as the piece it is, with the
// parts held after it that go on with it.
void scanner::report(text&& x) {
    conclude();
    become(std::move(x));
    if (!t.open()) t.at = text::stage::reading;
    const int held = std::exchange(t.held, 0);
    if (t.loose) {
        ending e;
        e.places = t.places;
        e.held = held;
        to.end(e, false);
        become(text{});
        return;
    }
    to.begin(opening{t.start, t.places.front().input, t.named, t.name, 0});
    to.insert(held);
    t.release();
    if (!t.named) {
        // Named first among its damage, as a piece read in place would be.
        const record had = std::exchange(t.met, record{});
        t.met.hurt(harm::unnamed, t.start);
        t.met.add(had);
    }
    // A text of no posting, held while a posting waited: it ended as it did.
    if (t.parts == 0) {
        finishtext();
        become(text{});
        return;
    }
    close();
    become(text{});
}

// More held than the bounds allow: the text that waits aside ends as it stands, and the
// parts held longest are reported, until what is left is within them.
void scanner::overflow() {
    while (posts.over()) {
        conclude();
        if (posts.aside) {
            restore();
            close();
            become(text{});
        }
        report(posts.oldest());
    }
}

// The open text ends where it stands: parts held back still take their place, and a part
// that never came is named.
void scanner::close() {
    splice(true);
    if (!t.open()) return;
    const bool whole = t.at == text::stage::ended;
    t.at = text::stage::reading;
    // (A text that ended on a short line is whole, whether more parts came or not.)
    const bool missing = t.parts != 0 && t.part < t.parts && t.endshort == 0;
    if (whole && !missing) {
        // Pieces of files joined after one that ended the data whole, the last ending it on
        // a full line as well: either may be the end, read in another order. (A last line
        // cut short is the end: the order is the one read.)
        if (t.parts == 0 && t.wholeat != 0 && !t.shut) t.met.hurt(harm::unordered, t.wholeat);
        finishtext();
        return;
    }
    if (missing) t.met.hurt(harm::missing, t.lastno, partof(t.part + 1, t.parts));
    else t.met.hurt(harm::unended, t.lastno);
    finishtext();
}

// A text that waits for its next piece meets cur, the first line that may hold it: true
// when cur goes on with the text. Lines before the data of its next part are passed over;
// any other line ends it, cut short.
bool scanner::resume() {
    fit(*cur, t.prefix);
    if (t.shut) {
        // A piece without its name line, as pieces after the first begin: it, not the one
        // joined, may be what came between.
        if (cur->own() == t.prefix && full(*cur)) t.met.hurt(harm::between, t.lastno);
        close();
        return false;
    }
    // Another sender's part is none of this text's: it is held apart, and is a doubt only when
    // this sender's part comes too.
    const bool next = posts.ours(t) && posts.part == t.part + 1 && posts.same(t) && !t.spare;
    // Bytes that repeat give rows of capitals and digits, or of one character: the next
    // part's data may be such rows, where the text's lines so far were, or a line goes on
    // after it, as a later part held may begin.
    // A rule of one character with no data line under it is a banner over the part's data,
    // unless the text's last line was that row. (Nor is a banner's rule over rows of another
    // kind.)
    const bool rule = (uniform(*cur) && !(next && cur->size() != 0 && cur->body()[0] == t.rowof) &&
                       !(follows(*cur, *nxt, t.prefix) && full(*nxt))) ||
                      (bannerrule(*cur) && nxt->body() != cur->body());
    const bool data =
        !rule && (lettered(*cur) || (next && odd(*cur) && (!t.plain || follows(*cur, *nxt, t.prefix))));
    // A held part that a text set aside before it waits for as well (a posting's first part
    // came twice): the part goes on with the one that came first, as they come in order.
    if (next && t.held != 0 && posts.aside && posts.ours(*posts.aside) && posts.aside->part == t.part &&
        posts.same(*posts.aside)) {
        finishtext();
        restore();
        fit(*cur, t.prefix);
        fit(*nxt, t.prefix);
        return resume();
    }
    // The next part begins with another file's name line over its data: this text ended
    // before it (a series of files under one subject). Where its data did not end, or ended
    // on a short line that the part's data might go on from, it is in doubt. A line that
    // names this same file again is the part's heading, passed over.
    if (next && cur->own() == t.prefix && full(*cur) && data && (t.endshort != 0 || newfile())) {
        const bool other = newfile();
        if (t.endshort != 0 && !other) t.met.hurt(harm::shortline, t.lastno, std::to_string(t.endshort));
        else if (t.at != text::stage::ended) t.met.hurt(harm::unended, t.lastno);
        finishtext();
        // What is no name line here names no text either: the part is a piece.
        if (!other) nameless = prev->no;
        return false;
    }
    // The last part may hold the last data line alone (a posting cut by a count of lines): a
    // paragraph of its own that ends the data.
    const bool last = next && posts.part == t.parts && cur->own() == t.prefix && clean(*cur) && [&] {
        const auto r = readl(*cur);
        return whole(*cur, r) && r.last == 1 && (empty(*prev) || !dataish(*prev)) && (empty(*nxt) || !dataish(*nxt));
    }();
    if ((t.parts == 0 || next) && cur->own() == t.prefix && ((full(*cur) && data) || last)) {
        if (t.parts == 0 && t.at == text::stage::ended && t.wholeat == 0) t.wholeat = t.lastno;
        t.at = text::stage::reading;
        // A piece read apart before, that began its input as this one does, may go between.
        if (t.parts == 0 && apart) t.met.hurt(harm::between, t.lastno);
        t.places.push_back(place{inputs, cur->no});
        t.partsat.push_back(next ? posts.part : 0);
        if (next) {
            t.part = posts.part;
            fragment(*prev, *cur);
            posts.holding(t.stem, t.parts, t.prefix, posts.part, [&](text& x) {
                if (posts.has(x)) twice(x, cur->no, posts.part);
            });
        }
        return true;
    }
    // A line of data characters in the next part, after data that ended on a short line:
    // the rest of that line, or more data; a doubt either way, and it names nothing.
    if (next && t.endshort != 0 && cur->own() == t.prefix && clean(*cur) && dataish(*cur) &&
        (fullsize(t.endshort + cur->size()) ||
         (cur->size() >= 16 && !(namelike(*cur) && !notname(*cur) && full(*nxt))))) {
        t.met.hurt(harm::shortline, t.lastno, std::to_string(t.endshort));
        finishtext();
        nameless = cur->no;
        return false;
    }
    // Prose before the data of the next part.
    if (next) return false;
    if (t.parts == 0) {
        // What people put before the rest of a text they cut ("CUT", "#3"), over a full line:
        // the text may go on there, though it ended as the data may.
        if (cur->own() == t.prefix && notname(*cur) && nxt->own() == t.prefix && full(*nxt))
            t.met.hurt(harm::between, t.lastno);
        close();
        return false;
    }
    if (t.held != 0 || t.spare) {
        // A held part goes on only with the next part; the text set aside may be that.
        // A spare part goes on with nothing.
        finishtext();
        if (!posts.aside) return false;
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
    if (!held.empty() && holdable() && prose == 0) held.clear();
    // Blank lines held at the very end: the text ended before them.
    if (!held.empty()) {
        release();
        reset(*nxt);
    }
    // A look-alike held with no line after it: no text begins there.
    if (peeking) {
        line none;
        lookedahead(none);
    }
    // Past the end there is no line: nxt is empty.
    if (filling == nxt && cur->there) step();
    // A line alone in its message: nothing came after it.
    if (t.open() && t.how == mode::alone) {
        if (t.parts != 0 && t.part < t.parts && t.at == text::stage::reading) {
            // In a part before the last: the next part decides.
            t.at = text::stage::ended;
            t.endshort = t.lastlen;
        } else {
            finishtext();
        }
    }
    t.flush();
    // No line before the next: not even one too long to read, which no empty line is.
    reset(*prev);
    reset(*cur);
    reset(*nxt);
    filling = cur;
    prevdata = false;
    prevfirst = false;
    edge = true;
    olderclean = olderended = olderfull = false;
    twosize = 0;
    rowunder = 0;
    rowodd = false;
    endedwith = false;
    filled = 0;
    introduced = false;
    shar = {};
    namegap = 0;
    nameless = 0;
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
    // In a shell archive, the prefix its unpacking takes off, whatever its characters.
    if (c.no >= shar.from && c.no < shar.to && std::string_view(c.raw).starts_with(shar.prefix) &&
        shar.prefix.size() < c.end) {
        line probe = c;
        fit(probe, shar.prefix.size());
        if (probe.bad == 0) {
            take(shar.prefix.size(), withname && lp >= shar.prefix.size());
            return;
        }
    }
    for (const bool named : {true, false}) {
        if (named && !withname) continue;
        const size_t most = named ? std::min(ln, lp) : shared ? ln : 0;
        // The longer prefix first: '>>' before 74 characters reads as 76 characters too.
        for (const size_t want : {74u, 76u}) {
            if (c.end < want) continue;
            const size_t k = c.end - want;
            // Any prefix ending in a blank that the next line shares as well.
            if (k > most || !(quotelike(c, k) || (shared && sharedprefix(c, k))) || !fits(c, k)) continue;
            take(k, named);
            return;
        }
    }
    // Lines of other lengths (re-wrapped, or one short line): the longest prefix the name
    // line shares with them that ends like a quote and leaves data characters only. Where
    // the next line lost the prefix (a quoted line a mailer wrapped), the name line alone
    // shows it. A quote read by its look alone ("> " of "> # ") that leaves marks in the
    // body is no reading yet: a comment mark after it is the rest of the prefix.
    if (withname && (c.pre == 0 || c.bad != 0)) {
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
    // Talpix's own output begins its input with the name line, whatever the name; after an
    // input that ended on a full line, in a text or not, the line may be what comes between
    // two pieces of one.
    const bool first = cur->no == 1 && !t.open() && !posts.aside && !lastfull;
    lastfull = full(*cur);
    if (t.open()) {
        fit(*cur, t.prefix);
        fit(*nxt, t.prefix);
    }
    if (t.waiting() && !resume() && t.open()) {
        // Passed over: the next part's data is still to come.
        prevdata = false;
        prevfirst = first;
        advance();
        return;
    }
    if (gap && t.open()) {
        t.met.fix(repair::pages, cur->no);
        ++t.spaced;
    }
    if (gap && broke != 0 && t.open()) t.met.hurt(harm::broken, broke, std::to_string(brokelines));
    const bool wasopen = t.open();
    bool taken = wasopen && take(*cur, *nxt);
    // The text ended before cur: cur begins a paragraph as after an empty line.
    const bool after = wasopen && !taken && !t.open();
    if (!taken && !t.open()) {
        prefixes(*prev, *cur, *nxt, !prevdata);
        // A quoted text begins where the quote does, after whatever introduced it.
        const bool quoted = !cur->own().empty() && !std::string_view(before.data(), beforelen).starts_with(cur->own());
        taken = begin(*prev, *cur, *nxt, !prevdata, edge || quoted);
        // An input that begins with a full data line that begins no text (a fill's lines
        // alone are none): a piece apart all the same.
        if (!taken && cur->no <= 2 && full(*cur)) apart = true;
    }
    prevdata = taken;
    if (!empty(*cur) && !std::exchange(introduced, false)) ++filled;
    // The line before cur is empty, or a text ended before cur or with prev.
    // The line before prev, as a piece of a folded line no text took (or none).
    twosize = olderclean && !olderended && !olderfull && olderpre == prev->pre ? oldersize : 0;
    olderended = endedwith;
    edge = empty(*prev) || after || std::exchange(endedwith, taken && !t.open());
    beforelen = std::min({prev->end, prev->raw.size(), before.size()});
    if (beforelen != 0) std::memcpy(before.data(), prev->raw.data(), beforelen);
    prevfirst = first;
    olderclean = clean(*prev);
    olderfull = olderclean && fullsize(prev->size()) && full(*prev);
    oldersize = prev->size();
    olderpre = prev->pre;
    advance();
}

// One line on: cur becomes prev, and the line after it the one to read.
void scanner::advance() {
    gap = false;
    broke = 0;
    std::swap(prev, cur);
    std::swap(cur, nxt);
    filling = nxt;
}
// ---- texts

// c is the first data line of a later part of a posting, and p the line right before it.
// Lines before a part's data are passed over; but one that passes for data, right before it,
// is what a channel left of the part's first data line (a character lost or changed, the
// line broken or cut short): the part's data is not all there. A rule of one character is
// mark-up, unless the data is rows of it too.
void scanner::fragment(const line& p, const line& c) {
    if (!p.there || p.huge || empty(p) || p.own() != c.own() || p.size() < 16 || !dataish(p)) return;
    if (uniform(p) && !(uniform(c) && p.body().front() == c.body().front())) return;
    t.met.hurt(harm::shortline, p.no, std::to_string(p.size()));
}

// The open text is a part its posting had already: where each copy that is there holds the
// same lines (and name), it is the same part posted again, and goes with nothing said; a
// copy with other lines is a doubt named in both. True for a repost.
bool scanner::rivals() {
    const int k = t.first;
    const std::uint64_t mine = t.sums.empty() ? 0 : t.sums.front();
    bool other = false, same = false;
    auto against = [&](text& x) {
        if (!x.open() || x.stem != t.stem || x.parts != t.parts || x.first > k || k > x.part) return;
        bool equal = t.sums.size() == 1 && (!t.named || (x.named && x.name == t.name));
        for (size_t i = 0; equal && i < x.partsat.size(); ++i)
            if (x.partsat[i] == k) equal = i < x.sums.size() && x.sums[i] == mine;
        if (equal) {
            same = true;
            return;
        }
        other = true;
        twice(x, t.start, k);
    };
    if (posts.aside) against(*posts.aside);
    if (posts.done) against(*posts.done);
    posts.holding(t.stem, t.parts, t.prefix, k, against);
    return same && !other;
}

void scanner::finishtext(bool keep) {
    t.flush();
    // A part before the last that ended in a short line: the next part may begin with the
    // rest of it, which names nothing.
    if (t.parts != 0 && t.part < t.parts && t.lastlen != 0 && !fullsize(t.lastlen))
        cutpart = {t.stem, t.part, t.lastlen};
    else if (t.parts != 0)
        cutpart = {};
    // A part that came again, byte for byte: nothing to report, and nothing in doubt.
    if (std::exchange(t.copy, false) && rivals()) keep = false;
    // Lines joined or re-wrapped where the encoder's could not have been: what was joined is
    // in doubt, however well its tokens read.
    if (!t.met.damaged())
        if (const long at = t.cut.doubt(); at != 0) t.met.hurt(t.cut.token() ? harm::untoken : harm::recut, at);
    if (!t.met.damaged() && t.met.fixed(repair::rewrapped) && t.cut.nearfull()) t.met.hurt(harm::recut, t.start);
    // Its last line has no line end, which the encoder always writes: a copy or a download
    // that stopped short. Where the data may end after most tokens, where it stopped tells
    // nothing.
    if (!t.met.damaged() && t.met.fixed(repair::unended) && t.cut.endsoften()) t.met.hurt(harm::cutoff, t.lastno);
    // A posting joined whole and good waits: a second candidate for one of its later parts
    // may still come, and then neither is good. Nothing but held parts is read meanwhile.
    if (keep && !ended && t.held == 0 && t.parts != 0 && t.part == t.parts && t.places.size() > 1 && !t.kept &&
        !t.met.damaged() && t.believed()) {
        t.kept = true;
        seen = true;
        posts.done = std::make_unique<text>(away());
        return;
    }
    ending e;
    e.places = t.places;
    e.named = t.named;
    e.name = t.name;
    e.lines = t.count;
    e.bytes = t.bytes();
    e.damaged = t.met.damaged();
    e.state = t.state();
    e.met = t.met;
    e.held = t.held;
    const bool kept = keep && t.believed();
    seen |= kept;
    // A piece that began its input and did not end the data could go between two others,
    // believed or not (lines of a fill alone are no text, but may be a text's).
    apart |= !t.named && t.held == 0 && t.parts == 0 && t.start <= 2 && t.full && !t.proper;
    apartwhole |= !t.named && t.held == 0 && t.parts == 0 && t.start <= 2 && t.full && t.proper;
    to.end(e, kept);
    if (t.held == 0) {
        t.at = text::stage::none;
        return;
    }
    // A part held back waits, apart, for the parts before it: what it showed, not its buffers.
    text x = away();
    if (kept) posts.hold(std::move(x));
    overflow();
}

// The posting joined whole that waited is reported, as it stands now.
void scanner::conclude() {
    if (!posts.done) return;
    text x = std::move(*posts.done);
    posts.done.reset();
    text was = away();
    become(std::move(x));
    finishtext();
    become(std::move(was));
}

void scanner::open(const line& p, const line& c, bool named, mode how) {
    // A part after the first without its name line: held until the parts before it come.
    // So is the first part of another posting while a text waits aside for its next part:
    // postings saved interleaved each come out whole.
    const bool other = named && posts.parts != 0 && posts.aside && !posts.ours(*posts.aside);
    // A later part that a part held from its sender has already: no text can take it, so it
    // is not held. Where a text waits aside the sink is that text's, and the part is held all
    // the same.
    bool spare = false;
    if (!named && posts.later() && !posts.aside)
        posts.holding(posts.stem, posts.parts, std::string(c.own()), posts.part,
                      [&](text& x) { spare |= posts.has(x) && posts.same(x); });
    // A first part while one of the same posting waits for its next (two files under one
    // subject, or two senders'): which later part is whose no subject tells, so it is a doubt,
    // and both wait to be joined each with its own sender's parts.
    const bool again = named && posts.parts != 0 && posts.aside && posts.has(*posts.aside);
    // A text of a message that is no part of a posting (another person's post in the group,
    // or a reply quoting one, between two parts): the posting set aside goes on after it, and
    // it is reported after the posting, held until then. So is one after a posting joined
    // whole, which a rival part may still put in doubt.
    const bool between = posts.parts == 0 && ((posts.aside && posts.aside->parts != 0) || posts.done);
    const bool holds = (!named && posts.later() && !spare) || other || again || between;
    // Any other text ends the one set aside, and has the one that waited reported, then the
    // texts read while it waited: one text is read at a time.
    if (!holds) conclude();
    if (!holds && posts.aside) {
        restore();
        close();
    }
    if (!holds && !posts.aside)
        while (std::optional<text> x = posts.between()) report(std::move(*x));
    become(text(to));
    t.how = how;
    t.prefix = c.own();
    t.start = named ? p.no : c.no;
    t.named = named;
    t.places.assign(1, place{inputs, t.start});
    t.partsat.assign(1, posts.part);
    t.part = t.first = posts.part;
    t.parts = posts.parts;
    t.stem = posts.stem;
    t.sender = posts.sender;
    if (holds) t.held = posts.number();
    t.loose = holds && !named && tildes(c);
    if (gap) {
        t.met.fix(repair::pages, t.start);
        ++t.spaced;
    }
    if (gap && broke != 0) t.met.hurt(harm::broken, broke, std::to_string(brokelines));
    if (named && namegap != 0 && p.no == namegap) {
        t.met.fix(repair::pages, t.start);
        t.namespaced = true;
    }
    if (named) {
        const bool lowered = !namelike(p);
        if (lowered) t.met.fix(repair::lowercased, p.no);
        t.name = name(lowered ? names::upcase(p.body()) : std::string(p.body()));
        t.recoded(p);
        if (p.lfcr) t.met.fix(repair::lfcr, p.no);
        else if (p.lf && !p.cr) t.met.fix(repair::lf, p.no);
        if (p.crlone) t.met.fix(repair::cr, p.no);
        if (p.crcr) t.met.fix(repair::crcrlf, p.no);
        if (p.blanks) t.met.fix(repair::blanks, p.no);
        if (p.ctrlz) t.met.fix(repair::eofmark, p.no);
        if (either.line != 0 && either.line == p.no && either.input == inputs) t.met.hurt(harm::either, p.no);
    }
    either = place{};
    // Without its name line, what follows is a piece of a text, whatever its lines show.
    if (!named && !holds) t.met.hurt(harm::unnamed, c.no);
    if (!named && posts.later()) fragment(p, c);
    // A part that the posting has already: the text waiting for the next, or one held.
    t.spare = spare;
    // It is compared with them when it has ended: the same bytes again are a repost.
    if (posts.parts != 0 && (named || posts.later())) {
        bool any = (posts.aside && posts.has(*posts.aside)) || (posts.later() && posts.done && posts.has(*posts.done));
        posts.holding(t.stem, t.parts, t.prefix, posts.part, [&](text& x) { any |= posts.has(x); });
        t.copy = any;
    }
    to.begin(opening{t.start, inputs, t.named, t.name, t.held});
}

// Takes line c, n after it, into the open text: false when the text ended before c. The
// text ends after the last line that n does not continue.
bool scanner::take(const line& c, const line& n) {
    // A shell archive's end word ("SHAR_EOF", all data characters) is the archive's, not the
    // rest of a line that lost its prefix: the text has nothing after c.
    const line none;
    const bool ended = n.there && shar.from != 0 && n.no == shar.to;
    switch (t.take(c, ended ? none : n, opens)) {
    case text::took::more: return true;
    case text::took::last: finishtext(); return true;
    case text::took::before:
        either = place{inputs, t.either};
        finishtext();
        return false;
    case text::took::nothing: finishtext(false); return false;
    }
    return false;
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
    // A short one alone, under a name line with prose before it (a heading and its rule at
    // the end of a readme), is mark-up too: a file of zeros so small is all there is of its
    // input or message, its name the first line.
    const bool zeros = tildes(c) && (named ? (crlf || (p.size() != c.size() &&
                                                       p.body().find_first_of(" \t") == std::string_view::npos)) &&
                                                 (fullsize(c.size()) || more || filled == 1)
                                           : posts.later() && fullsize(c.size()));
    if (tildes(c) && !zeros) return mode::none;
    // The encoder ends a line of run tokens at 74 characters: a longer one alone is mark-up.
    if (tildes(c) && c.size() > 74 && !more) return mode::none;
    // A rule, a bar, or a row of digits and capitals (hex, base32, serials) begins no text of
    // its own; after a name line it is also what the encoder writes for bytes that repeat (a
    // flash image's fill, a record over and over), and the text's later lines decide.
    // Under a heading, marks by turns ("<><>", "][][", "<<>>") are a banner's row as much. (A
    // piece without its name line may well begin with a record's line; it is judged apart.)
    odd = !tildes(c) && (classify::odd(c) || (named && onegroup(c)));
    // A later part of a posting that its marker introduces may begin so too, when a full
    // line goes on after it: bytes that repeat, whatever look-alike their rows resemble (a
    // record of 3 or 6 bytes may read as quoted-printable, "=CDe=CDe" or "0[=758e=0[=758e=").
    // Such a part is believed only with a part before it that shows the text's own lines.
    const bool part = posts.later() && (odd || repeats(c)) && fullsize(c.size()) && more;
    if (part && !named) odd = true;
    if ((odd || quotedprintable(c) || alternating(c)) && !named && !part) return mode::none;
    // Such a row right under the name line, with a character or two changed, and the same
    // row whole under it: the text's first line, damaged, and its name line the text's.
    // (A blank that stood for a character at its end is gone, and the row one short.)
    if (named && odd && (c.bad != 0 || c.blanks) && c.size() >= 60 && samerows(c, n)) {
        odd = false;
        return mode::lines;
    }
    if (stands && fullsize(c.size()) && (more || !odd)) return more || named ? mode::lines : mode::none;
    // A posting's first part may hold the name line and one line of bytes that repeat, the
    // data going on in the next part: the parts after it decide, as later lines would.
    if (named && odd && stands && fullsize(c.size()) && posts.part == 1 && posts.parts > 1 && r.last != 1)
        return mode::lines;
    if (!named) return mode::none;
    if (!odd) {
        // Its first line is damaged; the next one is whole.
        if (c.size() >= 70 && c.size() <= 80 && full(n) && lettered(n)) return mode::lines;
        // A gateway's 8-bit codes in it, and the next line whole or damaged alike.
        if (fullsize(c.size()) && eightbit(c) && fullsize(n.size()) && n.own() == c.own() &&
            (full(n) || eightbit(n)))
            return mode::lines;
        if (c.bad != 0 || r.broken) return mode::none;
        // The first piece of re-wrapped lines.
        if (more && c.size() >= 16 && symbol(c, false) &&
            !breaks(c.body().data(), c.body().data() + c.size(), n, both))
            return mode::joined;
    }
    // A text of one line, in a paragraph of its own. A key, a serial or a code under a
    // heading passes the format's rules as well: a short line, or one without the marks
    // that encoded bytes nearly always hold, is a text only as all there is of its message,
    // part or file after the name line (and a short one without marks is none even so).
    // So is one right before the name line of the next text, a file name with an extension.
    const std::string_view nb = n.body();
    const bool nextname = !empty(n) && namelike(n) && nb.size() <= 64 && nb.find('.') != std::string_view::npos &&
                          nb.find_first_of(" \t") == std::string_view::npos;
    if (stands && r.last == 1 && edge && (empty(n) || nextname)) {
        const bool marks = symbol(c, true);
        if (c.size() >= 16 && marks) return mode::single;
        // All there is after the name line, a short line without marks too: unless the
        // name line is a section heading in brackets, an ini file's "[DEFAULT]" over a
        // setting, and the lines are not the encoder's own CR LF at an input's start.
        const std::string_view pb = p.body();
        const bool section = pb.size() >= 2 && std::string_view("([<{").find(pb.front()) != std::string_view::npos &&
                             pb.back() == ")]>}"[std::string_view("([<{").find(pb.front())];
        if (empty(n) && filled == 1 && (c.size() >= 16 || marks || !section || (crlf && prevfirst)))
            return mode::alone;
    }
    return mode::none;
}

// Is p a data line a channel damaged, or the rest of one it broke in two, rather than the
// name line of c? A line of 60 to 80 data characters right before data was one of its lines
// (no name that long is made of them); so was one that makes 70 to 80 characters with the
// line of data characters before it (a full line broken in two, perhaps characters lost or
// gained). Fills, records over and over and zeros give lines that read as names, upper-cased
// ("4SAF4SAF", "000~8L`0") or lower-cased ("oooo").
bool scanner::damagedline(const line& p, const line& c) const {
    if (samerows(p, c)) return true;
    if (!clean(p) || !clean(c)) return false;
    if (p.size() >= 60 && p.size() <= 80) return true;
    // A line the line before named no text with: no name of another text either, where a
    // line as long goes on under it (the pieces of a folded text, the first one too short
    // to begin it or read as a row), or any long line under a row.
    if (rowunder == p.no && p.size() >= 16 && (c.size() == p.size() || (rowodd && c.size() >= 16))) return true;
    // (Not after a full line, which is no half, nor after the last line of a text that ended
    // with it: the name of the next text may well be short.)
    if (!olderclean || olderended || olderfull) return false;
    // The line before was read with a quote of its own where it and its next line began
    // with one mark (';', '>'), as the pieces of a folded line may: it is measured as p is
    // read, whole.
    size_t older = oldersize;
    if (olderpre != p.pre) {
        if (olderpre + oldersize < p.pre || !std::string_view(before.data(), beforelen).starts_with(p.own()))
            return false;
        older = olderpre + oldersize - p.pre;
    }
    // Or, among lines a channel folded narrow, one of them: a line of 12 or more data
    // characters right under another such line that no text took.
    if (older >= 12 && p.size() >= 12) return true;
    if (older + p.size() >= 66 && older + p.size() <= 80) return true;
    // Or the last of three: a line broken in two and then folded, or folded twice.
    const size_t three = twosize + older + p.size();
    return twosize != 0 && olderpre == p.pre && three >= 66 && three <= 80;
}

// Does a text begin at c? nameable: p is no line of a text.
bool scanner::begin(const line& p, const line& c, const line& n, bool nameable, bool edge) {
    if (!dataish(c)) return false;
    const bool own = prevfirst && p.cr && p.lf && c.cr && c.lf;
    const bool rest = posts.later() && cutpart.len != 0 && cutpart.stem == posts.stem && cutpart.part + 1 == posts.part &&
                      clean(p) && fullsize(cutpart.len + p.size());
    const bool named = nameable && !rest && p.no != nameless && p.own() == c.own() && (namelike(p) || (lowered(p) && full(c))) &&
                       !notname(p, own) && !damagedline(p, c);
    bool odd = false;
    const mode how = beginning(p, c, n, named, edge, odd);
    // A line under a name line that began no text: a banner's row, or a fold's first piece.
    if (how == mode::none && named) rowunder = c.no, rowodd = odd;
    if (how == mode::none) return false;
    open(p, c, named, how);
    t.doubtful = odd;
    return take(c, n);
}


} // namespace talpix::detail::engine
