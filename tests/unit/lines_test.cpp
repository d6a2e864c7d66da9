// Whole plain lines, which the decoder takes many at a time without looking for their
// ends: by every fast path, texts of such lines among damaged, short, long and cut ones
// decode exactly as the reference reading in reference.h decodes them.

#include "decoder.h"
#include "reference.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

using namespace talpix::detail;

namespace {

using talpix::detail::engine::decoder;

std::string alphabet(std::mt19937& gen, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(std::uniform_int_distribution<int>('0', 'o')(gen));
    return s;
}

class Lines : public ::testing::Test {
  protected:
    // A decoder that takes path w, its bytes into got; false where there is no such path.
    bool use(cpu::path w) {
        if (!cpu::has(w)) return false;
        d = std::make_unique<decoder>([this](std::string_view b) { got.append(b); }, w);
        return true;
    }

    // The data lines of text as untalpix reads them: plain lines many at a time from
    // wherever a token starts, the others one by one. The first from tokens begins in a
    // line that whole() has taken that far.
    std::string decode(const std::string& text, size_t tokens = 0) {
        got.clear();
        const std::vector<char> b(text.begin(), text.end()); // its very size, for the sanitizer
        const char* p = b.data();
        const char* const e = p + b.size();
        p = d->whole(p, p + tokens);
        while (p < e && (p = d->lines(p, e)) < e) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
            const char* end = nl == nullptr ? e : (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
            d->line(p, end);
            p = nl == nullptr ? e : nl + 1;
        }
        d->flush();
        return got;
    }

    void same(const std::vector<std::string>& texts, size_t tokens = 0) {
        int ran = 0;
        for (cpu::path w : {cpu::path::single, cpu::path::portable, cpu::path::ssse3, cpu::path::avx2,
                            cpu::path::best}) {
            if (!use(w)) continue;
            SCOPED_TRACE(cpu::name(w));
            ++ran;
            for (const std::string& t : texts)
                ASSERT_EQ(decode(t, tokens), decode_loose("N\r\n" + t)) << testing::PrintToString(t);
        }
        EXPECT_GE(ran, 3);
    }

