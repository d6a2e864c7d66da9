#include "tokens.h"

#include "format.h"

#include <cstring>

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

} // namespace

const char* whole(const char* p, const char* e, sink& s) {
    for (;;) {
        if (s.len > sizeof s.buf - 80) s.drain(s);
        if (p < e && *p == fmt::runmark) {
            if (e - p < 2) return p;
            zeros(s, p[1]);
            p += 2;
        } else {
            if (e - p < 4) return p;
            const int s1 = val(p[0]), s2 = val(p[1]), s3 = val(p[2]), s4 = val(p[3]);
            put(s, 4 * s1 + s2 / 16);
            put(s, 16 * s2 + s3 / 4);
            put(s, 64 * s3 + s4);
            p += 4;
        }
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
    if (const void* z = std::memchr(p, '\0', static_cast<size_t>(e - p)))
        e = static_cast<const char*>(z);
    tail(whole(p, e, s), e, s);
}

} // namespace tokens
