// The decoder's fast paths for groups of the alphabet. Most text is groups and nothing
// else, and for them the arithmetic is plain bit packing, four 6-bit values to three
// bytes, which these do many groups at a time. Each decodes the groups at p, up to n, as
// long as they stay in the alphabet, and returns how many it did; the first group it stops
// at goes the group-at-a-time way. They write up to 8 bytes past the last one they decode.
#pragma once

#include "bytes.h"
#include "format.h"

#include <cstddef>
#include <cstdint>

namespace talpix::detail::engine {

using groupsfn = size_t (*)(const char* p, size_t n, unsigned char* out);

// Two groups, eight characters, into six bytes (eight written); false if any character
// is outside the alphabet.
inline bool pair(const char* p, unsigned char* out) {
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x80 * ones;
    const std::uint64_t x = load_be64(p);
    // Per byte, with its top bit clear: adding 0x80 - base sets the top bit from base up,
    // adding 0x80 - (base + 64) from past the alphabet on. No byte carries into the next.
    if ((x | ~(x + (0x80 - fmt::base) * ones) | (x + (0x80 - fmt::base - 64) * ones)) & high)
        return false;
    std::uint64_t v = x - fmt::base * ones;
    v = (v & 0x003F003F003F003Fu) | ((v >> 2) & 0x0FC00FC00FC00FC0u);
    v = (v & 0x00000FFF00000FFFu) | ((v >> 4) & 0x00FFF00000FFF000u);
    store_be64(out, ((v >> 32) << 24 | (v & 0xFFFFFF)) << 16);
    return true;
}

// Groups at p, w at a time by step while they stay in the alphabet, then the rest by next.
// The last few of a stretch take the last w again, overlapping: the same bytes land in the
// same places.
template <size_t w, typename Step, typename Next>
[[gnu::always_inline]] inline size_t stretch(const char* p, size_t n, unsigned char* out, Step step,
                                             Next next) {
    size_t k = 0;
    while (k + w <= n && step(p + 4 * k, out + 3 * k)) k += w;
    if (k == n) return n;
    if (k + w > n && n >= w && step(p + 4 * (n - w), out + 3 * (n - w))) return n;
    return k + next(p + 4 * k, n - k, out + 3 * k);
}

inline size_t none(const char*, size_t, unsigned char*) { return 0; }

inline size_t plain(const char* p, size_t n, unsigned char* out) { return stretch<2>(p, n, out, pair, none); }

// The x86-64 vector paths, each null where this build has none.
struct groupvectors {
    groupsfn ssse3 = nullptr;
    groupsfn avx2 = nullptr;
};
groupvectors x86groups();

} // namespace talpix::detail::engine
