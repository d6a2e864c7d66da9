// The encoder's SSSE3 and AVX2 paths; the processor's offer decides, in cpu.h, which are taken.
#include "encoder_paths.h"
#include "vectors.h"

#include <cstring>

#if TALPIX_VEC16
#include <immintrin.h>

namespace talpix::detail::engine {
namespace {

// Four groups from in[0..11] into out[0..15] in 16-byte vectors; reads 16 bytes, and the
// input block has the slack. Each 32-bit lane takes a group's bytes, first byte highest,
// and its four 6-bit fields move to the lane's four bytes, first field lowest.
using v4u32 = std::uint32_t __attribute__((vector_size(16)));
TALPIX_TARGET("ssse3") inline void pack4(const unsigned char* in, char* out) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto g = reinterpret_cast<v4u32>(
        _mm_shuffle_epi8(b, _mm_setr_epi8(2, 1, 0, 0, 5, 4, 3, 3, 8, 7, 6, 6, 11, 10, 9, 9)));
    const v4u32 w = (((g >> 18) & 0x3F) | ((g >> 4) & 0x3F00) | ((g << 10) & 0x3F0000) |
                     ((g << 24) & 0x3F000000)) +
                    0x30303030;
    std::memcpy(out, &w, 16);
}

TALPIX_TARGET("ssse3") int groups_ssse3(const unsigned char* in, char* out, int n) {
    return groups<pack4>(in, out, n);
}

TALPIX_TARGET("ssse3") int lines_ssse3(const unsigned char* in, char* out, int n) {
    return lines_any<pack4>(in, out, n);
}

#if TALPIX_VEC32
// Eight groups from in[0..23] into out[0..31]; reads 28 bytes. Each 32-bit lane takes a
// group's bytes as b2 b1 b3 b2, so that masks and two 16-bit multiplies move its four
// 6-bit fields to the lane's four bytes, first field lowest. Returns, per 16-bit half of
// the lanes, whether it is zero: the low half holds a group's first two bytes.
TALPIX_TARGET("avx2") inline __m256i pack8(const unsigned char* in, char* out) {
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    const __m256i g = _mm256_shuffle_epi8(
        b, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                            4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Fields 1 and 3 sit at bits 10 and 22, and leave the high halves at bits 0 and 16;
    // fields 2 and 4 sit at bits 4 and 16, and move up to bits 8 and 24.
    const __m256i hi = _mm256_mulhi_epu16(_mm256_and_si256(g, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i lo = _mm256_mullo_epi16(_mm256_and_si256(g, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i c = _mm256_add_epi8(_mm256_or_si256(hi, lo), _mm256_set1_epi8(fmt::base));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), c);
    return _mm256_cmpeq_epi16(g, _mm256_setzero_si256());
}

// A line's 19 groups as eight, eight, and the last eight again, overlapping: the same
// characters land in the same places. Reads 4 bytes past the line, and the input block
// has the slack.
TALPIX_TARGET("avx2") int lines_avx2(const unsigned char* in, char* out, int n) {
    static_assert(linegroups == 19);
    for (int i = 0; i < n; ++i, in += linein, out += lineout) {
        const __m256i z = _mm256_or_si256(_mm256_or_si256(pack8(in, out), pack8(in + 24, out + 32)),
                                          pack8(in + 33, out + 44));
        if (_mm256_movemask_epi8(z) & 0x11111111) return i;
        out[lineout - 2] = '\r';
        out[lineout - 1] = '\n';
    }
    return n;
}
#else
constexpr int (*lines_avx2)(const unsigned char*, char*, int) = nullptr;
#endif

} // namespace

vectors x86() { return {groups_ssse3, lines_ssse3, lines_avx2}; }

} // namespace talpix::detail::engine

#else

namespace talpix::detail::engine {
vectors x86() { return {}; }
} // namespace talpix::detail::engine

#endif
