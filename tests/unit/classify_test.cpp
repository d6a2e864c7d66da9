// What the scanner takes a line for, by itself: a table of lines of every kind.

#include "scan/classify.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace talpix::detail::engine::classify;

line of(const std::string& raw) {
    line l;
    l.raw = raw;
    l.there = true;
    shape(l);
    return l;
}

TEST(Classify, EachKindOfLineIsToldByItself) {
    const std::string groups = "4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF4SAF";
    // The encoder's line for the bytes (73i + 29) mod 251 + 1: every kind of character.
    const std::string random = "7VN`nDN@fBM`^@M@VN8`NL8@FJ;[>H;;6F:[m4:;e29[]09;U=d[M;d;E9gV=7g655fVkcf6caeV";
    struct Row {
        std::string raw;
        std::string body; // after the prefix and what a channel adds at the end
        bool full, name, uniform, lettered, clean, blankish;
    };
    const std::vector<Row> rows = {
        // raw                     body                    full   name   unif.  letter clean  empty
        {random, random, true, false, false, true, true, false},
        {groups, groups, true, true, false, false, true, false},       // a record over and over
        {std::string(76, 'o'), std::string(76, 'o'), true, false, true, true, true, false}, // 0xFF fill
        {std::string(76, '='), std::string(76, '='), true, true, true, true, true, false},  // a rule
        {"> " + random, random, true, false, false, true, true, false},
        {">> " + random + " \t", random, true, false, false, true, true, false},
        {random + "\x1a", random, true, false, false, true, true, false},
        {"HF9S~2", "HF9S~2", false, true, false, false, true, false},
        {"FLASH.BIN", "FLASH.BIN", false, true, false, false, false, false},
        {"flash.bin", "flash.bin", false, false, false, true, false, false},
        {"Some words of prose, with blanks.", "Some words of prose, with blanks.", false, false, false, true, false, false},
        {"", "", false, false, false, false, false, true},
        {"> > ", ">", false, true, false, false, true, true}, // '>' is a data character too
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        const line l = of(r.raw);
        EXPECT_EQ(std::string(l.body()), r.body);
        EXPECT_EQ(full(l), r.full);
        EXPECT_EQ(namelike(l), r.name);
        EXPECT_EQ(uniform(l), r.uniform);
        EXPECT_EQ(lettered(l), r.lettered);
        EXPECT_EQ(clean(l), r.clean);
        EXPECT_EQ(empty(l), r.blankish);
    }
}

// Characters outside the data alphabet, counted as the scanner counts them, with each byte
// value in each place of lines of the lengths around every block of the count, and lines
// damaged past the point where counting stops.
TEST(Classify, CharactersOutsideTheAlphabetAreCountedWhereverTheyFall) {
    const auto outside = [](unsigned char c) { return c < '0' || c > '~'; };
    const auto counted = [](const std::string& s) {
        line l;
        l.raw = s;
        l.end = s.size();
        countbad(l);
        return l.bad;
    };
    for (size_t len : {1, 15, 16, 31, 32, 33, 63, 64, 65, 76, 100}) {
        const std::string clean(len, 'S');
        EXPECT_EQ(counted(clean), 0U) << len;
        for (size_t at = 0; at < len; ++at)
            for (int c = 0; c < 256; ++c) {
                std::string s = clean;
                s[at] = static_cast<char>(c);
                ASSERT_EQ(counted(s), outside(static_cast<unsigned char>(c)) ? 1U : 0U) << len << " " << at << " " << c;
                // Just past the last one, found from the end; blanks and ^Z that end the
                // line are no part of it.
                const bool trimmed = at + 1 == len && (c == ' ' || c == '\t' || c == 0x1a);
                s[0] = '\x01';
                const size_t last = outside(static_cast<unsigned char>(c)) && !trimmed ? at + 1 : 1;
                ASSERT_EQ(of(s).lastbad, last) << len << " " << at << " " << c;
            }
        // Every k-th character out: past one in 16 the count may stop, but never below it.
        for (size_t k = 1; k <= 20; ++k) {
            std::string s = clean;
            size_t truth = 0;
            for (size_t at = k - 1; at < len; at += k, ++truth) s[at] = ' ';
            if (truth <= len / 16) EXPECT_EQ(counted(s), truth) << len << " " << k;
            else EXPECT_GT(counted(s), len / 16) << len << " " << k;
        }
    }
}