    std::unique_ptr<decoder> d;
    std::string got;
};

// Three plain lines, the second with each byte but LF in each of its places, or cut short,
// or one character long; CR LF and LF line ends; texts that end anywhere in the last line.
TEST_F(Lines, DamageAnywhereInAPlainLine) {
    std::mt19937 gen(76);
    std::vector<std::string> texts;
    for (const char* end : {"\r\n", "\n"}) {
        const std::string a = alphabet(gen, 76) + end, c = alphabet(gen, 76) + end;
        const std::string b = alphabet(gen, 76);
        for (size_t at = 0; at < 78; ++at)
            for (int ch = 0; ch < 256; ch += at < 76 ? 1 : 17) {
                if (ch == '\n') continue;
                std::string t = b + end;
                if (at < t.size()) t[at] = static_cast<char>(ch);
                else t.insert(t.size() - 1, 1, static_cast<char>(ch));
                texts.push_back(a + t + c);
            }
        for (size_t n : {0, 1, 72, 74, 75, 77, 80, 152}) texts.push_back(a + alphabet(gen, n) + end + c);
        for (size_t cut = 0; cut <= c.size(); ++cut) texts.push_back(a + a + c.substr(0, cut));
        texts.push_back(a + std::string(end) + std::string(end) + c);
        texts.push_back(a + "~~" + alphabet(gen, 74) + end + c);
    }
    same(texts);
}

// A plain line's length of groups after a token boundary in a longer line ends it just as
// the whole line decodes: a run token, or groups, come first.
TEST_F(Lines, FromATokenInsideALine) {
    std::mt19937 gen(77);
    for (const std::string& head : {std::string("~5"), std::string("~~"), alphabet(gen, 4), alphabet(gen, 40)}) {
        SCOPED_TRACE(head);
        const std::string t = head + alphabet(gen, 76) + "\r\n" + alphabet(gen, 76) + "\r\n";
        same({t}, head.size());
    }
}

// Far more plain lines than the sink holds, with a damaged one now and then: the sink is
// emptied between lines wherever it fills.
TEST_F(Lines, MoreLinesThanTheSinkHolds) {
    std::mt19937 gen(78);
    std::string t;
    for (int i = 0; i < 12000; ++i) {
        std::string l = alphabet(gen, 76);
        if (i % 1000 == 999) l[static_cast<size_t>(i % 76)] = '~';
        t += l + "\r\n";
    }
    same({t});
}

// lines() takes exactly the full plain lines at p, every one of them, and nothing of the
// first line that is shorter, longer or not all groups: that one begins where it stops.
TEST_F(Lines, TakeEveryFullPlainLineAndNothingMore) {
    std::mt19937 gen(79);
    const std::string full = alphabet(gen, 76), crlf = full + "\r\n";
    struct Row {
        const char* what;
        std::string text;
        size_t taken; // characters lines() takes
    };
    const std::vector<Row> rows = {
        {"three lines", crlf + crlf + crlf, size_t{3} * 78},
        {"LF line ends", full + "\n" + full + "\nHF9S\n", size_t{2} * 77},
        {"then a line a group short", crlf + alphabet(gen, 72) + "\r\n" + crlf, 78},
        {"then a line a group longer", crlf + alphabet(gen, 80) + "\r\n" + crlf, 78},
        {"a short line first", alphabet(gen, 72) + "\r\n" + crlf, 0},
        {"then a run token", crlf + "~~" + alphabet(gen, 74) + "\r\n", 78},
        {"then a stray character", crlf + full.substr(0, 40) + " " + full.substr(41) + "\r\n", 78},
        {"then a line without its line end", crlf + full, 78},
        {"a lone CR", full + "\r" + crlf, 0},
    };
    // Every path but the group-at-a-time one, which takes no line whole.
    for (cpu::path w : {cpu::path::portable, cpu::path::ssse3, cpu::path::avx2}) {
        if (!use(w)) continue;
        SCOPED_TRACE(cpu::name(w));
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            got.clear();
            const std::vector<char> b(r.text.begin(), r.text.end());
            const char* stop = d->lines(b.data(), b.data() + b.size());
            d->flush();
            EXPECT_EQ(stop - b.data(), static_cast<std::ptrdiff_t>(r.taken));
            EXPECT_EQ(got, decode_loose("N\r\n" + r.text.substr(0, r.taken)));
        }
    }
}

// The text in chunks of any size decodes as it does whole: a chunk may end inside a
// token, between a CR and its LF, after the CR of a line cut short, or in a NUL's line.
TEST_F(Lines, ChunksOfAnySizeDecodeAsTheWholeText) {
    std::mt19937 gen(80);
    std::string plain, cut, mixed;
    for (int i = 0; i < 4; ++i) plain += alphabet(gen, 76) + "\r\n";
    for (int i = 0; i < 12; ++i) cut += "HF9S~2HF9\r\n"; // a group cut to three, then its CR LF
    for (int i = 0; i < 40; ++i) mixed += alphabet(gen, static_cast<size_t>(i * 7 % 90)) + (i % 3 ? "\r\n" : "\n");
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"plain lines", plain},
        {"lines cut short, their CR at a chunk's end", cut},
        {"lines of every length", mixed},
        {"NULs end lines' text", std::string("HF9S\0HF\r\nHF9\0~\r\n\0\r\nHF9S~2\r\n", 27)},
        {"lone CRs, and one at the very end", "HF\r9S\r\r\nHF9S\r\rHF9\r"},
        {"one line longer than a read", std::string(300000, 'Z') + "HF9\r\nHF9S"},
    };
    for (cpu::path w : {cpu::path::single, cpu::path::portable, cpu::path::avx2}) {
        if (!cpu::has(w)) continue;
        SCOPED_TRACE(cpu::name(w));
        for (const auto& [what, text] : rows) {
            SCOPED_TRACE(what);
            const std::string want = decode_loose("N\r\n" + text);
            std::vector<std::vector<size_t>> cuts; // chunk lengths, in turn
            for (size_t n : {1, 2, 3, 5, 7, 78, 4096}) cuts.push_back({n});
            if (text.size() < 1000)
                for (size_t at = 1; at < text.size(); ++at) cuts.push_back({at, text.size()});
            for (const auto& sizes : cuts) {
                ASSERT_TRUE(use(w));
                got.clear();
                for (size_t at = 0, k = 0; at < text.size(); at += sizes[k], k = (k + 1) % sizes.size())
                    d->write(std::string_view(text).substr(at, sizes[k]));
                d->finish();
                ASSERT_EQ(got, want) << "chunks of " << sizes[0];
            }
        }
    }
}

