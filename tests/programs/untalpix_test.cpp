// The decoder as its users meet it, and both programs together.

#include "harness.h"
#include "reference.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Untalpix = Scratch;

std::string zeros(size_t n) { return std::string(n, '\0'); }

// The long loops below, split so that the shards run side by side: shard k takes the cases
// whose number leaves k divided by the count, so every case runs once.
constexpr int shards = 8;
class Sharded : public Scratch, public ::testing::WithParamInterface<int> {
  protected:
    bool mine(size_t i) const { return static_cast<int>(i % shards) == GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Untalpix, Sharded, ::testing::Range(0, shards));

TEST_P(Sharded, EveryInputComesBackWithItsPadding) {
    std::mt19937 gen(7);
    auto noise = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += static_cast<char>(gen());
        return s;
    };
    std::vector<std::pair<std::string, std::string>> inputs = {{"empty", ""}};
    for (size_t n = 1; n <= 8; ++n) {
        inputs.emplace_back(std::to_string(n) + " bytes", noise(n));
        inputs.emplace_back(std::to_string(n) + " zero-led bytes", zeros(1) + noise(n));
    }
    for (size_t run = 1; run <= 160; ++run) {
        const std::string z = zeros(run), k = std::to_string(run);
        inputs.emplace_back(k + " zeros", z);
        inputs.emplace_back("x then " + k + " zeros", "x" + z);
        inputs.emplace_back("xy then " + k + " zeros", "xy" + z);
        inputs.emplace_back(k + " zeros then x", z + "x");
        inputs.emplace_back(k + " zeros between", "abcd" + z + "efg");
    }
    inputs.emplace_back("random 300000", noise(300000));
    inputs.emplace_back("an executable", slurp(talpix_bin));
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!mine(i)) continue;
        const auto& [what, in] = inputs[i];
        SCOPED_TRACE(what);
        put("in.bin", in);
        std::filesystem::remove(path("enc.txt"));
        Outcome r = talpix({"in.bin", "enc.txt"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        r = untalpix({"enc.txt", "out.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get("out.bin"), in + zeros(padding(in)));
    }
}

TEST_F(Untalpix, NameLineNamesTheOutputAndAnExistingOneIsAskedAbout) {
    // The source sits in a folder of its own: where names ignore case, DATA.BIN here
    // would be the source itself.
    std::filesystem::create_directories(path("from"));
    put("from/data.bin", "abc");
    ASSERT_EQ(talpix({"from/data.bin", "enc.txt"}).status, 0);
    Outcome r = untalpix({"enc.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("DATA.BIN"), std::string("abc\0\0", 5));
    EXPECT_TRUE(r.out.ends_with(" \nConverting ENC.TXT into DATA.BIN\nDone ... \n")) << r.out;
    EXPECT_TRUE(r.err.starts_with("\nUNTALPIX v1.00 for OS/2 ")) << r.err;

    put("DATA.BIN", "mine");
    r = untalpix({"enc.txt"}, "n\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.out.ends_with("WARNING: Output file DATA.BIN already exists and will be "
                                "overwritten\n\nDo you wish to procede (Y/N)? \nProgram "
                                "terminated : output file unchanged\n"))
        << r.out;
    EXPECT_EQ(get("DATA.BIN"), "mine");
    // No answer at all is no consent either.
    EXPECT_EQ(untalpix({"enc.txt"}).status, 255);
    EXPECT_EQ(get("DATA.BIN"), "mine");

    r = untalpix({"enc.txt"}, "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(get("DATA.BIN"), std::string("abc\0\0", 5));

    // A name the user gives replaces an existing file without a question.
    put("given.bin", std::string(1000, 'o'));
    r = untalpix({"enc.txt", "given.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("(Y/N)"), std::string::npos);
    EXPECT_EQ(get("given.bin"), std::string("abc\0\0", 5));
}

TEST_F(Untalpix, DecodesLinesAsTheFormatReadsThem) {
    struct Case {
        const char* what;
        std::string lines;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"abc", "HF9S~2", std::string("abc\0\0", 5)},
        {"~~", "~~", zeros(78)},
        {"only a run", "~2", zeros(2)},
        {"blank line", "HF9S\r\n\r\nHF9S", "abcabc"},
        {"~ ends the line", "HF9S~", "abc"},
        {"LF line ends", "HF9S\nHF9S\n", "abcabc"},
        {"group cut to three", "HF9", "ab"},
        {"group cut to two", "HF", "a"},
        {"group cut to one", "H", ""},
        {"~0 and ~1", "~0~1", zeros(1)},
        {"count below zero", "~!", ""},
        {"count 79", "~\x7f", zeros(79)},
        {"above the alphabet", "pppp", "\x04\x10\x40"},
        {"spaces", "    ", "\xBF\xFC\xF0"},
        {"signed high bytes", "\xFF\xFF\xFF\xFF", "\x39\xE4\x8F"},
        {"division truncates toward zero", "0/0/", std::string("\x00\xF0\xFF", 3)},
        {"lone CR is a character", "HF\r9S", "aXI"},
        {"NUL ends the line's text", std::string("HF9S\0HF9S\r\nHF9S", 15), "abcabc"},
        {"last line without its line end", "HF9S\r\nHF9", "abcab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("enc.txt", "X.BIN\r\n" + c.lines + (c.lines.ends_with('\n') ? "" : "\r\n"));
        Outcome r = untalpix({"enc.txt", "out.bin"});
        // Most of these are damaged (the damage table is below): the bytes come out all the same.
        ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
        EXPECT_EQ(get("out.bin"), c.bytes);
    }
    // Without its final line end, the last line still decodes whole; a CR that ends the
    // input ends the line, as a CR before LF does, even after a block of reading.
    const std::string longline(size_t{4} * 70000, '0');
    const std::vector<Case> ends = {
        {"no line end", "HF9S", "abc"},
        {"CR alone at the end", "HF9\r", "ab"},
        {"CR alone after a long line", longline + "\r", zeros(size_t{3} * 70000)},
    };
    for (const auto& c : ends) {
        SCOPED_TRACE(c.what);
        put("enc.txt", "X.BIN\r\n" + c.lines);
        const Outcome r = untalpix({"enc.txt", "out.bin"});
        ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
        EXPECT_EQ(get("out.bin"), c.bytes);
    }
}

TEST_F(Untalpix, LongLinesDecodeWholeAcrossEveryReadBoundary) {
    // A name line past the old 98-character cut, and a data line far past 99 and longer
    // than the blocks the decoder reads.
    const std::string name = std::string(200, 'N');
    std::string line;
    for (int i = 0; i < 300000; ++i) line += "HF9S";
    put("enc.txt", name + "\r\n" + line + "~2\r\n");
    ASSERT_EQ(untalpix({"enc.txt"}).status, 0);
    std::string abc;
    for (int i = 0; i < 300000; ++i) abc += "abc";
    EXPECT_EQ(get(name), abc + std::string(2, '\0'));

    // Lines behind a first data line of every length up to theirs that decodes to nothing
    // (the decoder's blocks are counted from there): they end in every place of a line, CR
    // and LF split apart included. A line cut short puts its CR where a group's last
    // character would be.
    const struct {
        std::string line, bytes;
    } rows[] = {{"HF9S~2\r\n", std::string("abc\0\0", 5)}, {"HF9S~2HF9\r\n", std::string("abc\0\0ab", 7)}};
    for (const auto& row : rows) {
        std::string body, want;
        for (int i = 0; i < 200000; ++i) body += row.line, want += row.bytes;
        for (size_t pad = 0; pad < row.line.size(); ++pad) {
            SCOPED_TRACE(row.line + " after " + std::to_string(pad));
            std::string first;
            for (size_t k = 0; k < pad / 2; ++k) first += "~0";
            if (pad % 2) first += "~";
            put("enc.txt", "P\r\n" + first + "\r\n" + body);
            // "~0" and a group cut short are damage; the bytes come out all the same.
            const Outcome r = untalpix({"enc.txt", "out.bin"});
            ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
            EXPECT_EQ(get("out.bin"), want);
        }
    }
}

// Damage is named by its own line wherever the reads of the input cut it: at the first
// byte of a read, the last byte of the one before, inside a line end split between two.
TEST_F(Untalpix, DamageAtAReadBoundaryIsNamedByItsOwnLine) {
    // Reads of 256 KiB end at the end of a line; a line longer than the encoder's is sound
    // where a shorter one is not.
    std::string line;
    for (int i = 0; i < 31; ++i) line += "HF9S";
    line += "~2\r\n";
    std::string text = "P\r\n";
    for (int i = 0; i < 7000; ++i) text += line;
    for (const size_t read : {size_t{1} << 18, size_t{2} << 18, size_t{3} << 18})
        for (const long delta : {-2L, -1L, 0L, 1L, 6L, 7L})
            for (const char bad : {' ', '\0'}) {
                const size_t at = 3 + read + static_cast<size_t>(delta);
                const long no = 2 + static_cast<long>((at - 3) / line.size());
                SCOPED_TRACE(std::to_string(at) + (bad == ' ' ? ": a blank" : ": a NUL"));
                std::string t = text;
                t[at] = bad;
                put("t.txt", t);
                const Outcome o = untalpix({"t.txt", "out.bin"});
                EXPECT_EQ(o.status, 1);
                EXPECT_NE(o.err.find("damaged from line " + std::to_string(no) + " ("), std::string::npos) << o.err;
            }
}

// A text that talpix could not have written decodes all the same, as far as it goes; one
// warning line names the first line of the damage and points to talpixscan, and the status
// is 1, so that `untalpix x.txt && rm x.txt` keeps the only copy. A sound text gets none, and 0.
TEST_F(Untalpix, DamagedTextsDecodeWithOneWarningAndStatusOne) {
    put("in.bin", std::string("some\0\0\0bytes", 12));
    ASSERT_EQ(talpix({"in.bin", "sound.txt"}).status, 0);
    std::string full; // a line of the encoder's full length
    for (int i = 0; i < 19; ++i) full += "HF9S";
    const struct {
        const char* what;
        std::string text;
        const char* says; // nullptr: no warning
    } rows[] = {
        {"sound", get("sound.txt"), nullptr},
        {"sound, with LF ends", "X\nHF9S~2\n", nullptr},
        {"prose", slurp(PROJECT_DIR "/README.md"), "from line 3 (characters outside the alphabet, a token cut short, no end-of-input token, a line cut short)"},
        {"a stray character", "X\r\n" + full + "\r\nHF S~2\r\n", "from line 3 (characters outside the alphabet)"},
        {"a token cut short", "X\r\n" + full + "\r\n" + full + "~\r\nHF9S~2\r\n", "from line 3 (a token cut short)"},
        // Characters lost at the end of a line, where its tokens still end whole.
        {"a line cut short", "X\r\n" + full + "\r\n" + full.substr(0, 40) + "\r\n" + full + "~2\r\n", "from line 3 (a line cut short)"},
        {"a line cut short, LF ends", "X\n" + full.substr(0, 72) + "\nHF9S~2\n", "from line 2 (a line cut short)"},
        {"no end-of-input token", "X\r\nHF9S\r\n", "from line 2 (no end-of-input token)"},
        {"no data lines", "X\r\n", "from line 1 (no end-of-input token)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        put("t.txt", r.text);
        const Outcome o = untalpix({"t.txt", "out.bin"});
        EXPECT_EQ(o.status, r.says == nullptr ? 0 : 1) << o.err;
        EXPECT_EQ(get("out.bin"), decode_loose(r.text));
        EXPECT_TRUE(o.out.ends_with("Done ... \n")) << o.out;
        const size_t n = static_cast<size_t>(std::count(o.err.begin(), o.err.end(), '\n'));
        if (r.says == nullptr) {
            EXPECT_EQ(o.err.find("Warning"), std::string::npos) << o.err;
            continue;
        }
        const std::string want = std::string("Warning : T.TXT is damaged ") + r.says;
        const size_t at = o.err.find(want);
        ASSERT_NE(at, std::string::npos) << o.err;
        EXPECT_NE(o.err.find("talpixscan", at), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("Warning", at + 1), std::string::npos) << o.err;
        // The banner's two lines, and this one.
        EXPECT_EQ(n, 4u) << o.err;
    }
}

TEST_F(Untalpix, NameLineCanOnlyNameAFileHere) {
    std::filesystem::create_directories(path("work/sub"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\WORK\\A.EXE", "A.EXE"},
        {"../../x", "x"},
        {"/tmp/talpix-escape", "talpix-escape"},
        {"a:b", "b"},
        {std::string("ab\0cd", 5), "ab"},
        // The CR of the CR LF line end goes; one inside the name is a control byte.
        {"CR.BIN\r", "CR.BIN"},
    };
    for (const auto& [line, file] : cases) {
        SCOPED_TRACE(line);
        put("work/sub/enc.txt", line + "\r\nHF9S~2\r\n");
        Outcome r = run(untalpix_bin, {"enc.txt"}, "", dir / "work/sub");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get("work/sub/" + file), std::string("abc\0\0", 5));
        std::filesystem::remove(path("work/sub/" + file));
    }
    EXPECT_FALSE(exists("work/x"));
    EXPECT_FALSE(exists("x"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/talpix-escape"));

    for (const std::string& file : std::vector<std::string>{"", "\r\n", "\r\nHF9S\r\n", "DIR/\r\n", ".\r\n", "..\r\n", "C:\r\n",
          std::string("\0AB\r\n", 5), std::string(5000, 'L') + "\r\n"}) {
        SCOPED_TRACE(file.substr(0, 20));
        put("enc.txt", file);
        Outcome r = untalpix({"enc.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("Error : ENC.TXT holds no usable output file name\n"))
            << r.err;
    }
    // Nothing was created by any of them.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(Untalpix, NameLineNeverWritesThroughALinkOrIntoAnythingButAFile) {
    if (underwine()) GTEST_SKIP() << "wine shows a symbolic link as the file it leads to";
    put("victim", "precious");
    ASSERT_EQ(symlink("victim", path("LINK").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", path("DANGLING").c_str()), 0);
    ASSERT_EQ(mkfifo(path("FIFO").c_str(), 0600), 0);
    std::filesystem::create_directories(path("DIR"));
    for (const char* name : {"LINK", "DANGLING", "FIFO", "DIR"}) {
        SCOPED_TRACE(name);
        put("enc.txt", std::string(name) + "\r\nHF9S\r\n");
        Outcome r = untalpix({"enc.txt"}, "y\n");
        EXPECT_EQ(r.status, 1);
        // Refused before the question: there is nothing to agree to.
        EXPECT_EQ(r.out.find("(Y/N)"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.ends_with("Error : Unable to open output file " + std::string(name) +
                                    "\nuntalpix: " + name + ": not a regular file\n"))
            << r.err;
    }
    EXPECT_EQ(get("victim"), "precious");
    EXPECT_FALSE(exists("nowhere"));
    // A link the user names is the user's choice.
    put("enc.txt", "X\r\nHF9S~2\r\n");
    ASSERT_EQ(untalpix({"enc.txt", "LINK"}).status, 0);
    EXPECT_EQ(get("victim"), std::string("abc\0\0", 5));
}

TEST_F(Untalpix, FailuresAreReportedOnTheErrorStream) {
    Outcome r = untalpix({"nope.txt"});
    EXPECT_EQ(r.status, 255);
    // Before any banner.
    EXPECT_TRUE(endswhy(r.err, "Error : Cannot open input file NOPE.TXT\n", "untalpix", "nope.txt", ENOENT));
    EXPECT_EQ(r.err.find("UNTALPIX"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    put("enc.txt", "X\r\nHF9S\r\n");
    r = untalpix({"enc.txt", "no/such/out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswhy(r.err, "Error : Unable to open output file NO/SUCH/OUT.BIN\n", "untalpix",
                        "no/such/out.bin", ENOENT));

    std::filesystem::create_directories(path("folder"));
    r = untalpix({"folder", "out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswhy(r.err, "Error : Cannot read input file FOLDER\n", "untalpix", "folder", EISDIR));
    EXPECT_EQ(r.err.find("UNTALPIX"), std::string::npos) << r.err;

    for (const std::string& body : {std::string("HF9S\r\n"), std::string(200000, '0')}) {
        put("enc.txt", "X\r\n" + body + "\r\n");
        r = untalpix({"enc.txt", "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(endswhy(r.err, "Error : Unable to write output file /DEV/FULL\n", "untalpix",
                            "/dev/full", ENOSPC));
        EXPECT_EQ(r.out.find("Done"), std::string::npos);
    }
}

TEST_F(Untalpix, RefusesToDecodeAFileOntoItself) {
    put("enc.txt", "enc.txt\r\nHF9S\r\n");
    ASSERT_EQ(link(path("enc.txt").c_str(), path("hard.txt").c_str()), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"enc.txt", "enc.txt"}, {"enc.txt", "./hard.txt"}, {"enc.txt"}}) {
        SCOPED_TRACE(args.size());
        Outcome r = untalpix(args, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is the input file ENC.TXT\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("(Y/N)"), std::string::npos);
        EXPECT_EQ(get("enc.txt"), "enc.txt\r\nHF9S\r\n");
    }
}

TEST_F(Untalpix, PromptsForBothNames) {
    put("enc.txt", "FROM.LINE\r\nHF9S~2\r\n");
    const std::string abc("abc\0\0", 5);
    const std::string head = "UNTALPIX v1.00 for OS/2 - interactive mode \n \nInput Filename  : ";
    Outcome r = untalpix({}, "enc.txt\ntyped.bin\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(head + "Output FileName : ")) << r.out;
    EXPECT_TRUE(r.out.ends_with("Converting ENC.TXT into TYPED.BIN\nDone ... \n"));
    EXPECT_EQ(get("typed.bin"), abc);

    // No output name: the message names the encoded file, the name line names the output.
    r = untalpix({"a", "b", "c"}, "enc.txt\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Output FileName : No output filename. I will use the default in "
                         "ENC.TXT\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(get("FROM.LINE"), abc);

    for (const std::string typed : {"\n", ""}) {
        r = untalpix({}, typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.starts_with(head));
        EXPECT_TRUE(r.out.ends_with(" \nNo input filename entered! \n")) << r.out;
        EXPECT_TRUE(r.err.starts_with("\nUNTALPIX v1.00 for OS/2 "));
    }

    // Names of any length.
    const std::string d(120, 'd'), longname = d + "/" + std::string(120, 'e');
    std::filesystem::create_directories(path(d));
    r = untalpix({}, "enc.txt\n" + longname + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get(longname), abc);
}

// Random and damaged encodings: never a crash or a hang, and the bytes are what the
// format's arithmetic gives for whatever the text holds.
TEST_P(Sharded, DamagedEncodingsDecodeByTheSameArithmetic) {
    std::mt19937 gen(99);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    std::string seed;
    for (int i = 0; i < 3000; ++i) seed += static_cast<char>(pick(4) == 0 ? 0 : pick(256));
    put("in.bin", seed);
    ASSERT_EQ(talpix({"in.bin", "good.txt"}).status, 0);
    const std::string good = get("good.txt");
    const std::string special("~\r\n\0 0o\x7f\x80\xff", 10);
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        std::string text;
        if (i % 3 == 0) {
            const int n = pick(400);
            for (int k = 0; k < n; ++k)
                text += pick(2) ? special[static_cast<size_t>(pick(10))] : static_cast<char>(pick(256));
        } else {
            text = good.substr(0, static_cast<size_t>(pick(static_cast<int>(good.size()) + 1)));
            for (int k = pick(12); k > 0 && !text.empty(); --k) {
                const size_t at = static_cast<size_t>(pick(static_cast<int>(text.size())));
                const char c = special[static_cast<size_t>(pick(10))];
                switch (pick(3)) {
                case 0: text[at] = c; break;
                case 1: text.insert(at, 1, c); break;
                default: text.erase(at, 1);
                }
            }
        }
        // Every shard draws every text, so that each one is the same in any shard.
        if (!mine(static_cast<size_t>(i))) continue;
        put("bad.txt", text);
        Outcome r = untalpix({"bad.txt", "out.bin"});
        ASSERT_EQ(r.signal, 0);
        // Damage, where there is any, is both warned of and in the status.
        ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
        EXPECT_EQ(get("out.bin"), decode_loose(text));
    }
}

// Files past the 2 GiB that 32-bit file offsets reach: a 5 GiB encoded file, sparse, whose
// zeros end its one data line's text at once, and an output of more than 2 GiB.
TEST_F(Untalpix, ReadsAndWritesFilesBeyondTwoGibibytes) {
    put("big.txt", "X\r\nHF9S~2");
    ASSERT_EQ(truncate(path("big.txt").c_str(), 5LL << 30), 0);
    Outcome r = untalpix({"big.txt", "out.bin"});
    // A line of 5 GiB of NULs is no text talpix wrote: damaged, its bytes out all the same.
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Warning : BIG.TXT is damaged"), std::string::npos) << r.err;
    EXPECT_EQ(get("out.bin"), std::string("abc\0\0", 5));

    const long long runs = (1LL << 31) / 78 + 1;
    std::string text = "X\r\n";
    for (long long k = 0; k < runs; ++k) text += k % 37 == 36 ? "~~\r\n" : "~~";
    put("big.txt", text + "HF9S~2\r\n");
    r = untalpix({"big.txt", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(path("out.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 78 * runs + 5);
    // Its last bytes are where they belong.
    std::ifstream f(path("out.bin"), std::ios::binary);
    f.seekg(-6, std::ios::end);
    std::string last(6, '?');
    f.read(last.data(), 6);
    EXPECT_EQ(last, std::string("\0abc\0\0", 6));
}

} // namespace

namespace {

// Inputs that fuzzing kept: each decodes without a fault, to what the format's arithmetic
// gives, with the status its damage calls for.
TEST_F(Untalpix, KeptFuzzCasesDecodeCleanly) {
    size_t seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(FUZZ_CASES)) {
        SCOPED_TRACE(e.path().filename().string());
        ++seen;
        Outcome r = untalpix({e.path().string(), "out.bin"});
        ASSERT_EQ(r.signal, 0);
        ASSERT_EQ(r.status, r.err.find("Warning : ") == std::string::npos ? 0 : 1) << r.err;
        EXPECT_EQ(get("out.bin"), decode_loose(slurp(e.path())));
    }
    EXPECT_GT(seen, 0u);
}

} // namespace
