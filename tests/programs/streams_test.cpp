// What a script relies on: an exit status that tells success from failure, a reason for
// every failure, and a standard output that holds the data alone when it is the output.

#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Streams = Scratch;

// Every entry of the folder, sorted: a failed run leaves nothing behind.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(Streams, StatusAndReasonTellEachFailureFromSuccess) {
    put("in.bin", "abc");
    ASSERT_EQ(talpix({"in.bin", "good.txt"}).status, 0);
    put("bad.txt", "X\r\nHF S~2\r\n");
    std::filesystem::create_directories(path("locked"));
    put("locked/in.bin", "abc");
    put("locked/good.txt", get("good.txt"));
    struct Row {
        const char* what;
        const std::string* bin;
        std::vector<std::string> args;
        int status;
        std::string says; // how the dialogue ends (talpix), or the error stream before the reason
        std::string name; // the file the reason is for, as typed; empty: no reason line
        int err;
        bool posix = false;  // POSIX devices, or a folder's mode
        bool locked = false; // run where the folder "locked" cannot be read
    };
    const std::vector<Row> rows = {
        {"talpix, clean", &talpix_bin, {"in.bin", "new.txt"}, 0,
         "Done: In: 3, Out: 8, Efficiency: 37.50%\n", "", 0},
        {"untalpix, clean", &untalpix_bin, {"good.txt", "new.bin"}, 0, "Done ... \n", "", 0},
        {"untalpix, damaged", &untalpix_bin, {"bad.txt", "new.bin"}, 1, "Done ... \n", "", 0},
        {"talpix, missing input", &talpix_bin, {"missing.bin", "new.txt"}, 1,
         "\n Error opening file \"MISSING.BIN\"\n", "missing.bin", ENOENT},
        {"untalpix, missing input", &untalpix_bin, {"missing.txt", "new.bin"}, 255,
         "Error : Cannot open input file MISSING.TXT\n", "missing.txt", ENOENT},
        {"talpix, missing folder", &talpix_bin, {"in.bin", "no/new.txt"}, 1,
         "\n Error opening file \"NO/NEW.TXT\"\n", "no/new.txt", ENOENT},
        {"untalpix, missing folder", &untalpix_bin, {"good.txt", "no/new.bin"}, 1,
         "Error : Unable to open output file NO/NEW.BIN\n", "no/new.bin", ENOENT},
        {"talpix, unreadable folder", &talpix_bin, {"locked/in.bin", "new.txt"}, 1,
         "\n Error opening file \"LOCKED/IN.BIN\"\n", "locked/in.bin", EACCES, true, true},
        {"untalpix, unreadable folder", &untalpix_bin, {"locked/good.txt", "new.bin"}, 255,
         "Error : Cannot open input file LOCKED/GOOD.TXT\n", "locked/good.txt", EACCES, true, true},
        {"talpix, full disk", &talpix_bin, {"in.bin", "/dev/full"}, 1,
         "\n Error writing file \"/DEV/FULL\"\n", "/dev/full", ENOSPC, true},
        {"untalpix, full disk", &untalpix_bin, {"good.txt", "/dev/full"}, 1,
         "Error : Unable to write output file /DEV/FULL\n", "/dev/full", ENOSPC, true},
    };
    const std::vector<std::string> before = entries(dir);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.posix && underwine()) continue;
        Outcome o;
        if (!r.locked) {
            o = run(*r.bin, r.args, "", dir);
        } else if (geteuid() != 0) {
            ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
            o = run(*r.bin, r.args, "", dir);
            ASSERT_EQ(chmod(path("locked").c_str(), 0755), 0);
        } else {
            // Root reads any folder: the run is another user's, in a folder it may work in.
            if (access("/usr/bin/setpriv", X_OK) != 0 || !runner().empty()) continue;
            ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
            ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
            std::vector<std::string> words = {"--reuid=4321", "--regid=4321", "--clear-groups"};
            for (const auto& w : command(*r.bin, r.args)) words.push_back(w);
            o = run("/usr/bin/setpriv", words, "", dir);
            ASSERT_EQ(chmod(path("locked").c_str(), 0755), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        }
        EXPECT_EQ(o.status, r.status) << o.out << o.err;
        // The dialogue's end: talpix's messages are on standard output, untalpix's errors not.
        if (r.name.empty() || r.bin == &talpix_bin) {
            EXPECT_TRUE(o.out.ends_with(r.says)) << o.out;
        }
        if (r.name.empty()) {
            EXPECT_EQ(o.err.find(*r.bin == talpix_bin ? "talpix: " : "untalpix: "), std::string::npos)
                << o.err;
        } else {
            const std::string prog = r.bin == &talpix_bin ? "talpix" : "untalpix";
            EXPECT_TRUE(endswhy(o.err, r.bin == &talpix_bin ? "" : r.says, prog, r.name, r.err));
        }
        EXPECT_EQ(o.err.find("Warning") != std::string::npos, r.status == 1 && r.name.empty())
            << o.err;
        // A failure leaves nothing; a success its one new file.
        std::vector<std::string> want = before;
        if (r.status == 0 || r.name.empty()) {
            want.push_back(r.args[1]);
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(entries(dir), want);
        for (const char* f : {"new.txt", "new.bin"}) std::filesystem::remove(path(f));
    }
}

