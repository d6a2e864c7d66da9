// The scanner as its users meet it: encoded texts inside mail, quoted, re-wrapped or
// damaged, found, judged and extracted.

#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Talpixscan = Scratch;

// Built under a sanitizer, whose shadow memory and quarantine the program's figures include.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The folder OUT in a path as the scanner joins it: with the system's own separator.
std::string out() { return underwine() ? "out\\" : "out/"; }

// Random bytes with runs of zeros among them, so that the data lines hold run tokens and
// re-wrapping cuts them too; without runs, every full line holds 76 characters.
// A seed of its own each run, or TALPIX_SEED's to run a failure again.
unsigned freshseed() {
    if (const char* s = std::getenv("TALPIX_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

std::string noise(size_t n, unsigned seed, bool runs = true) {
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        if (runs && gen() % 40 == 0) s.append(gen() % 100, '\0');
        else s += static_cast<char>(runs ? gen() : 1 + gen() % 255);
    }
    s.resize(n);
    return s;
}

std::string lf(const std::string& text) { return join(split(text, "\r\n"), "\n"); }

// Each line cut into pieces of at most w characters, as fold(1) and many mailers do.
std::string fold(const std::string& text, size_t w) {
    std::vector<std::string> out;
    for (const auto& l : split(text, "\r\n"))
        for (size_t p = 0; p == 0 || p < l.size(); p += w) out.push_back(l.substr(p, w));
    return join(out, "\r\n");
}

// The data lines run together and cut again every w characters.
std::string rewrap(const std::string& text, size_t w) {
    const auto ls = split(text, "\r\n");
    std::string data;
    for (size_t i = 1; i < ls.size(); ++i) data += ls[i];
    std::vector<std::string> out{ls[0]};
    for (size_t p = 0; p < data.size(); p += w) out.push_back(data.substr(p, w));
    return join(out, "\n");
}

std::string quote(const std::string& text, const std::string& prefix) {
    auto ls = split(text, "\r\n");
    for (auto& l : ls) l = prefix + l;
    return join(ls, "\n");
}

std::string blanks(const std::string& text) {
    auto ls = split(text, "\r\n");
    for (size_t i = 0; i < ls.size(); ++i) ls[i] += i % 2 ? " \t " : "  ";
    return join(ls, "\r\n") + "\x1a";
}

std::string mail(const std::string& body) {
    return "From someone@example.org Sat Dec 19 10:00:00 2026\n"
           "From: someone@example.org\nTo: you@example.org\nSubject: the files\n\n"
           "Here it is, as promised.\n\n" +
           body + "\n-- \nSomeone\n";
}

// Lines of the scanner's report.
std::vector<std::string> report(const Outcome& r) { return split(r.out, "\n"); }

class Scan : public Talpixscan {
  protected:
    // Encodes bytes under a name; keeps the text and what untalpix makes of it.
    std::string encode(const std::string& name, const std::string& bytes, std::string* want) {
        put(name, bytes);
        std::filesystem::remove(path("enc.txt"));
        EXPECT_EQ(talpix({name, "enc.txt"}).status, 0);
        if (want != nullptr) {
            EXPECT_EQ(untalpix({"enc.txt", "want.bin"}).status, 0);
            *want = get("want.bin");
        }
        std::filesystem::remove(path(name));
        return get("enc.txt");
    }

    Outcome scan(const std::vector<std::string>& args, const std::string& input = "") const {
        return run(talpixscan_bin, args, input, dir);
    }

    // The files a folder holds, by name.
    std::vector<std::string> files(const std::string& folder) const {
        std::vector<std::string> r;
        for (auto& e : std::filesystem::directory_iterator(path(folder)))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

TEST_F(Scan, FindsRepairsAndExtractsWhatChannelsDidToTexts) {
    std::string want, small;
    const std::string text = encode("data.bin", noise(4000, 1), &want);
    const std::string one = encode("note.txt", noise(40, 2), &small);
    ASSERT_EQ(split(one, "\r\n").size(), 2u); // a text of one data line
    std::string want2, want3, wantfull, wantplain;
    const std::string text2 = encode("second.bin", noise(900, 3), &want2);
    const std::string text3 = encode("third.bin", noise(2500, 4), &want3);
    // Its last line is full, so only the tokens tell where it ends.
    const std::string full = encode("full.bin", noise(57 * 20 + 56, 8, false), &wantfull);
    ASSERT_EQ(split(full, "\r\n").back().size(), 76u);
    const std::string plain = encode("second", noise(700, 9), &wantplain);
    // Line 6 broken after its tenth group: both halves hold whole tokens.
    auto fl = split(full, "\r\n");
    fl.insert(fl.begin() + 6, fl[5].substr(40));
    fl[5].resize(40);
    const std::string broken = join(fl, "\r\n");

    struct Case {
        const char* what;
        std::string input;
        std::vector<std::pair<std::string, std::string>> files; // name, bytes
        std::vector<std::string> states;                         // one per text, in order
    };
    const std::vector<Case> cases = {
        {"clean", text, {{"DATA.BIN", want}}, {": intact"}},
        {"saved mail", mail(lf(text)), {{"DATA.BIN", want}}, {": repaired: LF line ends"}},
        {"quoted", mail(quote(text, "> ")), {{"DATA.BIN", want}},
         {": repaired: LF line ends, prefix \"> \""}},
        {"quoted twice", mail(quote(text, ">> ")), {{"DATA.BIN", want}}, {"prefix \">> \""}},
        {"quoted with bars", quote(text, "| "), {{"DATA.BIN", want}}, {"prefix \"| \""}},
        {"folded at 72", fold(text, 72), {{"DATA.BIN", want}},
         {": repaired: lines joined (re-wrapped at 72)"}},
        {"folded at 60", fold(text, 60), {{"DATA.BIN", want}}, {"lines joined (re-wrapped at 60)"}},
        {"folded at 75", fold(text, 75), {{"DATA.BIN", want}}, {"lines joined (re-wrapped at 75)"}},
        {"folded at 74", fold(text, 74), {{"DATA.BIN", want}}, {"lines joined (re-wrapped at 74)"}},
        {"one line broken in two", broken, {{"FULL.BIN", wantfull}},
         {": repaired: lines joined (re-wrapped at 76)"}},
        {"re-wrapped at 71", rewrap(text, 71), {{"DATA.BIN", want}},
         {": repaired: LF line ends, lines joined (re-wrapped at 71)"}},
        {"re-wrapped at 64", rewrap(text, 64), {{"DATA.BIN", want}},
         {"lines joined (re-wrapped at 64)"}},
        {"re-wrapped at 100", rewrap(text, 100), {{"DATA.BIN", want}},
         {"lines joined (re-wrapped at 100)"}},
        {"quoted and folded", mail(quote(fold(text, 70), "> ")), {{"DATA.BIN", want}},
         {"prefix \"> \", lines joined (re-wrapped at 70)"}},
        {"trailing blanks and ^Z", blanks(text), {{"DATA.BIN", want}},
         {": repaired: trailing blanks, end-of-file mark"}},
        {"LF only", lf(text), {{"DATA.BIN", want}}, {": repaired: LF line ends"}},
        {"no line end at the end", text.substr(0, text.size() - 2), {{"DATA.BIN", want}},
         {": repaired: no line end at the end"}},
        {"quote prefix changes", quote(full, "> ") + quote(plain, ">> "),
         {{"FULL.BIN", wantfull}, {"SECOND", wantplain}}, {"prefix \"> \"", "prefix \">> \""}},
        {"digest of three",
         "Digest 12\n\n" + lf(text) + "\n------------------------------\n\n" + text2 +
             "\n------------------------------\n\nSubject: more\n\n" + quote(text3, "> ") +
             "\nEnd of digest\n",
         {{"DATA.BIN", want}, {"SECOND.BIN", want2}, {"THIRD.BIN", want3}},
         {": repaired: LF line ends", ": intact", "prefix \"> \""}},
        {"prose right after the last line", mail(lf(full) + "Good\nThanks\n"),
         {{"FULL.BIN", wantfull}}, {": repaired: LF line ends"}},
        {"prose right after re-wrapped lines", mail(lf(fold(full, 72)) + "Good\nThanks\n"),
         {{"FULL.BIN", wantfull}}, {": repaired: LF line ends, lines joined (re-wrapped at 72)"}},
        {"data characters that are no text, then a text",
         "OBJECT:0:CXXABI_1.3.9\nOBJECT:0:CXXABI_FLOAT128\nOBJECT:0:CXXABI_TM_1\n\n" + text,
         {{"DATA.BIN", want}}, {": intact"}},
        {"texts back to back", full + plain, {{"FULL.BIN", wantfull}, {"SECOND", wantplain}},
         {": intact", ": intact"}},
        {"one-line text in a mail", mail(lf(one)), {{"NOTE.TXT", small}},
         {": 1 line, " + std::to_string(small.size()) + " bytes: repaired: LF line ends"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("out"));
        put("in.txt", c.input);
        Outcome r = scan({"-x", "-d", "out", "in.txt"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const auto lines = report(r);
        ASSERT_EQ(lines.size(), c.states.size()) << r.out;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with("in.txt:")) << lines[i];
            const std::string shown =
                c.files[i].first.starts_with("TEXT.") ? "(no name line)" : c.files[i].first;
            EXPECT_NE(lines[i].find(": " + shown + ": "), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(c.states[i]), std::string::npos) << lines[i];
            EXPECT_TRUE(lines[i].ends_with("; written to " + out() + c.files[i].first)) << lines[i];
        }
        ASSERT_EQ(files("out").size(), c.files.size());
        for (const auto& [name, bytes] : c.files) EXPECT_EQ(get("out/" + name), bytes) << name;
    }
}

TEST_F(Scan, ReportsOneLinePerTextAndReadsStandardInput) {
    const std::string text = encode("abc.bin", "abc", nullptr);
    put("enc.txt", "\r\n" + text);
    Outcome r = scan({"enc.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "enc.txt:2: ABC.BIN: 1 line, 5 bytes: intact\n");
    EXPECT_FALSE(exists("ABC.BIN")); // only -x writes

    // "-" and no FILE at all both read standard input; files are reported in turn.
    // A text this short is one only as the whole body of its message.
    r = scan({"enc.txt", "-"}, "From: someone@example.org\nSubject: abc\n\n" + text + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "enc.txt:2: ABC.BIN: 1 line, 5 bytes: intact\n"
                     "-:4: ABC.BIN: 1 line, 5 bytes: intact\n");
    r = scan({"-x"}, text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-:1: ABC.BIN: 1 line, 5 bytes: intact; written to ABC.BIN\n");
    EXPECT_EQ(get("ABC.BIN"), std::string("abc\0\0", 5));
}

TEST_F(Scan, DamageIsNamedWithItsLineAndTheBytesStillComeOut) {
    std::string want;
    const std::string text = encode("data.bin", noise(3000, 5, false), &want);
    const auto ls = split(text, "\r\n"); // ls[k] is line k + 1
    ASSERT_GT(ls.size(), 30u);
    auto with = [&](size_t k, const std::string& line) {
        auto c = ls;
        c[k] = line;
        return join(c, "\r\n");
    };
    auto upto = [&](size_t k, const std::string& last) {
        std::vector<std::string> c(ls.begin(), ls.begin() + static_cast<long>(k));
        c.push_back(last);
        return join(c, "\r\n");
    };
    // The last line of the data must not look like an ending for the cut-after-a-line case.
    size_t plain = 20;
    while (ls[plain].back() == '0' || ls[plain][ls[plain].size() - 2] == '~') ++plain;
    const std::string folded = fold(upto(20, ls[20].substr(0, 30)), 72);
    struct Case {
        const char* what;
        std::string input;
        std::string state;
        std::string lines = {}; // the same text in the encoder's lines; empty: the input itself
    };
    const std::vector<Case> cases = {
        {"a character outside the alphabet", with(10, ls[10].substr(0, 30) + "#" + ls[10].substr(31)),
         "damaged: line 11: characters outside the alphabet"},
        {"a blank inside a line", with(12, ls[12].substr(0, 9) + " " + ls[12].substr(10)),
         "damaged: line 13: characters outside the alphabet"},
        {"a lost character in the first data line", with(1, ls[1].substr(0, 40) + ls[1].substr(41)),
         "damaged: line 2: a token cut short (75 characters)"},
        {"a lost character", with(15, ls[15].substr(0, 40) + ls[15].substr(41)),
         "damaged: line 16: a token cut short (" + std::to_string(ls[15].size() - 1) +
             " characters)"},
        {"a token out of place", with(7, ls[7].substr(0, 5) + "~" + ls[7].substr(6)),
         "damaged: line 8: an invalid token"},
        {"cut inside a token", upto(20, ls[20].substr(0, 30)),
         "damaged: line 21: cut short inside a token"},
        {"cut after a line", upto(plain, ls[plain]),
         "damaged: line " + std::to_string(plain + 1) + ": cut short: no end-of-input token"},
        {"re-wrapped and cut inside a token", folded,
         "damaged: line " + std::to_string(split(folded, "\r\n").size()) +
             ": cut short inside a token",
         upto(20, ls[20].substr(0, 30))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("out"));
        put("in.txt", c.input + "\r\n");
        Outcome r = scan({"-x", "-d", "out", "in.txt"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto lines = report(r);
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_NE(lines[0].find(": DATA.BIN: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.state), std::string::npos) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("; written to " + out() + "DATA.BIN as far as it goes"))
            << lines[0];
        // As far as it goes: what the decoder's arithmetic makes of the lines.
        put("lines.txt", c.lines.empty() ? c.input : c.lines);
        // Damaged for untalpix too.
        ASSERT_EQ(untalpix({"lines.txt", "loose.bin"}).status, 1);
        EXPECT_EQ(get("out/DATA.BIN"), get("loose.bin"));
    }

    // Line by line, a damaged line costs only its own bytes: the next line starts afresh.
    put("in.txt", with(15, ls[15].substr(0, 40) + ls[15].substr(41)));
    ASSERT_EQ(scan({"-x", "in.txt"}).status, 1);
    const std::string got = get("DATA.BIN");
    ASSERT_EQ(got.size(), want.size() - 1);
    // Line 16 follows 14 data lines of 57 bytes; its first ten groups are whole, and it
    // gives one byte less.
    const size_t at = size_t{14} * 57;
    EXPECT_EQ(got.substr(0, at + 30), want.substr(0, at + 30));
    EXPECT_NE(got.substr(at, 56), want.substr(at, 56));
    EXPECT_EQ(got.substr(at + 56), want.substr(at + 57));
}

TEST_F(Scan, NeverReplacesAFileAndKeepsNamesInTheFolder) {
    const std::string text = encode("data.bin", "payload", nullptr);
    const std::string body = split(text, "\r\n")[1] + "\r\n";
    std::filesystem::create_directories(path("out"));
    put("out/DATA.BIN", "mine");
    put("out/DATA.BIN.1", "mine too");
    put("victim", "precious");
    ASSERT_EQ(symlink("../victim", path("out/LINK").c_str()), 0);
    std::filesystem::create_directories(path("out/DIR"));

    struct Case {
        std::string nameline;
        std::string file;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"DATA.BIN", "DATA.BIN.2", "DATA.BIN"},
        {"DATA.BIN", "DATA.BIN.3", "DATA.BIN"},
        {"../../ESCAPE", "ESCAPE", "ESCAPE"},
        {"C:\\WORK\\A.EXE", "A.EXE", "A.EXE"},
        {"/TMP/TALPIXSCAN-ESCAPE", "TALPIXSCAN-ESCAPE", "TALPIXSCAN-ESCAPE"},
        {"LINK", "LINK.1", "LINK"},
        {"DIR", "DIR.1", "DIR"},
        {"A\x01" "B", "A_B", "A_B"},
        {"..", "TEXT.1", "(no usable name)"},
        {"C:", "TEXT.2", "(no usable name)"},
        {std::string(5000, 'L'), "TEXT.3", "(no usable name)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameline.substr(0, 20));
        put("in.txt", c.nameline + "\r\n" + body);
        Outcome r = scan({"--directory=out", "in.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "in.txt:1: " + c.shown + ": 1 line, 9 bytes: intact; written to " + out() +
                             c.file + "\n");
        EXPECT_EQ(get("out/" + c.file), std::string("payload\0\0", 9));
    }
    EXPECT_EQ(get("out/DATA.BIN"), "mine");
    EXPECT_EQ(get("out/DATA.BIN.1"), "mine too");
    EXPECT_EQ(get("victim"), "precious");
    EXPECT_TRUE(std::filesystem::is_directory(path("out/DIR")));
    EXPECT_FALSE(exists("ESCAPE"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/TALPIXSCAN-ESCAPE"));
    // Nothing is left half made.
    for (const auto& f : files("out")) EXPECT_FALSE(f.starts_with(".talpix-")) << f;

    // A folder that takes no new file: a clear failure, and the file there is untouched.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(path("out").c_str(), 0555), 0);
        put("in.txt", "DATA.BIN.1\r\n" + body);
        Outcome r = scan({"-d", "out", "in.txt"});
        EXPECT_EQ(r.status, 2);
        // The name tried first is the one told of, not the fallback's.
        EXPECT_TRUE(endswhy(r.err, "", "talpixscan", out() + "DATA.BIN.1.1", EACCES));
        chmod(path("out").c_str(), 0755);
        EXPECT_EQ(get("out/DATA.BIN.1"), "mine too");
    }
}

// A text that cannot be written stops nothing: its file goes, never half made, the reason is
// said, the texts after it are written and reported, and the status says a file failed. A
// file-size limit fails a write as a full disk does, but only for the big text's file.
TEST_F(Scan, AFileThatFailsLeavesNothingAndTheScanGoesOn) {
    if (underwine()) GTEST_SKIP() << "a file-size limit and /dev/full";
    std::string wanta, wantbig, wantsmall;
    const std::string a = encode("a.bin", noise(600, 1), &wanta);
    const std::string big = encode("big.bin", noise(100000, 2, false), &wantbig);
    // Of the big text's name, small enough to fit: it takes the name the failed one left.
    const std::string small = encode("big.bin", noise(300, 3, false), &wantsmall);
    // The big text as a posting whose last part comes first: that part, bigger than any file
    // may be, waits in the file for held parts; the first part alone would fit.
    const size_t cut = big.find("\r\n", big.size() / 10) + 2;
    auto part = [](int k, const std::string& body) {
        return "From poster Sat Dec 19 10:00:00 2026\nSubject: BIG.BIN (" + std::to_string(k) +
               "/2)\n\n" + body + "\n";
    };
    const std::string posting = part(2, big.substr(cut)) + part(1, big.substr(0, cut)) +
                                "From poster Sat Dec 19 10:00:00 2026\nSubject: a\n\n" + a;
    const std::string limited = "ulimit -f 30; exec \"$@\"";
    const std::string toofull = "exec \"$@\" >/dev/full";
    const std::string efbig = std::strerror(EFBIG);
    struct Case {
        const char* what;
        std::string script, input;
        std::vector<std::pair<std::string, const std::string*>> files; // what is in out/
        int unwritten;   // report lines that say "not written"
        std::string err; // how standard error ends
    };
    const std::vector<Case> cases = {
        {"first text", limited, big + a + a, {{"A.BIN", &wanta}, {"A.BIN.1", &wanta}}, 1,
         "talpixscan: out/BIG.BIN: " + efbig + "\n"},
        {"middle text, its name free again", limited, a + big + small,
         {{"A.BIN", &wanta}, {"BIG.BIN", &wantsmall}}, 1, "talpixscan: out/BIG.BIN: " + efbig + "\n"},
        {"each of two", limited, big + big + a, {{"A.BIN", &wanta}}, 2,
         "talpixscan: out/BIG.BIN: " + efbig + "\ntalpixscan: out/BIG.BIN: " + efbig + "\n"},
        {"a held part's file", limited, posting, {{"A.BIN", &wanta}}, 1,
         "talpixscan: out: cannot make a file there to hold a part of a posting: " + efbig + "\n"},
        {"the report on a full standard output", toofull, a + big,
         {{"A.BIN", &wanta}, {"BIG.BIN", &wantbig}}, 0,
         "Error : Cannot write standard output\ntalpixscan: standard output: " +
             std::string(std::strerror(ENOSPC)) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("out"));
        put("in.txt", c.input);
        std::vector<std::string> words = {"-c", c.script, "sh"};
        for (const auto& w : command(talpixscan_bin, {"-d", "out", "in.txt"})) words.push_back(w);
        Outcome r = run("/bin/sh", words, "", dir);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> names;
        for (const auto& [name, want] : c.files) {
            names.push_back(name);
            EXPECT_TRUE(exists("out/" + name)) << name << "\n" << r.out << r.err;
            if (exists("out/" + name)) {
                EXPECT_EQ(get("out/" + name), *want) << name;
            }
            if (c.script == limited) {
                EXPECT_NE(r.out.find("; written to out/" + name + "\n"), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(files("out"), names);
        if (c.script == limited) {
            const auto lines = report(r);
            EXPECT_EQ(lines.size(), c.files.size() + static_cast<size_t>(c.unwritten)) << r.out;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) {
                                        return l.find(": BIG.BIN: ") != std::string::npos &&
                                               l.find("; not written") != std::string::npos;
                                    }),
                      c.unwritten)
                << r.out;
        }
    }
}

// The file of held parts holds little more than the parts held now, however many parts
// went through it: stale parts wait throughout while hundreds of postings' later parts come
// before their first, under a file-size limit of a few parts (one stale part) or of the
// stale parts' bytes and a half more (many). Each posting comes out.
TEST_F(Scan, TheHeldPartsFileStaysNearTheBytesOfThePartsHeld) {
    if (underwine()) GTEST_SKIP() << "a file-size limit";
    auto part = [](const std::string& name, int k, const std::string& body) {
        return "From poster Sat Dec 19 10:00:00 2026\nSubject: " + name + " (" + std::to_string(k) + "/2)\n\n" +
               body + "\n";
    };
    const auto halves = [](const std::string& t) {
        const size_t cut = t.find("\r\n", t.size() / 2) + 2;
        return std::pair{t.substr(0, cut), t.substr(cut)};
    };
    const int postings = 300;
    std::vector<std::string> want(postings);
    std::string passing;
    for (int i = 0; i < postings; ++i) {
        const std::string name = std::string("p").append(std::to_string(i)).append(".bin");
        const auto [first, second] = halves(encode(name, noise(6000, 41 + static_cast<unsigned>(i), false), &want[i]));
        passing += part(name, 2, second) + part(name, 1, first);
    }
    // 900 KB of later parts go through the file. One stale part of 3 KB: at most two of 3 KB
    // are held at once, within 100 KB. 40 of 6 KB: 240 KB held, within 360 KB.
    for (const auto& [stales, blocks] : std::vector<std::pair<int, int>>{{1, 200}, {40, 720}}) {
        SCOPED_TRACE(std::to_string(stales) + " stale parts");
        std::string box;
        for (int k = 0; k < stales; ++k) {
            const std::string name = "stale" + std::to_string(k) + ".bin";
            box += part(name, 2, halves(encode(name, noise(stales == 1 ? 6000 : 12000, 900 + static_cast<unsigned>(k), false), nullptr)).second);
        }
        put("box.mbox", box + passing);
        std::filesystem::remove_all(path("out"));
        std::vector<std::string> words = {"-c", "ulimit -f " + std::to_string(blocks) + "; exec \"$@\"", "sh"};
        for (const auto& w : command(talpixscan_bin, {"-d", "out", "box.mbox"})) words.push_back(w);
        const Outcome r = run("/bin/sh", words, "", dir);
        EXPECT_EQ(r.status, 1) << r.err; // the stale parts' pieces are damaged
        EXPECT_EQ(r.err, "");
        for (int i = 0; i < postings; ++i) EXPECT_TRUE(get("out/P" + std::to_string(i) + ".BIN") == want[i]) << i;
        EXPECT_EQ(files("out").size(), static_cast<size_t>(postings + stales));
    }
}

// Many texts of one name: each costs one look for a free name, however many came before it.
// Four times the texts may take four times as long, not sixteen.
TEST_F(Scan, TextsThatShareANameTakeTimeInProportion) {
    if (underwine())
        GTEST_SKIP() << "wine reads the whole folder to find that a name is free, so there the "
                        "time grows with the folder whatever the scanner does";
    const auto seconds = [&](int n) {
        std::string in;
        for (int i = 0; i < n; ++i) in += "A\r\nM7MUK7IU869iM6Ec~2\r\n\r\n";
        put("in.txt", in);
        std::filesystem::remove_all(path("out"));
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome r = scan({"-d", "out", "in.txt"});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(files("out").size(), static_cast<size_t>(n));
        EXPECT_EQ(get("out/A." + std::to_string(n - 1)), std::string("twelve bytes\0\0", 14));
        return took.count();
    };
    const int n = 1000;
    // The best of two runs each: a machine busy with other tests slows single runs.
    const double few = std::min(seconds(n), seconds(n));
    const double many = std::min(seconds(4 * n), seconds(4 * n));
    EXPECT_LT(many, 8 * few) << few << " s for " << n << " texts, " << many << " s for " << 4 * n;
}

// What the run keeps to find a free name does not grow with the names it has written: ten
// times the texts, each of a name of its own, take no more memory at their peak.
TEST_F(Scan, MemoryDoesNotGrowWithTheNamesWritten) {
    if (underwine() || !runner().empty() || sanitized) GTEST_SKIP() << "the peak memory of the program's own process";
    // The largest peak of any child waited for: runs in growing order give each one's.
    const auto peak = [&](int n) {
        std::string in;
        for (int i = 0; i < n; ++i) in += "NAME" + std::to_string(100000 + i) + ".BIN\r\nM7MUK7IU869iM6Ec~2\r\n\r\n";
        put("in.txt", in);
        std::filesystem::remove_all(path("out"));
        const Outcome r = scan({"-d", "out", "in.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(files("out").size(), static_cast<size_t>(n));
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return u.ru_maxrss; // KiB
    };
    const long few = peak(2000), many = peak(20000);
    EXPECT_LT(many - few, 1024) << few << " KiB for 2000 names, " << many << " KiB for 20000";
}

// Hostile mail stays within 8 MiB at the program's peak, each kind past the bounds of what
// is held for it: later parts whose first never comes (random groups; run tokens alone, held
// as a count), copies of one later part, and message/partial pieces never completed (many
// small ones with long ids, and large ones). The texts before and after still come out.
TEST_F(Scan, HostileMailStaysUnderEightMebibytes) {
    if (underwine() || !runner().empty() || sanitized) GTEST_SKIP() << "the peak memory of the program's own process";
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const auto groups = [&](size_t n) {
        std::string l;
        while (l.size() < n) l += static_cast<char>('0' + gen() % 64);
        return l;
    };
    const auto msg = [](const std::string& subject, const std::string& fields, const std::string& body) {
        return "From x Sat Dec 19 10:00:00 2026\nFrom: x@example.org\nSubject: " + subject + "\n" + fields + "\n" +
               body + "\n";
    };
    const auto partial = [](const std::string& id) {
        return "Content-Type: message/partial; id=\"" + id + "\"; number=2; total=3\n";
    };
    std::string wantfirst, wantlast;
    const std::string first = lf(encode("first.bin", noise(3000, 50), &wantfirst));
    const std::string last = lf(encode("last.bin", noise(3000, 51), &wantlast));
    struct row {
        const char* what;
        std::function<std::string(int)> message;
        int n;
    };
    const std::vector<row> rows = {
        {"later parts, random groups", [&](int i) { return msg("file " + std::to_string(i) + " [2/3]", "", groups(76) + "\n" + groups(76) + "\n" + groups(76)); }, 1500},
        {"later parts, run tokens alone", [&](int i) { return msg("file " + std::to_string(i) + " [2/3]", "", std::string(76, '~') + "\n" + std::string(76, '~')); }, 1500},
        {"copies of one later part", [&, part = groups(76) + "\n" + groups(76) + "\n" + groups(76)](int) { return msg("file [2/3]", "", part); }, 1500},
        {"small pieces, long ids", [&](int i) { return msg("p", partial(std::to_string(i) + std::string(200, 'q')), "x\n"); }, 5000},
        {"large pieces", [&](int i) {
             std::string body;
             for (int k = 0; k < 200; ++k) body += std::string(70, 'Z') + "\n";
             return msg("p", partial("y" + std::to_string(i)), body);
         }, 300},
    };
    for (const row& r : rows) {
        std::string box = msg("the first file", "", first);
        for (int i = 0; i < r.n; ++i) box += r.message(i);
        box += msg("the last file", "", last);
        put("box.mbox", box);
        std::filesystem::remove_all(path("out"));
        const Outcome o = scan({"-d", "out", "box.mbox"});
        EXPECT_TRUE(get("out/FIRST.BIN") == wantfirst && get("out/LAST.BIN") == wantlast) << r.what << "\n" << o.out.substr(0, 2000);
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        // The largest of any child so far: every row up to this one.
        EXPECT_LT(u.ru_maxrss, 8192) << r.what << ", or a row before it";
    }
}

// A posting saved one message to a file, the files given in any order: the report leads
// with the file of the first part and names each part's file, and no file of a part is
// said to hold nothing.
TEST_F(Scan, PartsInFilesOfTheirOwnAreNamedWhereTheyAre) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const std::vector<int>& order : std::vector<std::vector<int>>{{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {1, 3, 2}}) {
        SCOPED_TRACE(testing::PrintToString(order));
        std::string want;
        const auto ls = split(lf(encode("tool.zip", noise(2000 + gen() % 8000, gen()), &want)), "\n");
        std::vector<std::string> args = {"-d", "out"};
        for (const int k : order) {
            const size_t from = ls.size() * static_cast<size_t>(k - 1) / 3, to = ls.size() * static_cast<size_t>(k) / 3;
            // Line 7 is the part's first: the name line, or its first data line.
            const std::string n = std::to_string(k);
            std::string m = "From poster Sat Dec 19 10:00:00 2026\nFrom: poster@example.org\nSubject: tool [";
            m += n + "/3]\n\npart " + n + " follows\n\n";
            m += join({ls.begin() + static_cast<long>(from), ls.begin() + static_cast<long>(to)}, "\n");
            m += "\n\n-- \nA Poster\n";
            put("p" + n, m);
            args.push_back("p" + n);
        }
        std::filesystem::remove_all(path("out"));
        const Outcome r = scan(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(report(r).size(), 1u) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("p1:7: TOOL.ZIP: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("; pieces at p1:7, p2:7, p3:7"), std::string::npos) << r.out;
        EXPECT_EQ(get("out/TOOL.ZIP"), want);
    }
}

// One name line gives one file name, whichever program reads it. A CR that ends the name
// line is left of a line end (CR CR LF), never part of the name.
TEST_F(Scan, NameLineNamesTheFileUntalpixWouldWrite) {
    const std::string body = split(encode("data.bin", "payload", nullptr), "\r\n")[1] + "\r\n";
    struct Case {
        std::string nameline;
        std::string file; // empty: no usable name
        std::string state;
    };
    const std::vector<Case> cases = {
        {"..\r", "", "repaired: CR CR LF line ends"},
        {"../X5\r", "X5", "repaired: CR CR LF line ends"},
        {std::string(5000, 'L') + "/OK1", "OK1", "intact"},
        {"../../ESCAPE", "ESCAPE", "intact"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(path("out"));
        put("in.txt", c.nameline + "\r\n" + body);
        Outcome u = untalpix({"in.txt"});
        Outcome r = scan({"-d", "out", "in.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.file.empty()) {
            EXPECT_EQ(u.status, 1);
            EXPECT_TRUE(u.err.ends_with("holds no usable output file name\n")) << u.err;
            EXPECT_EQ(r.out, "in.txt:1: (no usable name): 1 line, 9 bytes: " + c.state +
                                 "; written to " + out() + "TEXT.1\n");
            continue;
        }
        ASSERT_EQ(u.status, 0) << u.err;
        EXPECT_EQ(get(c.file), std::string("payload\0\0", 9));
        EXPECT_EQ(r.out, "in.txt:1: " + c.file + ": 1 line, 9 bytes: " + c.state + "; written to " +
                             out() + c.file + "\n");
        EXPECT_EQ(get("out/" + c.file), std::string("payload\0\0", 9));
    }
}

// A name that something takes while the text is still being read is left alone too: the
// file takes the next free name only when it is whole.
TEST_F(Scan, ANameTakenWhileTheTextIsReadIsLeftAlone) {
    std::string want;
    const std::string text = encode("data.bin", noise(3000, 10), &want);
    const size_t half = text.find("\r\n", text.size() / 2) + 2;
    put("part1", text.substr(0, half));
    put("part2", text.substr(half));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const std::string script =
        "\"$@\" -d out fifo >report & exec 3>fifo; cat part1 >&3; i=0; "
        "until ls out/.talpix-* >/dev/null 2>&1 || [ $i -gt 1000 ]; do i=$((i+1)); sleep 0.01; done; "
        "echo mine >out/DATA.BIN; cat part2 >&3; exec 3>&-; wait $!";
    std::vector<std::string> sh = {"-c", script, "sh"};
    for (const auto& w : command(talpixscan_bin, {})) sh.push_back(w);
    Outcome r = run("/bin/sh", sh, "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string report = get("report");
    EXPECT_TRUE(report.starts_with("fifo:1: DATA.BIN: ")) << report;
    EXPECT_TRUE(report.ends_with(" bytes: intact; written to " + out() + "DATA.BIN.1\n")) << report;
    EXPECT_EQ(get("out/DATA.BIN"), "mine\n");
    EXPECT_TRUE(get("out/DATA.BIN.1") == want);
}

TEST_F(Scan, ProseFindsNothing) {
    const std::vector<std::string> prose = {
        "",
        "Good\nThanks\n",
        "Dear all,\n\nthe meeting moves to Monday.\n\nRegards,\nSomeone\n",
        "TABLE\n1990\n2000\n",
        "[DEFAULT]\nTIMEOUT=3000\n",
        "{\n_GLIBCXX_BEGIN_NAMESPACE_VERSION\n_GLIBCXX_BEGIN_NAMESPACE_CONTAINER\n\n",
        std::string("SHA-256\n03DB9E5E79FE6117177F81C11595AF598CB176AF766290DBCEB2C318B32E39A2\n") +
            "08C396C006A21055D00826A5781A5CCFCE2C8D053AB3C197637A4A7A5BB9A650\n",
        "ABC\n" + std::string(100000, 'A') + "\n",
        "OBJECT:0:CXXABI_1.3.9\nOBJECT:0:CXXABI_FLOAT128\nOBJECT:0:CXXABI_TM_1\n",
        "SECTION 2\nA<B>C@00\nThe next paragraph.\n",
        // A group ends the data only with the zero bits the end padding leaves.
        "NOTES\nA<B>C@10\n",
        // A heading underlined as reStructuredText does it: run tokens only.
        "Changes\n\n3.4.8 - 2021-08-24\n~~~~~~~~~~~~~~~~~~\n\n* Fixes.\n",
    };
    for (const auto& p : prose) {
        SCOPED_TRACE(p.substr(0, 30));
        put("prose.txt", p);
        Outcome r = scan({"-x", "prose.txt"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "prose.txt: no encoded text found\n");
        EXPECT_EQ(files("."), std::vector<std::string>{"prose.txt"});
    }

    // A file that cannot be read is trouble too, even beside one that holds a text.
    put("enc.txt", encode("abc.bin", "abc", nullptr));
    Outcome r = scan({"nope.txt", "enc.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(endswhy(r.err, "", "talpixscan", "nope.txt", ENOENT));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "enc.txt:1: ABC.BIN: 1 line, 5 bytes: intact\n");
    std::filesystem::create_directories(path("folder"));
    r = scan({"folder"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(endswhy(r.err, "", "talpixscan", "folder", EISDIR));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// What the scanner waits on at the end of a file (the first part of a posting, a piece cut
// off) may come to nothing: the file is still spoken for, wherever it stands in the run.
TEST_F(Scan, AFileWhosePieceComesToNothingSaysSo) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string good = encode("abc.bin", "abc", nullptr);
    for (const unsigned char byte : {0x55, 0xFF, 0xAA, 0x12}) {
        SCOPED_TRACE(static_cast<int>(byte));
        // One byte over and over: lines that alone may be a rule or a row of capitals.
        const auto ls = split(lf(encode("pic1.gif", std::string(114 + gen() % 60, static_cast<char>(byte)), nullptr)), "\n");
        ASSERT_GE(ls.size(), 4u);
        auto part = [&](int k, size_t from, size_t to) {
            return "From poster Sat Dec 19 10:00:00 2026\nFrom: poster@example.org\nSubject: pic1.gif [" +
                   std::to_string(k) + "/2]\n\n" + join({ls.begin() + static_cast<long>(from), ls.begin() + static_cast<long>(to)}, "\n") + "\n";
        };
        const auto big = split(encode("f.bin", std::string(800 + gen() % 800, static_cast<char>(byte)), nullptr), "\r\n");
        const std::string cut = join({big.begin(), big.begin() + 1 + static_cast<long>(gen() % 4)}, "\r\n") + "\r\n";
        // The first part holds the name line and one data line, or two.
        const std::string one = part(1, 0, 2), two = part(2, 2, ls.size());
        const std::string one3 = part(1, 0, 3), two3 = part(2, 3, ls.size());
        for (const auto& [what, body] : {std::pair{"part 1 of 2", one}, std::pair{"part 2 of 2", two},
                                         std::pair{"both parts", one + two}, std::pair{"both, 2 lines in 1", one3 + two3},
                                         std::pair{"first piece", cut}}) {
            SCOPED_TRACE(what);
            put("piece", body);
            put("enc.txt", good);
            put("prose.txt", "Nothing here.\n");
            for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                     {"piece"}, {"piece", "enc.txt"}, {"enc.txt", "piece", "prose.txt"}, {"prose.txt", "piece"}}) {
                SCOPED_TRACE(testing::PrintToString(args));
                const Outcome r = scan(args);
                // Each file has a report line or is named as holding none.
                for (const auto& a : args) {
                    const bool reported = r.out.find(a + ":") != std::string::npos;
                    const bool none = r.err.find(a + ": no encoded text found\n") != std::string::npos;
                    EXPECT_NE(reported, none) << a << "\n" << r.out << r.err;
                }
                EXPECT_EQ(r.status, r.out.empty() ? 2 : r.status) << r.out << r.err;
            }
        }
    }
}

// Licences and documentation are the prose encoded texts live among in archives.
TEST_F(Scan, LicencesAndDocumentationHoldNoText) {
    std::vector<std::string> args;
    for (const char* f : {"LICENSE", "README.md", "doc/format.md", "doc/vectors.tsv",
                          "man/talpix.1", "man/untalpix.1", "man/talpixscan.1"})
        args.push_back(std::string(PROJECT_DIR) + "/" + f);
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
        if (e.is_regular_file()) args.push_back(e.path().string());
    Outcome r = scan(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "");
    std::string none;
    for (const auto& a : args) none += a + ": no encoded text found\n";
    EXPECT_EQ(r.err, none);
}

TEST_F(Scan, OptionsAndUsage) {
    Outcome r = scan({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: talpixscan [OPTION]... [FILE]...\n")) << r.out;
    r = scan({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("talpixscan (talpix) ")) << r.out;
    // A mistyped option is named in a message of our own: escaped, so that its bytes cannot
    // drive the terminal, and as typed otherwise.
    struct Bad {
        std::vector<std::string> args;
        std::string said;
    };
    std::vector<Bad> bad = {
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"--\e]0;pwned\a"}, "unrecognised option '--\\033]0;pwned\\007'"},
        {{"-xq"}, "invalid option -- 'q'"},
        {{"-\x1b"}, "invalid option -- '\\033'"},
        {{"--help=now"}, "option '--help' takes no argument"},
        {{"-d"}, "option requires an argument -- 'd'"},
        {{"--dir"}, "option '--dir' requires an argument"},
    };
    // A UTF-8 C1 control: Windows programs get their arguments in the ANSI code page.
    if (!underwine()) bad.push_back({{"--x\xc2\x9b" "31m"}, "unrecognised option '--x\\302\\23331m'"});
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args[0]);
        r = scan(b.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "talpixscan: " + b.said + "\nTry 'talpixscan --help' for more information.\n");
        EXPECT_EQ(r.out, "");
    }

    // The folder -d names is made as needed, nested too.
    put("enc.txt", encode("abc.bin", "abc", nullptr));
    r = scan({"-d", "a/b/c", "enc.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("a/b/c/ABC.BIN"), std::string("abc\0\0", 5));
}

// The magic rule for file(1): the encoder's output in its usual forms, and nothing else, on
// its own and named before the system's rules, as the README has it: names that begin as a
// plotter's commands do (SP, BP, PA, with a ';') are texts all the same.
TEST_F(Scan, MagicRuleTellsEncodedTextsApart) {
    if (access("/usr/bin/file", X_OK) != 0) GTEST_SKIP() << "file(1) not installed";
    const std::string text = encode("data.bin", noise(2000, 6), nullptr);
    const std::string one = encode("note.txt", noise(20, 7), nullptr);
    struct Case {
        std::string what;
        std::string bytes;
        std::string says; // empty: not talpix
    };
    std::vector<Case> cases = {
        {"as written", text, "talpix encoded data"},
        {"LF only", lf(text), "talpix encoded data"},
        {"long name line", std::string(150, 'N') + text.substr(text.find('\r')),
         "talpix encoded data"},
        {"one line", one, "talpix encoded data (one line)"},
        {"one line with more after it", one + "more\r\n", ""},
        {"one line, LF only", lf(one), ""},
        {"name line in small letters", "data.bin" + text.substr(text.find('\r')), ""},
        {"without its name line", text.substr(text.find('\n') + 1), ""},
        {"folded", fold(text, 72), ""},
        {"in a mail", mail(text), ""},
        {"prose", "Dear all,\nthe file follows.\n", ""},
        {"a program", slurp(talpix_bin), ""},
    };
    for (const char* name : {"SP;1.BIN", "BP;X", "PA;DATA.BIN", "SPOOL.BIN", "PA1;2", "IN;SP1;"}) {
        cases.push_back({name, encode(name, noise(2000, 8), nullptr), "talpix encoded data"});
        cases.push_back({std::string(name) + ", one line", encode(name, noise(20, 9), nullptr),
                         "talpix encoded data (one line)"});
    }
    std::vector<std::string> rules = {MAGIC_FILE};
    if (std::filesystem::exists("/usr/share/misc/magic.mgc"))
        rules.push_back(std::string(MAGIC_FILE) + ":/usr/share/misc/magic");
    for (const auto& m : rules) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what + " with " + m);
            put("f.txt", c.bytes);
            Outcome r = run("/usr/bin/file", {"-b", "-m", m, "f.txt"}, "", dir);
            ASSERT_EQ(r.status, 0) << r.err;
            if (c.says.empty()) {
                EXPECT_EQ(r.out.find("talpix"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.out, c.says + "\n");
            }
        }
    }
}

} // namespace

namespace {

// Archives made at test time by the real tools, around texts that channels changed.
class Archives : public Scan {
  protected:
    void SetUp() override {
        Scan::SetUp();
        const Outcome v = scan({"--version"});
        if (v.out.find("Built without archive support") != std::string::npos) without = true;
    }
    // The program under test reads archives; otherwise the test skips, saying why.
    bool reads() const { return !without; }
    // Runs a shell command in the test's folder: the tools that make the archives.
    void sh(const std::string& cmd) const {
        const Outcome r = run("/bin/sh", {"-c", cmd}, "", dir);
        ASSERT_EQ(r.status, 0) << cmd << "\n" << r.err;
    }
    static bool tool(const std::string& name) {
        return access(("/usr/bin/" + name).c_str(), X_OK) == 0 || access(("/bin/" + name).c_str(), X_OK) == 0;
    }
    // Every "spool/" name in a report as the same member inside archive.
    static std::string inside(std::string report, const std::string& archive) {
        for (size_t at = 0; (at = report.find("spool/", at)) != std::string::npos;
             at += archive.size() + 8)
            report.insert(at, archive + "//");
        return report;
    }
    // A web archive's record in the standard form.
    static std::string record(const std::string& type, const std::string& uri, const std::string& block) {
        return "WARC/1.0\r\nWARC-Type: " + type + "\r\nWARC-Target-URI: " + uri +
               "\r\nWARC-Date: 2026-12-19T10:00:00Z\r\nWARC-Record-ID: <urn:uuid:1>\r\n"
               "Content-Type: application/http; msgtype=" + type + "\r\nContent-Length: " +
               std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
    }
    // An HTTP body in chunks of a kilobyte, each with an extension, and a trailer field.
    static std::string chunked(const std::string& body) {
        std::string c;
        for (size_t at = 0; at < body.size(); at += 1000) {
            const std::string piece = body.substr(at, 1000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx", piece.size());
            c += std::string(size) + ";ext=1\r\n" + piece + "\r\n";
        }
        return c + "0\r\nX-Trailer: yes\r\n\r\n";
    }
    // Text as a page holds it: its '<', '>' and '&' as entities.
    static std::string escaped(const std::string& text) {
        std::string page;
        for (const char c : text) {
            if (c == '<') page.append("&lt;");
            else if (c == '>') page.append("&gt;");
            else if (c == '&') page.append("&amp;");
            else page.push_back(c);
        }
        return page;
    }
    bool without = false;
};

#define NEEDS_ARCHIVES()                                                                      \
    if (!reads()) GTEST_SKIP() << "the talpixscan under test was built without archive support"

TEST_F(Archives, EveryKindGivesTheTextsOfItsMembersAsThePlainFilesDo) {
    NEEDS_ARCHIVES();
    std::string want, want2, want3;
    const std::string text = encode("data.bin", noise(5000, 11), &want);
    const std::string two = encode("parts.bin", noise(9000, 12), &want2);
    const std::string third = encode("third.bin", noise(300, 13), &want3);
    const auto ls = split(two, "\r\n");
    const size_t cut = ls.size() / 2;
    std::filesystem::create_directories(path("spool/comp.binaries"));
    // Members in the order every tool keeps: 7z sorts by extension and name.
    put("spool/1.txt", mail(lf(quote(fold(text, 72), "> "))));
    // A text cut after a full line in one member goes on in the next.
    put("spool/2.txt", join({ls.begin(), ls.begin() + static_cast<long>(cut)}, "\r\n"));
    put("spool/3.txt", join({ls.begin() + static_cast<long>(cut), ls.end()}, "\r\n"));
    put("spool/comp.binaries/4.txt", "Digest\n\n" + lf(third) + "\n--\n" + blanks(text));
    const std::string members = "spool/1.txt spool/2.txt spool/3.txt spool/comp.binaries/4.txt";
    const Outcome plain = scan({"-d", "plain", "spool/1.txt", "spool/2.txt", "spool/3.txt",
                                "spool/comp.binaries/4.txt"});
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    ASSERT_EQ(report(plain).size(), 4u) << plain.out;
    EXPECT_NE(plain.out.find("; pieces at spool/2.txt:1, spool/3.txt:1"), std::string::npos)
        << plain.out;

    struct Case {
        const char* tool; // what makes it, and must be there
        std::string name;
        std::string make;
    };
    const std::vector<Case> cases = {
        {"tar", "a.tar", "tar cf a.tar " + members},
        {"gzip", "a.tar.gz", "tar cf - " + members + " | gzip -9 >a.tar.gz"},
        {"gzip", "a.tgz.gz", "tar czf - " + members + " | gzip >a.tgz.gz"}, // two layers
        {"compress", "a.tar.Z", "tar cf - " + members + " | compress -c >a.tar.Z"},
        {"bzip2", "a.tar.bz2", "tar cf - " + members + " | bzip2 >a.tar.bz2"},
        {"xz", "a.tar.xz", "tar cf - " + members + " | xz >a.tar.xz"},
        {"cpio", "a.cpio", "printf '%s\\n' " + members + " | cpio -o -H newc --quiet >a.cpio"},
        {"zip", "a.zip", "zip -q a.zip " + members},
        {"zip", "stored.zip", "zip -q -0 stored.zip " + members},
        // Written to a pipe: each member's sizes after its data.
        {"zip", "streamed.zip", "zip -q - " + members + " >streamed.zip"},
        {"7z", "a.7z", "7z a -bd a.7z " + members + " >/dev/null"},
        // Its directory is at its end: read from a copy, as from a pipe.
        {"7z", "a7z.tar//a.7z", "tar cf a7z.tar a.7z"},
        {"lha", "a.lzh", "lha a a.lzh " + members + " >/dev/null"},
        // No name says what it is.
        {"zip", "archive", "zip -q archive.zip " + members + " && mv archive.zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!tool(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed (.ci/run installs it)";
            continue;
        }
        sh(c.make);
        // The file, then the same bytes from a pipe.
        const std::string file = c.name.substr(0, c.name.find("//"));
        for (const std::string& as : {file, std::string("-")}) {
            std::filesystem::remove_all(path("out"));
            const Outcome r = as == "-" ? scan({"-d", "out"}, get(file)) : scan({"-d", "out", file});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            std::string expect = inside(plain.out, as + c.name.substr(file.size()));
            for (size_t at = 0; (at = expect.find("plain/", at)) != std::string::npos;)
                expect.replace(at, 6, "out/");
            EXPECT_EQ(r.out, expect);
            EXPECT_EQ(files("out"), files("plain"));
            for (const auto& f : files("plain")) EXPECT_EQ(get("out/" + f), get("plain/" + f)) << f;
        }
    }

    // A 7z read from its copy: what it unpacks is weighed against the bytes of the file it
    // read, however the copy is read (its end first). 17 MiB of base64, then a text.
    sh("head -c 13000000 /dev/urandom | base64 >big.txt && cat spool/1.txt >>big.txt && "
       "7z a -bd -mx1 big.7z big.txt >/dev/null");
    const Outcome big = scan({}, get("big.7z"));
    EXPECT_EQ(big.err, "");
    EXPECT_EQ(report(big).size(), 1u) << big.out;
    EXPECT_TRUE(big.out.starts_with("-//big.txt:")) << big.out;

    // One compressed file is read as the file it holds, under its own name.
    put("mbox", mail(lf(text)));
    const Outcome bare = scan({"mbox"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    for (const auto& [tool, make] : std::vector<std::pair<std::string, std::string>>{
             {"gzip", "gzip -c mbox >mbox.z"}, {"compress", "compress -c mbox >mbox.z"},
             {"bzip2", "bzip2 -c mbox >mbox.z"}, {"xz", "xz -c mbox >mbox.z"}}) {
        SCOPED_TRACE(tool);
        sh(make);
        Outcome r = scan({"mbox.z"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "mbox.z" + bare.out.substr(4));
        // From a pipe, by the same bytes.
        r = scan({}, get("mbox.z"));
        EXPECT_EQ(r.out, "-" + bare.out.substr(4));
    }
}

// A file that is no archive reads as it always did, text or not; so does one from a pipe.
TEST_F(Archives, FilesThatAreNoArchiveReadAsBefore) {
    NEEDS_ARCHIVES();
    const std::string text = encode("abc.bin", noise(300, 18), nullptr);
    put("t.txt", text);
    const Outcome alone = scan({"t.txt"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    std::string binary = noise(3000, 14);
    for (auto& c : binary)
        if (c == '\n' || c == '\r') c = 'x';
    struct Case {
        const char* what;
        std::string bytes;
        std::string line; // where the text is
    };
    const std::vector<Case> cases = {
        {"binary bytes before it", binary + "\n\n" + text, "3"},
        {"a signature of text", "WARC/ is no header\n\n" + text, "3"},
        {"cpio's signature", "070707\n\n" + text, "3"},
        {"ar's signature", "!<arch>\n\n" + text, "3"},
        {"a WARC version of its own", "WARC/2.0 is to come\n\n" + text, "3"},
        {"a NUL", std::string("\0\n\n", 3) + text, "3"},
        // Zeros begin as tar's end does, and as many a disk image does.
        {"zeros before it", std::string(4096, '\0') + "\n\n" + text, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("f.dat", c.bytes);
        const std::string want = ":" + c.line + alone.out.substr(7);
        Outcome r = scan({"f.dat"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "f.dat" + want);
        r = scan({}, c.bytes);
        EXPECT_EQ(r.out, "-" + want);
    }
}

TEST_F(Archives, HostileMembersAreNamedNeverWritten) {
    NEEDS_ARCHIVES();
    put("a.txt", encode("a.bin", "first", nullptr));
    put("b.txt", encode("b.bin", "second", nullptr));
    put("c.txt", encode("c.bin", "third", nullptr));
    // Names no extraction may use: up and out, absolute, and bytes for a terminal.
    sh("e=$(printf '\\033') && tar -cPf h.tar --transform \"s,^a.txt,../../a.txt,;"
       "s,^b.txt,/tmp/talpixscan-abs.txt,;s,^c.txt,c${e}[31m.txt,\" a.txt b.txt c.txt");
    const Outcome r = scan({"-d", "out", "h.tar"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "h.tar//../../a.txt:1: A.BIN: 1 line, 6 bytes: intact; written to " + out() +
                         "A.BIN\n"
                         "h.tar///tmp/talpixscan-abs.txt:1: B.BIN: 1 line, 8 bytes: intact; "
                         "written to " + out() + "B.BIN\n"
                         "h.tar//c\\033[31m.txt:1: C.BIN: 1 line, 6 bytes: intact; written to " +
                         out() + "C.BIN\n");
    EXPECT_EQ(files("out"), (std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN"}));
    EXPECT_FALSE(std::filesystem::exists(path("../../a.txt")));
    EXPECT_FALSE(std::filesystem::exists("/tmp/talpixscan-abs.txt"));
}

// A damaged archive gives what could be read, and says where it broke; then the next file.
TEST_F(Archives, DamagedArchivesGiveWhatTheyHoldAndSayWhere) {
    NEEDS_ARCHIVES();
    std::string want;
    put("1.txt", encode("data.bin", noise(2000, 15), &want));
    put("2.bin", noise(400000, 16, false));
    put("enc.txt", encode("abc.bin", "abc", nullptr));
    const Outcome first = scan({"-d", "plain", "1.txt", "enc.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    sh("tar czf t.tar.gz 1.txt 2.bin && zip -q t.zip 1.txt 2.bin && 7z a -bd t.7z 1.txt 2.bin >/dev/null");
    for (const std::string name : {"t.tar.gz", "t.zip", "t.7z"}) {
        SCOPED_TRACE(name);
        // Cut inside the second member.
        put("cut", get(name).substr(0, 200000));
        Outcome r = scan({"-d", "out", "cut", "enc.txt"});
        std::string expect = "cut//" + first.out;
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"plain/", "out/"}, {"\n1.txt", "\ncut//1.txt"}})
            for (size_t at = 0; (at = expect.find(from, at)) != std::string::npos; at += to.size())
                expect.replace(at, from.size(), to);
        if (name == "t.7z") {
            // Its directory is at its end: no member can be read, and its bytes are read as
            // they are.
            EXPECT_TRUE(r.out.ends_with(expect.substr(expect.find("\nenc.txt") + 1))) << r.out;
            EXPECT_EQ(r.err, "talpixscan: cut: damaged archive: unreadable\n");
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expect);
        EXPECT_TRUE(r.err.starts_with("talpixscan: cut//2.bin: damaged archive: ")) << r.err;
        EXPECT_EQ(split(r.err, "\n").size(), 1u) << r.err;
        EXPECT_EQ(get("out/DATA.BIN"), want);
        std::filesystem::remove_all(path("out"));
        // Nothing else found: as a file that cannot be read.
        put("cut", get(name).substr(0, 60));
        r = scan({"cut"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("talpixscan: cut: damaged archive: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\ncut: no encoded text found\n")) << r.err;
    }

    // A gzip file cut short gives all it held up to the cut, however small it is: the texts
    // before it as from the plain file, the one it cuts damaged; a .tar.gz names the member
    // where it broke.
    put("3.txt", encode("more.bin", noise(2000, 17), nullptr));
    put("enc.txt", encode("abc.bin", "abc", nullptr));
    sh("cat 1.txt 3.txt >twice.txt && gzip -9 -c twice.txt >twice.gz && tar czf small.tgz enc.txt 1.txt");
    const auto whole = report(scan({"twice.txt"}));
    ASSERT_EQ(whole.size(), 2u);
    const std::string gz = get("twice.gz");
    for (const auto& [keep, before] : std::vector<std::pair<size_t, size_t>>{{gz.size() / 4, 0}, {gz.size() - 40, 1}}) {
        SCOPED_TRACE(keep);
        put("cut", gz.substr(0, keep));
        const Outcome r = scan({"cut"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "talpixscan: cut: damaged archive: truncated gzip input\n");
        const auto said = report(r);
        ASSERT_EQ(said.size(), before + 1) << r.out;
        for (size_t k = 0; k < before; ++k) EXPECT_EQ(said[k], "cut" + whole[k].substr(9));
        const std::string at = whole[before].substr(9, whole[before].find(" lines, ") - 9);
        EXPECT_TRUE(said[before].starts_with("cut" + at.substr(0, at.rfind(' ')))) << said[before];
        EXPECT_NE(said[before].find(": damaged: "), std::string::npos) << said[before];
    }
    put("cut", get("small.tgz").substr(0, std::filesystem::file_size(path("small.tgz")) - 40));
    const Outcome r = scan({"cut"});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto said = report(r);
    ASSERT_EQ(said.size(), 2u) << r.out;
    EXPECT_EQ(said[0], "cut//enc.txt:1: ABC.BIN: 1 line, 5 bytes: intact");
    EXPECT_TRUE(said[1].starts_with("cut//1.txt:1: DATA.BIN: ") && said[1].find(": damaged: ") != std::string::npos)
        << said[1];
    EXPECT_EQ(r.err, "talpixscan: cut//1.txt: damaged archive: truncated gzip input\n");
}

// A bomb ends quickly, named, and the files after it are read; archives inside archives are
// opened to a depth of 8, and one deeper is named.
TEST_F(Archives, BombsAndDeepNestsAreNamedAndSkipped) {
    NEEDS_ARCHIVES();
    put("after.txt", encode("after.bin", noise(300, 19), nullptr));
    const Outcome after = scan({"after.txt"});
    ASSERT_EQ(after.status, 0) << after.err;
    // 64 MiB of zeros in a zip, sixteen of those in the next, three times: 256 GiB in a few
    // KiB (zip stores what is named .zip as it is); a text after them. And the same in a
    // .tar.gz, whose members cannot be passed over without unpacking them.
    sh("head -c 67108864 /dev/zero >z && zip -q l1.zip z && rm z && "
       "for l in 1 2 3; do n=$((l + 1)); for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do "
       "cp l$l.zip $i; done; zip -q l$n.zip [0-9a-f]; rm [0-9a-f]; done && "
       "tar czf l4.tar.gz l4.zip after.txt && zip -q l4.zip after.txt");
    ASSERT_LT(std::filesystem::file_size(path("l4.zip")), 200000u);
    const auto t0 = std::chrono::steady_clock::now();
    Outcome r = scan({"l4.zip", "l4.tar.gz", "after.txt"});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took.count(), 10.0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "l4.zip//" + after.out + after.out);
    const auto said = split(r.err, "\n");
    ASSERT_EQ(said.size(), 18u) << r.err;
    // Each member of the zip is named where it passed the ratio, and skipped.
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_TRUE(said[k].starts_with("talpixscan: l4.zip//" + std::string(1, "0123456789abcdef"[k]) + "//"))
            << said[k];
        EXPECT_TRUE(said[k].ends_with("//z: unpacks to more than 1000 bytes for each byte read from "
                                      "l4.zip: skipped")) << said[k];
    }
    EXPECT_TRUE(said[16].starts_with("talpixscan: l4.tar.gz//l4.zip//")) << said[16];
    EXPECT_TRUE(said[16].ends_with("//z: unpacks to more than 1000 bytes for each byte read from "
                                   "l4.tar.gz: the rest of it is not read")) << said[16];
    EXPECT_EQ(said[17], "l4.tar.gz: no encoded text found");

    put("enc.txt", encode("abc.bin", "abc", nullptr));
    // Each level holds a text and the next level: n1.tar holds t1.txt and n2.tar.gz, ...
    std::string cmd = "cp enc.txt t11.txt && tar cf n11.tar t11.txt";
    for (int l = 10; l >= 1; --l) {
        const std::string k = std::to_string(l), next = std::to_string(l + 1);
        cmd += " && cp enc.txt t" + k + ".txt && tar cf n" + k + ".tar t" + k + ".txt n" + next + ".tar";
    }
    sh(cmd);
    r = scan({"n1.tar"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expect, at = "n1.tar";
    for (int l = 1; l <= 8; ++l) {
        expect += at + "//t" + std::to_string(l) + ".txt:1: ABC.BIN: 1 line, 5 bytes: intact\n";
        at += "//n" + std::to_string(l + 1) + ".tar";
    }
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.err, "talpixscan: " + at + ": archives nested more than 8 deep: not opened\n");

    // Memory stays within 16 MiB on each of them: measured where the program runs as it is
    // built for users, not under a sanitizer's shadow memory or another processor's emulator.
    if (sanitized || command(talpixscan_bin, {}).size() != 1) return;
    if (!tool("time")) {
        ADD_FAILURE() << "GNU time is not installed (.ci/run installs it)";
        return;
    }
    for (const std::string name : {"l4.zip", "l4.tar.gz", "n1.tar"}) {
        sh("/usr/bin/time -f %M -o rss '" + talpixscan_bin + "' " + name + " >/dev/null 2>&1; test -s rss");
        // Its last line; a line before it may say how the program exited.
        const auto said = split(get("rss"), "\n");
        ASSERT_FALSE(said.empty());
        EXPECT_LT(std::stol(said.back()), 16384) << name;
    }
}

// A web archive, in the standard record form: each response's body is scanned, its chunked
// transfer and gzip content encoding undone; a resource record as it is; requests not at all.
TEST_F(Archives, WebArchivesGiveTheBodiesOfTheirResponses) {
    NEEDS_ARCHIVES();
    std::string want;
    const std::string text = encode("data.bin", noise(3000, 17), &want);
    const std::string body = mail(lf(text));
    const std::string page = "<html><body><pre>\n" + escaped(lf(text)) + "</pre></body></html>\n";
    put("body", body);
    sh("gzip -9 body");
    const std::vector<std::string> records = {
        record("request", "http://example.org/mail.txt", "GET /mail.txt HTTP/1.1\r\n\r\n" + text),
        record("response", "http://example.org/mail.txt",
               "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body),
        record("response", "http://example.org/page.html",
               "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(page)),
        // A folder's page: its URI ends in '/'.
        record("response", "http://example.org/",
               "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + get("body.gz")),
        record("metadata", "http://example.org/", text),
        record("resource", "file:///saved/enc.txt", text),
    };
    std::string warc;
    for (const auto& r : records) warc += r;
    put("w.warc", warc);
    // As crawlers keep them: each record compressed on its own.
    std::string cmd = "true";
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string n = std::to_string(i);
        put("r" + n, records[i]);
        cmd += " && gzip -c r" + n + " >>w.warc.gz";
    }
    sh(cmd);
    const std::string head = ": DATA.BIN: " + std::to_string(split(text, "\r\n").size() - 1) +
                             " lines, " + std::to_string(want.size()) + " bytes: ";
    for (const std::string name : {"w.warc", "w.warc.gz"}) {
        SCOPED_TRACE(name);
        const Outcome r = scan({name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string at = name + "//http://example.org/";
        EXPECT_EQ(r.out, at + "mail.txt:8" + head + "repaired: LF line ends\n" +
                             at + "page.html:2" + head + "repaired: LF line ends\n" +
                             at + ":8" + head + "repaired: LF line ends\n" +
                             name + "//file:///saved/enc.txt:1" + head + "intact\n");
    }
    // Cut inside a record's header, then inside a block: what came before is read, and where
    // it broke is named.
    const size_t two = records[0].size() + records[1].size() + records[2].size();
    put("cut.warc", warc.substr(0, two + 40));
    Outcome r = scan({"cut.warc"});
    EXPECT_EQ(r.status, 0);
    const std::string at = "cut.warc//http://example.org/";
    EXPECT_EQ(r.out, at + "mail.txt:8" + head + "repaired: LF line ends\n" + at + "page.html:2" + head +
                         "repaired: LF line ends\n");
    EXPECT_EQ(r.err, "talpixscan: cut.warc: damaged archive: a record's header cut short\n");
    put("cut.warc", warc.substr(0, two + records[3].size() - 100));
    r = scan({"cut.warc"});
    EXPECT_EQ(r.err, "talpixscan: " + at + ": damaged archive: a record cut short\n");
}

// A response's body is read as its Content-Type says, whatever its first line looks like, and
// through its chunked transfer and gzip content encoding: a page that begins as prose is
// still a page, and text whose first line is markup is still text.
TEST_F(Archives, WebArchiveBodiesAreReadAsTheirContentTypeSays) {
    NEEDS_ARCHIVES();
    struct Body {
        std::string uri;
        std::string fields; // the body's own
        std::string bytes;
        int line;           // where its text begins
    };
    std::vector<std::string> wants;
    std::vector<Body> bodies;
    auto add = [&](const std::string& uri, const std::string& fields, const std::string& before, bool page, int line) {
        std::string want;
        const std::string text = lf(encode("f" + std::to_string(bodies.size()) + ".bin",
                                           noise(3000, 21 + static_cast<unsigned>(bodies.size())), &want));
        // Both kinds of fault need what the alphabet shares with markup.
        EXPECT_NE(text.find('<'), std::string::npos);
        wants.push_back(want);
        // A page breaks its lines with <br>; the listing is quoted in a reply.
        std::string body = before;
        for (const auto& l : split(text, "\n")) body += page ? escaped(l) + "<br>\n" : "> " + l + "\n";
        bodies.push_back({uri, fields, body, line});
    };
    const std::string page = "Content-Type: text/html; charset=utf-8\r\n",
                      plain = "Content-Type: TEXT/plain;charset=us-ascii\r\n";
    for (const auto& [how, fields] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"chunked", "Transfer-Encoding: chunked\r\n"}, {"gzip", "Content-Encoding: gzip\r\n"},
             {"both", "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"}}) {
        add("page-" + how, page + fields, "Saved from the board, as it was:\n<p>\n", true, 3);
        add("xhtml-" + how, "Content-Type: application/xhtml+xml\r\n" + fields, "\xef\xbb\xbfThe listing\n", true, 2);
        add("text-" + how, plain + fields, "<!-- the listing follows -->\n", false, 2);
    }
    std::string warc;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        std::string bytes = b.bytes;
        if (b.fields.find("gzip") != std::string::npos) {
            put("b", bytes);
            sh("gzip -n -c b >b.gz");
            bytes = get("b.gz");
        }
        if (b.fields.find("chunked") != std::string::npos) bytes = chunked(bytes);
        warc += record("response", "http://example.org/" + b.uri,
                       "HTTP/1.1 200 OK\r\n" + b.fields + "\r\n" + bytes);
    }
    put("w.warc", warc);
    const Outcome r = scan({"-d", "out", "w.warc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = report(r);
    ASSERT_EQ(lines.size(), bodies.size()) << r.out;
    for (size_t i = 0; i < bodies.size(); ++i) {
        SCOPED_TRACE(bodies[i].uri);
        std::string name = "F";
        name += std::to_string(i) + ".BIN";
        std::string at = "w.warc//http://example.org/";
        at += bodies[i].uri + ":" + std::to_string(bodies[i].line) + ": " + name + ": ";
        EXPECT_TRUE(lines[i].starts_with(at)) << lines[i];
        EXPECT_TRUE(lines[i].find(": repaired: ") != std::string::npos) << lines[i];
        EXPECT_EQ(get("out/" + name), wants[i]);
    }
}

// Without libarchive, an archive is read as it is, and the program says how to unpack it.
TEST_F(Archives, ABuildWithoutArchiveSupportSaysSo) {
    if (reads()) GTEST_SKIP() << "the talpixscan under test reads archives";
    put("enc.txt", encode("abc.bin", "abc", nullptr));
    sh("tar czf a.tar.gz enc.txt && zip -q a.zip enc.txt");
    Outcome r = scan({"a.tar.gz"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "talpixscan: a.tar.gz: a gzip file, read as it is: this talpixscan was built "
                     "without archive support; unpack it first (gzip -dc a.tar.gz | talpixscan)\n"
                     "a.tar.gz: no encoded text found\n");
    r = scan({"a.zip"});
    EXPECT_NE(r.err.find("talpixscan: a.zip: a zip file, read as it is:"), std::string::npos) << r.err;
    r = scan({"--version"});
    EXPECT_NE(r.out.find("\nBuilt without archive support"), std::string::npos) << r.out;
}

} // namespace
