// Loads and stores of whole words that say which byte order they mean, so that word-wide
// code gives the same bytes on every processor. Each is a plain move on a processor of
// that order and a move with a byte swap on the other.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace talpix::detail::bytes {

inline std::uint64_t swap(std::uint64_t x) { return __builtin_bswap64(x); }
inline std::uint32_t swap(std::uint32_t x) { return __builtin_bswap32(x); }

template <std::endian order, class T> T load(const void* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (order != std::endian::native) x = swap(x);
    return x;
}

template <std::endian order, class T> void store(void* p, T x) {
    if constexpr (order != std::endian::native) x = swap(x);
    std::memcpy(p, &x, sizeof x);
}

} // namespace talpix::detail::bytes

namespace talpix::detail {

// The first byte is the most significant.
inline std::uint64_t load_be64(const void* p) {
    return bytes::load<std::endian::big, std::uint64_t>(p);
}
inline void store_be64(void* p, std::uint64_t x) { bytes::store<std::endian::big>(p, x); }
// The first byte is the least significant.
inline void store_le64(void* p, std::uint64_t x) { bytes::store<std::endian::little>(p, x); }
inline void store_le32(void* p, std::uint32_t x) { bytes::store<std::endian::little>(p, x); }

} // namespace talpix::detail
