#include "scan/qwk.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

namespace {

// A field of 25 characters at `at`, without the blanks that pad it.
std::string field(const char* b, std::size_t at) {
    std::size_t n = 25;
    while (n != 0 && (b[at + n - 1] == ' ' || b[at + n - 1] == '\0')) --n;
    return std::string(b + at, n);
}

} // namespace

std::string subject(const char* b) { return field(b, 71); }
std::string from(const char* b) { return field(b, 46); }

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
            to.boundary(boundary{++no, subject(blk.data()), {}, from(blk.data())});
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

// Lines end at 0xE3; readers that wrote CR LF (or LF, or CR) instead, or after it, are read
// too: 0xE3 with CR LF after it is one line end, not a line and an empty one.
void filter::text(const char* p, std::size_t n) {
    const auto emit = [this](const line& l) { to.line(line{l.text, ++no, l.end, l.huge}); };
    const char* const e = p + n;
    while (p != e) {
        // What the byte after a line end (or a CR) says, where it lay in another chunk.
        if (after != pending::none) {
            const char c = *p;
            if (after == pending::cr) {
                open.end(c == '\n' ? ending::crlf : ending::cr, emit);
                after = pending::none;
                if (c == '\n') ++p;
                continue;
            }
            if (after == pending::eol && (c == '\r' || c == '\n')) {
                after = c == '\r' ? pending::eolcr : pending::none;
                ++p;
                continue;
            }
            if (after == pending::eolcr && c == '\n') ++p;
            after = pending::none;
            continue;
        }
        const char* q = p;
        while (q != e && *q != eol && *q != '\r' && *q != '\n') ++q;
        const auto len = static_cast<std::size_t>(q - p);
        if (q == e) {
            open.add(p, len, 0);
            return;
        }
        if (*q == '\r') {
            open.add(p, len, 0);
            after = pending::cr;
        } else {
            const ending how = *q == eol ? ending::qwk : ending::lf;
            if (open.open()) {
                open.add(p, len, 0);
                open.end(how, emit);
            } else {
                emit(line{std::string_view(p, std::min(len, linemax)), 0, how, len > linemax});
            }
            if (*q == eol) after = pending::eol;
        }
        p = q + 1;
    }
}

// The message's last block is padded with blanks after its last line.
void filter::end() {
    rem = 0;
    // A CR that ended the message's text ends its last line; what a line end left waiting
    // is none of the next message.
    if (std::exchange(after, pending::none) == pending::cr) {
        open.end(ending::cr, [this](const line& l) { to.line(line{l.text, ++no, l.end, l.huge}); });
        return;
    }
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
