// Packing 6-bit values into bytes with SSSE3 and AVX2, for both alphabets that carry three
// bytes in four characters: the format's own and base64. Only for the vector paths.
#pragma once

#include "vectors.h"

#include <immintrin.h>

namespace talpix::detail::engine::x86 {

// Sixteen values, four to a group, into twelve bytes in the text's order (sixteen written).
TALPIX_TARGET("ssse3") inline void put12(__m128i v, void* out) {
    // Pairs of values into 12 bits, pairs of those into a group's 24 bits in each 32-bit
    // lane, low byte first; then each lane's three bytes in the text's order.
    const __m128i w =
        _mm_madd_epi16(_mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140)), _mm_set1_epi32(0x00011000));
    const __m128i b =
        _mm_shuffle_epi8(w, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(static_cast<__m128i*>(out), b);
}

#if TALPIX_VEC32
// 32 values into 24 bytes (32 written).
TALPIX_TARGET("avx2") inline void put24(__m256i v, void* out) {
    const __m256i w = _mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140)),
                                        _mm256_set1_epi32(0x00011000));
    const __m256i b = _mm256_shuffle_epi8(
        w, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                            4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    // Each half holds twelve bytes; the two meet in the middle.
    const __m256i m = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm256_storeu_si256(static_cast<__m256i*>(out), m);
}
#endif

} // namespace talpix::detail::engine::x86
