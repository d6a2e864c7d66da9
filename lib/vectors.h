// Which vector code this build holds. The 16-byte paths are written with SSSE3's intrinsics;
// WebAssembly's SIMD takes the same intrinsics (emscripten maps them), so one source serves
// both. The 32-byte paths are x86-64's alone.
#pragma once

#if !defined(TALPIX_NO_VECTOR) && defined(__x86_64__)
#define TALPIX_VEC16 1
#define TALPIX_VEC32 1
#define TALPIX_TARGET(t) [[gnu::target(t)]]
#elif !defined(TALPIX_NO_VECTOR) && defined(__wasm_simd128__) && defined(__SSSE3__)
#define TALPIX_VEC16 1
#define TALPIX_VEC32 0
// A WebAssembly build is compiled for its vectors as a whole: no function targets them alone.
#define TALPIX_TARGET(t)
#else
#define TALPIX_VEC16 0
#define TALPIX_VEC32 0
#define TALPIX_TARGET(t)
#endif
