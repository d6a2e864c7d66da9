// The check that a text's lines, however a channel re-wrapped them, are the encoder's:
// its own output passes under every re-wrapping, a line changed in place or a token it
// never writes does not.

#include "scan/recut.h"
#include "talpix/talpix.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using talpix::detail::engine::recut;

unsigned freshseed() {
    if (const char* s = std::getenv("TALPIX_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

// Random bytes with runs of zeros of every length, single zeros among them, and fills.
std::string bytes(std::mt19937& gen, size_t n) {
    std::string s;
    while (s.size() < n) {
        switch (gen() % 6) {
        case 0: s.append(gen() % 200, '\0'); break;
        case 1: s += '\0'; s += static_cast<char>(1 + gen() % 255); break;
        case 2: s.append(gen() % 300, static_cast<char>(gen())); break;
        default: s += static_cast<char>(gen());
        }
    }
    s.resize(n);
    return s;
}

// The data lines of talpix's text of data.
std::vector<std::string> datalines(const std::string& data) {
    const std::string t = talpix::encode(data, "X");
    std::vector<std::string> r;
    for (size_t p = t.find("\r\n") + 2; p < t.size();) {
        const size_t e = t.find("\r\n", p);
        r.push_back(t.substr(p, e - p));
        p = e + 2;
    }
    return r;
}

std::string joined(const std::vector<std::string>& ls) {
    std::string s;
    for (const auto& l : ls) s += l;
    return s;
}

std::vector<std::string> folded(const std::string& s, size_t width) {
    std::vector<std::string> r;
    for (size_t p = 0; p < s.size(); p += width) r.push_back(s.substr(p, width));
    return r;
}

long doubt(const std::vector<std::string>& ls) {
    recut c;
    for (size_t i = 0; i < ls.size(); ++i) c.line(ls[i], static_cast<long>(i) + 2);
    return c.doubt();
}

// The ways channels re-wrap lines that keep every byte: a line broken in two (a mailer's
// wrap, a carried quote), all lines joined and cut at one width.
std::vector<std::vector<std::string>> rewraps(const std::vector<std::string>& ls, std::mt19937& gen) {
    std::vector<std::vector<std::string>> r = {ls, {joined(ls)}};
    for (const size_t w : {40u, 60u, 64u, 72u, 75u, 77u, 100u, 150u}) r.push_back(folded(joined(ls), w));
    std::vector<std::string> broken;
    for (const auto& l : ls) {
        const size_t at = 1 + gen() % (l.size() - 1);
        broken.push_back(l.substr(0, at));
        if (at < l.size()) broken.push_back(l.substr(at));
    }
    r.push_back(broken);
    return r;
}

TEST(Recut, TheEncodersOwnOutputPassesHoweverItIsRewrapped) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (const size_t n : {0u, 1u, 2u, 3u, 55u, 56u, 57u, 78u, 79u, 500u, 5000u, 20000u})
        for (int k = 0; k < 4; ++k) {
            const std::string data = bytes(gen, n);
            const auto ls = datalines(data);
            for (const auto& w : rewraps(ls, gen)) {
                SCOPED_TRACE(std::to_string(n) + " bytes in " + std::to_string(w.size()) + " lines, the first " +
                             w[0]);
                EXPECT_EQ(doubt(w), 0);
            }
        }
}

// A stretch of characters lost or changed inside a line (a tag taken out of a page, a
// line cut short by a tool) leaves tokens that may still read: the lines show it.
TEST(Recut, ALineChangedInPlaceIsADoubt) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string data(6000, '\0');
    for (char& c : data) c = static_cast<char>(1 + gen() % 255); // no runs: only the lines show it
    const auto ls = datalines(data);
    for (const size_t width : {0u, 60u, 72u, 100u}) // 0: the encoder's own lines
        for (const size_t lost : {4u, 8u, 20u, 36u}) {
            std::vector<std::string> w = width == 0 ? ls : folded(joined(ls), width);
            const size_t at = 2 + gen() % (w.size() - 6);
            w[at].erase(gen() % (w[at].size() - lost), lost);
            SCOPED_TRACE(std::to_string(lost) + " lost from line " + std::to_string(at + 2) + " of lines " +
                         std::to_string(width));
            const long d = doubt(w);
            EXPECT_GE(d, static_cast<long>(at) + 2);
            EXPECT_LE(d, static_cast<long>(at) + 4);
        }
}

TEST(Recut, TokensTheEncoderNeverWritesAreADoubt) {
    struct Row {
        std::vector<std::string> lines;
        long doubt;
    };
    const std::string g(72, 'K'); // 18 groups of non-zero bytes
    const std::vector<Row> rows = {
        {{g + "~5K0"}, 0},            // a run, then the byte that ended it
        {{g + "~~~5"}, 0},            // a run of the most zeros, then a shorter one
        {{g + "0400"}, 0},            // a single zero before a non-zero byte
        {{g + "~~0400", g + "KKKK", "K0"}, 3}, // not cut after 74 characters
        {{g + "~5~5"}, 2},            // two shorter runs in a row
        {{g + "~50400"}, 2},          // a zero opening a group after a run
        {{g + "0000"}, 2},            // two zeros in a group of their own: a run
        {{g + "~~", "~1K000"}, 3},    // a run of one
        {{g + "~~", "KK~KK0"}, 3},    // a run mark inside a group
        {{g + "~~", "KKpK"}, 3},      // past the group characters
        {{g + "~", "~KK0"}, 0},       // a run token cut by a line end is one still
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lines.back());
        EXPECT_EQ(doubt(r.lines), r.doubt);
    }
}

} // namespace
