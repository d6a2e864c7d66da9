#include "encoder.h"

#include "encoder_paths.h"
#include "format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace talpix::detail::engine {

std::string nameline(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
        else if (c == '\r' || c == '\n') c = '_';
    return s;
}

encoder::encoder(sink out, cpu::path way) : to(std::move(out)) {
    if (!cpu::has(way)) throw std::invalid_argument(std::string("no such path here: ") + cpu::name(way));
    if (way == cpu::path::best) way = cpu::best();
    fast = way != cpu::path::single;
    groups = engine::groups<none>;
    lines = lines_any<none>;
    const vectors v = x86();
    if (way == cpu::path::ssse3 || way == cpu::path::avx2) {
        groups = v.groups_ssse3;
        lines = way == cpu::path::avx2 ? v.lines_avx2 : v.lines_ssse3;
    }
}

void encoder::pack(unsigned b1, unsigned b2, unsigned b3) {
    char* p = packet + size;
    p[0] = static_cast<char>(fmt::base + (b1 >> 2));
    p[1] = static_cast<char>(fmt::base + (((b1 & 0x03) << 4) | (b2 >> 4)));
    p[2] = static_cast<char>(fmt::base + (((b2 & 0x0F) << 2) | (b3 >> 6)));
    p[3] = static_cast<char>(fmt::base + (b3 & 0x3F));
    size += 4;
}

void encoder::putrun(int n) {
    packet[size] = static_cast<char>(fmt::runmark);
    packet[size + 1] = static_cast<char>(fmt::base + n);
    size += 2;
}

void encoder::process(int ch) {
    const auto c = static_cast<unsigned char>(ch);
    switch (otot) {
    case 1:
        if (c == 0) {
            if (++rpt == fmt::maxrun) {
                putrun(fmt::maxrun);
                rpt = 0;
            }
            return;
        }
        if (rpt == 1) {
            // A single zero never becomes a run token: it opens the group.
            one = 0;
            two = c;
            otot = 3;
            rpt = 0;
            return;
        }
        if (rpt >= 2) {
            putrun(rpt);
            rpt = 0;
        }
        one = c;
        otot = 2;
        return;
    case 2:
        two = c;
        otot = 3;
        return;
    default:
        three = c;
        otot = 1;
        pack(one, two, three);
    }
}

// The byte-at-a-time path through process() decides everything, but most input
// takes one of two shortcuts that produce the very same lines: three bytes led by
// a non-zero byte make one group, and a stretch of zeros only counts up the run.
// Neither appends before its last byte, so the line-length test lands as it would.
bool encoder::shortcut() {
    if (!fast || otot != 1 || cnt == 0) return false;
    if (blk[idx] != 0) {
        if (rpt != 0 || cnt < 3) return false;
        // As many groups as the line and the block both have room for.
        const int k = groups(blk + idx, packet + size, std::min((fmt::maxsize - size + 3) / 4, cnt / 3));
        const int used = 3 * k;
        idx += used;
        cnt -= used;
        nc += used;
        size += 4 * k;
        return true;
    }
    int k = 0;
    const int lim = std::min(cnt, fmt::maxrun - rpt);
    for (std::uint64_t w; k + 8 <= lim && (std::memcpy(&w, blk + idx + k, 8), w == 0);) k += 8;
    while (k < lim && blk[idx + k] == 0) ++k;
    idx += k;
    cnt -= k;
    nc += k;
    rpt += k;
    if (rpt == fmt::maxrun) {
        putrun(fmt::maxrun);
        rpt = 0;
    }
    return true;
}

// The line being filled, from what the block holds: its size once it is full, 0 when the
// block runs out first (the line stays open for the next).
int encoder::getbuf() {
    for (;;) {
        if (!shortcut()) {
            if (cnt == 0) return 0;
            --cnt;
            ++nc;
            process(blk[idx++]);
        }
        if (size >= fmt::maxsize) return size;
    }
}

void encoder::flush() {
    if (olen != 0) to(std::string_view(obuf, olen));
    olen = 0;
}

// Any bytes into the buffer, in as many fills as they need (a name line may be long).
void encoder::put(const char* p, size_t n) {
    while (n != 0) {
        if (olen == sizeof obuf) flush();
        const size_t k = std::min(n, sizeof obuf - olen);
        std::memcpy(obuf + olen, p, k);
        olen += k;
        p += k;
        n -= k;
    }
}

// The line in packet, with its CR LF, into the buffer. Copying the whole of packet, a
// fixed size, takes a few moves; what lies past the line is overwritten by the next one
// or never written.
void encoder::putline() {
    packet[size++] = '\r';
    packet[size++] = '\n';
    oc += size;
    if (sizeof obuf - olen < sizeof packet) flush();
    std::memcpy(obuf + olen, packet, sizeof packet);
    olen += static_cast<size_t>(size);
    size = 0;
}

// Plain lines straight from blk into obuf, as many as there are; the rest goes through
// getbuf(). Only from a clean state: no line begun, no group begun and no zeros pending.
void encoder::bulk() {
    if (!fast || size != 0 || otot != 1 || rpt != 0) return;
    while (cnt >= linein) {
        if (sizeof obuf - olen < lineout) flush();
        const int n = static_cast<int>(
            std::min<size_t>(static_cast<size_t>(cnt / linein), (sizeof obuf - olen) / lineout));
        const int k = lines(blk + idx, obuf + olen, n);
        idx += k * linein;
        cnt -= k * linein;
        nc += static_cast<long long>(k) * linein;
        oc += static_cast<long long>(k) * lineout;
        olen += static_cast<size_t>(k * lineout);
        if (k < n) return;
    }
}

void encoder::name(std::string_view source) {
    const std::string head = nameline(source) + "\r\n";
    put(head.data(), head.size());
}

void encoder::wrote(size_t n) {
    if (ended) throw std::logic_error("bytes after the end of the input");
    idx = 0;
    cnt = static_cast<int>(std::min<size_t>(n, blksize));
    for (;;) {
        bulk();
        if (getbuf() == 0) return;
        putline();
    }
}

void encoder::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t n = std::min<size_t>(bytes.size(), blksize);
        std::memcpy(blk, bytes.data(), n);
        wrote(n);
        bytes.remove_prefix(n);
    }
}

void encoder::finish() {
    if (!ended) {
        // Two zeros finish an open group or join the run; the space forces a pending run
        // out and starts a group that is never written.
        ended = true;
        process(0);
        process(0);
        process(0x20);
        if (size > 0) putline();
    }
    flush();
}

} // namespace talpix::detail::engine
