#include "decoder.h"

#include "format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace talpix::detail::engine {
namespace {

// A character's 6-bit value, read as the signed byte it is; outside the
// alphabet it is simply out of range, and the same arithmetic still applies.
int val(char c) { return static_cast<signed char>(c) - fmt::base; }

// The group whose last two characters these are ends a text: the zero bytes fed in at the
// end complete it, so its last byte is zero, and so are the low four bits of the one
// before it, or all of it.
bool ending(const char* last2) { return last2[1] == fmt::base && val(last2[0]) % 4 == 0; }

// The largest token, 79 zero bytes, and what a fast path writes past its last byte.
constexpr size_t slack = 80;

} // namespace

decoder::decoder(talpix::sink out, cpu::path way) : to(std::move(out)) {
    if (!cpu::has(way)) throw std::invalid_argument(std::string("no such path here: ") + cpu::name(way));
    if (way == cpu::path::best) way = cpu::best();
    const groupvectors v = x86groups();
    fast = way == cpu::path::single ? none
           : way == cpu::path::ssse3 ? v.ssse3
           : way == cpu::path::avx2  ? v.avx2
                                     : plain;
}

void decoder::flush() {
    if (len != 0) to(std::string_view(reinterpret_cast<const char*>(buf), len));
    len = 0;
}

void decoder::zeros(int n) {
    std::memset(buf + len, 0, static_cast<size_t>(n));
    len += static_cast<size_t>(n);
}

// As many groups at p as the fast path takes, short of [p, e) and of the buffer's room.
const char* decoder::groups(const char* p, const char* e) {
    room(slack);
    const size_t n = std::min(static_cast<size_t>(e - p) / 4, (sizeof buf - slack - len) / 3);
    if (n == 0) return p;
    const size_t k = fast(p, n, buf + len);
    if (k == 0) return p;
    len += 3 * k;
    p += 4 * k;
    ended = ending(p - 2);
    return p;
}

const char* decoder::whole(const char* p, const char* e) {
    if (p < e) last = lineno;
    for (;;) {
        if (p < e && *p == fmt::runmark) {
            room(slack);
            if (e - p < 2) return p;
            const int n = val(p[1]);
            ended = n >= 2 && n <= fmt::maxrun;
            if (!ended) stray();
            if (n > 0) zeros(n);
            p += 2;
            continue;
        }
        p = groups(p, e);
        room(slack);
        if (p < e && *p == fmt::runmark) continue;
        if (e - p < 4) return p;
        const int s1 = val(p[0]), s2 = val(p[1]), s3 = val(p[2]), s4 = val(p[3]);
        if (((s1 | s2 | s3 | s4) & ~63) != 0) {
            stray();
            ended = false;
        } else {
            ended = ending(p + 2);
        }
        put(4 * s1 + s2 / 16);
        put(16 * s2 + s3 / 4);
        put(64 * s3 + s4);
        p += 4;
    }
}

void decoder::tail(const char* p, const char* e) {
    const long k = e - p;
    if (k == 0) return;
    last = lineno;
    cut();
    if (*p == fmt::runmark) return;
    for (long i = 0; i < k; ++i)
        if ((val(p[i]) & ~63) != 0) stray();
    if (k < 2) return;
    room(slack);
    put(4 * val(p[0]) + val(p[1]) / 16);
    if (k == 3) put(16 * val(p[1]) + val(p[2]) / 4);
}

const char* decoder::line(const char* p, const char* e) {
    // What the fast path takes holds no NUL: the search for one starts after it. A line
    // whose text a NUL ends at once held none, however the text was cut into chunks.
    const char* q = groups(p, e);
    if (q != p) last = lineno;
    if (q == e) return e;
    if (const void* z = std::memchr(q, '\0', static_cast<size_t>(e - q))) {
        e = static_cast<const char*>(z);
        stray();
    }
    tail(whole(q, e), e);
    return e;
}

const char* decoder::lines(const char* p, const char* e) {
    constexpr size_t n = (fmt::maxsize + 3) / 4, chars = 4 * n;
    const char* const from = p;
    const char* at = p;
    for (;;) {
        if (static_cast<size_t>(e - p) < chars + 2) break;
        const size_t size = p[chars] == '\n'                        ? chars + 1
                            : p[chars] == '\r' && p[chars + 1] == '\n' ? chars + 2
                                                                       : 0;
        if (size == 0) break;
        room(slack);
        // No LF, CR or NUL is in the alphabet: all of the text is groups.
        if (fast(p, n, buf + len) != n) break;
        len += 3 * n;
        ended_line(chars + inline_);
        at = p;
        p += size;
        ++lineno;
    }
    if (p != from) {
        ended = ending(at + chars - 2);
        last = lineno - 1;
    }
    return p;
}

void decoder::wrote(size_t n) {
    if (n == 0) return;
    const char* p = ibuf;
    const char* const end = ibuf + keep + std::min(n, sizeof ibuf - keep);
    keep = 0;
    while (p < end) {
        if (!skip && (p = lines(p, end)) == end) break;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (nl != nullptr) {
            // Read as text: CR LF ends a line just as LF does.
            const char* e = (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
            if (!skip) ended_line(inline_ + static_cast<size_t>(line(p, e) - p));
            inline_ = 0;
            skip = false;
            ++lineno;
            p = nl + 1;
            continue;
        }
        if (skip) break;
        const char* e = end[-1] == '\r' ? end - 1 : end;
        if (const void* z = std::memchr(p, '\0', static_cast<size_t>(e - p))) {
            line(p, static_cast<const char*>(z));
            stray();
            ended_line(inline_ + static_cast<size_t>(static_cast<const char*>(z) - p));
            skip = true;
            break;
        }
        const char* const from = p;
        p = whole(p, e);
        inline_ += static_cast<size_t>(p - from);
        keep = static_cast<size_t>(end - p);
        std::memmove(ibuf, p, keep);
        break;
    }
}

void decoder::write(std::string_view text) {
    while (!text.empty()) {
        const std::span<char> r = room();
        const size_t n = std::min(text.size(), r.size());
        std::memcpy(r.data(), text.data(), n);
        wrote(n);
        text.remove_prefix(n);
    }
}

void decoder::finish() {
    // A last line without its line feed; a CR at the very end is its line end.
    const size_t e = keep != 0 && ibuf[keep - 1] == '\r' ? keep - 1 : keep;
    if (!skip) ended_line(inline_ + static_cast<size_t>(line(ibuf, ibuf + e) - ibuf));
    inline_ = 0;
    shortat = 0;
    keep = 0;
    skip = false;
    if (!ended && seen.unended == 0) seen.unended = last;
    flush();
}

} // namespace talpix::detail::engine
