// Inputs where a piece of a text, a changed text or mark-up could pass for a whole text:
// whatever the scanner makes of them, what it calls intact or repaired is the encoder's
// exact bytes under the text's own name.

#include "postings.h"
#include "reference.h"
#include "talpix/talpix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

unsigned freshseed() {
    if (const char* s = std::getenv("TALPIX_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

std::string random(std::mt19937& gen, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Data whose lines look like rules and rows of one letter: fills and a record over and
// over, with random bytes or none after them.
std::vector<std::string> datas(std::mt19937& gen) {
    std::vector<std::string> r = {random(gen, 400 + gen() % 3000)};
    for (const std::string& unit : {std::string("\xff"), std::string("\x55"), std::string("\x12\x34\x56"), std::string(1, '\0')}) {
        std::string d;
        while (d.size() < 1500) d += unit;
        r.push_back(d);
        r.push_back(d + random(gen, 300));
    }
    return r;
}


std::string join(const std::vector<std::string>& ls, size_t from, size_t to, const std::string& end) {
    std::string s;
    for (size_t i = from; i < to && i < ls.size(); ++i) s += ls[i] + end;
    return s;
}

// The line's last token is one the encoder's end writes: a run, or a group whose last byte
// is zero and the low bits of the byte before it too.
bool endsdata(const std::string& l) {
    size_t last = 0;
    for (size_t i = 0; i < l.size(); i += l[i] == '~' ? 2 : 4) last = i;
    return l[last] == '~' || (l[last + 3] == '0' && (l[last + 2] - '0') % 4 == 0);
}

// Pieces of a text read one file after another, in this order: what the scanner kept.
std::vector<talpix::found> pieces(const std::vector<std::string>& files, const std::vector<size_t>& order) {
    std::vector<talpix::found> found;
    std::string bytes;
    talpix::scanner s({[&](const talpix::found&) { bytes.clear(); }, [&](std::string_view b) { bytes.append(b); },
                       [&](talpix::found f, bool kept) {
                           f.bytes = bytes;
                           if (kept) found.push_back(f);
                       }});
    for (const size_t i : order) {
        s.write(files[i]);
        s.finish();
    }
    s.end();
    return found;
}

// Whatever was found: anything not damaged is the text itself, exact.
void nofalsegood(const std::string& input, const std::string& name, const std::string& want) {
    for (const auto& f : talpix::scan(input)) {
        if (f.damaged) continue;
        EXPECT_EQ(f.name, name) << f.state;
        EXPECT_TRUE(f.bytes == want) << f.name << ": " << f.state << ", " << f.bytes.size() << " bytes for "
                                     << want.size();
    }
}

// A marker line, or a word people put before the rest of a text they cut, right before a
// last piece: never its name line.
TEST(Doubts, ALineBeforeALastPieceIsNoNameLine) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const std::string& data : datas(gen)) {
        const auto ls = crlf_lines(talpix::encode(data, "WHOLE.BIN"));
        if (ls.size() < 6) continue;
        const size_t from = 2 + gen() % (ls.size() - 3);
        const std::string piece = join(ls, from, ls.size(), "\r\n");
        for (const std::string marker :
             {"[3/3]", "3/3", "03/03", "<3/3>", "part3/3", "p3/3", "{3/3}", "[03/03]", "BEGIN PART 3/3",
              "--- PART 3 OF 3 ---", "(continued)", "cont.", "--8<--", "#3", "PART3", "CUT", "- 3 -", "-3-"}) {
            SCOPED_TRACE(marker + " before lines " + std::to_string(from + 1) + ".. of " +
                         testing::PrintToString(ls[1].substr(0, 8)));
            for (const auto& f : talpix::scan(marker + "\r\n" + piece)) EXPECT_TRUE(f.damaged) << f.name << ": " << f.state;
        }
    }
}

// Texts found in inputs read one after another by one scanner, each with its bytes.
std::vector<talpix::found> scanall(const std::vector<std::string>& inputs) {
    std::vector<talpix::found> got;
    std::string bytes;
    talpix::scanner s({[&](const talpix::found&) { bytes.clear(); }, [&](std::string_view b) { bytes.append(b); },
                       [&](const talpix::found& f, bool) {
                           got.push_back(f);
                           got.back().bytes = bytes;
                       }});
    for (const std::string& in : inputs) {
        s.write(in);
        s.finish();
    }
    s.end();
    return got;
}

// A file named with digits and marks alone ("1234", a DOS date): the encoder's own output of
// it is the whole text under that name, as the decoder reads it. The same line where a text
// waits for its next piece, or anywhere but the first line, is what comes between pieces: it
// names nothing.
TEST(Doubts, AFileNamedWithDigitsOrMarksIsItsOwnText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const std::string& data : datas(gen)) {
        for (const std::string name : {"1234", "19930405", "00", "7", "@@@@", "[1]"}) {
            const std::string t = talpix::encode(data, name);
            const std::string want = talpix::decode(t).bytes;
            SCOPED_TRACE(name + " over " + testing::PrintToString(crlf_lines(t)[1].substr(0, 8)));
            const auto found = talpix::scan(t);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, name);
            EXPECT_EQ(found[0].state, "intact");
            EXPECT_TRUE(found[0].bytes == want) << found[0].bytes.size() << " bytes for " << want.size();

            const auto ls = crlf_lines(talpix::encode(data, "WHOLE.BIN"));
            if (ls.size() < 4) continue;
            const std::string whole = talpix::decode(talpix::encode(data, "WHOLE.BIN")).bytes;
            const size_t cut = 2 + gen() % (ls.size() - 3);
            const std::string head = join(ls, 0, cut, "\r\n"), rest = name + "\r\n" + join(ls, cut, ls.size(), "\r\n");
            for (const auto& ins : {std::vector<std::string>{head, rest}, std::vector<std::string>{head + rest}})
                for (const auto& f : scanall(ins)) {
                    SCOPED_TRACE(std::to_string(ins.size()) + " inputs, cut before line " + std::to_string(cut + 1));
                    if (f.damaged) continue;
                    EXPECT_EQ(f.name, "WHOLE.BIN") << f.state;
                    EXPECT_TRUE(f.bytes == whole) << f.name << ": " << f.state << ", " << f.bytes.size() << " bytes";
                }
        }
    }
}

// A first part's count after a word that names something ("DISK 1 OF 2") is a file's own
// name: its text comes back whole. Where the line names nothing but the part, or begins a
// part ("[1/3]", "Part 1 of 3"), a text that follows without its name line stays a piece.
TEST(Doubts, AFileNamedLikeAFirstPartIsItsOwnText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string data = random(gen, 100 + gen() % 3000);
    for (const char* name : {"DISK 1 OF 2", "BOOK 1 of 3", "disk1of2.zip", "VOL 1/4"}) {
        const auto found = talpix::scan(talpix::encode(data, name));
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].state, "intact") << name;
        EXPECT_TRUE(found[0].bytes.substr(0, data.size()) == data) << name;
    }
    const auto ls = crlf_lines(talpix::encode(data, "WHOLE.BIN"));
    for (const char* marker : {"[1/3]", "1/3", "Part 1 of 3", "(1 of 3)"})
        for (const auto& f : talpix::scan(marker + std::string("\r\n") + join(ls, 1, ls.size(), "\r\n")))
            EXPECT_TRUE(f.damaged) << marker << ": " << f.name << ": " << f.state;
}

