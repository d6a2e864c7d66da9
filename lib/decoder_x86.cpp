// The decoder's SSSE3 and AVX2 paths; the processor's offer decides, in cpu.h, which are taken.
#include "decoder_paths.h"
#include "vectors.h"

#if TALPIX_VEC16
#include "sixbits_x86.h"

namespace talpix::detail::engine {
namespace {

// Four groups, sixteen characters, into twelve bytes (sixteen written).
TALPIX_TARGET("ssse3") inline bool quad(const char* p, unsigned char* out) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(fmt::base - 1)),
                                     _mm_cmplt_epi8(c, _mm_set1_epi8(fmt::base + 64)));
    if (_mm_movemask_epi8(in) != 0xFFFF) return false;
    x86::put12(_mm_sub_epi8(c, _mm_set1_epi8(fmt::base)), out);
    return true;
}

#if TALPIX_VEC32
// Eight groups, 32 characters, into 24 bytes (32 written).
TALPIX_TARGET("avx2") inline bool octet(const char* p, unsigned char* out) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(fmt::base - 1)),
                                        _mm256_cmpgt_epi8(_mm256_set1_epi8(fmt::base + 64), c));
    if (_mm256_movemask_epi8(in) != -1) return false;
    x86::put24(_mm256_sub_epi8(c, _mm256_set1_epi8(fmt::base)), out);
    return true;
}
#endif

TALPIX_TARGET("ssse3") size_t ssse3(const char* p, size_t n, unsigned char* out) {
    return stretch<4>(p, n, out, quad, plain);
}

#if TALPIX_VEC32
TALPIX_TARGET("avx2") size_t avx2(const char* p, size_t n, unsigned char* out) {
    return stretch<8>(p, n, out, octet, ssse3);
}
#else
constexpr groupsfn avx2 = nullptr;
#endif

} // namespace

groupvectors x86groups() { return {ssse3, avx2}; }

} // namespace talpix::detail::engine

#else

namespace talpix::detail::engine {
groupvectors x86groups() { return {}; }
} // namespace talpix::detail::engine

#endif
