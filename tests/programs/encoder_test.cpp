// The encoder's lines against the byte-at-a-time reading of the format in reference.h, for
// inputs that put a zero, a run, the end of the input, the end of a read block and the end
// of the output buffer at every place of a line: whole lines take a path of their own. The
// program writes them, and so does the engine in-process by each of its paths.

#include "encoder.h"
#include "harness.h"
#include "reference.h"

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>

using namespace talpix::detail;

namespace {

using Encoder = Scratch;

constexpr size_t line = 57; // input bytes of a line of 19 groups

std::string nonzero(std::mt19937& gen, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(gen));
    return s;
}

struct Case {
    std::string name, bytes;
};

std::vector<Case> cases() {
    std::mt19937 gen(57);
    std::vector<Case> v;
    // A zero at each byte of the fourth line, some leading a group, some not.
    for (size_t at = 0; at < line; ++at) {
        std::string s = nonzero(gen, 10 * line);
        s[3 * line + at] = '\0';
        v.push_back({"zero at " + std::to_string(at), s});
    }
    // Two zeros at each byte of the fourth line: where they begin a group, a run.
    for (size_t at = 0; at + 1 < line; ++at) {
        std::string s = nonzero(gen, 10 * line);
        s[3 * line + at] = s[3 * line + at + 1] = '\0';
        v.push_back({"zeros at " + std::to_string(at), s});
    }
    // Runs of lengths around one and around a run token's most, starting anywhere in a line.
    for (size_t n : {1, 2, 3, 77, 78, 79, 157})
        for (size_t at = 0; at < line; at += 4) {
            std::string s = nonzero(gen, 10 * line);
            s.replace(2 * line + at, 0, std::string(n, '\0'));
            v.push_back({"run of " + std::to_string(n) + " at " + std::to_string(at), s});
        }
    // The input ending at each place of a line, after plain lines.
    for (size_t r = 0; r <= line; ++r) v.push_back({"end at " + std::to_string(r), nonzero(gen, 5 * line + r)});
    // Past several read blocks and output buffers, with zeros and runs now and then, so that
    // the blocks end at every kind of place.
    std::string big;
    while (big.size() < (3u << 20)) {
        big += nonzero(gen, std::uniform_int_distribution<size_t>(0, 3000)(gen));
        big += std::string(std::uniform_int_distribution<size_t>(1, 90)(gen), '\0');
    }
    v.push_back({"blocks", big});
    // Plain lines only, a little over a read block, ending a byte into its last line.
    v.push_back({"plain", nonzero(gen, (1u << 18) / line * line + 2 * line + 1)});
    return v;
}

TEST_F(Encoder, LinesAreThoseOfTheByteAtATimeReading) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        put("in.bin", c.bytes);
        std::filesystem::remove(path("out.txt"));
        ASSERT_EQ(talpix({"in.bin", "out.txt"}).status, 0);
        const std::string want = "IN.BIN\r\n" + encode_ref(c.bytes), got = get("out.txt");
        ASSERT_EQ(got.size(), want.size());
        ASSERT_TRUE(got == want) << "first difference at " << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
}

// The engine by every path, each forced through its constructor, fed in chunks of several
// sizes, or read into straight: the same text as the byte-at-a-time reading, and counts
// that match it. A path this processor lacks is refused, not quietly replaced.
TEST(EncoderEngine, EveryPathInChunksOfAnySizeWritesTheByteAtATimeLines) {
    using talpix::detail::engine::encoder;
    const std::vector<Case> all = cases();
    int ran = 0;
    for (cpu::path w : {cpu::path::single, cpu::path::portable, cpu::path::ssse3, cpu::path::avx2,
                        cpu::path::best}) {
        SCOPED_TRACE(cpu::name(w));
        std::string got;
        const auto keep = [&](std::string_view text) { got.append(text); };
        if (!cpu::has(w)) {
            EXPECT_THROW(encoder(keep, w), std::invalid_argument);
            continue;
        }
        ++ran;
        for (const Case& c : all) {
            SCOPED_TRACE(c.name);
            const std::string want = "IN.BIN\r\n" + encode_ref(c.bytes);
            // 0: read straight into the engine's own block.
            for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{line * 3 + 1}, size_t{1} << 30}) {
                if (chunk == 1 && c.bytes.size() > 100000) continue;
                got.clear();
                const auto e = std::make_unique<encoder>(keep, w);
                e->name("in.bin");
                if (chunk == 0) {
                    for (size_t at = 0; at < c.bytes.size();) {
                        const auto room = e->room();
                        const size_t n = std::min(room.size(), c.bytes.size() - at);
                        std::copy_n(c.bytes.data() + at, n, room.data());
                        e->wrote(n);
                        at += n;
                    }
                } else {
                    for (size_t at = 0; at < c.bytes.size(); at += chunk)
                        e->write(std::string_view(c.bytes).substr(at, chunk));
                }
                e->finish();
                ASSERT_EQ(got.size(), want.size()) << "chunks of " << chunk;
                ASSERT_TRUE(got == want) << "chunks of " << chunk << ", first difference at "
                                         << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
                EXPECT_EQ(e->in(), static_cast<long long>(c.bytes.size()));
                EXPECT_EQ(e->out(), static_cast<long long>(want.size() - 8));
            }
        }
    }
    EXPECT_GE(ran, 3);
}

} // namespace