// A line of a text cut short in the middle (a fill's row of marks among them): whatever is
// found, nothing with fewer bytes is called good.
TEST(Doubts, ALineCutShortInTheMiddleIsNeverGood) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> all = datas(gen);
    // Zeros enough for lines of run tokens alone.
    all.push_back(std::string(20000 + gen() % 20000, '\0') + "\x01");
    for (const std::string& data : all) {
        const std::string want = talpix::decode(talpix::encode(data, "FILL.BIN")).bytes;
        auto ls = crlf_lines(talpix::encode(data, "FILL.BIN"));
        if (ls.size() < 5) continue;
        const size_t at = 2 + gen() % (ls.size() - 4);
        const size_t cut = 2 + 2 * (gen() % 5);
        SCOPED_TRACE("line " + std::to_string(at + 1) + " less " + std::to_string(cut) + " of " +
                     testing::PrintToString(ls[1].substr(0, 8)));
        if (ls[at].size() <= cut) continue;
        ls[at].resize(ls[at].size() - cut);
        nofalsegood(join(ls, 0, ls.size(), "\r\n"), "FILL.BIN", want);
    }
}

// A text pasted into a page as it stands, each line in a paragraph, cell or item of its own:
// a '<' before a letter in a data line is no tag, and the text comes back whole; read as
// markup, such a tag swallowed characters up to the next '>' and left fragments of lines,
// one of them taken for a name line.
TEST(Doubts, ATextPastedRawIntoParagraphsComesBackWhole) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    struct form {
        const char *open, *close;
    };
    const std::vector<form> forms = {{"<p>", "</p>"},           {"<div>", "</div>"}, {"  <li>", "</li>"},
                                     {"<p><tt>", "</tt></p>"},   {"<tt>", "</tt><br>"}, {"<tr><td>", "</td></tr>"},
                                     {"<P>", "</P>"}};
    size_t tagged = 0; // lines that read as markup would lose characters
    for (const bool zeroheavy : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            std::string data = random(gen, 2000 + gen() % 2000);
            if (zeroheavy)
                for (char& c : data)
                    if (gen() % 100 < 85) c = '\0';
            const std::string t = talpix::encode(data, "P.BIN");
            const std::string want = talpix::decode(t).bytes;
            const auto ls = crlf_lines(t);
            for (size_t i = 1; i < ls.size(); ++i)
                for (size_t k = ls[i].find('<'); k != std::string::npos && k + 1 < ls[i].size(); k = ls[i].find('<', k + 1))
                    tagged += (ls[i][k + 1] >= 'A' && ls[i][k + 1] <= 'Z') || (ls[i][k + 1] >= 'a' && ls[i][k + 1] <= 'z');
            for (const form& f : forms) {
                SCOPED_TRACE(std::string(f.open) + (zeroheavy ? " zero-heavy" : " random"));
                std::string page = "<html><body>\n<ul>\n";
                for (const auto& l : ls) page += f.open + l + f.close + "\n";
                page += "</ul>\n</body></html>\n";
                const auto found = talpix::scan(page);
                ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found[0].state);
                EXPECT_EQ(found[0].name, "P.BIN");
                EXPECT_FALSE(found[0].damaged) << found[0].state;
                EXPECT_TRUE(found[0].bytes == want) << found[0].bytes.size() << " bytes for " << want.size();
            }
        }
    }
    EXPECT_GT(tagged, 0u);
}

// A text of one data line that a tool filling paragraphs joined to its name line: as all
// there is of its file, it is found; a name and a short key so joined inside a readme are
// none, as they would be on lines of their own.
TEST(Doubts, ANameJoinedToItsOneDataLineIsFoundAloneOnly) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const std::string& data : {random(gen, 30 + gen() % 27), std::string(1000, '\0'), random(gen, 3) + std::string(200, '\0')}) {
        const std::string t = talpix::encode(data, "ONE.BIN");
        const auto ls = crlf_lines(t);
        ASSERT_EQ(ls.size(), 2u);
        SCOPED_TRACE(ls[1]);
        for (const std::string end : {"\n", "\r\n", ""}) {
            SCOPED_TRACE(end.empty() ? "no line end" : "a line end");
            const auto found = talpix::scan(ls[0] + " " + ls[1] + end);
            // Without its line end, a line of tokens any of which may end the data (zeros)
            // may have been cut: such a text is damaged, and alone no text; never good.
            if (end.empty() && found.empty()) continue;
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "ONE.BIN");
            if (found[0].damaged && end.empty()) continue;
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_TRUE(found[0].bytes == talpix::decode(t).bytes);
        }
    }
    for (const char* key : {"Q0HJ>D@0", "AB12CD40", "HF9S~2"})
        EXPECT_TRUE(talpix::scan(std::string("Setup\n\nKEY.TXT ") + key + "\n\nRun it.\n").empty()) << key;
}

// Mostly zeros, as a sparse table or a disk image is: many full lines end in a run token,
// so that the data may end after each of them.
std::string sparse(std::mt19937& gen, size_t n, unsigned percent = 15) {
    std::string s(n, '\0');
    for (char& c : s)
        if (gen() % 100 < percent) c = static_cast<char>(gen());
    return s;
}

// One data line of such a file damaged right under a full line that may end the data: a
// character lost or added, or its end cut off. The text is damaged there, never the lines
// before it called good.
TEST(Doubts, ADamagedLineUnderALineThatMayEndTheDataIsNoEnd) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int round = 0; round < 4; ++round) {
        const std::string t = talpix::encode(sparse(gen, 3000 + gen() % 2000), "SPARSE.DAT");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        // Lines right under a full line that ends in a run token. (Not the one before the
        // last: that, cut short, and a short last line read as one line broken in two, which
        // nothing in the lines tells from it.)
        std::vector<size_t> after;
        for (size_t i = 2; i + 2 < ls.size(); ++i)
            if (ls[i - 1].size() >= 74 && ls[i - 1][ls[i - 1].size() - 2] == '~') after.push_back(i);
        if (after.empty()) continue; // (rare: no full line ends so)
        for (const std::string damage : {"lost", "added", "end cut"})
            for (const std::string end : {"\r\n", "\n"}) {
                auto d = ls;
                const size_t i = after[gen() % after.size()];
                const size_t j = gen() % d[i].size();
                if (damage == "lost") d[i].erase(j, 1);
                else if (damage == "added") d[i] = d[i].substr(0, j) + "K" + d[i].substr(j);
                else d[i].resize(d[i].size() - 6);
                SCOPED_TRACE(damage + " in line " + std::to_string(i + 1) + " of " + std::to_string(ls.size()));
                const std::string input = join(d, 0, d.size(), end);
                nofalsegood(input, "SPARSE.DAT", want);
                const auto found = talpix::scan(input);
                EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const talpix::found& f) {
                    return f.name == "SPARSE.DAT";
                }));
            }
    }
}

