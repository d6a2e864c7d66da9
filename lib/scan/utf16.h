// Text saved as UTF-16, as Windows editors save "Unicode": little- or big-endian, with a
// byte-order mark or without one, read as the UTF-8 it holds.
#pragma once

#include "scan/filter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace talpix::detail::source::utf16 {

enum class order : unsigned char { none, le, be };

// What the first bytes of an input are: UTF-16 in one order, by its mark or by the zero
// bytes that every character of the ASCII range has in the same half; or none.
order bid(std::string_view head);

class filter final : public bytestage {
public:
    filter(order o, bytestage& next) : big(o == order::be), to(next) {}
    void feed(const char* p, std::size_t n) override;
    void finish() override;

private:
    bool big;
    bytestage& to;
    bool first = true;       // no character yet: a byte-order mark is none of the text
    int odd = -1;            // the first byte of a code unit cut by the chunk, or -1
    std::uint32_t high = 0;  // a high surrogate waiting for its low one, or 0
    std::string out;         // UTF-8 of the chunk, passed on as a whole

    void unit(std::uint32_t u);
    void put(std::uint32_t c);
};

} // namespace talpix::detail::source::utf16
