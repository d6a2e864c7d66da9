// Texts through the tools that change a file's form before it reaches the scanner: editors'
// and iconv's UTF-16, byte-order marks, and mail split into message/partial pieces. The
// scanner must write the encoder's bytes back as untalpix gives them from the text itself.

#include "harness.h"

#include <random>

namespace {

class InputChannels : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        std::mt19937 gen(5);
        std::string data(5000, '\0');
        for (char& c : data) c = static_cast<char>(gen());
        put("R.BIN", data);
        ASSERT_EQ(talpix({"R.BIN", "r.txt"}).status, 0);
        ASSERT_EQ(untalpix({"r.txt", "want.bin"}).status, 0);
        want = get("want.bin");
        std::filesystem::remove(path("R.BIN"));
    }

    Outcome sh(const std::string& script) const { return run("/bin/sh", {"-c", script}, "", dir); }

    // talpixscan -x -d out on the files named; the one text must come back exact.
    void expect_found(const std::vector<std::string>& files, const std::string& what) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(path("out"));
        std::vector<std::string> args = {"-x", "-d", "out"};
        args.insert(args.end(), files.begin(), files.end());
        const Outcome r = run(talpixscan_bin, args, "", dir);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(exists("out/R.BIN")) << r.out << r.err;
        EXPECT_EQ(get("out/R.BIN"), want);
    }

    std::string want;
};

TEST_F(InputChannels, Utf16FromIconvInEitherOrderAndAUtf8Mark) {
    if (sh("command -v iconv").status != 0) GTEST_SKIP() << "iconv not installed";
    // UTF-16 without a mark in each order; with one (iconv's "UTF-16" writes it); a UTF-8
    // mark; each with CR LF ends as saved, and with LF.
    for (const char* to : {"UTF-16LE", "UTF-16BE", "UTF-16"}) {
        ASSERT_EQ(sh(std::string("iconv -f UTF-8 -t ") + to + " r.txt > w.txt").status, 0);
        ASSERT_NE(get("w.txt").find('\0'), std::string::npos);
        expect_found({"w.txt"}, to);
        ASSERT_EQ(sh(std::string("tr -d '\\r' < r.txt | iconv -f UTF-8 -t ") + to + " > w.txt").status, 0);
        expect_found({"w.txt"}, std::string(to) + ", LF");
    }
    ASSERT_EQ(sh("printf '\\357\\273\\277' > m.txt && cat r.txt >> m.txt").status, 0);
    expect_found({"m.txt"}, "UTF-8 mark");
}

TEST_F(InputChannels, MessagePartialPiecesFromMpackInOneMailboxOrInFilesInAnyOrder) {
    if (sh("command -v mpack").status != 0) GTEST_SKIP() << "mpack not installed";
    // mpack mails the text as a base64 attachment, cut into pieces of about 2 KB.
    ASSERT_EQ(sh("mpack -s 'the file' -m 2000 -o piece r.txt").status, 0);
    ASSERT_TRUE(exists("piece.04")) << "mpack made fewer pieces than the test needs";
    for (const std::string order : {"01 02 03 04 05", "03 05 01 04 02", "05 04 03 02 01"}) {
        ASSERT_EQ(sh("for k in " + order + "; do [ -f piece.$k ] || continue; echo 'From mpack Mon Dec 21 10:00:00 2026'; "
                     "cat piece.$k; echo; done > box.mbox").status, 0);
        expect_found({"box.mbox"}, order);
    }
    // The pieces as mpack left them, one to a file, named in any order.
    ASSERT_TRUE(exists("piece.05") && !exists("piece.06")) << "mpack made other pieces than the test names";
    expect_found({"piece.03", "piece.05", "piece.01", "piece.04", "piece.02"}, "files 3 5 1 4 2");
    expect_found({"piece.05", "piece.04", "piece.03", "piece.02", "piece.01"}, "files 5 4 3 2 1");
}

TEST_F(InputChannels, JsonChatExportFromPython) {
    if (sh("command -v python3").status != 0) GTEST_SKIP() << "python3 not installed";
    // The text as a message of a chat export, its lines joined by "\r\n", or by "\n"
    // with '/' escaped as some exporters do; one object to a line, or laid out on many.
    const std::string py = "import json, sys; t = open('r.txt', newline='').read(); "
                           "lf = sys.argv[1] == 'lf'; t = t.replace('\\r\\n', '\\n') if lf else t; "
                           "d = {'messages': [{'from': 'a', 'text': 'see below'}, {'from': 'b', 'text': t}]}; "
                           "s = json.dumps(d, indent=None if lf else 2); "
                           "print(s.replace('/', '\\\\/') if lf else s)";
    put("dump.py", py);
    for (const std::string how : {"crlf", "lf"}) {
        ASSERT_EQ(sh("python3 dump.py " + how + " > chat.json").status, 0);
        ASSERT_NE(get("chat.json").find("\\n"), std::string::npos);
        expect_found({"chat.json"}, how);
    }
}

} // namespace