// A copy or a download that stopped inside a data line: no line end after the last. Where
// the data may end after most tokens, where it stopped is no sign of its end, and nothing
// short is called good; random bytes, which seldom end so, still come back repaired when
// only their last line end is lost.
TEST(Doubts, StoppedInsideALineWhereTheDataMayEndIsNeverGood) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string t = talpix::encode(sparse(gen, 2000 + gen() % 2000), "SPARSE.DAT");
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    for (const std::string end : {"\r\n", "\n"}) {
        for (int k = 0; k < 24; ++k) {
            const size_t i = 1 + gen() % (ls.size() - 1);
            const size_t at = 2 * (1 + gen() % (ls[i].size() / 2));
            SCOPED_TRACE("stopped " + std::to_string(at) + " characters into line " + std::to_string(i + 1));
            nofalsegood(join(ls, 0, i, end) + ls[i].substr(0, at), "SPARSE.DAT", want);
        }
        // Only the last line end lost: the bytes are all there.
        const std::string lined = join(ls, 0, ls.size(), end);
        const auto whole = talpix::scan(lined.substr(0, lined.size() - end.size()));
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_TRUE(whole[0].bytes == want);
        const std::string r = talpix::encode(random(gen, 1000 + gen() % 2000), "R.BIN");
        const std::string rlined = join(crlf_lines(r), 0, crlf_lines(r).size(), end);
        const auto found = talpix::scan(rlined.substr(0, rlined.size() - end.size()));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_FALSE(found[0].damaged) << found[0].state;
        EXPECT_TRUE(found[0].bytes == talpix::decode(r).bytes);
    }
}

// Stopped right after a full line, inside a next line that begins with quote marks ('>' and
// '|' are data characters): that line reads as the blank between paragraphs, or a quote's,
// and is no sign the data ended, with or without its line end. A text quoted whole, its quote's blank line under it, is
// still exact.
TEST(Doubts, QuoteMarksCutUnderAFullLineAreNoEnd) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string t = talpix::encode(sparse(gen, 2000 + gen() % 2000), "SPARSE.DAT");
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    for (const std::string marks : {">", ">>", ">>>", "|", "||", "|>"})
        for (const std::string end : {"\r\n", "\n"})
            for (const std::string& after : {std::string(), end}) {
                const size_t i = 1 + gen() % (ls.size() - 2);
                SCOPED_TRACE(testing::PrintToString(marks) + " after line " + std::to_string(i) + ", " +
                             testing::PrintToString(after));
                nofalsegood(join(ls, 0, i, end) + marks + after, "SPARSE.DAT", want);
            }
    std::string quoted;
    for (const auto& l : ls) quoted += "> " + l + "\n";
    for (const std::string under : {">\n> Regards, Bob.\n", ">\n", ">>\n>> older\n", "> >\n> > older\n"}) {
        const auto found = talpix::scan("Bob wrote:\n" + quoted + under);
        ASSERT_EQ(found.size(), 1u) << under;
        EXPECT_FALSE(found[0].damaged) << under << ": " << found[0].state;
        EXPECT_TRUE(found[0].bytes == want) << under;
    }
}

// What fold does: every line cut into pieces of `width`, the last piece shorter.
std::vector<std::string> folded(const std::vector<std::string>& ls, size_t width) {
    std::vector<std::string> r;
    for (const auto& l : ls)
        for (size_t p = 0; p < l.size() || p == 0; p += width) r.push_back(l.substr(p, width));
    return r;
}

// A data line that lost a character, or was broken in two, reads as a name in a fill or a
// record over and over ("oooo", "4SAF4SAF"), and in zeros ("000~8L`0"): never the name of
// the lines after it, and never the lines before it called good.
TEST(Doubts, ADamagedDataLineNamesNoText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> all = {sparse(gen, 3000 + gen() % 2000)};
    for (const std::string unit : {"\xff", "\x55", "\x12\x34\x56", "\xde\xad\xbe\xef"}) {
        std::string d;
        while (d.size() < 300) d += unit;
        all.push_back(d);
    }
    for (const std::string& data : all) {
        const std::string t = talpix::encode(data, "FW.BIN");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        // (Folded narrower, at 20, a line that lost a character or was broken still gives a
        // prefix or a fragment called good now and then: open.)
        for (const size_t width : {0u, 64u, 72u}) {
            const auto lines = width == 0 ? ls : folded(ls, width);
            for (int k = 0; k < 6; ++k) {
                auto d = lines;
                const size_t i = k == 0 ? 1 : 1 + gen() % (d.size() - 2);
                if (d[i].size() < 2) continue;
                const size_t at = std::min<size_t>(d[i].size() - 1, k == 0 ? 65 : 1 + gen() % (d[i].size() - 1));
                const bool broken = k % 2 == 1;
                if (broken) d.insert(d.begin() + static_cast<long>(i) + 1, d[i].substr(at)), d[i].resize(at);
                else d[i].erase(at, 1);
                SCOPED_TRACE(std::string(broken ? "broken " : "a character lost ") + std::to_string(at) +
                             " into line " + std::to_string(i + 1) + (width ? ", folded at " + std::to_string(width) : "") +
                             ", of " + testing::PrintToString(ls[1].substr(0, 8)));
                nofalsegood(join(d, 0, d.size(), "\n"), "FW.BIN", want);
            }
        }
    }
}

// A rule of '~' drawn right under a text whose last line is full: the encoder writes such a
// line only for zeros that end a file, and never longer than 74. A longer one is no part of
// the text, which is intact; a shorter one is a doubt, and the file that really ends in those
// zeros is never called good without them.
TEST(Doubts, ARuleOfTildesUnderAFullLastLineIsNoSilentData) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    // 57k + 56 random bytes give a last line of 76 characters, as long as no two zero bytes
    // meet and shrink into a run.
    std::string data = random(gen, 57 * (gen() % 30) + 56);
    for (char& c : data)
        if (c == 0) c = 1;
    const std::string t = talpix::encode(data, "T.BIN");
    ASSERT_EQ(crlf_lines(t).back().size(), 76u);
    const std::string want = talpix::decode(t).bytes;
    for (const size_t n : {2u, 20u, 74u, 76u, 80u})
        for (const std::string after : {"\r\n\r\nbye\r\n", "\r\n"}) {
            SCOPED_TRACE(std::to_string(n) + " '~'");
            const std::string input = t + std::string(n, '~') + after;
            nofalsegood(input, "T.BIN", want);
            if (n > 74) {
                const auto found = talpix::scan(input);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_EQ(found[0].state, "intact");
            }
        }
    // The file that does end in such zeros (78k - 1 or 78k of them after those bytes).
    for (const size_t z : {77u, 78u, 779u, 780u}) {
        const std::string zeros = talpix::encode(data + std::string(z, '\0'), "Z.BIN");
        const std::string last = crlf_lines(zeros).back();
        SCOPED_TRACE(std::to_string(z) + " zeros at the end, last line " + last);
        ASSERT_EQ(last, std::string(2 * ((z + 1) / 78), '~'));
        nofalsegood(zeros, "Z.BIN", talpix::decode(zeros).bytes);
    }
}

