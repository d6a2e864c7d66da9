// Constants of the encoded text format, shared by the encoder and the decoder.
#pragma once

namespace talpix::detail::fmt {

// Every character of a group is 0x30 plus a 6-bit value, so groups stay in '0'..'o'.
inline constexpr int base = 0x30;
// A run token is this mark followed by base + the number of zero bytes.
inline constexpr int runmark = '~';
// The longest run one token carries: its count character is '~' itself.
inline constexpr int maxrun = 78;
// A line is handed over as soon as it holds at least this many characters.
inline constexpr int maxsize = 73;

} // namespace talpix::detail::fmt
