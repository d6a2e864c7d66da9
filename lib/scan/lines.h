// Bytes into lines at LF, CR LF, CR alone, CR CR LF and LF CR, any mix of them, in chunks of any
// size. A line that lies whole in a chunk is handed on where it lies; only one that crosses a
// chunk is copied, and only its first linemax bytes.
#pragma once

#include "scan/filter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
#include <emmintrin.h>
#endif

namespace talpix::detail::source {

class splitter {
public:
    // emit(const line&). src numbers the lines: a number for all the bytes given, or a
    // function from where a line begins to its number.
    template <class S, class F> void feed(const char* p, std::size_t n, const S& src, F&& emit) {
        const char* const e = p + n;
        p = settle(p, e, emit);
        if (p == e) return;
        while (p != e) {
            const char* q = lineend(p, e);
            if (q == e) {
                open.add(p, static_cast<std::size_t>(e - p), number(src, p));
                return;
            }
            ending end = ending::lf;
            const char* next = q + 1;
            if (*q == '\n') {
                // An LF alone: a CR right after it is the encoder's line end reversed, which
                // waits, like a CR, for the next byte where the chunk ends.
                if (q + 1 == e) {
                    open.add(p, static_cast<std::size_t>(q - p), number(src, p));
                    lfs = true;
                    return;
                }
                if (q[1] == '\r') {
                    end = ending::lfcr;
                    next = q + 2;
                }
            } else {
                // What a CR means waits for the bytes after it.
                if (q + 1 == e || (q[1] == '\r' && q + 2 == e)) {
                    open.add(p, static_cast<std::size_t>(q - p), number(src, p));
                    crs = static_cast<int>(e - q);
                    return;
                }
                if (q[1] == '\n') {
                    end = ending::crlf;
                    next = q + 2;
                } else if (q[1] == '\r' && q[2] == '\n') {
                    end = ending::crcrlf;
                    next = q + 3;
                } else {
                    end = ending::cr;
                }
            }
            if (open.open()) {
                open.add(p, static_cast<std::size_t>(q - p), 0);
                open.end(end, emit);
            } else {
                const auto len = static_cast<std::size_t>(q - p);
                emit(line{std::string_view(p, std::min(len, linemax)), number(src, p), end, len > linemax});
            }
            p = next;
        }
    }

    template <class F> void finish(F&& emit) {
        if (lfs) {
            lfs = false;
            open.end(ending::lf, emit);
        } else if (crs != 0) {
            const bool two = crs == 2;
            crs = 0;
            open.end(ending::cr, emit);
            if (two) {
                open.reopen();
                open.end(ending::cr, emit);
            }
        } else if (open.open()) {
            open.end(ending::none, emit);
        }
    }

    void reset() {
        open = carry{};
        crs = 0;
        lfs = false;
    }

private:
    carry open; // the line begun and not ended
    int crs = 0; // CRs after the open line's text, waiting for what comes next
    bool lfs = false; // an LF after it, waiting for a CR that would make it LF CR

    // The first LF or CR in [p, e), or e. Lines are short: inline, sixteen bytes at a time
    // where the processor has them in every case, it costs less than a call for each.
    static const char* lineend(const char* p, const char* e) {
#if defined(__SSE2__) && !defined(TALPIX_NO_VECTOR)
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        const auto ends = [lf, cr](const char* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        };
        // Two blocks to a test: a line of 76 characters takes three tests, not five.
        for (; e - p >= 32; p += 32)
            if (const unsigned m = ends(p) | ends(p + 16) << 16; m != 0) return p + __builtin_ctz(m);
        if (e - p >= 16) {
            const unsigned m = ends(p);
            if (m != 0) return p + __builtin_ctz(m);
            p += 16;
        }
#endif
        for (; p != e; ++p)
            if (*p == '\n' || *p == '\r') return p;
        return e;
    }

    template <class S> static long number(const S& src, const char* at) {
        if constexpr (std::is_invocable_v<const S&, const char*>) {
            return src(at);
        } else {
            (void)at;
            return src;
        }
    }

    // The CRs that waited at the end of the last chunk, now that a byte follows them.
    template <class F> const char* settle(const char* p, const char* e, F&& emit) {
        if (lfs && p != e) {
            lfs = false;
            const bool reversed = *p == '\r';
            open.end(reversed ? ending::lfcr : ending::lf, emit);
            if (reversed) ++p;
        }
        while (crs != 0 && p != e) {
            if (*p == '\n') {
                const ending end = crs == 1 ? ending::crlf : ending::crcrlf;
                crs = 0;
                open.end(end, emit);
                ++p;
            } else if (*p == '\r' && crs == 1) {
                crs = 2;
                ++p;
            } else {
                // The first CR ended its line alone; a second one is an empty line's start.
                const bool two = crs == 2;
                crs = 0;
                open.end(ending::cr, emit);
                if (two) {
                    open.reopen();
                    if (*p == '\r') {
                        crs = 2;
                        ++p;
                    } else {
                        open.end(ending::cr, emit);
                    }
                }
            }
        }
        return p;
    }
};

// The input's own line ends: each line numbered one after the one before.
class lineends final : public bytestage {
public:
    explicit lineends(input::sink& next, long before = 0) : to(next), no(before) {}
    void feed(const char* p, std::size_t n) override { cut.feed(p, n, 0L, emit{this}); }
    void finish() override { cut.finish(emit{this}); }
    // What was undone in every line (all), or in the next one only (once).
    void mark(unsigned char all, unsigned char once) {
        every = all;
        next = once;
    }

private:
    struct emit {
        lineends* self;
        void operator()(const line& l) const {
            const auto r = static_cast<unsigned char>(self->every | std::exchange(self->next, 0));
            self->to.line(line{l.text, ++self->no, l.end, l.huge, r});
        }
    };
    input::sink& to;
    long no;
    unsigned char every = 0, next = 0;
    splitter cut;
};

} // namespace talpix::detail::source