// Every data line's end cut off at one column near the encoder's width (73 to 75), the rest
// dropped: where the characters lost happen to join up, the lines read as one stream
// re-wrapped there, which no channel does. Never good.
TEST(Doubts, LinesCutAtOneColumnNearTheirWidthAreNoRewrap) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int k = 0; k < 8; ++k) {
        const std::string data = random(gen, 1000 + gen() % 4000);
        const std::string t = talpix::encode(data, "CUT.BIN");
        const std::string want = talpix::decode(t).bytes;
        for (const size_t at : {73u, 74u, 75u}) {
            auto ls = crlf_lines(t);
            for (size_t i = 1; i < ls.size(); ++i) ls[i].resize(std::min(ls[i].size(), at));
            SCOPED_TRACE(std::to_string(data.size()) + " bytes cut at " + std::to_string(at));
            nofalsegood(join(ls, 0, ls.size(), "\n"), "CUT.BIN", want);
        }
    }
}

// A text file's encoding folded, narrow or wide: its folded pieces name no text of their own.
TEST(Doubts, FoldedPiecesOfATextFileNameNothing) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int k = 0; k < 4; ++k) {
        static const char* const vocabulary[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy",
                                                 "dog", "archive", "tape", "disk", "file", "record"};
        std::string words;
        while (words.size() < 1000) words += std::string(vocabulary[gen() % 13]) + (gen() % 10 != 0 ? " " : "\n");
        const std::string t = talpix::encode(words, "NOTES.TXT");
        const std::string want = talpix::decode(t).bytes;
        for (const size_t width : {20u, 64u, 72u}) {
            SCOPED_TRACE("folded at " + std::to_string(width));
            const auto lines = folded(crlf_lines(t), width);
            nofalsegood(join(lines, 0, lines.size(), "\n"), "NOTES.TXT", want);
        }
    }
}

// A tool that fills paragraphs (fmt) joins the name line to the first data line with a
// blank: the name and every byte come back. A page header (pr) puts a line before a data
// line in the middle: neither it nor a data line over again names a text.
TEST(Doubts, ANameLineJoinedOrADataLineRepeatedNamesNothingElse) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> all = datas(gen);
    // Random bytes whose groups all end in '?' (the third byte's low six bits 15): lines that
    // end a sentence, to fmt.
    std::string asks = random(gen, 1500 + gen() % 1500);
    for (size_t i = 2; i < asks.size(); i += 3) asks[i] = static_cast<char>((asks[i] & 0xC0) | 15);
    all.push_back(asks);
    for (const std::string& data : all) {
        const std::string t = talpix::encode(data, "FILL.BIN");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        for (const size_t width : {83u, 90u, 100u, 120u, 2500u}) {
            if (ls.size() < 3) break;
            // Filled as fmt does it, blank by blank, two after a '?' (and brackets after it)
            // that ends a sentence; no data line has one.
            std::string filled, row;
            for (const auto& l : ls) {
                const size_t mark = row.find_last_not_of(']');
                const std::string gap = row.empty() ? "" : mark != std::string::npos && row[mark] == '?' ? "  " : " ";
                if (!row.empty() && row.size() + gap.size() + l.size() > width) {
                    filled += row + "\n";
                    row.clear();
                }
                row += (row.empty() ? "" : gap) + l;
            }
            filled += row + "\n";
            SCOPED_TRACE("filled at " + std::to_string(width) + ": " + filled.substr(0, 20));
            const auto found = talpix::scan(filled);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "FILL.BIN");
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_TRUE(found[0].bytes == want);
        }
        if (ls.size() < 8) continue;
        const size_t at = 3 + gen() % (ls.size() - 6);
        for (const std::string header : {"2026-12-21 10:00    FILL.TXT    Page 2", "", "fill.bin"}) {
            const std::string input =
                join(ls, 0, at, "\n") + "\n\n\n\n\n" + header + "\n\n\n" + join(ls, at, ls.size(), "\n");
            SCOPED_TRACE("a page break before line " + std::to_string(at + 1) + ", header " + header);
            nofalsegood(input, "FILL.BIN", want);
        }
    }
}

// Bytes that repeat give rows the same from line to line. One with a character changed
// right under the name line, or the rest of a row cut inside where `split -b` cut the text,
// names no text of the rows under it: the text keeps its own name, damaged, or the piece
// is none alone; joined, the pieces are the text exact.
TEST(Doubts, ARowOfRepeatedBytesNamesNoText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    // (0xAA 0x55 gives capitals whose rows shift by half their period from line to line.)
    for (const std::string& unit : {std::string("\xff"), std::string("\x55"), std::string("\x12\x34\x56"), std::string("A"),
                                    std::string("\xaa\x55")}) {
        std::string data;
        while (data.size() < 1000 + gen() % 3000) data += unit;
        const std::string t = talpix::encode(data, "FLASH.BIN");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        SCOPED_TRACE(testing::PrintToString(unit));
        const std::string other = talpix::encode(random(gen, 300), "OTHER.DAT");
        for (const char mark : {'-', '.', ',', ' '})
            for (const bool after : {false, true}) {
                auto d = ls;
                d[1][gen() % d[1].size()] = mark;
                const std::string input = (after ? other + "\r\n" : "") + join(d, 0, d.size(), "\r\n");
                SCOPED_TRACE(d[1]);
                const auto found = talpix::scan(input);
                ASSERT_FALSE(found.empty());
                for (const auto& f : found) {
                    if (f.name == "OTHER.DAT") continue;
                    EXPECT_EQ(f.name, "FLASH.BIN") << f.state;
                    EXPECT_TRUE(f.damaged) << f.name << ": " << f.state;
                }
            }
        const std::string lf = join(ls, 0, ls.size(), "\n");
        for (const size_t size : {1000u, 1024u, 2000u}) {
            std::vector<std::string> files;
            for (size_t i = 0; i < lf.size(); i += size) files.push_back(lf.substr(i, size));
            SCOPED_TRACE("split -b " + std::to_string(size));
            std::vector<size_t> order(files.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            const auto joined = pieces(files, order);
            ASSERT_EQ(joined.size(), 1u);
            EXPECT_EQ(joined[0].name, "FLASH.BIN");
            EXPECT_TRUE(joined[0].bytes == want) << joined[0].state;
            for (size_t i = 1; i < files.size(); ++i)
                for (const auto& f : pieces(files, {i}))
                    EXPECT_TRUE(f.damaged) << "piece " << i << " alone: " << f.name << ": " << f.state;
        }
    }
}

// A page break after a full line whose last token could end the data: the text may end
// there, and what follows may be another's piece, or its own rest. Joined or not, such a
// text is never good; read as one, it holds every byte.
TEST(Doubts, APageBreakAfterALineThatCouldEndTheDataIsNoEnd) {
    std::mt19937 gen(11);
    // Five full lines of non-zero bytes, the last ending in a group of one zero byte, then more.
    std::string data = random(gen, 57 * 5 + 400);
    for (char& c : data)
        if (c == 0) c = 1;
    data[57 * 5 - 1] = '\0';
    const std::string t = talpix::encode(data, "FILL.BIN");
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    // Alone, those lines are a whole text.
    const auto alone = talpix::scan(join(ls, 0, 6, "\n"));
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_FALSE(alone[0].damaged);
    for (const std::string page : {"\n\n\n\n\n2026-12-21 10:00    FILL.TXT    Page 2\n\n\n", "\n\n\n\n\n\n\n\n",
                                   "\n\n\n\n\nfill.bin\n\n\n", "\n\f\n-- 2 --\n\n", "\n[continued]\n\n",
                                   "\n-- more --\n"}) {
        SCOPED_TRACE(testing::PrintToString(page));
        const std::string input = join(ls, 0, 6, "\n") + page + join(ls, 6, ls.size(), "\n");
        const auto found = talpix::scan(input);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].damaged) << found[0].state;
        EXPECT_TRUE(found[0].bytes == want);
        // The same break before a piece of another text: its own bytes are no more certain.
        const auto other = crlf_lines(talpix::encode(random(gen, 600), "OTHER.BIN"));
        const auto two = talpix::scan(join(ls, 0, 6, "\n") + page + join(other, 1, other.size(), "\n"));
        ASSERT_FALSE(two.empty());
        for (const auto& f : two) EXPECT_TRUE(f.damaged) << f.name << ": " << f.state;
    }
    // A short break of blank lines is a paragraph's or a page's, as before: repaired.
    const auto found = talpix::scan(join(ls, 0, 6, "\n") + "\n\n" + join(ls, 6, ls.size(), "\n"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].damaged) << found[0].state;
    EXPECT_TRUE(found[0].bytes == want);
}

