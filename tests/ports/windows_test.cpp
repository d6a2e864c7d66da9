// The rules of Windows names, and bytes that text mode would change, for the Windows
// programs run under wine.

#include "harness.h"
#include "reference.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned STATUS_CONTROL_C_EXIT = 0xC000013A;
// What the text "HF9S~2" stands for: "abc" and the end padding.
const std::string abc00("abc\0\0", 5);

class Windows : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        if (!underwine())
            GTEST_SKIP() << "for the Windows programs, run under wine (tests/ports/wine.sh)";
    }

    // The folder's entries, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

    // Waits until the folder holds more than n entries: the new output, being written.
    bool grows(size_t n) const {
        for (int i = 0; i < 2000; ++i) {
            if (entries().size() > n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static int wait(pid_t pid) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        return st;
    }

    // The folder as Windows sees it here: this path with '\' on the drive that holds '/'.
    std::string windowspath(const std::string& name) const {
        std::string p = "Z:" + path(name).string();
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    }
};

using names = std::vector<std::string>;

TEST_F(Windows, NamesThatDifferInCaseNameOneFile) {
    put("data.bin", "keep me");
    Outcome r = talpix({"data.bin", "DATA.BIN"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error: input and output are the same file \"DATA.BIN\"\n"))
        << r.out;
    EXPECT_EQ(r.out.find("(Y/N)?"), std::string::npos);
    EXPECT_EQ(get("data.bin"), "keep me");

    // The same through a path of Windows' own: drive letter, backslashes, other case.
    r = talpix({"data.bin", windowspath("Data.Bin")}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("same file"), std::string::npos) << r.out;

    put("enc.txt", "X\r\nHF9S~2\r\n");
    r = untalpix({"enc.txt", "ENC.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("Error : Output file ENC.TXT is the input file ENC.TXT\n"))
        << r.err;
    EXPECT_EQ(get("enc.txt"), "X\r\nHF9S~2\r\n");

    // A name line that names the encoded file itself, in another case.
    put("self.txt", "SELF.TXT\r\nHF9S~2\r\n");
    r = untalpix({"self.txt"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("Error : Output file SELF.TXT is the input file SELF.TXT\n"))
        << r.err;
    EXPECT_EQ(get("self.txt"), "SELF.TXT\r\nHF9S~2\r\n");
    // The new files these refusals had begun are gone.
    EXPECT_EQ(entries(), (names{"data.bin", "enc.txt", "self.txt"}));
}

TEST_F(Windows, NameLineNamingAFileInAnotherCaseIsAskedAbout) {
    put("data.bin", "mine");
    put("enc.txt", "DATA.BIN\r\nHF9S~2\r\n");
    Outcome r = untalpix({"enc.txt"}, "n\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("WARNING: Output file DATA.BIN already exists and will be overwritten\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(get("data.bin"), "mine");
    EXPECT_EQ(entries(), (names{"data.bin", "enc.txt"}));

    r = untalpix({"enc.txt"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // One file answers to the name, whichever case it keeps, and it holds the new bytes.
    const names after = entries();
    ASSERT_EQ(after.size(), 2u);
    const std::string file = after[0] == "enc.txt" ? after[1] : after[0];
    EXPECT_EQ(upcase(file), "DATA.BIN");
    EXPECT_EQ(get(file), abc00);
}

TEST_F(Windows, DeviceNamesFromTheTextAreRefused) {
    for (const std::string line : {"CON", "con", "Nul.txt", "PRN.", "AUX ", "aux .dat", "COM1",
                                   "com9.tar.gz", "LPT1", "lpt9.bin. ", "C:\\WORK\\NUL",
                                   "CONIN$", "COM\u00b9"}) {
        SCOPED_TRACE(line);
        put("enc.txt", line + "\r\nHF9S~2\r\n");
        Outcome r = untalpix({"enc.txt"}, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("Error : ENC.TXT holds no usable output file name\n")) << r.err;
        EXPECT_EQ(r.out.find("(Y/N)"), std::string::npos) << r.out;
        EXPECT_EQ(entries(), names{"enc.txt"});
    }
    // Names that only look like one are files.
    for (const std::string line : {"COM10", "CONSOLE.TXT", "NULL", "XAUX.BIN", "LPT.BIN", "CO.N"}) {
        SCOPED_TRACE(line);
        put("enc.txt", line + "\r\nHF9S~2\r\n");
        Outcome r = untalpix({"enc.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get(line), abc00);
    }
    // A device the user names is the user's choice, written in place.
    put("in.bin", "abc");
    put("enc.txt", "X\r\nHF9S~2\r\n");
    EXPECT_EQ(talpix({"in.bin", "NUL"}, "y\n").status, 0);
    EXPECT_EQ(untalpix({"enc.txt", "nul"}).status, 0);
    EXPECT_EQ(untalpix({"enc.txt", "NUL.txt"}).status, 0);
    EXPECT_FALSE(exists("NUL") || exists("nul") || exists("NUL.txt"));
}

TEST_F(Windows, CharactersWindowsForbidsInNamesBecomeUnderscores) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A<B>C\"D|E?F*G.BIN", "A_B_C_D_E_F_G.BIN"},
        {"WHAT?.TXT", "WHAT_.TXT"},
        {"TAB\tHERE", "TAB_HERE"},
        // Windows drops trailing dots and spaces; the message shows the file's real name.
        {"X.BIN. .", "X.BIN"},
        {"..A", "..A"},
    };
    for (const auto& [line, file] : cases) {
        SCOPED_TRACE(line);
        put("enc.txt", line + "\r\nHF9S~2\r\n");
        Outcome r = untalpix({"enc.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with("Converting ENC.TXT into " + file + "\nDone ... \n")) << r.out;
        EXPECT_EQ(get(file), abc00);
        std::filesystem::remove(path(file));
    }
    for (const std::string line : {"...", " ", ". .", "DIR\\. "}) {
        SCOPED_TRACE(line);
        put("enc.txt", line + "\r\nHF9S~2\r\n");
        Outcome r = untalpix({"enc.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("Error : ENC.TXT holds no usable output file name\n")) << r.err;
    }
    EXPECT_EQ(entries(), names{"enc.txt"});

    // A name the user gives is used as given, and Windows refuses this one.
    put("enc.txt", "X\r\nHF9S~2\r\n");
    Outcome r = untalpix({"enc.txt", "a?b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswhy(r.err, "Error : Unable to open output file A?B\n", "untalpix", "a?b", 0));
    EXPECT_EQ(entries(), names{"enc.txt"});
}

TEST_F(Windows, ReadOnlyFilesAreNotReplaced) {
    put("in.bin", "abc");
    put("ro.txt", "old");
    ASSERT_EQ(chmod(path("ro.txt").c_str(), 0444), 0); // wine's read-only attribute
    Outcome r = talpix({"in.bin", "ro.txt"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error opening file \"RO.TXT\"\n")) << r.out;
    put("enc.txt", "RO.TXT\r\nHF9S~2\r\n");
    r = untalpix({"enc.txt"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswhy(r.err, "Error : Unable to open output file RO.TXT\n", "untalpix", "RO.TXT", 0));
    EXPECT_EQ(get("ro.txt"), "old");
    EXPECT_EQ(entries(), (names{"enc.txt", "in.bin", "ro.txt"}));
}

// Text mode would end reading at ^Z, drop CRs and add them before LFs: every byte must
// pass unchanged both ways, and the messages end their lines in LF alone.
TEST_F(Windows, BytesThatTextModeWouldChangePassUnchanged) {
    std::string mixed;
    for (int i = 0; i < 3000; ++i) mixed += "\x1a\r\n\n\r"[i % 5];
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"^Z alone", "\x1a"},
        {"^Z first", "\x1a" "after"},
        {"CR LF", "\r\n"},
        {"LF CR", "\n\r"},
        {"a DOS text", "line one\r\nline two\r\n\x1a"},
        {"mixed", mixed},
        {"^Z then zeros", "\x1a" + std::string(100, '\0') + "\x1a"},
    };
    for (const auto& [what, in] : inputs) {
        SCOPED_TRACE(what);
        put("in.bin", in);
        std::filesystem::remove(path("enc.txt"));
        Outcome e = talpix({"in.bin", "enc.txt"});
        ASSERT_EQ(e.status, 0) << e.out;
        const std::vector<std::string> lines = data_lines(get("enc.txt"), "IN.BIN");
        std::string back;
        ASSERT_TRUE(decode_strict(lines, back));
        EXPECT_EQ(back.substr(0, in.size()), in);
        Outcome d = untalpix({"enc.txt", "out.bin"});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(get("out.bin"), in + std::string(padding(in), '\0'));
        for (const std::string* s : {&e.out, &e.err, &d.out, &d.err})
            EXPECT_EQ(s->find('\r'), std::string::npos) << *s;
    }
    // An encoded file as DOS left it: LF or CR LF lines, ^Z after the last one, or inside.
    for (const std::string text : {"X\r\nHF9S\r\n\x1a", "X\nHF9S\nHF9S\n\x1a",
                                   "X\r\nHF\x1a" "9S\r\n", "X\r\n\x1a\r\nHF9S~2\r\n"}) {
        SCOPED_TRACE(text);
        put("enc.txt", text);
        // Damaged, some of them: the bytes come out all the same, with the warning's status.
        const Outcome r = untalpix({"enc.txt", "out.bin"});
        ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
        EXPECT_EQ(get("out.bin"), decode_loose(text));
    }
}

// The new file takes its name without replacing anything that has come to be there since
// the question found nothing: that one is asked about first.
TEST_F(Windows, FileThatAppearsWhileWorkingIsAskedAboutFirst) {
    // 1 GiB of zeros, most of it a hole: seconds of work, and little to write.
    put("in.bin", "");
    ASSERT_EQ(truncate(path("in.bin").c_str(), 1LL << 30), 0);
    put("no", "n\n");
    put("yes", "y\n");
    for (const std::string answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(path("out"));
        const pid_t pid = spawn(talpix_bin, {"in.bin", "out"}, path(answer), dir);
        ASSERT_GE(pid, 0);
        EXPECT_TRUE(grows(3));
        put("out", "appeared meanwhile");
        const int st = wait(pid);
        ASSERT_TRUE(WIFEXITED(st));
        if (answer == "no") {
            EXPECT_EQ(WEXITSTATUS(st), 255);
            EXPECT_EQ(get("out"), "appeared meanwhile");
        } else {
            EXPECT_EQ(WEXITSTATUS(st), 0);
            EXPECT_TRUE(get("out").starts_with("IN.BIN\r\n~~~~"));
        }
        EXPECT_EQ(entries(), (names{"in.bin", "no", "out", "yes"}));
    }
}

// Ctrl-C (wine hands SIGINT on as one) while the work goes on.
TEST_F(Windows, CtrlCLeavesTheOldOutputAndNoStrayFile) {
    // Seconds of work in each: zeros, most of them a hole.
    put("in.bin", "");
    ASSERT_EQ(truncate(path("in.bin").c_str(), 1LL << 30), 0);
    put("enc.txt", "OUT\r\n");
    ASSERT_EQ(truncate(path("enc.txt").c_str(), 1LL << 30), 0);
    put("yes", "y\n");
    for (const auto* bin : {&talpix_bin, &untalpix_bin}) {
        SCOPED_TRACE(*bin);
        put("out", "old output");
        const std::string in = *bin == talpix_bin ? "in.bin" : "enc.txt";
        const pid_t pid = spawn(*bin, {in, "out"}, path("yes"), dir);
        ASSERT_GE(pid, 0);
        EXPECT_TRUE(grows(4));
        kill(pid, SIGINT);
        const int st = wait(pid);
        // STATUS_CONTROL_C_EXIT, of which wine passes on the low byte.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == (STATUS_CONTROL_C_EXIT & 0xFF)) << st;
        EXPECT_EQ(get("out"), "old output");
        EXPECT_EQ(entries(), (names{"enc.txt", "in.bin", "out", "yes"}));
    }
}

// Parts held until the parts they follow come are in a file of the program's own: a file or
// folder already under any name is neither used nor in the way, and nothing is left.
TEST_F(Windows, HeldPartsUseNoNameAlreadyInTheFolderAndLeaveNothing) {
    std::string data(9000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 >> 3);
    put("tool.bin", data);
    ASSERT_EQ(talpix({"tool.bin", "enc.txt"}).status, 0);
    ASSERT_EQ(untalpix({"enc.txt", "mine.bin"}).status, 0);
    const std::string enc = get("enc.txt");
    const size_t a = enc.find("\r\n", enc.size() / 3) + 2, b = enc.find("\r\n", enc.size() * 2 / 3) + 2;
    auto part = [](int k, const std::string& body) {
        return "From poster Sat Dec 19 10:00:00 2026\nSubject: TOOL.BIN (" + std::to_string(k) +
               "/3)\n\n" + body + "\n";
    };
    put("posting.mbox", part(3, enc.substr(b)) + part(2, enc.substr(a, b - a)) + part(1, enc.substr(0, a)));
    std::filesystem::create_directories(path("out/.talpix-parts"));
    put("out/.talpix-parts.txt", "theirs");
    Outcome r = run(talpixscan_bin, {"-d", "out", "posting.mbox"}, "", dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(get("out/TOOL.BIN"), get("mine.bin"));
    EXPECT_EQ(get("out/.talpix-parts.txt"), "theirs");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(path("out")))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (names{".talpix-parts", ".talpix-parts.txt", "TOOL.BIN"}));
}

// Names in any script reach Windows as Unicode: as arguments, typed, and from the text.
TEST_F(Windows, NamesInEveryScriptComeBackUnderTheirOwnName) {
    struct Case {
        const char* what;
        std::string name; // as Linux sees the file
    };
    const std::vector<Case> cases = {
        {"Cyrillic", "Привет.bin"},      {"Greek", "Ελληνικά.dat"},
        {"CJK", "日本語の名前.txt"},     {"emoji", "📦 box.zip"},
        {"combining accent", "cafe\u0301.doc"}, {"Latin", "grüße.bin"},
    };
    const std::string bytes("\x00\x01\xff\r\n\x1a" "data", 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = upcase(c.name); // a-z only
        put(c.name, bytes);
        // The same text as the programs for Linux write, byte for byte.
        ASSERT_EQ(run(TALPIX_BIN, {c.name, "linux.txt"}, "", dir).status, 0);
        Outcome e = talpix({c.name, "enc.txt"});
        ASSERT_EQ(e.status, 0) << e.out;
        EXPECT_NE(e.out.find("Converting " + shown + " to ENC.TXT \n"), std::string::npos) << e.out;
        EXPECT_EQ(get("enc.txt"), get("linux.txt"));
        EXPECT_TRUE(get("enc.txt").starts_with(shown + "\r\n"));
        std::filesystem::remove(path(c.name));

        // The name line names the file, as Linux sees it; its bytes come back exactly.
        Outcome d = untalpix({"enc.txt"});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_TRUE(d.out.ends_with("Converting ENC.TXT into " + shown + "\nDone ... \n")) << d.out;
        EXPECT_EQ(get(shown), bytes + std::string(padding(bytes), '\0'));
        const std::string folder = c.name + " folder";
        Outcome s = run(talpixscan_bin, {"-d", folder, "enc.txt"}, "", dir);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, "enc.txt:1: " + shown + ": 1 line, " + std::to_string(get(shown).size()) +
                             " bytes: intact; written to " + folder + "\\" + shown + "\n");
        EXPECT_EQ(get(folder + "/" + shown), get(shown));

        // Typed at the prompts, through a pipe: UTF-8 as well.
        put(c.name, bytes);
        ASSERT_EQ(talpix({}, c.name + "\ntyped.txt\n").status, 0);
        EXPECT_EQ(get("typed.txt"), get("enc.txt"));
        ASSERT_EQ(untalpix({}, "typed.txt\n" + c.name + ".out\n").status, 0);
        EXPECT_EQ(get(c.name + ".out"), get(shown));
        for (const std::string& f : names{c.name, shown, c.name + ".out", "enc.txt", "linux.txt",
                                    "typed.txt"})
            std::filesystem::remove(path(f));
        std::filesystem::remove_all(path(folder));
        EXPECT_TRUE(entries().empty());
    }
    // A name an older script pipes in, in the ANSI code page (1252 under wine): the file is
    // found, and the name line is UTF-8 all the same.
    put("grüße.bin", "x");
    Outcome a = talpix({}, "GR\xfc\xdf" "E.bin\nansi.txt\n");
    ASSERT_EQ(a.status, 0) << a.out;
    EXPECT_TRUE(get("ansi.txt").starts_with("GRüßE.BIN\r\n"));
    // A name that is not there is named as it was given.
    Outcome r = talpix({"日本.bin", "j.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error opening file \"日本.BIN\"\n")) << r.out;
}

// A name line that is not UTF-8 comes from a code page: Windows reads its bytes above 127 as
// code page 437, where Linux keeps them.
TEST_F(Windows, NameLineFromACodePageReadsAsCodePage437) {
    put("p.bin", "payload");
    ASSERT_EQ(run(TALPIX_BIN, {"p.bin", "p.txt"}, "", dir).status, 0);
    const std::string body = get("p.txt").substr(get("p.txt").find('\n') + 1);
    const std::string want("payload\0\0", 9);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M\x81LLER.ZIP", "MüLLER.ZIP"},
        {"C:\\DOS\\R\x82SUM\x82.TXT", "RéSUMé.TXT"},
        {"GR\xfc\xdf" "E.BIN", "GRⁿ▀E.BIN"}, // code page 1252, as the first Windows build wrote it
    };
    for (const auto& [line, file] : cases) {
        SCOPED_TRACE(file);
        put("enc.txt", line + "\r\n" + body);
        Outcome r = untalpix({"enc.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with("Converting ENC.TXT into " + file + "\nDone ... \n")) << r.out;
        EXPECT_EQ(get(file), want);
        Outcome s = run(talpixscan_bin, {"-d", "out", "enc.txt"}, "", dir);
        EXPECT_EQ(s.out, "enc.txt:1: " + file + ": 1 line, 9 bytes: intact; written to out\\" +
                             file + "\n");
        EXPECT_EQ(get("out/" + file), want);
        // Linux keeps the bytes.
        std::filesystem::create_directories(path("linux"));
        ASSERT_EQ(run(UNTALPIX_BIN, {path("enc.txt").string()}, "", path("linux")).status, 0);
        EXPECT_EQ(get("linux/" + line.substr(line.find_last_of('\\') + 1)), want);
        for (const std::string& d : names{"out", "linux", file}) std::filesystem::remove_all(path(d));
    }
}

// A file dropped on untalpix.exe arrives as its full Windows path, the only argument.
TEST_F(Windows, DroppedFileDecodesUnderItsNameLine) {
    std::filesystem::create_directories(path("mail"));
    put("mail/enc.txt", "C:\\OLD\\DATA.BIN\r\nHF9S~2\r\n");
    Outcome r = untalpix({windowspath("mail/enc.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("DATA.BIN"), abc00);
    EXPECT_TRUE(r.out.ends_with("into DATA.BIN\nDone ... \n")) << r.out;
}

} // namespace
