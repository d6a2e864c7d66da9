// What every fuzz target shares: a failed oracle stops the run with what it saw, and the
// choices a target makes (chunk sizes, lengths, which filter) are read from its input so
// that the fuzzer steers them and a kept case replays them exactly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// An oracle's answer: on failure the run stops, as a crash does, so that libFuzzer keeps
// the input and a replay fails.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "oracle failed: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
    std::abort();
}

inline void check(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) fail(what, detail);
}

// A fault found and not yet fixed, named in TALPIX_FUZZ_OPEN (comma-separated): the target
// that found it recognises it as narrowly as it can and lets a campaign go on past it while
// it is open. Unset (a local campaign, a replay): every oracle holds in full.
inline bool open(std::string_view fault) {
    const char* list = std::getenv("TALPIX_FUZZ_OPEN");
    if (list == nullptr) return false;
    const std::string_view l(list);
    for (std::size_t at = 0; at <= l.size();) {
        const std::size_t e = std::min(l.find(',', at), l.size());
        if (l.substr(at, e - at) == fault) return true;
        at = e + 1;
    }
    return false;
}

// Bytes shown so that any difference can be read: printable ASCII as it is, the rest \xHH.
inline std::string shown(std::string_view s, std::size_t max = 400) {
    std::string r;
    for (std::size_t i = 0; i < s.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            r += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    if (s.size() > max) r += "... (" + std::to_string(s.size()) + " bytes)";
    return r;
}

// The input, read from its front as choices and from wherever the target likes as data.
class input {
  public:
    input(const std::uint8_t* p, std::size_t n) : rest(reinterpret_cast<const char*>(p), n) {}
    // One byte of choice, 0 once the input is used up.
    unsigned byte() {
        if (rest.empty()) return 0;
        const auto c = static_cast<unsigned char>(rest.front());
        rest.remove_prefix(1);
        return c;
    }
    // Up to n bytes.
    std::string_view take(std::size_t n) {
        const std::string_view r = rest.substr(0, n);
        rest.remove_prefix(r.size());
        return r;
    }
    // A piece that ends at the first sep (dropped), or everything left.
    std::string_view until(char sep) {
        const std::size_t k = rest.find(sep);
        const std::string_view r = rest.substr(0, k);
        rest.remove_prefix(k == std::string_view::npos ? rest.size() : k + 1);
        return r;
    }
    std::string_view left() const { return rest; }
    bool empty() const { return rest.empty(); }

  private:
    std::string_view rest;
};

// Chunk sizes from a seed the input gives, so that one byte of choice picks a whole
// cutting of any length: 1..max bytes each, small ones often (where boundaries bite).
class chunks {
  public:
    chunks(unsigned seed, std::size_t max) : s(seed * 2654435761u + 1), max(max == 0 ? 1 : max) {}
    std::size_t next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::size_t r = s % 4 == 0 ? s / 4 % max : s / 4 % 8;
        return r + 1;
    }
    // Calls f(piece) for pieces that together make all of text.
    template <class F> void cut(std::string_view text, F&& f) {
        while (!text.empty()) {
            const std::string_view piece = text.substr(0, next());
            f(piece);
            text.remove_prefix(piece.size());
        }
    }

  private:
    std::uint32_t s;
    std::size_t max;
};

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