// A page break, a pager's prompt or a page's header right before the last line of a text
// whose full lines end in run tokens: the line before it may end the data as well, so which
// one does is a doubt. Whole, the line is joined and the text holds every byte, whatever it
// is called; damaged (a character lost or changed to a mark, its end cut off), it is the
// text's damaged last line, never prose after a text called good.
TEST(Doubts, ABreakBeforeTheLastLineDropsNoLine) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const unsigned percent : {15u, 50u})
        for (const std::string brk : {"\n", "\n\n", "   \n", "\f\n", "\f", "\n\f\n", "-- more --\n", "Page 2\n", ".\n"})
            for (const std::string damage : {"", "lost", ".", " ", "cut"})
                for (const std::string end : {"\r\n", "\n"}) {
                    const std::string t = talpix::encode(sparse(gen, 300 + gen() % 2000, percent), "SPARSE.DAT");
                    const std::string want = talpix::decode(t).bytes;
                    const auto ls = crlf_lines(t);
                    std::string last = ls.back();
                    if (last.size() < 10) continue; // (a line of a few characters: a page's number as well)
                    const size_t k = gen() % last.size();
                    if (damage == "lost") last.erase(k, 1);
                    else if (damage == "cut") last.resize(std::max<size_t>(k | 1, 9));
                    else if (!damage.empty()) last[k] = damage[0];
                    std::string b = brk;
                    for (size_t i = 0; (i = b.find('\n', i)) != std::string::npos; i += end.size()) b.replace(i, 1, end);
                    SCOPED_TRACE(testing::PrintToString(brk) + ", " + std::to_string(100 - percent) + "% zeros, " +
                                 testing::PrintToString(end) + ", last line " + last);
                    const std::string input = join(ls, 0, ls.size() - 1, end) + b + last + end;
                    nofalsegood(input, "SPARSE.DAT", want);
                    const auto found = talpix::scan(input);
                    ASSERT_EQ(found.size(), 1u);
                    EXPECT_EQ(found[0].name, "SPARSE.DAT");
                    if (damage.empty()) {
                        EXPECT_TRUE(found[0].bytes == want) << found[0].state << ", " << found[0].bytes.size()
                                                            << " bytes for " << want.size();
                    }
                }
}

// The same text with one character of its short last line changed to a blank or a mark
// (line noise): that line is its damaged last, never prose after a text called good. Prose
// under it stays prose.
TEST(Doubts, ANoisyShortLastLineIsNoProseAfterTheText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const unsigned percent : {15u, 50u})
        for (const char mark : {'.', ' ', '-', ','})
            for (const std::string end : {"\r\n", "\n"}) {
                const std::string t = talpix::encode(sparse(gen, 300 + gen() % 2000, percent), "SPARSE.DAT");
                const std::string want = talpix::decode(t).bytes;
                auto ls = crlf_lines(t);
                if (ls.back().size() < 4 || ls.back().size() >= 74) continue;
                const std::string whole = join(ls, 0, ls.size(), end);
                ls.back()[gen() % ls.back().size()] = mark;
                SCOPED_TRACE(testing::PrintToString(ls.back()) + ", " + testing::PrintToString(end));
                const std::string input = join(ls, 0, ls.size(), end);
                nofalsegood(input, "SPARSE.DAT", want);
                const auto found = talpix::scan(input);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_TRUE(found[0].damaged) << found[0].state;
                for (const std::string prose : {"Regards, Bob.", "Bob Hall", "See you soon.", "cu l8r", "OK."}) {
                    const auto under = talpix::scan(whole + prose + end);
                    ASSERT_EQ(under.size(), 1u) << prose;
                    EXPECT_FALSE(under[0].damaged) << prose << ": " << under[0].state;
                    EXPECT_TRUE(under[0].bytes == want) << prose;
                }
            }
}

// A banner's rule of one data character ('=', '_') as long as a full line, over a blank or
// right under the data at the end of a part, at the start of the next, between two lines or
// pages of one message, under its last line: mark-up, never decoded into the text.
TEST(Doubts, ARuleOfDataCharactersBetweenPartsIsNoData) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string words;
    while (words.size() < 3000) words += std::vector<std::string>{"tape ", "disk ", "file ", "record "}[gen() % 4];
    for (const std::string& data : {random(gen, 2000 + gen() % 2000), words, sparse(gen, 3000, 50)}) {
        const std::string t = talpix::encode(data, "R.BIN");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        const size_t h = ls.size() / 2;
        const auto mail = [](const std::string& subject, const std::string& body) {
            return "From bob@x.org Mon Apr  5 10:00:00 1993\nFrom: bob@x.org\nSubject: " + subject + "\n\n" + body + "\n";
        };
        for (const char ch : {'=', '_'})
            for (const size_t width : {74u, 76u}) {
                const std::string rule(width, ch);
                for (const std::string& box :
                     {mail("R [1/2]", join(ls, 0, h, "\n") + "\n" + rule + "\n") + mail("R [2/2]", join(ls, h, ls.size(), "\n")),
                      mail("R [1/2]", join(ls, 0, h, "\n")) + mail("R [2/2]", rule + "\n\n" + join(ls, h, ls.size(), "\n")),
                      mail("R", join(ls, 0, h, "\n") + "\n\n" + rule + "\n\n" + join(ls, h, ls.size(), "\n")),
                      // The same right against the data lines, and under the text's last.
                      mail("R [1/2]", join(ls, 0, h, "\n") + rule + "\n") + mail("R [2/2]", join(ls, h, ls.size(), "\n")),
                      mail("R [1/2]", join(ls, 0, h, "\n")) + mail("R [2/2]", rule + "\n" + join(ls, h, ls.size(), "\n")),
                      mail("R", join(ls, 0, h, "\n") + rule + "\n" + join(ls, h, ls.size(), "\n")),
                      mail("R", join(ls, 0, ls.size(), "\n") + rule + "\n")}) {
                    SCOPED_TRACE(box.substr(0, 200));
                    const auto found = talpix::scan(box);
                    ASSERT_EQ(found.size(), 1u);
                    EXPECT_EQ(found[0].name, "R.BIN");
                    EXPECT_TRUE(found[0].bytes == want) << found[0].state << ", " << found[0].bytes.size()
                                                        << " bytes for " << want.size();
                }
            }
    }
}