// talpixscan's errors are the reason alone, for the file it really tried: a folder it may not
// write gives the text's own name there, not the name it falls back on.
TEST_F(Streams, ScannerNamesTheFileItTriedAndWhy) {
    if (underwine()) GTEST_SKIP() << "a folder's mode";
    put("in.bin", "abc");
    ASSERT_EQ(talpix({"in.bin", "enc.txt"}).status, 0);
    std::filesystem::create_directories(path("ro"));
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    const std::vector<std::string> args = {"-d", "ro", "enc.txt"};
    Outcome r;
    if (geteuid() != 0) {
        r = run(talpixscan_bin, args, "", dir);
    } else {
        // Root writes any folder: the run is another user's.
        if (access("/usr/bin/setpriv", X_OK) != 0 || !runner().empty())
            GTEST_SKIP() << "needs setpriv(1) to run as another user";
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        std::vector<std::string> words = {"--reuid=4321", "--regid=4321", "--clear-groups"};
        for (const auto& w : command(talpixscan_bin, args)) words.push_back(w);
        r = run("/usr/bin/setpriv", words, "", dir);
    }
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(endswhy(r.err, "", "talpixscan", "ro/IN.BIN", EACCES));
    EXPECT_EQ(r.err.find("TEXT"), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::directory_iterator(path("ro")), std::filesystem::directory_iterator());
    ASSERT_EQ(chmod(path("ro").c_str(), 0755), 0);
}

// A device, a FIFO or standard output is written, not replaced: there is nothing to ask
// about, even where the answer to hand is no.
TEST_F(Streams, OutputsThatAreNoRegularFileAreNeverAskedAbout) {
    if (underwine()) GTEST_SKIP() << "POSIX devices and FIFOs; Windows ones in windows_test.cpp";
    put("in.bin", "abc");
    ASSERT_EQ(talpix({"in.bin", "good.txt"}).status, 0);
    const std::string text = get("good.txt"), bytes("abc\0\0", 5);
    ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0600), 0);
    put("d.txt", "old");
    struct Row {
        const char* what;
        std::string sh; // the command, in which "$@" is the program and its input; a reader
                        // of the FIFO gives up in the end, should the program never open it
        const std::string* bin;
        std::string input, output;
        std::string got; // the file that receives the output, and what it holds
        std::string want;
    };
    const std::vector<Row> rows = {
        {"talpix, /dev/null", "\"$@\" /dev/null", &talpix_bin, "in.bin", "", "", ""},
        {"untalpix, /dev/null", "\"$@\" /dev/null", &untalpix_bin, "good.txt", "", "", ""},
        {"talpix, a FIFO", "timeout 20 cat out.fifo > got & \"$@\" out.fifo; s=$?; wait; exit $s", &talpix_bin,
         "in.bin", "", "got", text},
        {"untalpix, a FIFO", "timeout 20 cat out.fifo > got & \"$@\" out.fifo; s=$?; wait; exit $s",
         &untalpix_bin, "good.txt", "", "got", bytes},
        {"talpix, standard output a file", "\"$@\" /dev/stdout > d.txt", &talpix_bin, "in.bin", "",
         "d.txt", text},
        {"untalpix, standard output a file", "\"$@\" /dev/stdout > d.txt", &untalpix_bin,
         "good.txt", "", "d.txt", bytes},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> words = {"-c", r.sh, "sh"};
        for (const auto& w : command(*r.bin, {r.input})) words.push_back(w);
        const Outcome o = run("/bin/sh", words, "n\n", dir);
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_EQ((o.out + o.err).find("(Y/N)"), std::string::npos) << o.out << o.err;
        if (!r.got.empty()) {
            EXPECT_EQ(get(r.got), r.want);
        }
    }
}

// With standard output as the output, the stream holds exactly the text or the bytes, and
// every line of the dialogue is on standard error: what the pipe carries reads back exact.
TEST_F(Streams, StandardOutputAsTheOutputHoldsTheDataAlone) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 31 + (i >> 7));
    put("tool.exe", data);
    ASSERT_EQ(talpix({"tool.exe", "tool.txt"}).status, 0);
    const std::string text = get("tool.txt");

    Outcome r = talpix({"tool.exe", "/dev/stdout"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text);
    EXPECT_NE(r.err.find("Converting TOOL.EXE to /DEV/STDOUT \n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Done: In: 5000, Out: "), std::string::npos) << r.err;

    r = untalpix({"tool.txt", "/dev/stdout"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, data.size()), data);
    EXPECT_LE(r.out.size() - data.size(), 2u);
    EXPECT_TRUE(r.err.ends_with("Done ... \n")) << r.err;

    // A pipe in and out: `tar cf - d | talpix /dev/stdin /dev/stdout > d.txt`.
    if (underwine()) return; // /dev/stdin there is the wine server's
    r = talpix({"/dev/stdin", "/dev/stdout"}, data);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("/DEV/STDIN\r\n")) << r.out.substr(0, 40);
    EXPECT_EQ(r.out.substr(r.out.find('\n')), text.substr(text.find('\n')));
    put("piped.txt", r.out);
    r = untalpix({"piped.txt", "back.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("back.bin").substr(0, data.size()), data);
    r = run(talpixscan_bin, {"-d", "scanned", "piped.txt"}, "", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": STDIN: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": intact; written to"), std::string::npos) << r.out;
    EXPECT_EQ(get("scanned/STDIN"), get("back.bin"));

    // A standard output that takes nothing: the data, or the dialogue, fails with its reason.
    for (const std::string out : {"/dev/stdout", "new.txt"}) {
        SCOPED_TRACE(out);
        std::vector<std::string> words = {"-c", "\"$@\" > /dev/full", "sh"};
        for (const auto& w : command(talpix_bin, {"tool.exe", out})) words.push_back(w);
        r = run("/bin/sh", words, "", dir);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(endswhy(r.err, "", "talpix", out == "new.txt" ? "standard output" : out, ENOSPC));
    }
}

} // namespace
