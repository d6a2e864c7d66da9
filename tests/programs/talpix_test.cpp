// The encoder as its users meet it: arguments, prompts, files left behind, messages, statuses.

#include "harness.h"
#include "reference.h"

#include <algorithm>

#include <cstdio>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Talpix = Scratch;

std::string zeros(size_t n) { return std::string(n, '\0'); }

std::string done(long long in, long long out) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "Done: In: %lld, Out: %lld, Efficiency: %.2f%%\n", in, out,
                  static_cast<double>(in) * 100.0 / static_cast<double>(out));
    return buf;
}

struct Vector {
    std::string input;
    std::vector<std::string> lines;
    std::string hex, note; // as the data file writes them
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t p = 0;
    for (size_t e; (e = s.find(sep, p)) != std::string::npos; p = e + 1) parts.push_back(s.substr(p, e - p));
    parts.push_back(s.substr(p));
    return parts;
}

// The format's test vectors, from the data file that the format notes show too.
std::vector<Vector> vectors() {
    std::vector<Vector> v;
    for (const std::string& row : split(slurp(VECTORS_FILE), '\n')) {
        if (row.empty() || row[0] == '#') continue;
        const std::vector<std::string> f = split(row, '\t');
        EXPECT_EQ(f.size(), 3u) << row;
        if (f.size() != 3) continue;
        Vector x{"", split(f[1], ' '), f[0], f[2]};
        if (f[0] != "-")
            for (const std::string& item : split(f[0], ' ')) {
                const size_t star = item.find('*');
                const size_t n = star == std::string::npos ? 1 : std::stoul(item.substr(star + 1));
                x.input.append(n, static_cast<char>(std::stoul(item.substr(0, 2), nullptr, 16)));
            }
        v.push_back(x);
    }
    return v;
}

TEST_F(Talpix, EncodesEveryTestVectorToItsExactLines) {
    const std::vector<Vector> all = vectors();
    ASSERT_FALSE(all.empty());
    for (const auto& c : all) {
        SCOPED_TRACE(c.hex);
        put("in.bin", c.input);
        std::filesystem::remove(path("out.txt"));
        Outcome r = talpix({"in.bin", "out.txt"});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string want = "IN.BIN\r\n";
        long long oc = 0;
        for (const auto& l : c.lines) {
            want += l + "\r\n";
            oc += static_cast<long long>(l.size()) + 2;
        }
        EXPECT_EQ(get("out.txt"), want);
        EXPECT_TRUE(r.out.ends_with("Converting IN.BIN to OUT.TXT \n" +
                                    done(static_cast<long long>(c.input.size()), oc)))
            << r.out;
    }
}

// The format notes show the very vectors the suite checks.
TEST(FormatNotes, ShowTheTestVectorsAsTheyStand) {
    std::string table = "| input (hex) | data lines | shows |\n|---|---|---|\n";
    for (const auto& c : vectors()) {
        std::string lines;
        for (const auto& l : c.lines) {
            std::string cell;
            for (char ch : l) cell += ch == '|' ? std::string("\\|") : std::string(1, ch);
            lines += (lines.empty() ? "" : "<br>") + ("`` " + cell + " ``");
        }
        table += "| " + c.hex + " | " + lines + " | " + c.note + " |\n";
    }
    const std::string notes = slurp(FORMAT_NOTES);
    EXPECT_NE(notes.find(table), std::string::npos) << "expected this table in format.md:\n" << table;
}

TEST_F(Talpix, SummaryLinesReadAsDocumented) {
    put("abc", "abc");
    put("empty", "");
    EXPECT_TRUE(talpix({"abc", "a.txt"}).out.ends_with("Done: In: 3, Out: 8, Efficiency: 37.50%\n"));
    EXPECT_TRUE(talpix({"empty", "e.txt"}).out.ends_with("Done: In: 0, Out: 4, Efficiency: 0.00%\n"));
}