// Mark-up made of data characters under a heading: an underline of '~' longer than the
// encoder's lines of zeros, a banner's rows. No text, and nothing named by a row.
TEST(Doubts, UnderlinesAndBannersAreNoText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string after = talpix::encode(random(gen, 500), "AFTER.BIN");
    for (const size_t n : {75u, 76u, 78u, 80u, 100u})
        for (const std::string end : {"\r\n", "\n"}) {
            const std::string input = "INSTALL.TXT" + end + std::string(n, '~') + end + end +
                                      "Copy the files to a folder of their own." + end;
            SCOPED_TRACE(std::to_string(n) + " '~'");
            EXPECT_EQ(talpix::scan(input).size(), 0u);
            const auto found = talpix::scan(input + end + after);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "AFTER.BIN");
        }
    // A heading and a rule of '~' or of marks by turns as the last lines of a readme, with
    // prose before them: no text, though the encoder writes such lines for 778 zero bytes or
    // a record over and over.
    for (const std::string head : {"README", "CHANGES", "DISK1"})
        for (const std::string unit : {"~", "<>", "][", "<<>>"})
            for (const size_t width : {20u, 40u, 76u})
                for (const std::string end : {"\r\n", "\n"}) {
                    std::string rule;
                    while (rule.size() < width) rule += unit;
                    SCOPED_TRACE(head + " over " + rule);
                    EXPECT_EQ(talpix::scan("Intro line." + end + end + head + end + rule + end).size(), 0u);
                }
    // The encoder's own line of nothing but '~' is still a text: 2884 zero bytes, 778 too;
    // so is a record's line over and over, "<<>>" (0x30 0xC3 0x8E), another record after it.
    for (const std::string& d : {std::string(2884, '\0'), std::string(778, '\0'), [] {
                                     std::string r;
                                     for (int i = 0; i < 400; ++i) r += i < 200 ? "\x30\xc3\x8e" : "\x33\xcf\x8e";
                                     return r;
                                 }()}) {
        const std::string zeros = talpix::encode(d, "Z.BIN");
        const auto found = talpix::scan(zeros);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].state, "intact");
        EXPECT_TRUE(found[0].bytes == talpix::decode(zeros).bytes);
    }

    for (const std::string top : {"=-", "*-", "+-", "#=", "-_"})
        for (const std::string rows : {"<>", "[]", "{}", "^^"}) {
            std::string banner = std::string(76, '=') + "\n  THE BBS\n";
            for (const std::string& r : {top, rows, std::string("[]")}) {
                std::string row;
                while (row.size() < 76) row += r;
                banner += row + "\n";
            }
            banner += "|";
            banner.append(74, ' ');
            banner += "|\n";
            SCOPED_TRACE(banner);
            EXPECT_EQ(talpix::scan(banner).size(), 0u);
            const auto found = talpix::scan(banner + "\n" + after);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "AFTER.BIN");
        }
}

// Base64 of random bytes, one line of which happens to be all of the encoder's characters
// (once in some 30 million lines): that line and the damaged lines after it are no piece of
// a text; a text after the block is found as it is.
TEST(Doubts, OneCleanLineInBase64IsNoPiece) {
    std::mt19937 gen(13);
    const std::string after = talpix::encode(random(gen, 700), "AFTER.BIN");
    const std::string want = talpix::decode(after).bytes;
    const std::string groups = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmno";
    for (const size_t at : {0u, 1u, 100u, 199u}) {
        auto ls = crlf_lines(base64_ref(random(gen, size_t{57} * 200), 76, "\r\n"));
        for (char& c : ls[at]) c = groups[gen() % groups.size()];
        const std::string block = join(ls, 0, ls.size(), "\r\n");
        SCOPED_TRACE("line " + std::to_string(at + 1));
        EXPECT_EQ(talpix::scan(block).size(), 0u);
        const auto found = talpix::scan(block + "\r\n" + after);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].state, "intact");
        EXPECT_TRUE(found[0].bytes == want);
    }
    // The last two lines of a text, cut from it without its name: still the piece it is.
    const auto ls = crlf_lines(after);
    const auto found = talpix::scan(join(ls, ls.size() - 2, ls.size(), "\r\n"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].damaged);
}

// Quoted-printable as a mailer writes it (lines of 76 with a soft break), of binary bytes,
// saved outside the mail: escapes and marks, no text; a text after it still found.
TEST(Doubts, QuotedPrintableOfBinaryIsNoText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    auto qp = [](const std::string& bytes) {
        std::string out, line;
        for (const char ch : bytes) {
            const auto c = static_cast<unsigned char>(ch);
            char esc[4];
            std::snprintf(esc, sizeof esc, "=%02X", c);
            const std::string token = c >= 33 && c <= 126 && c != '=' ? std::string(1, ch) : std::string(esc);
            if (line.size() + token.size() > 75) {
                out += line + "=\n";
                line.clear();
            }
            line += token;
        }
        return out + line + "\n";
    };
    const std::string after = talpix::encode(random(gen, 700), "AFTER.BIN");
    for (int k = 0; k < 12; ++k) {
        std::string bytes = k < 2 ? std::string(600 + gen() % 2000, static_cast<char>(k == 0 ? 0 : 0xff))
                                  : random(gen, 1000 + gen() % 4000);
        const std::string input = qp(bytes);
        SCOPED_TRACE(input.substr(0, 76));
        EXPECT_EQ(talpix::scan(input).size(), 0u);
        const auto found = talpix::scan(input + "\n" + after);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, "AFTER.BIN");
        EXPECT_FALSE(found[0].damaged) << found[0].state;
    }
}

