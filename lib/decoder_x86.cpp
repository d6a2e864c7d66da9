// The decoder's SSSE3 and AVX2 paths; the processor's offer decides, in cpu.h, which are taken.
#include "decoder_paths.h"

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)
#include <immintrin.h>

namespace talpix::engine {
namespace {

// Four groups, sixteen characters, into twelve bytes (sixteen written).
[[gnu::target("ssse3")]] inline bool quad(const char* p, unsigned char* out) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(fmt::base - 1)),
                                     _mm_cmplt_epi8(c, _mm_set1_epi8(fmt::base + 64)));
    if (_mm_movemask_epi8(in) != 0xFFFF) return false;
    const __m128i v = _mm_sub_epi8(c, _mm_set1_epi8(fmt::base));
    // Pairs of values into 12 bits, pairs of those into a group's 24 bits in each 32-bit
    // lane, low byte first; then each lane's three bytes in the text's order.
    const __m128i w =
        _mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140)), _mm_set1_epi32(0x00011000));
    const __m128i b =
        _mm_shuffle_epi8(w, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
    return true;
}

// Eight groups, 32 characters, into 24 bytes (32 written).
[[gnu::target("avx2")]] inline bool octet(const char* p, unsigned char* out) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(fmt::base - 1)),
                                        _mm256_cmpgt_epi8(_mm256_set1_epi8(fmt::base + 64), c));
    if (_mm256_movemask_epi8(in) != -1) return false;
    const __m256i v = _mm256_sub_epi8(c, _mm256_set1_epi8(fmt::base));
    const __m256i w = _mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140)),
                                        _mm256_set1_epi32(0x00011000));
    const __m256i b = _mm256_shuffle_epi8(
        w, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                            4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    // Each half holds twelve bytes; the two meet in the middle.
    const __m256i m = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), m);
    return true;
}

[[gnu::target("ssse3")]] size_t ssse3(const char* p, size_t n, unsigned char* out) {
    return stretch<4>(p, n, out, quad, plain);
}

[[gnu::target("avx2")]] size_t avx2(const char* p, size_t n, unsigned char* out) {
    return stretch<8>(p, n, out, octet, ssse3);
}

} // namespace

groupvectors x86groups() { return {ssse3, avx2}; }

} // namespace talpix::engine

#else

namespace talpix::engine {
groupvectors x86groups() { return {}; }
} // namespace talpix::engine

#endif
