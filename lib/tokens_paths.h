// Which way the decoder takes groups of the alphabet. All give the same bytes; tests and
// measurements pick one, and otherwise the fastest that the processor has is used.
#pragma once

namespace tokens {

enum class path {
    best,     // the fastest this build and processor have
    single,   // one group at a time, by the arithmetic itself
    portable, // two groups at a time in 64-bit words, on any processor
    ssse3,    // four at a time in 16-byte vectors (x86-64)
    avx2,     // eight at a time in 32-byte vectors (x86-64)
};

// False, and nothing changed, where this build or processor lacks the path.
bool use(path w);

} // namespace tokens
