// The decoder's arithmetic, taken in by every fast path it has: each must give exactly the
// bytes of the group-at-a-time path, and of the independent reading in reference.h, for
// any text at all.

#include "decoder.h"
#include "reference.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using namespace talpix::detail;

namespace {

using talpix::detail::engine::decoder;

const std::vector<cpu::path> fast = {cpu::path::portable, cpu::path::ssse3, cpu::path::avx2,
                                     cpu::path::best};

// The text in memory of its very size: the sanitizer build sees any read past its end.
std::vector<char> exact(const std::string& text) { return {text.begin(), text.end()}; }

class Paths : public ::testing::Test {
  protected:
    // A decoder that takes path w, its bytes into got; false where there is no such path.
    bool use(cpu::path w) {
        if (!cpu::has(w)) return false;
        d = std::make_unique<decoder>([this](std::string_view b) { got.append(b); }, w);
        return true;
    }

    // One line's bytes, as untalpix hands a line over whole.
    std::string line(const std::string& text) {
        got.clear();
        const std::vector<char> b = exact(text);
        d->line(b.data(), b.data() + b.size());
        d->flush();
        return got;
    }

    // A line that a read cut short at cut: whole() takes what it can of the first part,
    // and the line goes on from where it stopped. Also gives where that was.
    std::string cutline(const std::string& text, size_t cut, size_t& stop) {
        got.clear();
        const std::vector<char> b = exact(text);
        const char* p = b.data();
        const char* q = d->whole(p, p + cut);
        stop = static_cast<size_t>(q - p);
        d->line(q, p + text.size());
        d->flush();
        return got;
    }

    // Every line of texts by every fast path this build and processor have, against the
    // group-at-a-time path and the reference reading.
    void same(const std::vector<std::string>& texts) {
        ASSERT_TRUE(use(cpu::path::single));
        std::vector<std::string> want;
        for (const std::string& t : texts) {
            want.push_back(line(t));
            ASSERT_EQ(want.back(), decode_loose("N\r\n" + t + "\r\n")) << testing::PrintToString(t);
        }
        for (const cpu::path w : fast) {
            if (!use(w)) continue;
            SCOPED_TRACE(cpu::name(w));
            ++ran;
            for (size_t i = 0; i < texts.size(); ++i)
                ASSERT_EQ(line(texts[i]), want[i]) << testing::PrintToString(texts[i]);
        }
    }

    std::unique_ptr<decoder> d;
    std::string got;
    int ran = 0; // fast paths taken; the portable one is always there
};

std::string alphabet(std::mt19937& gen, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(std::uniform_int_distribution<int>('0', 'o')(gen));
    return s;
}

// Each byte value but LF in each place of lines of groups, the lengths around every
// step the vector paths take: out of the alphabet by one at either end, signed bytes, run
// marks, NULs and CRs all land where a vector begins, ends or overlaps.
TEST_F(Paths, EveryByteInEveryPlaceOfALine) {
    std::mt19937 gen(1);
    std::vector<std::string> texts;
    for (size_t len : {8, 31, 32, 33, 76, 80}) {
        const std::string base = alphabet(gen, len);
        texts.push_back(base);
        for (size_t at = 0; at < len; ++at)
            for (int c = 0; c < 256; ++c) {
                if (c == '\n') continue; // ends the line before it gets here
                std::string t = base;
                t[at] = static_cast<char>(c);
                texts.push_back(t);
            }
    }
    same(texts);
    EXPECT_GE(ran, 2);
}

// Random lines of every length up to 300, from clean to badly damaged: run tokens among
// groups, characters outside the alphabet, groups cut short at the end.
TEST_F(Paths, RandomAndDamagedLines) {
    std::mt19937 gen(2);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    const std::string special("~\r\0 /p\x7f\x80\xff\x2f\x70", 11);
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) {
        std::string t = alphabet(gen, static_cast<size_t>(pick(301)));
        const int damage = pick(4) == 0 ? 0 : pick(12);
        for (int k = 0; k < damage && !t.empty(); ++k) {
            const size_t at = static_cast<size_t>(pick(static_cast<int>(t.size())));
            const char c = pick(2) ? special[static_cast<size_t>(pick(11))] : static_cast<char>(pick(256));
            if (pick(3) == 0) {
                t.insert(at, 1, c);
                t.insert(at, 1, '~');
            } else {
                t[at] = c;
            }
        }
        std::replace(t.begin(), t.end(), '\n', 'n');
        texts.push_back(t);
    }
    same(texts);
}

// Stretches far longer than the sink: the fast paths stop where it is full, and its
// emptying lands between groups as it may.
TEST_F(Paths, StretchesLongerThanTheSink) {
    std::mt19937 gen(3);
    std::vector<std::string> texts = {alphabet(gen, 400000)};
    std::string runs;
    for (int i = 0; i < 3000; ++i) runs += alphabet(gen, static_cast<size_t>(i % 97)) + "~~";
    texts.push_back(runs);
    same(texts);
}

// A line that reads cut short anywhere decodes as the whole line does, by every path, and
// whole() stops at the same place in each.
TEST_F(Paths, LinesCutAnywhere) {
    std::mt19937 gen(4);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        std::string t = alphabet(gen, 76);
        if (i % 2) t[static_cast<size_t>(i)] = "~ \x80p"[i % 4];
        texts.push_back(t);
    }
    ASSERT_TRUE(use(cpu::path::single));
    std::vector<std::vector<size_t>> stops(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string whole = line(texts[i]);
        for (size_t cut = 0; cut <= texts[i].size(); ++cut) {
            size_t stop = 0;
            ASSERT_EQ(cutline(texts[i], cut, stop), whole) << i << " cut at " << cut;
            ASSERT_LE(stop, cut);
            stops[i].push_back(stop);
        }
    }
    for (const cpu::path w : fast) {
        if (!use(w)) continue;
        SCOPED_TRACE(cpu::name(w));
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t cut = 0; cut <= texts[i].size(); ++cut) {
                size_t stop = 0;
                ASSERT_EQ(cutline(texts[i], cut, stop), line(texts[i])) << i << " cut at " << cut;
                ASSERT_EQ(stop, stops[i][cut]) << i << " cut at " << cut;
            }
    }
}

} // namespace