// A text cut into three files (split -l), read in another order, as an archive may store
// them: pieces in a row are joined, but never across a gap that a piece read apart may
// fill. (Four pieces or more read in a chain of the wrong order, each joined to the one
// before it, show nothing in their bytes that could tell.)
TEST(Doubts, PiecesOfFilesAreNotJoinedAcrossAGapCalledGood) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    // (Pieces that begin with a fill's lines are not joined yet, even in order: the random
    // data alone shows that pieces in order still are.)
    const std::string plain = random(gen, 3000 + gen() % 3000);
    for (const std::string& data : {plain, std::string(3000, '\x55') + random(gen, 3000),
                                    std::string(2000, '\xff') + random(gen, 2000)}) {
        const std::string t = talpix::encode(data, "BIG.BIN");
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        const size_t per = ls.size() / 3 + 1 + gen() % 3;
        std::vector<std::string> files;
        for (size_t i = 0; i < ls.size(); i += per) files.push_back(join(ls, i, i + per, "\r\n"));
        ASSERT_EQ(files.size(), 3u);
        // A piece before the last that ends as the data may, with a full last line: read in
        // either order, the pieces look alike, and neither reading is good.
        const bool told = ls.back().size() < 74 || (!endsdata(ls[per - 1]) && !endsdata(ls[2 * per - 1]));
        std::vector<size_t> order = {0, 1, 2};
        do {
            const auto found = pieces(files, order);
            SCOPED_TRACE(std::to_string(per) + " lines a file, in the order " + std::to_string(order[0]) +
                         std::to_string(order[1]) + std::to_string(order[2]));
            const bool inorder = std::is_sorted(order.begin(), order.end());
            size_t good = 0;
            for (const auto& f : found) {
                if (f.damaged) continue;
                ++good;
                EXPECT_TRUE(inorder) << f.name << ": " << f.state;
                EXPECT_TRUE(f.bytes == want);
            }
            if (inorder && data == plain) {
                EXPECT_EQ(good, told ? 1u : 0u);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// Three files of a text whose middle one ends with a token that could end the data, and
// whose last line is full: in order or not, the pieces read alike, and none is good.
TEST(Doubts, PiecesThatEachEndTheDataAreNotPutInOrderByGuess) {
    std::mt19937 gen(5);
    // Eight full lines of non-zero bytes; the fifth ends in a group of one zero byte, and
    // the last in the encoder's own end.
    std::string data = random(gen, 57 * 8 - 1);
    for (char& c : data)
        if (c == 0) c = 1;
    data[57 * 5 - 1] = '\0';
    const std::string t = talpix::encode(data, "BIG.BIN");
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    ASSERT_EQ(ls.size(), 9u);
    ASSERT_EQ(ls.back().size(), 76u);
    ASSERT_TRUE(endsdata(ls[5]) && !endsdata(ls[2]));
    const std::vector<std::string> files = {join(ls, 0, 3, "\r\n"), join(ls, 3, 6, "\r\n"), join(ls, 6, 9, "\r\n")};
    for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1, 2}, std::vector<size_t>{0, 2, 1}}) {
        SCOPED_TRACE(testing::PrintToString(order));
        const auto found = pieces(files, order);
        ASSERT_FALSE(found.empty());
        for (const auto& f : found) EXPECT_TRUE(f.damaged) << f.name << ": " << f.state;
        if (order[1] == 1) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_TRUE(found[0].bytes == want);
        }
    }
}

// Lines re-wrapped at one width, one of them changed in place (a tag taken out, a line cut
// short): the tokens may still read, but the text is no longer the encoder's.
TEST(Doubts, ARewrappedTextWithALineChangedIsDamaged) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int k = 0; k < 6; ++k) {
        const std::string data = random(gen, 2000 + gen() % 3000);
        const auto ls = crlf_lines(talpix::encode(data, "R.BIN"));
        std::string stream;
        for (size_t i = 1; i < ls.size(); ++i) stream += ls[i];
        for (const size_t width : {60u, 64u, 72u, 100u})
            for (const size_t lost : {4u, 8u, 12u, 24u}) {
                std::vector<std::string> w;
                for (size_t p = 0; p < stream.size(); p += width) w.push_back(stream.substr(p, width));
                const size_t at = 1 + gen() % (w.size() - 3);
                w[at].erase(gen() % (w[at].size() - lost), lost);
                std::string input = "R.BIN\n";
                for (const auto& l : w) input += l + "\n";
                SCOPED_TRACE(std::to_string(lost) + " lost from a line of " + std::to_string(width));
                for (const auto& f : talpix::scan(input)) EXPECT_TRUE(f.damaged) << f.state;
            }
    }
}

} // namespace

namespace {

// Two files posted under one subject in the same number of parts, as a mailbox or a
// newsreader saves them: interleaved by time, or sorted by subject. The sender tells two
// people's postings apart; one sender's two files only their order can, and that is a doubt.
// Other people's posts with texts of their own between the parts change none of that.
TEST(Doubts, TwoPostingsUnderOneSubjectAreNeverCrossJoined) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string other = talpix::encode(random(gen, 100 + gen() % 900), "OTHER.BIN");
    message post;
    post.subject = "my file";
    post.from = "someone@example.net";
    post.lines = crlf_lines(other);
    // A part: the file (0 or 1) and its number.
    struct part {
        int file, k;
    };
    for (const int n : {2, 3}) {
        // Each file's parts in order, and the orders in which the two postings meet.
        std::vector<std::vector<part>> orders;
        std::vector<part> sorted, apart, crossed;
        for (int k = 1; k <= n; ++k) sorted.insert(sorted.end(), {part{0, k}, part{1, k}});
        for (int f : {0, 1})
            for (int k = 1; k <= n; ++k) apart.push_back(part{f, k});
        crossed = sorted;
        std::swap(crossed[1], crossed[3]); // the other's later part before its first
        orders = {sorted, apart, crossed};
        for (const bool samesender : {false, true})
            for (const bool samename : {false, true})
                for (const bool between : {false, true})
                for (size_t o = 0; o < orders.size(); ++o) {
                    const std::string names[2] = {"FILE.ZIP", samename ? "FILE.ZIP" : "FILE2.ZIP"};
                    std::vector<std::string> want;
                    std::vector<std::vector<std::string>> ls;
                    for (int f : {0, 1}) {
                        const std::string t = talpix::encode(random(gen, 3000 + gen() % 6000), names[f]);
                        want.push_back(talpix::decode(t).bytes);
                        ls.push_back(crlf_lines(t));
                    }
                    std::string box;
                    for (const part& p : orders[o]) {
                        const std::string from = samesender || p.file == 0 ? "poster@example.org" : "other@example.org";
                        const auto& l = ls[static_cast<size_t>(p.file)];
                        const size_t per = (l.size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n);
                        const size_t a = std::min(l.size(), per * static_cast<size_t>(p.k - 1));
                        const size_t b = std::min(l.size(), per * static_cast<size_t>(p.k));
                        message m = ::part("files", p.k, n, {l.begin() + static_cast<long>(a), l.begin() + static_cast<long>(b)}, from);
                        m.person = "A Person";
                        m.after = "\n-- \nsig\n\n";
                        if (between && !box.empty()) box += mail(post);
                        box += mail(m);
                    }
                    SCOPED_TRACE(std::to_string(n) + " parts, order " + std::to_string(o) +
                                 (samesender ? ", one sender" : ", two senders") + (samename ? ", one name" : "") +
                                 (between ? ", other texts between" : ""));
                    const auto found = talpix::scan(box);
                    bool got[2] = {false, false};
                    for (const auto& f : found) {
                        if (f.name == "OTHER.BIN") {
                            EXPECT_FALSE(f.damaged) << f.state;
                            EXPECT_EQ(f.bytes, talpix::decode(other).bytes);
                            continue;
                        }
                        const int which = f.bytes == want[0] ? 0 : f.bytes == want[1] ? 1 : -1;
                        if (which >= 0) got[which] = true;
                        if (!f.damaged) {
                            EXPECT_NE(which, -1) << f.state;
                        }
                        // One posting after the other: nothing in doubt. Where their parts
                        // meet, the part that came twice is named.
                        if (o == 1) {
                            EXPECT_FALSE(f.damaged) << f.state;
                        } else {
                            EXPECT_NE(f.state.find(" twice, at lines "), std::string::npos) << f.state;
                        }
                    }
                    // Each file whole where its sender, or the order, tells whose a part is.
                    if (!samesender || o != 2) {
                        EXPECT_TRUE(got[0] && got[1]);
                    }
                }
    }
}

} // namespace