// A line of bytes no text holds, more than one in 16 of them: each byte value in each place
// of lines of the lengths around every block, and just as many such bytes as allowed, or one
// more, spread over the line or at its end.
TEST(Classify, BinaryLinesAreToldByTheirControlAndEightBitBytes) {
    const auto such = [](unsigned char c) { return c < 0x09 || (c >= 0x0e && c < 0x20 && c != 0x1a) || c >= 0x7f; };
    for (size_t len : {1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 76, 128, 255}) {
        const std::string prose(len, 'e');
        EXPECT_FALSE(junk(prose)) << len;
        for (size_t at = 0; at < len; ++at)
            for (int c = 0; c < 256; ++c) {
                std::string s = prose;
                s[at] = static_cast<char>(c);
                ASSERT_EQ(junk(s), len < 16 && such(static_cast<unsigned char>(c))) << len << " " << at << " " << c;
            }
        for (const size_t extra : {0, 1})
            for (const bool spread : {true, false}) {
                const size_t k = len / 16 + extra;
                std::string s = prose;
                for (size_t j = 0; j < k; ++j) s[spread ? j * len / k : len - 1 - j] = j % 2 == 0 ? '\x01' : '\xe9';
                EXPECT_EQ(junk(s), extra == 1) << len << " " << spread;
            }
    }
}

// A gateway's 8-bit codes in a data line: one control byte anywhere (C0, DEL, C1) says it is
// no such line, a tab or another code does not; under 40 characters none is.
TEST(Classify, GatewayCodesAreToldFromControlBytesWhereverTheyFall) {
    for (size_t len : {39, 40, 47, 48, 63, 76, 100}) {
        std::string line(len, 'S');
        line[1] = '\xad';
        line[len / 2] = '\xe0';
        EXPECT_EQ(gateway(line), len >= 40) << len;
        for (size_t at = 0; at < len; ++at) {
            for (const char c : {'\0', '\x08', '\n', '\x1f', '\x7f', '\x80', '\x9f'}) {
                std::string s = line;
                s[at] = c;
                ASSERT_FALSE(gateway(s)) << len << " " << at << " " << int(static_cast<unsigned char>(c));
            }
            for (const char c : {'\t', '\xa0', '\xff'}) {
                std::string s = line;
                s[at] = c;
                ASSERT_EQ(gateway(s), len >= 40) << len << " " << at << " " << int(static_cast<unsigned char>(c));
            }
        }
    }
}

// A line's reading as tokens is kept, but never past a change of its body: a prefix taken
// off or put back, a copy fitted otherwise, new bytes shaped in the same place.
TEST(Classify, ALineIsReadAgainWhenItsBodyChanges) {
    const std::string random = "7VN`nDN@fBM`^@M@VN8`NL8@FJ;[>H;;6F:[m4:;e29[]09;U=d[M;d;E9gV=7g655fVkcf6caeV";
    const auto stop = [](const line& l) { return readl(l).stop - l.body().data(); };
    line l = of("> " + random);
    EXPECT_EQ(stop(l), 76);
    EXPECT_FALSE(readl(l).broken);
    fit(l, 0); // the quote is the body's: no group begins "> 7"
    EXPECT_LT(stop(l), 2);
    EXPECT_TRUE(readl(l).broken);
    line copy = l;
    fit(copy, 2);
    EXPECT_EQ(stop(copy), 76);
    EXPECT_LT(stop(l), 2);
    std::string other = "> " + random;
    other[2 + 40] = ' ';
    l.raw = other;
    shape(l); // same prefix, same length, another body
    EXPECT_EQ(stop(l), 40);
    reset(l);
    l.raw = random;
    l.there = true;
    shape(l);
    EXPECT_EQ(stop(l), 76);
}