// What the text showed, by the first line where it was seen (the name line is line 1),
// the same whatever the path and however the text is cut into chunks.
TEST_F(Lines, DamageIsReportedByItsFirstLine) {
    std::mt19937 gen(81);
    const std::string full = alphabet(gen, 72);
    struct Row {
        const char* what;
        std::string text;
        long long stray, cut, unended;
        long long shortline = 0; // a line shorter than the encoder's, data after it
    };
    const std::vector<Row> rows = {
        {"sound", "HF9S~2\r\n", 0, 0, 0},
        {"sound, a full plain line last", full + "0000\r\n", 0, 0, 0},
        {"sound, blank lines after it", "HF9S~2\r\n\r\n\n", 0, 0, 0},
        {"no data lines", "", 0, 0, 1},
        {"a full plain line that ends no text", full + "0001\r\n", 0, 0, 2},
        {"a last group that ends no text", "HF9S~2\r\nHF9S\r\n\r\n", 0, 0, 3, 2},
        {"a space", "HF9S\r\nHF S~2\r\n", 3, 0, 0, 2},
        {"a run token of one zero", "~1HF9S~2\r\n", 2, 0, 0},
        {"a count past the alphabet", "HF9S\r\n~\x7f~2\r\n", 3, 0, 0, 2},
        {"a NUL", std::string("HF9S\0junk\r\nHF9S~2\r\n", 19), 2, 0, 0, 2},
        {"a group cut short", "HF9S~2\r\nHF9\r\nHF9S~2\r\n", 0, 3, 0, 2},
        {"a lone run mark", "HF9S\r\nHF9S~\r\nHF9S~2\r\n", 0, 3, 0, 2},
        {"cut at the very end", "HF9S~2\r\nHF", 0, 3, 3, 2},
        {"a CR at the very end ends its line", "HF9S~2\r\nHF9\r", 0, 3, 3, 2},
        {"damage on several lines", "HF9S\r\nHF9\r\nH.F9S\r\nH\r\n~2\r\n", 4, 3, 0, 2},
        // Characters lost where the tokens still end whole: only the line's length shows it.
        {"a short line among full ones", full + "HF9S\r\nHF9S\r\n\r\n" + full + "0000\r\n", 0, 0, 0, 3},
        {"full lines, a short last one and blank lines", full + "HF9S\r\n" + full + "HF9S\r\nHF9S~2\r\n\r\n", 0, 0, 0, 0},
        {"a line longer than the encoder's", full + full + "HF9S\r\nHF9S~2\r\n", 0, 0, 0, 0},
    };
    for (cpu::path w : {cpu::path::single, cpu::path::portable, cpu::path::ssse3, cpu::path::avx2}) {
        if (!cpu::has(w)) continue;
        SCOPED_TRACE(cpu::name(w));
        for (const Row& r : rows)
            for (size_t chunk : {size_t{1}, size_t{3}, r.text.size() + 1}) {
                SCOPED_TRACE(std::string(r.what) + ", chunks of " + std::to_string(chunk));
                ASSERT_TRUE(use(w));
                for (size_t at = 0; at < r.text.size(); at += chunk) d->write(std::string_view(r.text).substr(at, chunk));
                d->finish();
                EXPECT_EQ(d->met().stray, r.stray);
                EXPECT_EQ(d->met().cut, r.cut);
                EXPECT_EQ(d->met().unended, r.unended);
                EXPECT_EQ(d->met().shortline, r.shortline);
                EXPECT_EQ(d->met().any(), r.stray + r.cut + r.unended + r.shortline != 0);
            }
    }
}

} // namespace
