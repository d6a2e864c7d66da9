#include "scan.h"

#include "format.h"

namespace talpix::detail::scan {

reading read(const char* p, const char* e) {
    reading r;
    bool shortrun = false; // the last token a run of fewer than the most zeros one carries
    for (;;) {
        r.stop = p;
        if (p == e) return r;
        if (*p == fmt::runmark) {
            // A shorter run ends only where a non-zero byte opens a group (or at the end):
            // no run token follows it.
            if (shortrun) {
                r.broken = true;
                return r;
            }
            if (e - p < 2) return r;
            r.broken = !count(p[1]);
            if (r.broken) return r;
            r.last = 1; // the end of the input forces a pending run out as a run token
            shortrun = p[1] != fmt::base + fmt::maxrun;
            p += 2;
            continue;
        }
        shortrun = false;
        // Most of a line is groups and nothing else: sixteen characters that all stand in
        // groups are four whole ones, tested together (the compiler does it in one vector).
        if (e - p > 16) {
            unsigned out = 0;
            for (int i = 0; i < 16; ++i) out |= static_cast<unsigned char>(p[i] - '0') > 'o' - '0' ? 1U : 0U;
            if (out == 0) {
                p += 12;
                r.last = p[3] == fmt::base && (p[2] - fmt::base) % 4 == 0 ? 1 : 0;
                p += 4;
                continue;
            }
        }
        // A character that cannot stand in a group breaks it even before the group is whole.
        const long k = e - p < 4 ? e - p : 4;
        for (long i = 0; i < k; ++i)
            if (!group(p[i])) {
                r.broken = true;
                return r;
            }
        if (k < 4) return r;
        // The zero bytes fed in at the end complete the group: its last byte is zero, and
        // so are the low four bits of the one before it, or all of it.
        r.last = p[3] == fmt::base && (p[2] - fmt::base) % 4 == 0 ? 1 : 0;
        p += 4;
    }
}

} // namespace talpix::detail::scan