// How far a line reads as whole tokens: lines of groups of every length up to 80, a character
// no token holds in each place of them, and a run token at each group's boundary.
TEST(Classify, TokensReadAsFarAsTheyAreWhole) {
    namespace scan = talpix::detail::scan;
    // Groups of varied characters, every other one a group the encoder may end with.
    std::string groups;
    for (int i = 0; groups.size() < 90; ++i) {
        groups += static_cast<char>('0' + (i * 37 + 11) % 64);
        groups += static_cast<char>('0' + (i * 23 + 5) % 64);
        groups += i % 2 == 0 ? "40" : "5o";
    }
    // The last whole group is one the encoder may end with where its zero bytes fill it.
    const auto ending = [](const std::string& s, size_t stop) {
        return stop < 4 ? -1 : s[stop - 1] == '0' && (s[stop - 2] - '0') % 4 == 0 ? 1 : 0;
    };
    for (size_t len = 0; len <= 80; ++len) {
        const std::string line = groups.substr(0, len);
        const scan::reading r = scan::read(line.data(), line.data() + len);
        EXPECT_FALSE(r.broken) << len;
        EXPECT_EQ(r.stop - line.data(), static_cast<long>(len / 4 * 4)) << len;
        EXPECT_EQ(r.last, ending(line, len / 4 * 4)) << len;
        for (size_t at = 0; at < len; ++at)
            for (char c : {' ', 'p', '/', '\x80'}) {
                std::string s = line;
                s[at] = c;
                const scan::reading d = scan::read(s.data(), s.data() + len);
                ASSERT_TRUE(d.broken) << len << " " << at << " " << c;
                ASSERT_EQ(d.stop - s.data(), static_cast<long>(at / 4 * 4)) << len << " " << at;
            }
        if (len % 4 != 0) continue;
        for (size_t at = 0; at <= len; at += 4) {
            const std::string s = line.substr(0, at) + "~5" + line.substr(at);
            const scan::reading d = scan::read(s.data(), s.data() + s.size());
            EXPECT_FALSE(d.broken) << len << " " << at;
            EXPECT_EQ(d.stop, s.data() + s.size()) << len << " " << at;
            EXPECT_EQ(d.last, at == len ? 1 : ending(s, s.size())) << len << " " << at;
        }
    }
}

TEST(Classify, QuotesAreMarksAndInitialsNeverWordsOrNumbers) {
    const std::string data = "HF9S~2";
    for (const std::string q : {">", "> ", ">>", "> > ", " > ", "|", ": ", "\t", "    ", "JQH> "}) {
        const line l = of(q + data);
        EXPECT_TRUE(quotelike(l, q.size())) << q;
    }
    for (const std::string q : {"0x00: ", "00000010: ", "Label: ", "word ", "- :prop_tgt:", "12345678901234567> "}) {
        const line l = of(q + data);
        EXPECT_FALSE(quotelike(l, q.size())) << q;
    }
}

