#include "tokens.h"

#include "bytes.h"
#include "format.h"
#include "tokens_paths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)
#include <immintrin.h>
#endif

namespace tokens {
namespace {

// A character's 6-bit value, read as the signed byte it is; outside the
// alphabet it is simply out of range, and the same arithmetic still applies.
int val(char c) { return static_cast<signed char>(c) - fmt::base; }

void put(sink& s, int b) { s.buf[s.len++] = static_cast<unsigned char>(b); }

void zeros(sink& s, char count) {
    const int n = val(count);
    if (n <= 0) return;
    std::memset(s.buf + s.len, 0, static_cast<size_t>(n));
    s.len += static_cast<size_t>(n);
}

// Most text is groups of the alphabet and nothing else. For them the arithmetic is plain
// bit packing, four 6-bit values to three bytes, which the paths below do many groups at
// a time. Each decodes the groups at p, up to n, as long as they stay in the alphabet,
// and returns how many it did; the first group it stops at goes the byte-at-a-time way.
// They write up to 8 bytes past the last one they decode.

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

size_t none(const char*, size_t, unsigned char*) { return 0; }

size_t plain(const char* p, size_t n, unsigned char* out) { return stretch<2>(p, n, out, pair, none); }

using fn = size_t (*)(const char*, size_t, unsigned char*);

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)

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

// The vector path asked for, or the best one the processor has; none where it lacks it.
fn vector(path w) {
    __builtin_cpu_init();
    const bool has2 = __builtin_cpu_supports("avx2"), has3 = __builtin_cpu_supports("ssse3");
    if (w == path::avx2) return has2 ? avx2 : nullptr;
    if (w == path::ssse3) return has3 ? ssse3 : nullptr;
    return has2 ? avx2 : has3 ? ssse3 : nullptr;
}

#else

fn vector(path) { return nullptr; }

#endif

fn choose(path w) {
    switch (w) {
    case path::single: return none;
    case path::portable: return plain;
    case path::best: {
        const fn v = vector(w);
        return v != nullptr ? v : plain;
    }
    default: return vector(w);
    }
}

// Chosen before main, as the processor's features are known.
fn fast = choose(path::best);

// As many groups at p as the fast path takes, short of [p, e) and of the sink's room.
const char* groups(const char* p, const char* e, sink& s) {
    if (s.len > sizeof s.buf - 80) s.drain(s);
    const size_t n = std::min(static_cast<size_t>(e - p) / 4, (sizeof s.buf - 80 - s.len) / 3);
    if (n == 0) return p;
    const size_t k = fast(p, n, s.buf + s.len);
    s.len += 3 * k;
    return p + 4 * k;
}

} // namespace

bool use(path w) {
    const fn f = choose(w);
    if (f == nullptr) return false;
    fast = f;
    return true;
}

const char* whole(const char* p, const char* e, sink& s) {
    for (;;) {
        if (p < e && *p == fmt::runmark) {
            if (s.len > sizeof s.buf - 80) s.drain(s);
            if (e - p < 2) return p;
            zeros(s, p[1]);
            p += 2;
            continue;
        }
        p = groups(p, e, s);
        if (s.len > sizeof s.buf - 80) s.drain(s);
        if (p < e && *p == fmt::runmark) continue;
        if (e - p < 4) return p;
        const int s1 = val(p[0]), s2 = val(p[1]), s3 = val(p[2]), s4 = val(p[3]);
        put(s, 4 * s1 + s2 / 16);
        put(s, 16 * s2 + s3 / 4);
        put(s, 64 * s3 + s4);
        p += 4;
    }
}

void tail(const char* p, const char* e, sink& s) {
    const long k = e - p;
    if (k < 2 || *p == fmt::runmark) return;
    if (s.len > sizeof s.buf - 80) s.drain(s);
    put(s, 4 * val(p[0]) + val(p[1]) / 16);
    if (k == 3) put(s, 16 * val(p[1]) + val(p[2]) / 4);
}

void line(const char* p, const char* e, sink& s) {
    // What the fast path takes holds no NUL: the search for one starts after it.
    p = groups(p, e, s);
    if (p == e) return;
    if (const void* z = std::memchr(p, '\0', static_cast<size_t>(e - p)))
        e = static_cast<const char*>(z);
    tail(whole(p, e, s), e, s);
}

const char* lines(const char* p, const char* e, sink& s) {
    constexpr size_t n = (fmt::maxsize + 3) / 4, chars = 4 * n;
    for (;;) {
        if (static_cast<size_t>(e - p) < chars + 2) return p;
        const size_t len = p[chars] == '\n' ? chars + 1
                           : p[chars] == '\r' && p[chars + 1] == '\n' ? chars + 2
                                                                      : 0;
        if (len == 0) return p;
        if (s.len > sizeof s.buf - 80) s.drain(s);
        // No LF, CR or NUL is in the alphabet: all of the text is groups.
        if (fast(p, n, s.buf + s.len) != n) return p;
        s.len += 3 * n;
        p += len;
    }
}

} // namespace tokens
