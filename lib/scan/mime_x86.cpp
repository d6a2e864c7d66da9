// base64's SSSE3 and AVX2 paths; the processor's offer decides, in cpu.h, which are taken.
#include "scan/mime.h"
#include "vectors.h"

#if TALPIX_VEC16
#include "sixbits_x86.h"

namespace talpix::detail::source::mime {
namespace {

// The alphabet is five runs of characters: 'A'..'Z', 'a'..'z', '0'..'9', '+' and '/'. A
// character's high and low half-bytes each pick a set of bits, and only a character of
// the alphabet picks two sets that share none; its high half, and whether it is '/',
// pick what to add to it for its value.
struct tables {
    char lo[16], hi[16], roll[16];
};
constexpr tables lut = {
    {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A},
    {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
    {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0},
};

TALPIX_TARGET("ssse3") inline __m128i load16(const char* t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
}

#if TALPIX_VEC32
TALPIX_TARGET("avx2") inline __m256i load32(const char* t) {
    return _mm256_broadcastsi128_si256(load16(t));
}
#endif

TALPIX_TARGET("ssse3") std::size_t ssse3(const unsigned char* p, std::size_t n, char* out) {
    const __m128i lolut = load16(lut.lo), hilut = load16(lut.hi), roll = load16(lut.roll);
    const __m128i mask = _mm_set1_epi8(0x2f);
    std::size_t k = 0;
    for (; n - k >= 16; k += 16, out += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // pshufb reads the low four bits of each index: what the shift brings in above
        // them does not count.
        const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), mask);
        const __m128i lo = _mm_and_si128(c, mask);
        const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(lolut, lo), _mm_shuffle_epi8(hilut, hi));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) != 0xFFFF) break;
        const __m128i slash = _mm_cmpeq_epi8(c, mask);
        engine::x86::put12(_mm_add_epi8(c, _mm_shuffle_epi8(roll, _mm_add_epi8(slash, hi))), out);
    }
    return k;
}

#if TALPIX_VEC32
TALPIX_TARGET("avx2") std::size_t avx2(const unsigned char* p, std::size_t n, char* out) {
    const __m256i lolut = load32(lut.lo), hilut = load32(lut.hi), roll = load32(lut.roll);
    const __m256i mask = _mm256_set1_epi8(0x2f);
    std::size_t k = 0;
    for (; n - k >= 32; k += 32, out += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask);
        const __m256i lo = _mm256_and_si256(c, mask);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lolut, lo), _mm256_shuffle_epi8(hilut, hi))) break;
        const __m256i slash = _mm256_cmpeq_epi8(c, mask);
        engine::x86::put24(
            _mm256_add_epi8(c, _mm256_shuffle_epi8(roll, _mm256_add_epi8(slash, hi))), out);
    }
    // What is left of the line, sixteen at a time.
    const std::size_t more = ssse3(p + k, n - k, out);
    k += more;
    out += more / 4 * 3;
    // Then the last groups, fewer than four: the load takes their 32-bit lanes alone, so it
    // reads nothing past the line, and the lanes it left empty are not judged.
    const std::size_t words = (n - k) / 4;
    if (words == 0 || words > 3) return k;
    const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(words)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i c = _mm_maskload_epi32(reinterpret_cast<const int*>(p + k), lanes);
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), _mm256_castsi256_si128(mask));
    const __m128i lo = _mm_and_si128(c, _mm256_castsi256_si128(mask));
    const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(load16(lut.lo), lo), _mm_shuffle_epi8(load16(lut.hi), hi));
    const int inside = _mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128()));
    if ((~inside & _mm_movemask_epi8(lanes)) != 0) return k;
    const __m128i slash = _mm_cmpeq_epi8(c, _mm256_castsi256_si128(mask));
    engine::x86::put12(_mm_add_epi8(c, _mm_shuffle_epi8(load16(lut.roll), _mm_add_epi8(slash, hi))), out);
    return k + words * 4;
}
#else
constexpr std::size_t (*avx2)(const unsigned char*, std::size_t, char*) = nullptr;
#endif

} // namespace

b64vectors x86b64() { return {ssse3, avx2}; }

} // namespace talpix::detail::source::mime

#else

namespace talpix::detail::source::mime {
b64vectors x86b64() { return {}; }
} // namespace talpix::detail::source::mime

#endif
