// talpixscan: finds the texts that talpix writes inside other text (saved mail, news,
// digests, old archives), says whether each came through whole, repairs what channels do
// to lines, and writes their bytes.
//
// Lines are read one at a time with one line of lookahead; a text's bytes stream out to
// its file as its lines are taken.

#include "console.h"
#include "names.h"
#include "platform.h"
#include "scan.h"
#include "tokens.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A line longer than this is passed over as prose. No data line comes near it; it bounds
// the memory a line takes.
constexpr size_t linemax = 1 << 16;
// Damage named in full in the report; the rest is counted.
constexpr size_t shown = 3;

bool extract = false;
std::string dir; // where extracted files go; empty: the current folder
bool dirmade = false;

bool found = false;   // at least one text
bool damaged = false; // at least one damaged text
bool trouble = false; // a file could not be opened or read

std::string inname;
int ifd = -1;
char ibuf[1 << 16];
size_t ipos = 0, ilen = 0;
bool ieof = false;
long lineno = 0;

// One line of the input as the scanner sees it: a prefix (a quote), a body, and what a
// channel may have added after it.
struct line {
    std::string raw; // without its LF; at most linemax + 1 bytes are kept
    long no = 0;
    bool there = false; // false past the end of the input
    bool huge = false;  // longer than linemax
    bool lf = false;    // ended by LF, with a CR before it if cr; neither: the input ended
    bool cr = false;
    bool blanks = false; // trailing blanks or tabs
    bool ctrlz = false;  // a trailing end-of-file mark
    size_t pre = 0, end = 0; // prefix raw[0, pre), body raw[pre, end)
    size_t bad = 0;          // body characters outside '0'..'~', counted while it matters

    std::string_view body() const { return {raw.data() + pre, end - pre}; }
    std::string_view prefix() const { return {raw.data(), pre}; }
    size_t size() const { return end - pre; }
};

line lines[3];
line* prev = &lines[0];
line* cur = &lines[1];
line* nxt = &lines[2];
bool prevdata = false; // prev was a data line of a text: it names nothing

enum class mode { none, lines, joined, single };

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
    // What shows the encoder's lines: one of its full length, or a second line as long as
    // the first (the width a channel wrapped them at).
    bool full = false, even = false;
    size_t width = 0;
    bool proper = false; // the data so far ends in whole tokens, the last one an ending
    int last = -1;       // the joined stream's last whole token, as scan::reading has it
    bool lost = false;   // the joined stream broke: its tokens are checked no further
    std::string carry;   // the start of a token that a line end cut off (joined)
    std::string work;
    std::vector<std::string> damage;
    size_t hurts = 0;
};
text t;

tokens::sink dec;
plat::output out;
bool writing = false;
std::string base;  // the name the text's file is made from
bool own = false;  // base is the text's own name, not the fallback
// The next suffix to try for each name, for the whole run (0 is the bare name), so that
// many texts of one name cost one look each, not one per name taken before them.
std::unordered_map<std::string, long> nextfree;
long nextfallback = 1;
std::string oname; // the name the bytes are written under

std::string where(const std::string& name) {
    return dir.empty() ? name : (std::filesystem::path(dir) / name).string();
}

[[noreturn]] void writefail() {
    eprint("Error : Unable to write output file %s\n", names::show(where(oname)).c_str());
    quit(2);
}

[[noreturn]] void openfail() {
    eprint("Error : Unable to open output file %s\n", names::show(where(oname)).c_str());
    quit(2);
}

void drain(tokens::sink& s) {
    t.bytes += static_cast<long long>(s.len);
    if (writing && s.len != 0 && !plat::put(out, s.buf, s.len)) writefail();
    s.len = 0;
}

// ---- reading lines

