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

namespace {

using talpix::engine::decoder;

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

} // namespace
