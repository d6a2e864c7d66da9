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
    // From one soft return to the next, copying what lies between whole: lines of binary
    // bytes hold a 0x8D every few hundred bytes, and take none of them.
    std::size_t from = 0;    // the first byte not yet copied to out
    std::size_t removed = 0; // one past the last soft return taken out
    for (std::size_t i = 0; i < s.size();) {
        const void* hit = std::memchr(s.data() + i, '\x8d', s.size() - i);
        if (hit == nullptr) break;
        const auto p = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        i = p + 1;
        // A soft return follows a character that shows, or another soft return; a byte that
        // follows one of 0x80 or more is the rest of a UTF-8 character, and one after a
        // control byte is binary.
        if (p == 0 || !(printed(static_cast<unsigned char>(s[p - 1])) || (soft && removed == p))) continue;
        if (!soft) out.clear();
        out.append(s.substr(from, p - from));
        soft = true;
        from = removed = p + 1;
    }
    if (soft) {
        out.append(s.substr(from));
        s = out;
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
