// A word processor's smart quote for '`' among a text's characters: U+2018 in UTF-8
// (E2 80 98), or 0x91 in the Windows code page. A data line holds no '\'' (the other
// character it makes one of), so before a data character or the line's end, after one, a
// blank (a quote's) or the line's start, it was a '`', which goes back.
#pragma once

#include "scan/filter.h"

#include <string>

namespace talpix::detail::source::quotes {

class filter final : public linefilter {
public:
    using linefilter::linefilter;
    void line(const source::line& l) override;

private:
    std::string out;
};

} // namespace talpix::detail::source::quotes
