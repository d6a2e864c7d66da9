#include "scan/utf16.h"

#include "scan/utf8.h"

#include <algorithm>

namespace talpix::detail::source::utf16 {

namespace {

constexpr std::uint32_t replacement = 0xfffd; // for a surrogate without its other half
constexpr std::size_t piece = 16384;           // bytes converted before they are passed on

} // namespace

order bid(std::string_view head) {
    if (head.size() >= 2) {
        const auto a = static_cast<unsigned char>(head[0]), b = static_cast<unsigned char>(head[1]);
        if (a == 0xff && b == 0xfe) return order::le;
        if (a == 0xfe && b == 0xff) return order::be;
    }
    // Without a mark: nearly every unit of the head a character of Latin-1 that text holds
    // (printable, tab, line ends), its zero byte always in the same half.
    std::size_t units = head.size() / 2, le = 0, be = 0;
    if (units < 4) return order::none;
    const auto texty = [](unsigned char c) { return (c >= 0x20 && c < 0x7f) || c >= 0xa0 || c == '\t' || c == '\n' || c == '\r'; };
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        const auto a = static_cast<unsigned char>(head[i]), b = static_cast<unsigned char>(head[i + 1]);
        le += static_cast<std::size_t>(b == 0 && texty(a));
        be += static_cast<std::size_t>(a == 0 && texty(b));
    }
    if (le * 10 >= units * 9) return order::le;
    if (be * 10 >= units * 9) return order::be;
    return order::none;
}

void filter::put(std::uint32_t c) { utf8(out, c); }

void filter::unit(std::uint32_t u) {
    if (high != 0) {
        if (u >= 0xdc00 && u <= 0xdfff) {
            put(0x10000 + ((high - 0xd800) << 10) + (u - 0xdc00));
            high = 0;
            return;
        }
        put(replacement);
        high = 0;
    }
    if (u >= 0xd800 && u <= 0xdbff) {
        high = u;
    } else if (u >= 0xdc00 && u <= 0xdfff) {
        put(replacement);
    } else if (!(first && u == 0xfeff)) {
        put(u);
    }
    first = false;
}

void filter::feed(const char* p, std::size_t n) {
    while (n != 0) {
        const std::size_t k = std::min(n, piece);
        out.clear();
        for (std::size_t i = 0; i < k; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (odd < 0) {
                odd = c;
                continue;
            }
            const auto a = static_cast<std::uint32_t>(odd), b = static_cast<std::uint32_t>(c);
            odd = -1;
            unit(big ? a << 8 | b : b << 8 | a);
        }
        if (!out.empty()) to.feed(out.data(), out.size());
        p += k;
        n -= k;
    }
}

void filter::finish() {
    // Half a surrogate pair, or half a unit, at the end: each a character lost, and said so.
    out.clear();
    if (high != 0) put(replacement);
    if (odd >= 0) put(replacement);
    high = 0;
    odd = -1;
    if (!out.empty()) to.feed(out.data(), out.size());
    to.finish();
}

} // namespace talpix::detail::source::utf16
