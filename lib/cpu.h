// Which vector paths the engines may take: what this build holds and what this processor
// offers, read once for the encoder and the decoder alike.
#pragma once

namespace talpix::detail::cpu {

// The ways an engine can go. Every one gives the same bytes; an engine object takes the
// one its constructor is given, so that a test can force each without touching the others.
enum class path {
    best,     // the fastest this build and processor have
    single,   // one byte or one group at a time, by the arithmetic itself
    portable, // 64-bit words, on any processor
    ssse3,    // 16-byte vectors (x86-64, and WebAssembly SIMD)
    avx2,     // 32-byte vectors (x86-64)
};

// Can this build take w on this processor? best, single and portable always can.
bool has(path w);

// What best stands for here.
path best();

// Its name, for test traces and measurements.
const char* name(path w);

} // namespace talpix::detail::cpu
