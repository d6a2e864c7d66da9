// talpixscan: finds the texts that talpix writes inside other text (saved mail, news,
// digests, old archives), says whether each came through whole, repairs what channels did
// to their lines, and writes their bytes.
//
// The scanner reads; this program holds the command line, the files, and the report. A
// text's bytes stream out to its file as its lines are taken.

#include "archives.h"
#include "console.h"
#include "platform.h"
#include "talpix/talpix.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <getopt.h>
#include <map>
#include <string>
#include <system_error>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

using talpix::escape;

const char* const progname = "talpixscan";

namespace {

bool extract = false;
std::string dir; // where extracted files go; empty: the current folder
bool dirmade = false;

long texts = 0;       // texts found
bool damaged = false; // at least one damaged text
bool trouble = false; // a file could not be opened or read

std::string inname;
// The names of the inputs that held a text or a piece of one, by the scanner's count, for
// the places of joined pieces: only those, so that an archive of a million members costs
// no more than one of a few.
std::unordered_map<long, std::string> innames;
long inputno = 0;    // the input being read
std::string current; // its name: a file's, or an archive's member's
// Files whose inputs held what may be a text, by their number in the run, until a report
// line names one of them: what the scanner waited for may come to nothing, and a run says
// what it found in every file, if only that it found none.
long filenum = 0;
std::unordered_map<long, long> fileof; // the inputs of those, by the scanner's count
std::map<long, std::string> unsaid;
bool saidhere = false; // a report line has named the file being read

plat::output out;
bool writing = false;
// The text being read cannot be written whole (its file failed, or a part held for it was
// lost): its file is gone, and its report line says so. The run goes on with the next text.
bool unwritten = false;
std::string base;  // the name the text's file is made from
bool own = false;  // base is the text's own name, not the fallback
// The next suffix to try for each name, for the whole run (0 is the bare name), so that
// many texts of one name cost one look each, not one per name taken before them.
std::unordered_map<std::string, long> nextfree;
long nextfallback = 1;
std::string oname; // the name the bytes are written under
long oname_suffix = 0; // the suffix oname took, given back if its file fails

// Parts of a posting that came before the parts they follow wait in a private file of
// no name in the output's folder: where each one's bytes are in it.
// Two files take turns: when the bytes of parts gone are more than a quarter of those of
// the parts still held (and more than a buffer's worth), those move to the other, so that
// it never grows past the bytes held and a quarter more (a buffer's worth, where that is
// more), with the part being written; a compaction copies at most four times the bytes
// given up since the last, so the time stays in proportion to the bytes held.
plat::scratch spools[2];
int side = 0;
long long spoolsize = 0;
long long heldsize = 0; // the bytes of the parts held now
struct span {
    long long at = 0, size = 0;
    bool lost = false; // its bytes could not be held: the text it belongs to cannot be written
};
// A write that failed may have put some of its bytes in the file: nothing more is appended
// to it, as the next part's bytes would not be where they are looked for.
bool spoilt = false;
std::unordered_map<int, span> held;
char pbuf[1 << 16]; // held bytes on their way back: the input's buffer is the scanner's meanwhile

std::string where(const std::string& name) {
    return dir.empty() ? name : plat::frompath(plat::topath(dir) / plat::topath(name));
}

// A file's failure as "talpixscan: FILE: REASON", the reason the system's for what just failed.
[[noreturn]] void filefail(const std::string& name, const std::string& reason = plat::reason()) {
    why(name, reason);
    quit(2);
}

// The text's file failed: it goes, the failure is said, and the scan goes on with the next
// text, as cp goes on with the next file. The name is free again for a text after it.
void writefail(const std::string& name, const std::string& reason = plat::reason()) {
    why(name, reason);
    out.abandon();
    writing = false;
    unwritten = true;
    trouble = true;
    if (own) {
        long& suffix = nextfree[base];
        suffix = std::min(suffix, oname_suffix);
    } else {
        nextfallback = std::min(nextfallback, oname_suffix);
    }
}

void writefail() { writefail(where(oname)); }

void spoolfail() {
    const std::string reason = plat::reason();
    const std::string in = dir.empty() ? "the current folder" : escape(dir);
    eprint("%s: %s: cannot make a file there to hold a part of a posting: %s\n", progname,
           in.c_str(), reason.c_str());
    trouble = true;
}

// ---- the text's file

// At most this many names' next suffixes are kept: a run of a million texts of as many
// names would hold them all. Forgetting one costs a look per name already taken, once.
constexpr std::size_t namesmax = 1024;

// NAME, then NAME.1, NAME.2, ...; without a usable name TEXT.1, TEXT.2, ... A name
// something answers to is never used.
std::string nextname() {
    if (own && nextfree.size() >= namesmax && !nextfree.contains(base)) {
        // Names taken once go first: those taken many times are the ones a look would cost most.
        std::erase_if(nextfree, [](const auto& e) { return e.second <= 1; });
        if (nextfree.size() >= namesmax / 2) nextfree.clear();
    }
    long& suffix = own ? nextfree[base] : nextfallback;
    for (;;) {
        std::string n = suffix == 0 ? base : base + "." + std::to_string(suffix);
        oname_suffix = suffix++;
        if (plat::lookup(where(n)) == plat::found::nothing) return n;
    }
}

void fallback() {
    base = "TEXT";
    own = false;
}

void makedir() {
    if (dirmade || dir.empty()) return;
    // Each missing folder is made as the walk reaches it, never through another's link.
    if (!plat::makedirs(dir)) filefail(dir);
    dirmade = true;
}

// The file comes into being whole or not at all: the bytes go to a new file that takes
// its name only at the end.
void openout(const std::string& name) {
    makedir();
    base = name;
    own = !base.empty();
    if (!own) fallback();
    std::string tried, reason; // the text's own name, where it failed, and why
    for (;;) {
        oname = nextname();
        // Only ever a new file: nothing here is replaced, or written in place.
        if (out.create(where(oname), plat::output::from::newonly)) break;
        // A name this system will not hold is no reason to lose the bytes; where the
        // fallback fails too, the name tried first is the one to tell of.
        if (!own) {
            if (tried.empty()) writefail();
            else writefail(tried, reason);
            return;
        }
        tried = where(oname);
        reason = plat::reason();
        fallback();
    }
    writing = true;
}

void closeout() {
    if (!out.close()) return writefail();
    for (plat::named r = out.commit(false);; r = out.commitas(where(oname))) {
        if (r == plat::named::done) break;
        if (r == plat::named::failed) {
            if (!own) return writefail();
            fallback();
        }
        oname = nextname();
    }
    writing = false;
}

// ---- the report

void report(const talpix::found& f) {
    const std::string name = !f.named          ? "(no name line)"
                             : f.name.empty() ? "(no usable name)"
                                              : escape(f.name);
    std::string tail;
    if (extract && unwritten) {
        tail = "; not written";
    } else if (extract) {
        tail = "; written to " + escape(where(oname));
        if (f.damaged) tail += " as far as it goes";
    }
    // A text joined from pieces names where each was; the first one leads the line.
    auto at = [](const talpix::place& p) {
        const auto it = innames.find(p.input);
        const std::string& in = p.input == inputno || it == innames.end() ? current : it->second;
        return escape(in) + ":" + std::to_string(p.line);
    };
    for (const talpix::place& p : f.places) {
        const auto it = fileof.find(p.input);
        const long k = p.input == inputno || it == fileof.end() ? filenum : it->second;
        if (k == filenum) saidhere = true;
        else unsaid.erase(k);
    }
    if (f.places.size() > 1) {
        tail += "; pieces at ";
        for (size_t i = 0; i < f.places.size(); ++i) tail += (i == 0 ? "" : ", ") + at(f.places[i]);
    }
    std::printf("%s: %s: %ld line%s, %lld byte%s: %s%s\n", at(f.places.front()).c_str(),
                name.c_str(), f.lines, f.lines == 1 ? "" : "s", f.size, f.size == 1 ? "" : "s",
                f.state.c_str(), tail.c_str());
}

// Parts of a posting that came before the parts they follow wait in the private files.
struct spool final : talpix::store {
    void hold(int part) override {
        if (!extract) return;
        if (!spools[side].open()) {
            makedir();
            spoilt = false;
            if (!spools[side].create(dir)) {
                spoolfail();
                held[part] = span{0, 0, true};
                return;
            }
        }
        if (spoolsize - heldsize > static_cast<long long>(sizeof pbuf) && spoolsize - heldsize > heldsize / 4) compact();
        held[part] = span{spoolsize, 0};
    }
    void put(int part, std::string_view bytes) override {
        const auto it = held.find(part);
        if (it == held.end() || it->second.lost) return;
        if (spoilt || !spools[side].put(bytes.data(), bytes.size())) {
            if (!spoilt) spoolfail();
            spoilt = true;
            it->second.lost = true;
            return;
        }
        const auto n = static_cast<long long>(bytes.size());
        spoolsize += n;
        heldsize += n;
        it->second.size += n;
    }
    void give(int part, const talpix::sink& to) override {
        const auto it = held.find(part);
        if (it == held.end()) return;
        // The text cannot be whole without this part: it is not written, never written short.
        if (it->second.lost) {
            if (writing) {
                out.abandon();
                writing = false;
                unwritten = true;
            }
            forget(it);
            return;
        }
        for (long long at = it->second.at, left = it->second.size; left != 0;) {
            const size_t n = static_cast<size_t>(std::min<long long>(left, sizeof pbuf));
            if (!spools[side].getat(at, pbuf, n)) {
                spoolfail();
                if (writing) {
                    out.abandon();
                    writing = false;
                    unwritten = true;
                }
                break;
            }
            to(std::string_view(pbuf, n));
            at += static_cast<long long>(n);
            left -= static_cast<long long>(n);
        }
        forget(it);
    }
    void drop(int part) override {
        if (const auto it = held.find(part); it != held.end()) forget(it);
    }
    static void forget(std::unordered_map<int, span>::iterator it) {
        heldsize -= it->second.size;
        held.erase(it);
        // Nothing held: the file goes, and the next part held begins a new one.
        if (!held.empty() || !spools[side].open()) return;
        spools[side].close();
        spoolsize = 0;
        spoilt = false;
    }
    // The parts held move to the other file, one after another, and the one in use goes.
    // Where that cannot be done, the one in use stays: it still holds every part.
    static void compact() {
        if (spoilt) return;
        plat::scratch& to = spools[1 - side];
        if (!to.create(dir)) return;
        long long size = 0;
        for (auto& [k, sp] : held) {
            for (long long at = sp.at, left = sp.size; left != 0;) {
                const size_t n = static_cast<size_t>(std::min<long long>(left, sizeof pbuf));
                if (!spools[side].getat(at, pbuf, n) || !to.put(pbuf, n)) {
                    to.close();
                    return;
                }
                at += static_cast<long long>(n);
                left -= static_cast<long long>(n);
            }
        }
        for (auto& [k, sp] : held) {
            sp.at = size;
            size += sp.size;
        }
        spools[side].close();
        side = 1 - side;
        spoolsize = size;
    }
};

// What the scanner finds becomes files and report lines.
talpix::scanner::handlers extractor() {
    return {[](const talpix::found& f) {
                if (extract) openout(f.name);
            },
            [](std::string_view bytes) {
                if (writing && !out.put(bytes.data(), bytes.size())) writefail();
            },
            [](const talpix::found& f, bool kept) {
                if (!kept) {
                    if (writing) {
                        writing = false;
                        out.abandon();
                    }
                    unwritten = false;
                    return;
                }
                if (writing) closeout();
                report(f);
                unwritten = false;
                ++texts;
                if (f.damaged) damaged = true;
            }};
}

// Each input a file holds goes through the scanner: the file, or the members of an archive.
struct inputs : archives::sink {
    talpix::scanner& sc;
    bool found = false; // a text, or a piece of one, in any of them
    explicit inputs(talpix::scanner& s) : sc(s) {}
    void begin(const std::string& name, talpix::content what) override {
        current = name;
        sc.expect(what);
    }
    void feed(const char* p, size_t n) override { sc.write(std::string_view(p, n)); }
    void end() override {
        if (sc.finish()) {
            innames[inputno] = current;
            fileof[inputno] = filenum;
            found = true;
        }
        ++inputno;
    }
    void problem(const std::string& name, const std::string& why) override {
        eprint("talpixscan: %s: %s\n", escape(name).c_str(), escape(why).c_str());
    }
};

void sfile(talpix::scanner& sc, const char* name) {
    inname = name;
    const bool in = inname == "-";
    const int ifd = in ? fileno(stdin) : plat::openin(inname);
    if (ifd < 0) {
        why(inname, plat::reason());
        trouble = true;
        return;
    }
    inputs each(sc);
    const bool failed = !archives::read(ifd, inname, each);
    if (failed) {
        why(inname, plat::reason());
        trouble = true;
    }
    if (!each.found && !failed)
        eprint("%s: no encoded text found\n", escape(inname).c_str());
    else if (each.found && !saidhere)
        unsaid.emplace(filenum, inname);
    saidhere = false;
    if (!in && !plat::closein(ifd)) {
        why(inname, plat::reason());
        trouble = true;
    }
    ++filenum;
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
        eprint("talpixscan: unrecognised option '%s'\n", escape(arg).c_str());
    } else if (optopt == 'd' && islong) {
        eprint("talpixscan: option '%s' requires an argument\n", escape(arg).c_str());
    } else if (optopt == 'd') {
        eprint("talpixscan: option requires an argument -- 'd'\n");
    } else if (islong && (optopt == 'x' || optopt >= opt_help)) {
        const char* name = "";
        for (const option* o = longopts; o->name != nullptr; ++o)
            if (o->val == optopt) name = o->name;
        eprint("talpixscan: option '--%s' takes no argument\n", name);
    } else {
        const char letter = static_cast<char>(optopt);
        eprint("talpixscan: invalid option -- '%s'\n", escape({&letter, 1}).c_str());
    }
    eprint("Try 'talpixscan --help' for more information.\n");
    quit(2);
}

} // namespace

int main(int argc, char** argv) {
    plat::args(argc, argv);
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
            std::printf("talpixscan (talpix) %s\n%s\nCopyright (C) 2026 the talpix authors\n",
                        TALPIX_VERSION_STRING, archives::support().c_str());
            quit(0);
        default: badoption(longopts, argv);
        }
    }
    spool held;
    talpix::scanner sc(extractor(), held, plat::host());
    // Pieces held wait in memory: what the program takes in all stays under 8 MiB with them.
    sc.piecelimit(std::size_t{3} << 19);
    if (optind == argc) sfile(sc, "-");
    for (int i = optind; i < argc; ++i) sfile(sc, argv[i]);
    sc.end();
    for (const auto& [k, name] : unsaid) eprint("%s: no encoded text found\n", escape(name).c_str());
    spools[0].close();
    spools[1].close();
    // A report that could not be written is an output that failed; quit() says why.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) trouble = true;
    quit(trouble || texts == 0 ? 2 : damaged ? 1 : 0);
}
