#include "scan/qwk.h"

#include <algorithm>
#include <cstring>

namespace talpix::detail::source::qwk {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number in a field of digits padded with blanks; -1 if the field holds anything else.
long number(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    long v = 0;
    std::size_t d = 0;
    for (; i < n && digit(p[i]); ++i, ++d) v = v * 10 + (p[i] - '0');
    while (i < n && p[i] == ' ') ++i;
    return i == n && d != 0 ? v : -1;
}

} // namespace

long blocks(const char* b) {
    // Status, number, "MM-DD-YY", "HH:MM", ..., the count, the active flag: the fields that
    // every writer fills in the same way, and text seldom matches by chance.
    if (std::strchr(" -*+~`%^!#$", b[0]) == nullptr || b[0] == '\0') return 0;
    if (number(b + 1, 7) < 0) return 0;
    for (int i : {8, 9, 11, 12, 14, 15, 16, 17, 19, 20})
        if (!digit(b[i])) return 0;
    if (b[10] != '-' || b[13] != '-' || b[18] != ':') return 0;
    const long n = number(b + 116, 6);
    if (n < 1) return 0;
    if (b[122] != '\xe1' && b[122] != '\xe2' && b[122] != ' ') return 0;
    return n;
}

std::string subject(const char* b) {
    std::size_t n = 25;
    while (n != 0 && (b[71 + n - 1] == ' ' || b[71 + n - 1] == '\0')) --n;
    return std::string(b + 71, n);
}

// 0xE3 ends lines only in a file laid out as a packet: elsewhere it begins many UTF-8
// characters (Japanese kana among them).
bool bid(std::string_view head) { return head.size() >= 2 * block && blocks(head.data() + block) != 0; }

void filter::feed(const char* p, std::size_t n) {
    if (rest) {
        rest->feed(p, n);
        return;
    }
    while (n != 0) {
        if (rem == 0) {
            const std::size_t k = std::min(n, block - blen);
            std::memcpy(blk.data() + blen, p, k);
            blen += k;
            p += k;
            n -= k;
            if (blen < block) return;
            blen = 0;
            if (!started) {
                started = true;
                no = 1; // the packet's header block
                continue;
            }
            const long b = blocks(blk.data());
            if (b == 0) {
                // Not laid out as a packet from here on: the rest is text.
                rest = std::make_unique<lineends>(to, no);
                rest->feed(blk.data(), block);
                rest->feed(p, n);
                return;
            }
            to.boundary(boundary{++no, subject(blk.data()), {}});
            rem = static_cast<long long>(b - 1) * static_cast<long long>(block);
            continue;
        }
        const auto k = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), rem));
        text(p, k);
        p += k;
        n -= k;
        rem -= static_cast<long long>(k);
        if (rem == 0) end();
    }
}

void filter::finish() {
    if (!rest) {
        if (rem != 0) end();
        if (blen == 0) return;
        // A header block cut short: what there is, as text.
        rest = std::make_unique<lineends>(to, no);
        rest->feed(blk.data(), blen);
    }
    rest->finish();
}

void filter::text(const char* p, std::size_t n) {
    const auto emit = [this](const line& l) { to.line(line{l.text, ++no, l.end, l.huge}); };
    while (n != 0) {
        const auto* q = static_cast<const char*>(std::memchr(p, eol, n));
        if (q == nullptr) {
            open.add(p, n, 0);
            return;
        }
        const auto len = static_cast<std::size_t>(q - p);
        if (open.open()) {
            open.add(p, len, 0);
            open.end(ending::qwk, emit);
        } else {
            emit(line{std::string_view(p, std::min(len, linemax)), 0, ending::qwk, len > linemax});
        }
        p = q + 1;
        n -= len + 1;
    }
}

// The message's last block is padded with blanks after its last line.
void filter::end() {
    rem = 0;
    if (!open.open()) return;
    std::string& t = open.text();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    if (t.empty()) {
        open.end(ending::none, [](const line&) {});
    } else {
        open.end(ending::none, [this](const line& l) { to.line(line{l.text, ++no, l.end, l.huge}); });
    }
}

} // namespace talpix::detail::source::qwk