// Takes what the input has, without waiting for a whole buffer: a pipe is scanned as it comes.
bool fill() {
    if (ieof) return false;
    ipos = ilen = 0;
    const long n = plat::readin(ifd, ibuf, sizeof ibuf);
    if (n > 0) {
        ilen = static_cast<size_t>(n);
        return true;
    }
    if (n < 0) {
        eprint("Error : Cannot read input file %s\n", names::show(inname).c_str());
        trouble = true;
    }
    ieof = true;
    return false;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Splits off what channels add around a data line. A quote counts only up to its last
// blank: no data line holds a blank, while '>' and '|' are data characters.
void shape(line& l) {
    l.pre = l.end = 0;
    l.bad = 1;
    if (l.huge) return;
    const std::string& s = l.raw;
    size_t e = s.size();
    if (e != 0 && s[e - 1] == '\r') {
        l.cr = true;
        --e;
    }
    for (; e != 0 && (blank(s[e - 1]) || s[e - 1] == '\x1a'); --e)
        (s[e - 1] == '\x1a' ? l.ctrlz : l.blanks) = true;
    size_t pre = 0;
    if (e != 0 && (s[0] == '>' || s[0] == '|'))
        for (size_t i = 0; i < e && (blank(s[i]) || s[i] == '>' || s[i] == '|'); ++i)
            if (blank(s[i])) pre = i + 1;
    l.pre = pre;
    l.end = e;
    // Counted only as far as the line could still pass for a damaged data line.
    l.bad = 0;
    for (size_t i = pre; i < e && l.bad * 16 <= e - pre; ++i) l.bad += !scan::data(s[i]);
}

bool getline(line& l) {
    l.raw.clear();
    l.huge = l.lf = l.cr = l.blanks = l.ctrlz = false;
    l.there = false;
    l.pre = l.end = 0;
    size_t total = 0;
    for (;;) {
        if (ipos == ilen && !fill()) break;
        l.there = true;
        const char* p = ibuf + ipos;
        const size_t n = ilen - ipos;
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t k = nl != nullptr ? static_cast<size_t>(nl - p) : n;
        if (l.raw.size() <= linemax) l.raw.append(p, std::min(k, linemax + 1 - l.raw.size()));
        total += k;
        ipos += k;
        if (nl != nullptr) {
            ++ipos;
            l.lf = true;
            break;
        }
    }
    if (!l.there) return false;
    l.no = ++lineno;
    l.huge = total > linemax;
    shape(l);
    return true;
}

// ---- what lines are

bool fullsize(size_t n) { return n == 74 || n == 76; }

scan::reading readl(const line& l) {
    const std::string_view b = l.body();
    return scan::read(b.data(), b.data() + b.size());
}

bool clean(const line& l) { return l.there && l.size() != 0 && l.bad == 0; }

// A data line, or one that was one before a channel changed a few of its characters.
bool dataish(const line& l) {
    return clean(l) || (l.there && l.size() >= 40 && l.bad * 16 <= l.size());
}

bool whole(const line& l, const scan::reading& r) {
    return l.bad == 0 && !r.broken && r.stop == l.body().data() + l.size();
}

// A line of whole tokens as long as the encoder's full lines.
bool full(const line& l) { return clean(l) && fullsize(l.size()) && whole(l, readl(l)); }

// The encoder writes the name line with a-z in upper case: a line with a small letter is
// not one.
bool namelike(const line& l) {
    if (!l.there || l.huge || l.size() == 0) return false;
    for (const char c : l.body())
        if (c >= 'a' && c <= 'z') return false;
    return true;
}

// Names, numbers, identifiers and assignments are letters, digits, '_' and '='; the
// tokens also take in the rest of ':' to '@' and '[' to '`' (and '{' to '~' in run
// tokens), and a line of them nearly always holds one. small: small letters count too
// (where there must be a name line, which has none).
bool symbol(const line& l, bool small) {
    for (const char c : l.body())
        if ((c >= ':' && c <= '@' && c != '=') || (c >= '[' && c <= '`' && c != '_') || c > 'z' ||
            (small && c >= 'a' && c <= 'z'))
            return true;
    return false;
}

// A line of nothing but '~': the encoder writes one only for a file of 78k - 2 zero
// bytes, and text marks up headings with it.
bool tildes(const line& l) { return l.body().find_first_not_of('~') == std::string_view::npos; }

// No line, or one with nothing but quote marks: what stands between paragraphs.
bool empty(const line& l) {
    if (l.huge) return false;
    for (size_t i = 0; i < l.end; ++i)
        if (!blank(l.raw[i]) && l.raw[i] != '>' && l.raw[i] != '|') return false;
    return true;
}

// ---- the text's file

// NAME, then NAME.1, NAME.2, ...; without a usable name TEXT.1, TEXT.2, ... A name
// something answers to is never used.
std::string nextname() {
    long& suffix = own ? nextfree[base] : nextfallback;
    for (;;) {
        std::string n = suffix == 0 ? base : base + "." + std::to_string(suffix);
        ++suffix;
        if (plat::lookup(where(n)) == plat::found::nothing) return n;
    }
}

void fallback() {
    base = "TEXT";
    own = false;
}

// The file comes into being whole or not at all: the bytes go to a new file that takes
// its name only at the end.
void openout() {
    if (!dirmade && !dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            eprint("Error : Cannot create directory %s\n", names::show(dir).c_str());
            quit(2);
        }
        dirmade = true;
    }
    base = t.name;
    own = !base.empty();
    if (!own) fallback();
    for (;;) {
        oname = nextname();
        if (plat::create(out, where(oname), true)) break;
        // A name this system will not hold is no reason to lose the bytes.
        if (!own) openfail();
        fallback();
    }
    // A folder that takes no new file gives an existing file to write in place; it is
    // let go untouched (nothing cut), since nothing here is ever replaced.
    if (out.temp.empty()) {
        out.id = {};
        plat::close(out);
        openfail();
    }
    writing = true;
}

