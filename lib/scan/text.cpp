#include "scan/text.h"

#include "scan.h"
#include "scan/notname.h"

#include <algorithm>
#include <utility>

namespace talpix::detail::engine {

using namespace classify;

// The decoder and the text it writes for. A text moves, its writer does not: the writer is
// told whose it is each time it is used, so that a move needs no fixing up.
struct text::writer {
    text* owner = nullptr;
    talpix::detail::engine::decoder dec;
    writer() : dec([this](std::string_view b) { owner->put(b); }) {}
};

text::text() = default;
text::text(outlet& o) : at(stage::reading), to(&o) {}
text::text(text&&) noexcept = default;
text& text::operator=(text&&) noexcept = default;
text::~text() = default;

talpix::detail::engine::decoder& text::dec() {
    if (!out) out = std::make_unique<writer>();
    out->owner = this;
    return out->dec;
}

// The text's bytes, counted where they go out. A held part of nothing but zeros so far
// (a posting's part of run tokens) keeps their count instead of handing them to the sink to
// hold: they are written only where the part takes its place.
void text::put(std::string_view b) {
    written += static_cast<long long>(b.size());
    if (b.empty()) return;
    if (held != 0 && !nonzero) {
        if (std::all_of(b.begin(), b.end(), [](char c) { return c == 0; })) {
            zeros += static_cast<long long>(b.size());
            return;
        }
        nonzero = true;
        release();
    }
    to->bytes(b.data(), b.size());
}

void text::release() {
    static constexpr char none[4096] = {};
    for (long long n = std::exchange(zeros, 0); n > 0; n -= static_cast<long long>(sizeof none))
        to->bytes(none, static_cast<size_t>(std::min<long long>(n, sizeof none)));
}

void text::flush() {
    if (out) dec().flush();
}

void text::discard() {
    if (out) dec().discard();
}

void text::adopt(text& o) {
    if (out || !o.out) return;
    o.flush();
    out = std::move(o.out);
}

void text::shelve() {
    flush();
    out.reset();
    work = std::string();
}

// The digest of a piece's data lines: FNV-1a over their bodies, each ended by a line end.
namespace {

constexpr std::uint64_t basis = 14695981039346656037ULL, prime = 1099511628211ULL;

} // namespace

void text::append(text&& h) {
    sums.resize(places.size(), basis);
    h.sums.resize(h.places.size(), basis);
    sums.insert(sums.end(), h.sums.begin(), h.sums.end());
    places.insert(places.end(), h.places.begin(), h.places.end());
    partsat.insert(partsat.end(), h.partsat.begin(), h.partsat.end());
    lastno = h.lastno;
    count += h.count;
    sound += h.sound;
    written += h.written;
    // Its zeros were counted, not held: they go out here, in their place.
    zeros += std::exchange(h.zeros, 0);
    release();
    widest = std::max(widest, h.widest);
    full |= h.full;
    even |= h.even;
    // Rows that bytes repeating give, or a dump, only when every piece's lines are.
    doubtful = doubtful && h.doubtful;
    dump = dump && h.dump;
    plain |= h.plain;
    met.add(h.met);
    how = h.how;
    proper = h.proper;
    fullend = h.fullend;
    lasttildes = h.lasttildes;
    rowof = h.rowof;
    last = h.last;
    at = h.at;
    part = h.part;
}

void text::recoded(const line& l) {
    if (l.recoded == 0) return;
    if ((l.recoded & source::recode::utf16) != 0) met.fix(repair::recoded, l.no, "read from UTF-16");
    if ((l.recoded & source::recode::bom) != 0) met.fix(repair::recoded, l.no, "byte-order mark removed");
    if ((l.recoded & source::recode::entities) != 0) met.fix(repair::recoded, l.no, "entities undone");
    if ((l.recoded & source::recode::softcr) != 0) met.fix(repair::recoded, l.no, "soft returns removed");
    if ((l.recoded & source::recode::nbsp) != 0) met.fix(repair::recoded, l.no, "no-break spaces removed");
    if ((l.recoded & source::recode::quotes) != 0) met.fix(repair::recoded, l.no, "smart quotes undone");
}

void text::accept(const line& c) {
    cut.line(c.body(), c.no);
    if (!places.empty()) {
        sums.resize(places.size(), basis);
        std::uint64_t& h = sums.back();
        for (const char ch : c.body()) h = (h ^ static_cast<unsigned char>(ch)) * prime;
        h = (h ^ '\n') * prime;
    }
    if (!plain && c.size() >= 16 && !odd(c)) plain = true;
    if (++count == 1) width = c.size();
    // Lines of one length, or of the encoder's two (a 74 among 76es).
    else if ((c.size() == width || (fullsize(c.size()) && fullsize(width))) && width >= 40) even = true;
    const bool wholly = c.bad == 0 && whole(c, readl(c));
    sound += wholly;
    if (fullsize(c.size()) && wholly) full = true;
    if (doubtful && c.size() >= 16 && !odd(c) && !repeats(c)) doubtful = false;
    if (doubtful && dump) dump = hexdump(c);
    lastno = c.no;
    lasttildes = tildes(c);
    rowof = c.size() >= 16 && uniform(c) ? c.body()[0] : '\0';
    widest = std::max(widest, c.size());
    recoded(c);
    if (c.lfcr) met.fix(repair::lfcr, c.no);
    else if (c.lf && !c.cr) met.fix(repair::lf, c.no);
    if (c.crlone) met.fix(repair::cr, c.no);
    if (c.crcr) met.fix(repair::crcrlf, c.no);
    if (!c.lf && !c.crlone) met.fix(repair::unended, c.no);
    if (c.blanks) met.fix(repair::blanks, c.no);
    if (c.ctrlz) met.fix(repair::eofmark, c.no);
    if (c.ff && count > 1) met.fix(repair::pages, c.no);
    if (c.split) met.fix(repair::unjoined, c.no);
    if (c.stuffed) met.fix(repair::unstuffed, c.no);
}

// The end-of-file mark DOS and CP/M files carry, on a line of its own after the text.
void text::endmark(const line& n) {
    if (n.there && n.end == 0 && n.ctrlz) met.fix(repair::eofmark, n.no);
}

bool breaks(const char* p, const char* e, const textline& n, std::string& scratch) {
    scratch.assign(p, e);
    scratch.append(n.body());
    return ::talpix::detail::scan::read(scratch.data(), scratch.data() + scratch.size()).broken;
}

// A line nearly as long as a full one, of data characters, right under a full line that
// may end the data: the text's next line, damaged (a character lost or added, its end cut
// off), not prose after it. Full lines of zeros and fills end as the data may, so that "ended whole"
// proves nothing there. (A look-alike under a text of other lines is no line of it.)
// So too for lines a channel wrapped at one width (each full line broken in pieces, or all
// re-wrapped): a line within 4 characters of it, right under the end of a full line, or
// under one of that width; and a line that makes the rest of a full line, or with the line
// before it, or with the part of a full line before it, makes 70 to 80 characters (a full
// line broken in pieces lost or gained one).
bool text::underfull(const line& c) const {
    if (c.bad != 0 || (plain && odd(c))) return false;
    const bool wide = how == mode::joined && width >= 16 && c.size() + 4 >= width && c.size() <= width + 4;
    if (fullend) return (c.size() >= 60 && c.size() <= 80 && !fullsize(c.size())) || wide;
    if (how != mode::joined) return false;
    if (wide && count >= 2 && (cut.onewidth() || cut.lastsize() == width)) return true;
    if (const size_t both = cut.lastsize() + c.size(); cut.lastsize() >= 16 && both >= 70 && both <= 80) return true;
    if (const size_t rest = cut.pending() + c.size(); cut.pending() >= 16 && rest >= 70 && rest <= 80) return true;
    recut probe = cut;
    probe.line(c.body(), c.no);
    return probe.atfull() && probe.doubt() == 0;
}

// Once the lines stop being the encoder's own, the data is read as one stream of tokens:
// the encoder never splits a token, so re-wrapped lines join into whole tokens again.
text::took text::joined(const line& c, const line& n, bool next) {
    how = mode::joined;
    work.assign(carry);
    work.append(c.body());
    const char* const b = work.data();
    const char* const e = b + work.size();
    ::talpix::detail::scan::reading r;
    if (!lost) r = ::talpix::detail::scan::read(b, e);
    const bool ends = !lost && !r.broken && r.stop == e && (r.last == -1 ? last : r.last) == 1;
    // A line of prose right after a text that ended whole, with more input after it: it
    // breaks the tokens, or the line after it does, or it leaves the data without an end.
    if (proper && c.bad == 0 && n.there && !underfull(c) &&
        (r.broken || (!next && !ends) || (next && breaks(r.stop, e, n, both))))
        return took::before;
    accept(c);
    if (count > 1 || c.size() > 76) met.fix(repair::rewrapped, c.no);
    const char* p = dec().whole(b, e);
    carry.assign(p, e);
    if (!lost) {
        if (c.bad != 0) hurt(c, harm::stray);
        else if (r.broken) hurt(c, harm::invalid);
        lost = r.broken;
        if (r.last != -1) last = r.last;
    }
    proper = ends;
    fullend = ends && cut.atfull();
    if (next) return took::more;
    if (!lost && !carry.empty()) hurt(c, harm::cutinside);
    else if (!lost && !proper) hurt(c, harm::unended);
    dec().tail(carry.data(), carry.data() + carry.size());
    endmark(n);
    return took::last;
}

// The encoder's own lines: each holds whole tokens and is read alone, so that damage to
// one line leaves the next one whole.
text::took text::byline(const line& c, const line& n, bool next, bool opens) {
    const ::talpix::detail::scan::reading r = readl(c);
    const size_t len = c.size();
    const bool stands = whole(c, r);
    const bool cut = c.bad == 0 && !r.broken && !stands;
    const bool ends = stands && r.last == 1;
    // A part of a posting before its last holds full lines only: a short line after one is a
    // line of the message's own ("end"), and the part waits for the next.
    // (Not a line that ends the data, the file's last: the next part may begin another.) A
    // line of data characters there is one the poster cut, or that lost its tail: what the
    // next part holds is joined, in doubt.
    bool cutpart = false;
    if (next && stands && fullsize(len) && parts != 0 && part < parts && n.size() < 70 &&
        !(n.size() >= 8 && clean(n) && n.own() == prefix && [&] {
            const auto rn = readl(n);
            return whole(n, rn) && rn.last == 1;
        }())) {
        next = false;
        cutpart = n.size() >= 8 && clean(n) && n.own() == prefix;
    }
    // Only the last line is short, unless more lines follow: a full one (tokens were lost
    // at the end of this one), or the rest of a line that a channel broke in two.
    // Or a line that ends the data too, right under one nearly full: two lines cannot both
    // be the last, and the long one lost its end on the way.
    const bool lastafter = next && len >= 60 && clean(n) && n.own() == prefix && (!plain || !odd(n)) && [&] {
        const auto rn = readl(n);
        return whole(n, rn) && rn.last == 1;
    }();
    if (stands && len < 74 && !(next && (n.size() >= 74 || fullsize(len + n.size()) || lastafter))) next = false;
    // A short line that ends the data, and a line after it that would make it full: the rest
    // of a line broken in two makes a whole line again; a line of other text (a trailer, an
    // alphabet) gives one that is not, and the text ended before it.
    if (next && ends && len < 74 && n.size() < 74 && fullsize(len + n.size()) && !lastafter) {
        line j;
        j.raw.assign(c.body());
        j.raw.append(n.body());
        j.there = true;
        shape(j);
        fit(j, 0);
        if (j.bad != 0 || !whole(j, readl(j))) next = false;
    }
    // Nor after a short line that ends the data, when the next is a look-alike (a rule, a
    // row of one character, a hex dump) and none of the text's own lines was one: that is
    // the next block, which the text does not swallow. A text of repeated bytes has such
    // lines of its own, and may well go on. So is a block of base64 or quoted-printable
    // right under it (`cat a.txt b.b64`).
    if (next && ends && len < 74 && plain && !fullsize(len + n.size()) &&
        (odd(n) || quotedprintable(n) || base64line(n)))
        next = false;
    // A line of nothing but '~' as the last, right under a full line of other tokens: a rule
    // drawn under the text, as headings and signatures are. The encoder writes one only for
    // zeros that end the file (78k or so of them), and never longer than 74: so a longer one
    // is no part of the text, and one it could have written is a doubt it names.
    if (fullend && !next && tildes(c) && len >= 2 && !lasttildes) {
        if (len <= 74 && len % 2 == 0) hurt(c, harm::tilderule);
        return took::before;
    }
    // After a text that ended whole: prose with more input after it, or the name line of
    // the next text (never a row of marks or a marker: a fill's line cut short is no name).
    // A short last line that ends the data reads as a name as well: only a text that begins
    // after it makes it one; a look-alike alone after it begins none.
    const bool names = opens && namelike(c) && !notname(c) && classify::full(n);
    // (Nor the first half of a line broken in two right under a full line.)
    const bool half = fullend && clean(n) && n.own() == prefix && fullsize(len + n.size());
    if (proper && c.bad == 0 && len < 74 && n.there && !underfull(c) && !half && (r.broken || (!next && !ends) || names)) {
        // A line that ends the data after this text's full line, and names the next: it is
        // this text's last line as well as it is that one's name, which no rule can settle.
        // (A text of look-alike lines so far is let be: in doubt it would be dropped.)
        if (names && ends && !doubtful) {
            hurt(c, harm::either);
            either = c.no;
        }
        return took::before;
    }
    if (c.bad != 0) {
        hurt(c, harm::stray);
    } else if (r.broken) {
        hurt(c, harm::invalid);
    } else if (cut && next) {
        if (fullsize(len) || !classify::full(n)) return joined(c, n, next);
        hurt(c, harm::shorttoken, std::to_string(len));
    } else if (stands && len > 76) {
        return joined(c, n, next);
    } else if (stands && len < 74 && next) {
        if (fullsize(len + n.size())) return joined(c, n, next);
        hurt(c, harm::shortline, std::to_string(len));
    }
    accept(c);
    dec().line(c.body().data(), c.body().data() + len);
    lastlen = len;
    proper = ends;
    fullend = ends && fullsize(len);
    if (next) return took::more;
    // The input or the message ends after a full line: the rest may come in the next.
    // Even one that ends whole may go on there: a file of zeros ends after every line.
    // A part of a posting before its last may have lines of its own after its data.
    const bool more = !n.there || (parts != 0 && part < parts);
    if (more && stands && fullsize(len) && !met.harmed()) {
        at = ends ? stage::ended : stage::waiting;
        lastno = c.no;
        if (cutpart) {
            hurt(n, harm::shortline, std::to_string(n.size()));
            tail = n.size();
        }
        return took::more;
    }
    // A short last line in a part before the last: the part after it decides.
    if (ends && parts != 0 && part < parts && !fullsize(len) && !met.harmed() && how == mode::lines) {
        at = stage::ended;
        endshort = len;
        lastno = c.no;
        return took::more;
    }
    if (!n.there && ends && parts == 0 && !met.damaged() && places.back().input != places.front().input) {
        at = stage::ended;
        shut = true;
        lastno = c.no;
        endmark(n);
        return took::more;
    }
    // A line of the encoder's length right after, but for bytes a channel changed (a
    // gateway's 8-bit codes, more than a data line may hold): the text does not end whole
    // after a full line here; that line is its next, damaged.
    if (ends && stands && fullsize(len) && n.there && n.bad != 0 && fullsize(n.size()) && n.own() == prefix)
        hurt(n, harm::stray);
    if (cut) hurt(c, harm::cutinside);
    else if (!ends && c.bad == 0 && !r.broken) hurt(c, harm::unended);
    endmark(n);
    return took::last;
}

// A last line that ends the data but for one character a channel changed to a blank or a
// mark: read as a group's character or as a run's mark, it holds whole tokens and the last
// one ends the data. Prose of data characters with a blank gives that once in thousands:
// its small letters past 'o' are in no group, and few of its words end as the data does.
bool noisylast(const textline& n) {
    const size_t len = n.size();
    if (!n.there || n.huge || n.bad != 1 || len < 4 || len > 76 || len % 2 != 0) return false;
    std::string b(n.body());
    const auto at = std::find_if(b.begin(), b.end(), [](char ch) { return !::talpix::detail::scan::data(ch); });
    if (at == b.end() || static_cast<unsigned char>(*at) < 0x20 || static_cast<unsigned char>(*at) >= 0x7f) return false;
    for (const char stand : {'0', '~'}) {
        *at = stand;
        const auto r = ::talpix::detail::scan::read(b.data(), b.data() + b.size());
        if (!r.broken && r.stop == b.data() + b.size() && r.last == 1) return true;
    }
    return false;
}

text::took text::take(const line& c, const line& n, bool opens) {
    if (how == mode::alone && count != 0) {
        // Anything but empty lines before the end of the message: it was no text.
        return empty(c) ? took::more : took::nothing;
    }
    bool next = how != mode::single && how != mode::alone && continues(c, n) &&
                !(bannerrule(n) && n.body() != c.body());
    // A line too short to pass for data, with a gateway's 8-bit code in it (no more than one
    // in 16), right after a full line: the text's last line, damaged there; not a text cut
    // short before it, nor one that ended whole without it.
    if (!next && how == mode::lines && n.there && n.own() == prefix && eightbit(n) && n.bad * 16 <= n.size() &&
        classify::full(c))
        next = true;
    // So too a short line with one blank or mark where a data character was (line noise),
    // which read as that character makes a last line: no prose after it.
    if (!next && how == mode::lines && n.own() == prefix && classify::full(c) && noisylast(n)) next = true;
    if (how == mode::lines) return byline(c, n, next, opens);
    if (how == mode::joined) return joined(c, n, next);
    accept(c);
    dec().line(c.body().data(), c.body().data() + c.size());
    endmark(n);
    lastno = c.no;
    lastlen = c.size();
    if (how == mode::single && parts != 0 && part < parts) {
        // One line in a part before the last: the part after it decides, as for any
        // short last line there.
        at = stage::ended;
        endshort = c.size();
        lastno = c.no;
        return took::more;
    }
    return how == mode::single ? took::last : took::more;
}

// A damaged text is only believed where its lines show the format: prose and code that
// happen to be made of data characters give neither whole tokens nor such lines.
bool text::believed() const {
    // Hex digits that end as the encoder's data may: a dump all the same.
    if (doubtful) return !met.damaged() && !dump;
    // A piece without its name line whose one sound line is a full one: other text whose
    // line happened to be all of data characters (base64 does so once in 30 million lines),
    // with its damaged neighbours.
    if (!named && parts == 0 && held == 0 && met.damaged() && sound < 2) return false;
    return !met.damaged() || full || (even && !name.empty());
}

std::string text::state() {
    if (!prefix.empty()) met.fix(repair::prefix, start, prefix);
    if (met.fixed(repair::rewrapped)) met.fix(repair::rewrapped, start, std::to_string(widest));
    if (places.size() > 1) met.fix(repair::pieces, places[1].line, std::to_string(places.size()));
    return met.describe();
}

} // namespace talpix::detail::engine
