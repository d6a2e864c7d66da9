#include "cpu.h"
#include "vectors.h"

namespace talpix::detail::cpu {
namespace {

struct offers {
    bool ssse3 = false, avx2 = false;
};

// Read on first use, not before main: the feature table is filled in by then whatever
// the order in which objects of other files come to be.
const offers& processor() {
    static const offers o = [] {
        offers f;
#if TALPIX_VEC32
        __builtin_cpu_init();
        f.ssse3 = __builtin_cpu_supports("ssse3");
        f.avx2 = __builtin_cpu_supports("avx2");
#elif TALPIX_VEC16
        // WebAssembly's vectors: a module built with them runs only where they are.
        f.ssse3 = true;
#endif
        return f;
    }();
    return o;
}

} // namespace

bool has(path w) {
    switch (w) {
    case path::ssse3: return processor().ssse3;
    case path::avx2: return processor().avx2;
    default: return true;
    }
}

path best() { return has(path::avx2) ? path::avx2 : has(path::ssse3) ? path::ssse3 : path::portable; }

const char* name(path w) {
    switch (w) {
    case path::best: return "best";
    case path::single: return "single";
    case path::portable: return "portable";
    case path::ssse3: return "ssse3";
    case path::avx2: return "avx2";
    }
    return "?";
}

} // namespace talpix::detail::cpu