void closeout() {
    writing = false;
    if (!plat::close(out)) writefail();
    for (;;) {
        const plat::named r = plat::commit(out, false);
        if (r == plat::named::done) return;
        if (r == plat::named::failed) {
            if (!own) writefail();
            fallback();
        }
        oname = nextname();
        out.target = where(oname);
    }
}

// ---- the report

void hurt(const line& l, const std::string& what) {
    if (t.damage.size() < shown) t.damage.push_back("line " + std::to_string(l.no) + ": " + what);
    ++t.hurts;
}

std::string state() {
    std::string s;
    auto add = [&](const std::string& what) { s += (s.empty() ? "" : ", ") + what; };
    if (t.hurts != 0) {
        for (const auto& d : t.damage) s += (s.empty() ? "" : "; ") + d;
        if (t.hurts > t.damage.size())
            s += "; and " + std::to_string(t.hurts - t.damage.size()) + " more";
        return "damaged: " + s;
    }
    if (t.lf) add("LF line ends");
    if (t.unended) add("no line end at the end");
    if (t.blanks) add("trailing blanks");
    if (t.ctrlz) add("end-of-file mark");
    if (!t.prefix.empty()) add("prefix \"" + names::show(t.prefix) + "\"");
    if (t.rewrapped) add("lines joined (re-wrapped at " + std::to_string(t.widest) + ")");
    return s.empty() ? "intact" : "repaired: " + s;
}

void report() {
    std::string name = !t.named ? "(no name line)"
                       : t.name.empty() ? "(no usable name)"
                                        : names::show(t.name);
    std::string tail;
    if (extract) {
        tail = "; written to " + names::show(where(oname));
        if (t.hurts != 0) tail += " as far as it goes";
    }
    std::printf("%s:%ld: %s: %ld line%s, %lld byte%s: %s%s\n", names::show(inname).c_str(), t.start,
                name.c_str(), t.count, t.count == 1 ? "" : "s", t.bytes, t.bytes == 1 ? "" : "s",
                state().c_str(), tail.c_str());
}