// What may be a marker ("2/3", "2 of 3") is seen at every place of lines of every length,
// the vector blocks' edges and the last block's overlap among them; a digit too near the
// end, or before other characters, is not.
TEST(Classify, APossibleMarkerIsSeenWhereverItFalls) {
    struct Row {
        std::string mark;
        bool seen;
    };
    const std::vector<Row> rows = {
        {"2/", true}, {"2 o", true}, {"9 O", true}, {"0/", true},
        {"2-", false}, {"2 x", false}, {"a/", false}, {"2  o", false}, {":/", false}, {"2\t", false},
    };
    for (const auto& r : rows) {
        for (size_t n = r.mark.size(); n <= 100; ++n) {
            for (size_t at = 0; at + r.mark.size() <= n; ++at) {
                std::string s(n, 'x');
                s.replace(at, r.mark.size(), r.mark);
                // "2/" needs a character after the '/': the last place it fits does not count.
                const bool room = r.mark.size() == 3 || at + 2 < n;
                ASSERT_EQ(partlike(s), r.seen && room) << r.mark << " at " << at << " of " << n;
            }
        }
    }
    EXPECT_FALSE(partlike(""));
    EXPECT_FALSE(partlike(std::string(100, '7')));
}

// What a shell archive's unpacking line takes off each line of its here-document, and the
// word that ends it; a sed that edits by a pattern, or takes nothing, unpacks nothing.
TEST(Classify, AShellArchiveSaysThePrefixItsLinesCarry) {
    const struct {
        const char* line;
        const char* prefix; // nullptr: no such line
        const char* end;
    } rows[] = {
        {"sed 's/^X//' > tool.txt << 'END-of-tool.txt'", "X", "END-of-tool.txt"},
        {"    sed -e \"s/^X//\" << \"SHAR_EOF\" > 'a b'", "X", "SHAR_EOF"},
        {"sed 's/^XX//' <<-EOF >f", "XX", "EOF"},
        {"sed 's/^\\.//' >f <<\\!", ".", "!"},
        {"sed 's/^X//' >f", nullptr, nullptr},                // no here-document
        {"sed 's/^.//' >f << EOF", nullptr, nullptr},          // any character, a pattern
        {"sed 's/^[ \\t]*//' >f << EOF", nullptr, nullptr},
        {"sed 's/^//' >f << EOF", nullptr, nullptr},
        {"sed 's/^X/Y/' >f << EOF", nullptr, nullptr},         // replaced, not taken off
        {"echo sed 's/^X//' >f << EOF", nullptr, nullptr},
        {"cat << 'EOF' > f", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        std::string prefix, end;
        const bool found = unpacks(r.line, prefix, end);
        EXPECT_EQ(found, r.prefix != nullptr) << r.line;
        if (found && r.prefix != nullptr) {
            EXPECT_EQ(prefix, r.prefix) << r.line;
            EXPECT_EQ(end, r.end) << r.line;
        }
    }
}

TEST(Classify, MarkersSayThePartAndThePosting) {
    struct Row {
        std::string subject;
        int part, parts;
        bool bracketed;
        std::string stem;
    };
    const std::vector<Row> rows = {
        {"P.BIN [2/3]", 2, 3, true, "P.BIN [#]"},
        {"P.BIN (1/3)", 1, 3, true, "P.BIN (#)"},
        {"part 2 of 3 of P.BIN", 2, 3, false, "part # of P.BIN"},
        {"PART 3 OF 3", 3, 3, false, "PART #"},
        {"Part 2 Of 3", 2, 3, false, "Part #"},
        {"Part02/05", 2, 5, false, "Part#"},
        {"P.BIN (1 of 3)", 1, 3, true, "P.BIN (#)"},
        {"P.BIN {1/3}", 1, 3, true, "P.BIN {#}"},
        {"- [2/3] -", 2, 3, true, "- [#] -"},
        {"=== Part 2/3 ===", 2, 3, false, "=== Part # ==="},
        {"no marker here", 0, 0, false, ""},
        {"4/3 is not a part", 0, 0, false, ""},
        {"1/1 is no posting in parts", 0, 0, false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.subject);
        const marked m = marker(r.subject);
        EXPECT_EQ(m.part, r.part);
        EXPECT_EQ(m.parts, r.parts);
        EXPECT_EQ(m.bracketed, r.bracketed);
        EXPECT_EQ(m.stem, r.stem);
    }
}

} // namespace
