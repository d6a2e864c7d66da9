#include "scan/invisible.h"

#include <cstring>

namespace talpix::detail::source::invisible {

namespace {

// What an editor or a browser puts these after: a character that shows, or a blank.
bool printed(unsigned char b) { return (b >= 0x20 && b < 0x7f) || b == '\t'; }

// Where the line's text ends without the no-break spaces (and blanks among them) after it; n
// if there are none.
std::size_t spacesfrom(std::string_view s, bool& any) {
    std::size_t e = s.size();
    any = false;
    while (e != 0) {
        const auto c = static_cast<unsigned char>(s[e - 1]);
        if (c == ' ' || c == '\t') {
            --e;
        } else if (c == 0xa0 && e >= 2 && static_cast<unsigned char>(s[e - 2]) == 0xc2) {
            e -= 2, any = true;
        } else if (c == 0xa0 && e >= 2 && (printed(static_cast<unsigned char>(s[e - 2])) ||
                                           static_cast<unsigned char>(s[e - 2]) == 0xa0)) {
            // Latin-1's: not the last byte of another UTF-8 character, nor a byte of binary.
            --e, any = true;
        } else {
            break;
        }
    }
    return any ? e : s.size();
}

} // namespace

void filter::line(const source::line& l) {
    std::string_view s = l.text;
    bool soft = false;
    if (!s.empty() && std::memchr(s.data(), '\x8d', s.size()) != nullptr) {
        out.clear();
        // A soft return follows a character that shows, or another soft return; a byte that
        // follows one of 0x80 or more is the rest of a UTF-8 character, and one after a control
        // byte is binary.
        bool removable = false;
        for (const char c : s) {
            const auto b = static_cast<unsigned char>(c);
            if (b == 0x8d && removable) {
                soft = true;
                continue;
            }
            out += c;
            removable = printed(b);
        }
        if (soft) s = out;
    }
    bool spaces = false;
    const std::size_t e = spacesfrom(s, spaces);
    if (!soft && !spaces) {
        to.line(l);
        return;
    }
    unsigned char how = l.recoded;
    if (soft) how |= recode::softcr;
    if (spaces) how |= recode::nbsp;
    to.line(source::line{s.substr(0, e), l.no, l.end, l.huge, how});
}

} // namespace talpix::detail::source::invisible