// A damaged text is only believed where its lines show the format: prose and code that
// happen to be made of data characters give neither whole tokens nor such lines.
bool believed() { return t.hurts == 0 || t.full || (t.even && !t.name.empty()); }

void finish() {
    drain(dec);
    t.open = false;
    if (!believed()) {
        if (writing) {
            writing = false;
            plat::close(out);
            plat::abandon();
        }
        return;
    }
    if (writing) closeout();
    report();
    found = true;
    if (t.hurts != 0) damaged = true;
}

// ---- taking lines into the text

void open(const line& p, const line& c, bool named, mode how) {
    t.open = true;
    t.how = how;
    t.prefix = c.prefix();
    t.start = named ? p.no : c.no;
    t.count = 0;
    t.bytes = 0;
    t.named = named;
    t.name.clear();
    t.widest = t.width = 0;
    t.lf = t.unended = t.blanks = t.ctrlz = t.rewrapped = t.full = t.even = false;
    t.proper = t.lost = false;
    t.last = -1;
    t.carry.clear();
    t.damage.clear();
    t.hurts = 0;
    if (named) {
        if (p.size() <= names::namemax) t.name = names::fromtext(p.body());
        t.lf = !p.cr;
        t.blanks = p.blanks;
        t.ctrlz = p.ctrlz;
    }
    dec.len = 0;
    if (extract) openout();
}

void accept(const line& c) {
    if (++t.count == 1) t.width = c.size();
    else if (c.size() == t.width && t.width >= 40) t.even = true;
    if (fullsize(c.size()) && c.bad == 0 && whole(c, readl(c))) t.full = true;
    t.lastno = c.no;
    t.widest = std::max(t.widest, c.size());
    t.lf |= c.lf && !c.cr;
    t.unended |= !c.lf;
    t.blanks |= c.blanks;
    t.ctrlz |= c.ctrlz;
}

bool continues(const line& n) { return n.there && n.prefix() == t.prefix && dataish(n); }

// The end-of-file mark DOS and CP/M files carry, on a line of its own after the text.
void endmark(const line& n) {
    if (n.there && n.end == 0 && n.ctrlz) t.ctrlz = true;
}

// Does n break the tokens that [p, e) leaves unfinished?
bool breaks(const char* p, const char* e, const line& n) {
    static std::string both;
    both.assign(p, e);
    both.append(n.body());
    return scan::read(both.data(), both.data() + both.size()).broken;
}

// Once the lines stop being the encoder's own, the data is read as one stream of tokens:
// the encoder never splits a token, so re-wrapped lines join into whole tokens again.
bool joined(const line& c, const line& n, bool next) {
    t.how = mode::joined;
    t.work.assign(t.carry);
    t.work.append(c.body());
    const char* const b = t.work.data();
    const char* const e = b + t.work.size();
    scan::reading r;
    if (!t.lost) r = scan::read(b, e);
    const bool ends = !t.lost && !r.broken && r.stop == e && (r.last == -1 ? t.last : r.last) == 1;
    // A line of prose right after a text that ended whole, with more input after it: it
    // breaks the tokens, or the line after it does, or it leaves the data without an end.
    if (t.proper && c.bad == 0 && n.there &&
        (r.broken || (!next && !ends) || (next && breaks(r.stop, e, n)))) {
        finish();
        return false;
    }
    accept(c);
    if (t.count > 1 || c.size() > 76) t.rewrapped = true;
    const char* p = tokens::whole(b, e, dec);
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
        tokens::tail(t.carry.data(), t.carry.data() + t.carry.size(), dec);
        endmark(n);
        finish();
    }
    return true;
}

