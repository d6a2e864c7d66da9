// What a channel adds to lines that shows as nothing: an editor's soft return (0x8D, put where
// it wrapped a line for display) anywhere in a line, and no-break spaces (U+00A0 in UTF-8, or
// the byte 0xA0) at a line's end, as copying from a web page leaves them. No data character
// becomes either byte by a gateway's 8th bit (those are 0xB0 to 0xFE), so removing them
// changes no character the encoder wrote. Either byte is taken only after a character that
// shows or a blank: after one of 0x80 or more it may be the rest of a UTF-8 character
// ('\xc3\xa0', '\xd1\x8d'), after a control byte a byte of binary.
#pragma once

#include "scan/filter.h"

#include <string>

namespace talpix::detail::source::invisible {

class filter final : public linefilter {
public:
    using linefilter::linefilter;
    void line(const source::line& l) override;

private:
    std::string out;
};

} // namespace talpix::detail::source::invisible
