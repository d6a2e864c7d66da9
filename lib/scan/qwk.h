// QWK mail packets (MESSAGES.DAT): 128-byte blocks, the first the packet's header, then each
// message as a header block and its text in the blocks after it, lines ended by 0xE3 (or by
// CR LF, LF or CR, alone or after it) and the last block padded with blanks.
#pragma once

#include "scan/filter.h"
#include "scan/lines.h"

#include <array>
#include <cstddef>
#include <memory>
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
// Who wrote it, the same way.
std::string from(const char* b);

// Whether the first bytes of an input are a packet: its header block, then a message's.
bool bid(std::string_view head);

// A packet: each message's header block a boundary and a line, then the message's lines. Where
// a block is not laid out as a message's header, the rest of the input is plain text.
class filter final : public bytestage {
public:
    explicit filter(input::sink& next) : to(next) {}
    void feed(const char* p, std::size_t n) override;
    void finish() override;

private:
    input::sink& to;
    std::array<char, block> blk{};
    std::size_t blen = 0;
    long long rem = 0;     // text bytes of the current message still to come
    bool started = false;  // the packet's header block is behind
    long no = 0;
    carry open;
    // After 0xE3, a CR LF or LF that goes with it; after a CR, an LF that may.
    enum class pending : unsigned char { none, eol, eolcr, cr } after = pending::none;
    std::unique_ptr<lineends> rest; // the text after the packet, if it came to an end

    void text(const char* p, std::size_t n);
    void end();
};

} // namespace talpix::detail::source::qwk