// The encoder's own lines: each holds whole tokens and is read alone, so that damage to
// one line leaves the next one whole.
bool byline(const line& c, const line& n, bool next) {
    const scan::reading r = readl(c);
    const size_t len = c.size();
    const bool stands = whole(c, r);
    const bool cut = c.bad == 0 && !r.broken && !stands;
    const bool ends = stands && r.last == 1;
    // Only the last line is short, unless more lines follow: a full one (tokens were lost
    // at the end of this one), or the rest of a line that a channel broke in two.
    if (stands && len < 74 && !(next && (n.size() >= 74 || fullsize(len + n.size()))))
        next = false;
    // After a text that ended whole: prose with more input after it, or the name line of
    // the next text.
    if (t.proper && c.bad == 0 && len < 74 && n.there &&
        (r.broken || (!next && !ends) || (namelike(c) && full(n)))) {
        finish();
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
    tokens::line(c.body().data(), c.body().data() + len, dec);
    t.proper = ends;
    if (!next) {
        if (cut) hurt(c, "cut short inside a token");
        else if (!ends && c.bad == 0 && !r.broken) hurt(c, "cut short: no end-of-input token");
        endmark(n);
        finish();
    }
    return true;
}

// Takes line c, n after it, into the open text: false when the text ended before c. The
// text ends after the last line that n does not continue.
bool take(const line& c, const line& n) {
    const bool next = t.how != mode::single && continues(n);
    if (t.how == mode::lines) return byline(c, n, next);
    if (t.how == mode::joined) return joined(c, n, next);
    accept(c);
    tokens::line(c.body().data(), c.body().data() + c.size(), dec);
    endmark(n);
    finish();
    return true;
}

// How a text that begins at line c is read, with p before it and n after it; none if no
// text begins there. Everything but a line of the encoder's full length asks for a name
// line: the line lengths and the end of the data are what tell the format from prose.
// edge: the line before p is empty, or there is none.
mode beginning(const line& p, const line& c, const line& n, bool named, bool edge) {
    const bool more = n.there && n.prefix() == c.prefix() && dataish(n);
    const scan::reading r = readl(c);
    const bool stands = whole(c, r);
    if (stands && fullsize(c.size()))
        return more || (named && !tildes(c)) ? mode::lines : mode::none;
    if (!named) return mode::none;
    // Its first line is damaged; the next one is whole.
    if (c.size() >= 70 && c.size() <= 80 && full(n)) return mode::lines;
    if (c.bad != 0 || r.broken) return mode::none;
    // The first piece of re-wrapped lines.
    if (more && c.size() >= 16 && symbol(c, false) &&
        !breaks(c.body().data(), c.body().data() + c.size(), n))
        return mode::joined;
    // A text of one line, in a paragraph of its own.
    if (stands && r.last == 1 && edge && empty(n) && !tildes(c) &&
        (symbol(c, true) || (p.cr && p.lf && c.cr && c.lf)))
        return mode::single;
    return mode::none;
}

// Does a text begin at c? nameable: p is no line of a text.
bool begin(const line& p, const line& c, const line& n, bool nameable, bool edge) {
    if (!dataish(c)) return false;
    const bool named = nameable && namelike(p) && p.prefix() == c.prefix();
    const mode how = beginning(p, c, n, named, edge);
    if (how == mode::none) return false;
    open(p, c, named, how);
    return take(c, n);
}

void scanfile() {
    ipos = ilen = 0;
    ieof = false;
    lineno = 0;
    prev->there = false;
    prev->pre = prev->end = 0;
    prevdata = false;
    bool edge = true;
    getline(*cur);
    getline(*nxt);
    while (cur->there) {
        bool taken = t.open && take(*cur, *nxt);
        if (!taken && !t.open) taken = begin(*prev, *cur, *nxt, !prevdata, edge);
        prevdata = taken;
        edge = empty(*prev);
        std::swap(prev, cur);
        std::swap(cur, nxt);
        getline(*nxt);
    }
}

void sfile(const char* name) {
    inname = name;
    const bool in = inname == "-";
    ifd = in ? fileno(stdin) : plat::openin(inname);
    if (ifd < 0) {
        eprint("Error : Cannot open input file %s\n", names::show(inname).c_str());
        trouble = true;
        return;
    }
    scanfile();
    if (!in && !plat::closein(ifd)) {
        eprint("Error : Cannot read input file %s\n", names::show(inname).c_str());
        trouble = true;
    }
    ifd = -1;
}

void usage() {
    std::printf(
        "Usage: talpixscan [OPTION]... [FILE]...\n"
        "Find the texts that talpix wrote inside each FILE (mail, news, archives), check\n"
        "them, repair what channels did to their lines, and with -x write their bytes.\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "\n"
        "  -x, --extract          write each text's bytes to a new file named by its\n"
        "                         name line; an existing name gets .1, .2, ... added\n"
        "  -d, --directory=DIR    write them in DIR, created if missing (implies -x;\n"
        "                         default: the current directory)\n"
        "      --help             display this help and exit\n"
        "      --version          output version information and exit\n"
        "\n"
        "Each text found gives one line: FILE:LINE: NAME: LINES lines, BYTES bytes: STATE,\n"
        "where STATE is intact, repaired: WHAT or damaged: WHERE AND WHAT.\n"
        "Exit status: 0 if texts were found and all are intact or repaired, 1 if any is\n"
        "damaged, 2 if none was found or a file could not be read or written.\n");
}

// Long options without a letter of their own: values no byte takes, so that an error's
// optopt tells them from a mistyped letter.
enum : int { opt_help = 0x100, opt_version };

// getopt's own messages would print the argument's bytes raw: a terminal could take them for
// commands. Ours show it escaped, as typed otherwise.
[[noreturn]] void badoption(const option* longopts, char** argv) {
    const std::string arg = optind > 0 ? argv[optind - 1] : "";
    const bool islong = arg.starts_with("--");
    // Which of ':' and '?' a getopt returns for an argument given to an option that takes
    // none differs between C libraries: optopt and the word tell the cases apart.
    if (optopt == 0) {
        eprint("talpixscan: unrecognised option '%s'\n", names::escape(arg).c_str());
    } else if (optopt == 'd' && islong) {
        eprint("talpixscan: option '%s' requires an argument\n", names::escape(arg).c_str());
    } else if (optopt == 'd') {
        eprint("talpixscan: option requires an argument -- 'd'\n");
    } else if (islong && (optopt == 'x' || optopt >= opt_help)) {
        const char* name = "";
        for (const option* o = longopts; o->name != nullptr; ++o)
            if (o->val == optopt) name = o->name;
        eprint("talpixscan: option '--%s' takes no argument\n", name);
    } else {
        const char letter = static_cast<char>(optopt);
        eprint("talpixscan: invalid option -- '%s'\n", names::escape({&letter, 1}).c_str());
    }
    eprint("Try 'talpixscan --help' for more information.\n");
    quit(2);
}

} // namespace

int main(int argc, char** argv) {
    static const option longopts[] = {{"extract", no_argument, nullptr, 'x'},
                                      {"directory", required_argument, nullptr, 'd'},
                                      {"help", no_argument, nullptr, opt_help},
                                      {"version", no_argument, nullptr, opt_version},
                                      {nullptr, 0, nullptr, 0}};
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":xd:", longopts, nullptr)) != -1;) {
        switch (c) {
        case 'x': extract = true; break;
        case 'd':
            dir = optarg;
            extract = true;
            break;
        case opt_help: usage(); quit(0);
        case opt_version:
            std::printf("talpixscan (talpix) %s\nCopyright (C) 2026 the talpix authors\n",
                        TALPIX_VERSION);
            quit(0);
        default: badoption(longopts, argv);
        }
    }
    dec.drain = drain;
    if (optind == argc) sfile("-");
    for (int i = optind; i < argc; ++i) sfile(argv[i]);
    quit(trouble || !found ? 2 : damaged ? 1 : 0);
}
