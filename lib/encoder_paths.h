// The encoder's shortcuts: several groups, or whole lines, at once. Each gives exactly the
// characters the byte-at-a-time path would.
#pragma once

#include "bytes.h"
#include "format.h"

#include <cstddef>
#include <cstdint>

namespace talpix::detail::engine {

using groupsfn = int (*)(const unsigned char* in, char* out, int n);
using linesfn = int (*)(const unsigned char* in, char* out, int n);

// The characters of two groups at once: each 32-bit lane of g holds a group's 24 bits;
// the result holds their eight characters in order, first in the lowest byte, so that a
// little-endian store writes them exactly as pack() does.
inline std::uint64_t spread(std::uint64_t g) {
    g = ((g >> 12) & 0x00000FFF00000FFFu) | ((g & 0x00000FFF00000FFFu) << 16);
    g = ((g >> 6) & 0x003F003F003F003Fu) | ((g & 0x003F003F003F003Fu) << 8);
    return g + 0x3030303030303030u;
}

// Writes the four groups of in[0..11] to out[0..15] at once, where the processor has a way;
// none() stands for "no way here".
using packer = void (*)(const unsigned char* in, char* out);
inline void none(const unsigned char*, char*) {}

// Up to n groups from in to out, the first whatever leads it (the caller knows it is a
// group), stopping before a later group led by a zero (that one may belong to a run);
// returns how many. Four at a time only where the processor can shuffle bytes in a
// vector: elsewhere that is slower than the 64-bit path.
template <packer four>
[[gnu::always_inline]] inline int groups(const unsigned char* in, char* out, int n) {
    const int most = n;
    for (;;) {
        if (four != none && n >= 4 && in[3] != 0 && in[6] != 0 && in[9] != 0) {
            four(in, out);
            in += 12;
            out += 16;
            n -= 4;
        } else if (n >= 2 && in[3] != 0) {
            // The input block has slack, so these eight bytes can be read wherever six remain.
            const std::uint64_t x = load_be64(in) >> 16;
            store_le64(out, spread((x >> 24) | (x & 0xFFFFFF) << 32));
            in += 6;
            out += 8;
            n -= 2;
        } else {
            const std::uint64_t v = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
            store_le32(out, static_cast<std::uint32_t>(spread(v)));
            in += 3;
            out += 4;
            n -= 1;
        }
        if (n == 0 || *in == 0) return most - n;
    }
}

// A plain line: from a clean state, this many groups fill a line at once, none of them
// begun by two zeros (one zero and a non-zero byte open a group as any byte does); with
// its CR LF it is exactly the line getbuf() would hand over.
inline constexpr int linegroups = (fmt::maxsize + 3) / 4;
inline constexpr int linein = 3 * linegroups;
inline constexpr int lineout = 4 * linegroups + 2;

// Up to n plain lines from in to out; stops at the first line that is not plain, and
// returns how many it wrote. groups() takes its first group whatever leads it.
template <packer four> int lines_any(const unsigned char* in, char* out, int n) {
    for (int i = 0; i < n; ++i, in += linein, out += lineout) {
        for (int g = 0; g < linegroups;) {
            const unsigned char* at = in + 3 * std::ptrdiff_t{g};
            if (at[0] == 0 && at[1] == 0) return i;
            g += groups<four>(at, out + 4 * std::ptrdiff_t{g}, linegroups - g);
        }
        out[lineout - 2] = '\r';
        out[lineout - 1] = '\n';
    }
    return n;
}

// The x86-64 vector paths, each null where this build has none.
struct vectors {
    groupsfn groups_ssse3 = nullptr;
    linesfn lines_ssse3 = nullptr;
    linesfn lines_avx2 = nullptr;
};
vectors x86();

} // namespace talpix::detail::engine
