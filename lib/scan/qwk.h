// QWK mail packets (MESSAGES.DAT): 128-byte blocks, the first the packet's header, then each
// message as a header block and its text in the blocks after it, lines ended by 0xE3 and the
// last block padded with blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talpix::detail::source::qwk {

inline constexpr std::size_t block = 128;
inline constexpr char eol = '\xe3';

// A message header block: its block count (the header's own included), or 0 if the block is
// not laid out as one.
long blocks(const char* b);

// The message's subject, as its header holds it, without the blanks that pad it.
std::string subject(const char* b);

} // namespace talpix::detail::source::qwk