namespace {

// A later part of a posting whose first data line a channel changed (a character lost or
// changed, the line broken in two or cut short): the line is not passed over as if it came
// before the data, and the text joined without it is never called good.
TEST(Doubts, ALaterPartThatLostItsFirstLineIsNeverGood) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string t = talpix::encode(random(gen, 3000 + gen() % 6000), "F.BIN");
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    using damage = std::vector<std::string> (*)(const std::string&);
    const std::vector<std::pair<const char*, damage>> damages = {
        {"char lost", [](const std::string& l) { return std::vector<std::string>{l.substr(0, 30) + l.substr(31)}; }},
        {"char changed", [](const std::string& l) { return std::vector<std::string>{l.substr(0, 30) + "." + l.substr(31)}; }},
        {"broken in two", [](const std::string& l) { return std::vector<std::string>{l.substr(0, 50), l.substr(50)}; }},
        {"cut short", [](const std::string& l) { return std::vector<std::string>{l.substr(0, 40)}; }},
    };
    for (const size_t n : {2u, 3u})
        for (const auto& [what, hurt] : damages)
            for (const int form : {0, 1, 2}) { // in order, last part first, marker lines in one file
                const size_t k = 2 + gen() % (n - 1); // the part that lost its first line
                std::vector<std::string> parts;
                for (size_t j = 1; j <= n; ++j) {
                    std::vector<std::string> p = partlines(ls, static_cast<int>(j), static_cast<int>(n));
                    if (j == k) {
                        const auto first = hurt(p[0]);
                        p.erase(p.begin());
                        p.insert(p.begin(), first.begin(), first.end());
                    }
                    const std::string mark = std::to_string(j) + "/" + std::to_string(n);
                    message m;
                    m.subject = "tool [" + mark + "]";
                    m.lines = p;
                    m.envelope = false;
                    parts.push_back(form == 2 ? saved(mark, p) : mail(m));
                }
                if (form == 1) std::reverse(parts.begin(), parts.end());
                std::string input;
                for (const auto& p : parts) input += p;
                SCOPED_TRACE(std::string(what) + " in part " + std::to_string(k) + " of " + std::to_string(n) +
                             ", form " + std::to_string(form));
                nofalsegood(input, "F.BIN", want);
                bool named = false;
                for (const auto& f : talpix::scan(input)) {
                    if (f.name != "F.BIN") continue;
                    named = true;
                    EXPECT_TRUE(f.damaged) << f.state;
                }
                EXPECT_TRUE(named);
            }
}

// Bytes of one kind: random, mostly zeros, or a record over and over with random bytes after.
std::string ofkind(std::mt19937& gen, int kind, size_t n) {
    std::string s = random(gen, n);
    if (kind == 1)
        for (char& c : s)
            if (gen() % 100 < 85) c = '\0';
    if (kind == 2)
        for (size_t i = 0; i + 40 < n; ++i) s[i] = "\x12\x34\x56"[i % 3];
    return s;
}

// Two files posted as one series: the second's name line begins a later part, right under its
// marker or after prose. Neither file takes the other's data, whatever order the parts come in.
TEST(Doubts, AFileNamedInALaterPartOfASeriesIsAnotherFile) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const int ka : {0, 2})
        for (const int kb : {0, 1, 2})
            for (const int form : {0, 1, 2}) { // B under the marker, after prose, parts reversed
                const std::string a = ofkind(gen, ka, 200 + gen() % 1500), b = ofkind(gen, kb, 1500 + gen() % 3000);
                const std::string ta = talpix::encode(a, "README.TXT"), tb = talpix::encode(b, "TOOL.ZIP");
                const auto la = crlf_lines(ta), lb = crlf_lines(tb);
                const size_t cut = 1 + (lb.size() - 2) / 2;
                std::vector<message> ms = {part("files", 1, 3, la),
                                           part("files", 2, 3, {lb.begin(), lb.begin() + static_cast<long>(cut)}),
                                           part("files", 3, 3, {lb.begin() + static_cast<long>(cut), lb.end()})};
                if (form == 1) ms[1].before = "and the tool itself:\n\n";
                if (form == 2) std::reverse(ms.begin(), ms.end());
                SCOPED_TRACE("kinds " + std::to_string(ka) + "," + std::to_string(kb) + " form " + std::to_string(form));
                const std::string wa = talpix::decode(ta).bytes, wb = talpix::decode(tb).bytes;
                for (const auto& f : talpix::scan(mailbox(ms))) {
                    if (f.damaged) continue;
                    EXPECT_TRUE((f.name == "README.TXT" && f.bytes == wa) || (f.name == "TOOL.ZIP" && f.bytes == wb))
                        << f.name << ": " << f.state << ", " << f.bytes.size() << " bytes";
                }
            }
}

// A posting of two parts whose first ends in a short line, its last line having lost its tail:
// part 1 is never the whole text, nor joined to part 2 as if nothing were missing.
TEST(Doubts, APartThatEndsInAShortLineBeforeTheLastIsNoEnd) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const int kind : {0, 1, 2})
        for (const bool reversed : {false, true})
                for (int round = 0; round < 4; ++round) {
                    const std::string t = talpix::encode(ofkind(gen, kind, 250 + gen() % 3000), "PIC1.GIF");
                    const std::string want = talpix::decode(t).bytes;
                    const auto ls = crlf_lines(t);
                    if (ls.size() < 4) continue;
                    const size_t h = 2 + gen() % (ls.size() - 3);
                    std::vector<std::string> p1(ls.begin(), ls.begin() + static_cast<long>(h));
                    std::vector<std::string> p2(ls.begin() + static_cast<long>(h), ls.end());
                    p1.back().resize(p1.back().size() - std::min<size_t>(p1.back().size() - 1, 2 + 2 * (gen() % 3)));
                    std::vector<message> ms = {part("pics", 1, 2, p1), part("pics", 2, 2, p2)};
                    if (reversed) std::swap(ms[0], ms[1]);
                    SCOPED_TRACE("kind " + std::to_string(kind) +
                                 " at line " + std::to_string(h) + (reversed ? " reversed" : ""));
                    nofalsegood(mailbox(ms), "PIC1.GIF", want);
                }
}

} // namespace