TEST_F(Talpix, BannerGoesToBothStreamsBeforeTheWork) {
    put("data.bin", "abc");
    Outcome r = talpix({"data.bin", "out.txt"});
    ASSERT_EQ(r.status, 0);
    // Two banner lines on the error stream, the title first.
    EXPECT_TRUE(r.err.starts_with("\nTALPIX v1.00 for OS/2 ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" \n"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3);
    // One line, then " \n", then the work, on standard output.
    size_t first = r.out.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.out.substr(first + 1),
              " \nConverting DATA.BIN to OUT.TXT \nDone: In: 3, Out: 8, Efficiency: 37.50%\n");
}

TEST_F(Talpix, NameLineUpperCasesOnlyAsciiLetters) {
    if (underwine()) GTEST_SKIP() << "its names hold bytes and a backslash that Windows names cannot";
    std::filesystem::create_directories(path("Sub.dir"));
    put("Sub.dir/mixed-Case_9.\xE9x", "abc");
    Outcome r = talpix({"Sub.dir/mixed-Case_9.\xE9x", "Out.Txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get("Out.Txt"), "SUB.DIR/MIXED-CASE_9.\xE9X\r\nHF9S~2\r\n");
    // A byte that is not UTF-8 shows as its octal code, as ls -b shows it.
    EXPECT_NE(r.out.find("Converting SUB.DIR/MIXED-CASE_9.\\351X to OUT.TXT \n"), std::string::npos)
        << r.out;
    // Files here are case-sensitive: the names are opened as they were given.
    EXPECT_FALSE(exists("OUT.TXT"));

    put("c:\\work\\a.exe", "a");
    ASSERT_EQ(talpix({"c:\\work\\a.exe", "dos.txt"}).status, 0);
    EXPECT_EQ(get("dos.txt"), "C:\\WORK\\A.EXE\r\nH@00\r\n");
}

TEST_F(Talpix, LineBreaksInTheNameCannotSplitTheNameLine) {
    if (underwine()) GTEST_SKIP() << "Windows names cannot hold CR or LF";
    put("a\nb\rc", "abc");
    ASSERT_EQ(talpix({"a\nb\rc", "out.txt"}).status, 0);
    EXPECT_EQ(get("out.txt"), "A_B_C\r\nHF9S~2\r\n");
}

TEST_F(Talpix, LongNamesAreNeitherCutNorOverflowed) {
    const std::string d = std::string(120, 'd'), e = std::string(120, 'e');
    std::filesystem::create_directories(path(d));
    const std::string in = d + "/" + e + ".bin", out = d + "/" + e + ".txt";
    put(in, "abc");
    Outcome r = talpix({in, out});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get(out), upcase(in) + "\r\nHF9S~2\r\n");

    std::filesystem::remove(path(out));
    r = talpix({}, in + "\n" + out + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get(out), upcase(in) + "\r\nHF9S~2\r\n");
}

TEST_F(Talpix, OverwriteQuestionRepeatsUntilAnswered) {
    put("in.bin", "abc");
    // Longer than what replaces it: none of it may survive.
    put("out.txt", std::string(1000, 'p'));
    // x, Enter, y: asked at first, after the x and after the line feed that follows it.
    Outcome r = talpix({"in.bin", "out.txt"}, "x\ny\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string q = "\nDo you wish to procede (Y/N)? ";
    EXPECT_NE(r.out.find("WARNING: Output file OUT.TXT already exists and will be overwritten\n" +
                         q + q + q + "\nConverting IN.BIN to OUT.TXT \n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(get("out.txt"), "IN.BIN\r\nHF9S~2\r\n");

    put("out.txt", "precious");
    EXPECT_EQ(talpix({"in.bin", "out.txt"}, "Yes\n").status, 0);
    EXPECT_EQ(get("out.txt"), "IN.BIN\r\nHF9S~2\r\n");
}

TEST_F(Talpix, RefusalOrNoAnswerLeavesTheOutputAlone) {
    put("in.bin", "abc");
    for (const std::string answer : {"N\n", "n", "q\nn\n", ""}) {
        SCOPED_TRACE("answer '" + answer + "'");
        put("out.txt", "precious");
        Outcome r = talpix({"in.bin", "out.txt"}, answer);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(r.out.ends_with("(Y/N)? \nProgram terminated : output file unchanged\n"))
            << r.out;
        EXPECT_EQ(r.out.find("Converting"), std::string::npos);
        EXPECT_EQ(get("out.txt"), "precious");
    }
}

// Where the input is standard input, the data is no answer: the question goes to the
// terminal, and without one the answer is no. The tests have no terminal.
TEST_F(Talpix, DataOnStandardInputNeverAnswersTheQuestion) {
    if (underwine())
        GTEST_SKIP() << "wine gives a file redirected in no identity, and Windows names no pipe";
    put("in.bin", "yes, replace it\n");
    put("hostile.txt", "OLD.BIN\r\nYYYY\r\n");
    struct Case {
        const char* what;
        const std::string* bin;
        std::vector<std::string> args;
        std::string data; // on a pipe; empty: standard input is the input file itself
        const char* kept;
    };
    const std::vector<Case> cases = {
        {"talpix, the input redirected in", &talpix_bin, {"in.bin", "out.txt"}, "", "out.txt"},
        {"untalpix, the input redirected in", &untalpix_bin, {"hostile.txt"}, "", "OLD.BIN"},
        {"talpix, a pipe", &talpix_bin, {"/dev/stdin", "out.txt"}, "y\ny\nyes\n", "out.txt"},
        {"untalpix, a pipe", &untalpix_bin, {"/dev/stdin"}, "OLD.BIN\r\nYYYY\r\n", "OLD.BIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.kept, "precious");
        int status = -1;
        if (c.data.empty()) {
            const pid_t pid = spawn(*c.bin, c.args, path(c.args.front()), dir);
            int st = 0;
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        } else {
            const Outcome r = run(*c.bin, c.args, c.data, dir);
            EXPECT_TRUE(r.out.ends_with("(Y/N)? \nProgram terminated : output file unchanged\n"))
                << r.out;
            status = r.status;
        }
        EXPECT_EQ(status, 255);
        EXPECT_EQ(get(c.kept), "precious");
    }
}

TEST_F(Talpix, MissingInputIsReportedAfterTheQuestionAndTouchesNothing) {
    put("out.txt", "precious");
    Outcome r = talpix({"nope.bin", "out.txt"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("(Y/N)? \nConverting NOPE.BIN to OUT.TXT \n\n Error opening file "
                                "\"NOPE.BIN\"\n"))
        << r.out;
    EXPECT_EQ(get("out.txt"), "precious");

    r = talpix({"nope.bin", "new.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists("new.txt"));
}

TEST_F(Talpix, OutputThatCannotBeOpenedIsReported) {
    put("in.bin", "abc");
    Outcome r = talpix({"in.bin", "no/such/out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error opening file \"NO/SUCH/OUT.TXT\"\n")) << r.out;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
}

TEST_F(Talpix, FailedWriteIsReportedNotDone) {
    put("in.bin", std::string(100000, 'q'));
    for (const char* full : {"/dev/full"}) {
        Outcome r = talpix({"in.bin", full}, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with("\n Error writing file \"/DEV/FULL\"\n")) << r.out;
        EXPECT_EQ(r.out.find("Done"), std::string::npos);
    }
    // Small enough to sit in the write-behind buffer until the close.
    put("small", "abc");
    Outcome r = talpix({"small", "/dev/full"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error writing file \"/DEV/FULL\"\n")) << r.out;
}

TEST_F(Talpix, FailedReadIsReportedNotTakenForTheEnd) {
    std::filesystem::create_directories(path("folder"));
    Outcome r = talpix({"folder", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error reading file \"FOLDER\"\n")) << r.out;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
}

TEST_F(Talpix, RefusesToEncodeAFileOntoItself) {
    put("in.bin", "keep me");
    ASSERT_EQ(link(path("in.bin").c_str(), path("hard.bin").c_str()), 0);
    ASSERT_EQ(symlink("in.bin", path("soft.bin").c_str()), 0);
    for (const char* out : {"in.bin", "./in.bin", "hard.bin", "soft.bin"}) {
        SCOPED_TRACE(out);
        Outcome r = talpix({"in.bin", out}, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("same file \"" + upcase(out) + "\""), std::string::npos) << r.out;
        // Refused before the question: there is nothing to agree to.
        EXPECT_EQ(r.out.find("(Y/N)?"), std::string::npos);
        EXPECT_EQ(get("in.bin"), "keep me");
    }
}

TEST_F(Talpix, AnyOtherArgumentCountStartsThePrompts) {
    put("in.bin", "abc");
    const std::string head = "TALPIX v1.00 for OS/2 - interactive mode \n \nInput Filename  : "
                             "Output FileName : ";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"in.bin"}, {"in.bin", "out.txt", "extra"}}) {
        SCOPED_TRACE(args.size());
        std::filesystem::remove(path("typed.txt"));
        Outcome r = talpix(args, "in.bin\ntyped.txt\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.out.starts_with(head)) << r.out;
        EXPECT_TRUE(r.out.ends_with("Converting IN.BIN to TYPED.TXT \n" + done(3, 8)));
        EXPECT_EQ(get("typed.txt"), "IN.BIN\r\nHF9S~2\r\n");
    }
    // A line typed with a CR LF end names the same file.
    std::filesystem::remove(path("typed.txt"));
    EXPECT_EQ(talpix({}, "in.bin\r\ntyped.txt\r\n").status, 0);
    EXPECT_EQ(get("typed.txt"), "IN.BIN\r\nHF9S~2\r\n");
}

TEST_F(Talpix, EmptyOrMissingNamesAtThePromptsEndTheRun) {
    const std::string head = "TALPIX v1.00 for OS/2 - interactive mode \n \nInput Filename  : ";
    for (const std::string typed : {"\n", ""}) {
        Outcome r = talpix({}, typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with(head));
        // The banner comes first, and the output name is never asked for.
        EXPECT_TRUE(r.out.ends_with(" \nNo input filename entered! \n")) << r.out;
        EXPECT_EQ(r.out.find("Output FileName"), std::string::npos);
        EXPECT_TRUE(r.err.starts_with("\nTALPIX v1.00 for OS/2 "));
    }
    for (const std::string typed : {"in.bin\n\n", "in.bin\n"}) {
        Outcome r = talpix({}, typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with(head + "Output FileName : ")) << r.out;
        EXPECT_TRUE(r.out.ends_with(" \nNo output filename entered! \n")) << r.out;
    }
}

// Every data line but the last holds 74 or 76 characters, the last an even number from
// 2 to 76, every token is a group of the alphabet or a run token, and decoding gives the
// input back followed by one or two zero bytes.
TEST_F(Talpix, RandomInputsKeepTheLineRulesAndDecodeBack) {
    std::mt19937 gen(20261220);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const size_t n = std::uniform_int_distribution<size_t>(0, i < 200 ? 400 : 5000)(gen);
        // From uniform bytes to mostly zeros, so that runs of every length show up.
        const int zero_pct = std::uniform_int_distribution<int>(0, 4)(gen) * 25;
        std::string in;
        while (in.size() < n) {
            if (std::uniform_int_distribution<int>(0, 99)(gen) < zero_pct)
                in += zeros(std::uniform_int_distribution<size_t>(1, 200)(gen));
            else
                in += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(gen));
        }
        put("in.bin", in);
        std::filesystem::remove(path("out.txt"));
        ASSERT_EQ(talpix({"in.bin", "out.txt"}).status, 0);
        const std::vector<std::string> lines = data_lines(get("out.txt"), "IN.BIN");
        ASSERT_FALSE(lines.empty());
        for (size_t k = 0; k < lines.size(); ++k) {
            const size_t len = lines[k].size();
            if (k + 1 < lines.size()) EXPECT_TRUE(len == 74 || len == 76) << k << ": " << len;
            else EXPECT_TRUE(len >= 2 && len <= 76 && len % 2 == 0) << len;
        }
        std::string back;
        ASSERT_TRUE(decode_strict(lines, back));
        ASSERT_GE(back.size(), in.size() + 1);
        EXPECT_LE(back.size(), in.size() + 2);
        EXPECT_EQ(back.substr(0, in.size()), in);
        EXPECT_EQ(back.substr(in.size()), zeros(back.size() - in.size()));
    }
}

// Bytes that come through a pipe a few at a time, each write by a process of its own: the
// reads end at every place in a group or a run, and the lines are those of the whole file.
TEST_F(Talpix, ReadsOfAnySizeGiveTheSameLines) {
    if (underwine()) GTEST_SKIP() << "/dev/stdin there is the wine server's";
    std::mt19937 gen(65536);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::string in;
    while (in.size() < 6000) {
        if (pick(0, 3) == 0) in += zeros(static_cast<size_t>(pick(1, 100)));
        else in += static_cast<char>(pick(1, 255));
    }
    put("in.bin", in);
    const Outcome whole = talpix({"in.bin", "whole.txt"});
    ASSERT_EQ(whole.status, 0) << whole.out;
    int k = 0;
    for (size_t at = 0; at < in.size(); ++k) {
        const size_t n = static_cast<size_t>(pick(1, 40));
        char name[16];
        std::snprintf(name, sizeof name, "c%05d", k);
        put(name, in.substr(at, n));
        at += n;
    }
    std::vector<std::string> sh = {"-c", "for f in c*; do cat \"$f\"; done | \"$@\"", "sh"};
    for (const auto& w : command(talpix_bin, {"/dev/stdin", "piped.txt"})) sh.push_back(w);
    const Outcome piped = run("/bin/sh", sh, "", dir);
    ASSERT_EQ(piped.status, 0) << piped.out;
    const std::string a = get("whole.txt"), b = get("piped.txt");
    EXPECT_EQ(b.substr(0, b.find('\n')), "/DEV/STDIN\r");
    EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
    EXPECT_EQ(whole.out.substr(whole.out.find("Done")), piped.out.substr(piped.out.find("Done")));
}

// 5 GiB of zeros: the counts must not wrap, and a 32-bit build must open and read it all.
TEST_F(Talpix, CountsAndReadsBeyondFourGibibytes) {
    const long long n = (5LL << 30) + 5;
    {
        put("big.img", "");
        ASSERT_EQ(truncate(path("big.img").c_str(), n), 0);
    }
    Outcome r = talpix({"big.img", "big.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    // "~~" per 78 zeros, one more token at the end, 37 tokens to a 74-character line.
    const long long tokens = n / 78 + 1, lines = (tokens + 36) / 37;
    const long long oc = 2 * tokens + 2 * lines;
    EXPECT_TRUE(r.out.ends_with(done(n, oc))) << r.out;
    struct stat st;
    ASSERT_EQ(stat(path("big.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, oc + 9);
}

} // namespace
