// talpix: encodes any file as short lines of printable text.
//
// Three bytes become four characters in '0'..'o'; a run of zero bytes becomes
// '~' and a count character. Every line but the last holds 74 or 76 characters.

#include "bytes.h"
#include "console.h"
#include "format.h"
#include "names.h"
#include "platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)
#include <immintrin.h>
#endif

namespace {

const char* const title = "TALPIX v1.00 for OS/2 ";

const char* const openerr = "\n Error opening file \"%s\"\n";
const char* const readerr = "\n Error reading file \"%s\"\n";
const char* const writeerr = "\n Error writing file \"%s\"\n";

// Names as the user gave them: they are opened as they stand, since names here
// are case-sensitive; messages and the name line show them upper-cased.
std::string filnam;
std::string ofile;

int fd = -1;
plat::output out;
// A line is one write; this buffer keeps that from being one system call, and writes
// this large cost the file system less per byte than smaller ones.
char obuf[1 << 18];
size_t olen = 0;

// Input comes in blocks this large: what a read returns changes no output byte, and
// fewer calls leave more of the time to the encoding. The slack past the block lets the
// fast paths read whole words and vectors where fewer bytes remain.
constexpr int blksize = 1 << 18;
unsigned char blk[blksize + 32];
int cnt = 0; // bytes of blk not yet handed out
int idx = 0; // next byte of blk to hand out

int t = 0;
int eoflag = 0;
int otot = 1; // 1: next byte starts a group or extends a zero run; 2, 3: group's 2nd, 3rd
int rpt = 0;  // zero bytes counted and not yet written
unsigned char one, two, three;
int rptq = 0;

char packet[80];
int size = 0;
int maxsize = fmt::maxsize;

// 64-bit, so that files of 2 GiB and more report their true counts.
long long nc = 0;
long long oc = 0;

[[noreturn]] void fail(const char* msg, const std::string& name) {
    std::printf(msg, names::show(name).c_str());
    quit(1);
}

[[noreturn]] void refuse_same() {
    std::printf("\n Error: input and output are the same file \"%s\"\n", names::show(ofile).c_str());
    quit(1);
}

int getch() {
    if (cnt == 0) {
        const long n = plat::readin(fd, blk, blksize);
        // A read error is not the end of the input: the output would be short.
        if (n < 0) fail(readerr, filnam);
        if (n == 0) return -1;
        cnt = static_cast<int>(n);
        idx = 0;
    }
    --cnt;
    return blk[idx++];
}

void pack(unsigned b1, unsigned b2, unsigned b3) {
    char* p = packet + size;
    p[0] = static_cast<char>(fmt::base + (b1 >> 2));
    p[1] = static_cast<char>(fmt::base + (((b1 & 0x03) << 4) | (b2 >> 4)));
    p[2] = static_cast<char>(fmt::base + (((b2 & 0x0F) << 2) | (b3 >> 6)));
    p[3] = static_cast<char>(fmt::base + (b3 & 0x3F));
    p[4] = '\0';
    size += 4;
}

void putrun(int n) {
    packet[size] = static_cast<char>(rptq);
    packet[size + 1] = static_cast<char>(fmt::base + n);
    packet[size + 2] = '\0';
    size += 2;
}

void process(int ch) {
    unsigned char c = static_cast<unsigned char>(ch);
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

// The characters of two groups at once: each 32-bit lane of g holds a group's 24 bits;
// the result holds their eight characters in order, first in the lowest byte, so that a
// little-endian store writes them exactly as pack() does.
std::uint64_t spread(std::uint64_t g) {
    g = ((g >> 12) & 0x00000FFF00000FFFu) | ((g & 0x00000FFF00000FFFu) << 16);
    g = ((g >> 6) & 0x003F003F003F003Fu) | ((g & 0x003F003F003F003Fu) << 8);
    return g + 0x3030303030303030u;
}

// Writes the four groups of in[0..11] to out[0..15] at once, where the processor has a way;
// none() stands for "no way here".
using packer = void (*)(const unsigned char* in, char* out);
void none(const unsigned char*, char*) {}

// Up to n groups from in to out, the first whatever leads it (the caller knows it is a
// group), stopping before a later group led by a zero (that one may belong to a run);
// returns how many. Four at a time
// only where the processor can shuffle bytes in a vector: elsewhere that is slower than
// the 64-bit path.
template <packer four>
[[gnu::always_inline]] inline int groups(const unsigned char* in, char* out, int n) {
    const int most = n;
    for (;;) {
        if (four != none && n >= 4 && in[3] != 0 && in[6] != 0 && in[9] != 0) {
            four(in, out);
            in += 12;
            out += 16;
            n -= 4;
        } else if (n >= 2 && in[3] != 0) {
            // blk has slack, so these eight bytes can be read wherever six remain.
            const std::uint64_t x = load_be64(in) >> 16;
            store_le64(out, spread((x >> 24) | (x & 0xFFFFFF) << 32));
            in += 6;
            out += 8;
            n -= 2;
        } else {
            const std::uint64_t v = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
            store_le32(out, static_cast<std::uint32_t>(spread(v)));
            in += 3;
            out += 4;
            n -= 1;
        }
        if (n == 0 || *in == 0) return most - n;
    }
}

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)
// Four groups from in[0..11] into out[0..15] in 16-byte vectors; reads 16 bytes, and
// blk has the slack. Each 32-bit lane takes a group's bytes, first byte highest, and its
// four 6-bit fields move to the lane's four bytes, first field lowest.
using v4u32 = std::uint32_t __attribute__((vector_size(16)));
[[gnu::target("ssse3")]] inline void pack4(const unsigned char* in, char* out) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto g = reinterpret_cast<v4u32>(
        _mm_shuffle_epi8(b, _mm_setr_epi8(2, 1, 0, 0, 5, 4, 3, 3, 8, 7, 6, 6, 11, 10, 9, 9)));
    const v4u32 w = (((g >> 18) & 0x3F) | ((g >> 4) & 0x3F00) | ((g << 10) & 0x3F0000) |
                     ((g << 24) & 0x3F000000)) +
                    0x30303030;
    std::memcpy(out, &w, 16);
}

__attribute__((target("ssse3"))) int groups_ssse3(const unsigned char* in, char* out, int n) {
    return groups<pack4>(in, out, n);
}
// Initialised before main: the feature table must be filled in first.
const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

int groups(const unsigned char* in, char* out, int n) {
    return ssse3 ? groups_ssse3(in, out, n) : groups<none>(in, out, n);
}
#else
int groups(const unsigned char* in, char* out, int n) { return groups<none>(in, out, n); }
#endif

// A plain line: from a clean state, this many groups fill a line at once, none of them
// begun by two zeros (one zero and a non-zero byte open a group as any byte does); with
// its CR LF it is exactly the line getbuf() would hand over.
constexpr int linegroups = (fmt::maxsize + 3) / 4;
constexpr int linein = 3 * linegroups;
constexpr int lineout = 4 * linegroups + 2;

// Up to n plain lines from in to out; stops at the first line that is not plain, and
// returns how many it wrote. groups() takes its first group whatever leads it.
int lines_any(const unsigned char* in, char* out, int n) {
    for (int i = 0; i < n; ++i, in += linein, out += lineout) {
        for (int g = 0; g < linegroups;) {
            const unsigned char* at = in + 3 * std::ptrdiff_t{g};
            if (at[0] == 0 && at[1] == 0) return i;
            g += groups(at, out + 4 * std::ptrdiff_t{g}, linegroups - g);
        }
        out[lineout - 2] = '\r';
        out[lineout - 1] = '\n';
    }
    return n;
}

#if defined(__x86_64__) && !defined(TALPIX_NO_VECTOR)
// Eight groups from in[0..23] into out[0..31]; reads 28 bytes. Each 32-bit lane takes a
// group's bytes as b2 b1 b3 b2, so that masks and two 16-bit multiplies move its four
// 6-bit fields to the lane's four bytes, first field lowest. Returns, per 16-bit half of
// the lanes, whether it is zero: the low half holds a group's first two bytes.
[[gnu::target("avx2")]] inline __m256i pack8(const unsigned char* in, char* out) {
    const __m256i b = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    const __m256i g = _mm256_shuffle_epi8(
        b, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                            4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Fields 1 and 3 sit at bits 10 and 22, and leave the high halves at bits 0 and 16;
    // fields 2 and 4 sit at bits 4 and 16, and move up to bits 8 and 24.
    const __m256i hi = _mm256_mulhi_epu16(_mm256_and_si256(g, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i lo = _mm256_mullo_epi16(_mm256_and_si256(g, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i c = _mm256_add_epi8(_mm256_or_si256(hi, lo), _mm256_set1_epi8(fmt::base));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), c);
    return _mm256_cmpeq_epi16(g, _mm256_setzero_si256());
}

// A line's 19 groups as eight, eight, and the last eight again, overlapping: the same
// characters land in the same places. Reads 4 bytes past the line, and blk has the slack.
[[gnu::target("avx2")]] int lines_avx2(const unsigned char* in, char* out, int n) {
    static_assert(linegroups == 19);
    for (int i = 0; i < n; ++i, in += linein, out += lineout) {
        const __m256i z = _mm256_or_si256(_mm256_or_si256(pack8(in, out), pack8(in + 24, out + 32)),
                                          pack8(in + 33, out + 44));
        if (_mm256_movemask_epi8(z) & 0x11111111) return i;
        out[lineout - 2] = '\r';
        out[lineout - 1] = '\n';
    }
    return n;
}

const bool avx2 = __builtin_cpu_supports("avx2");

int lines(const unsigned char* in, char* out, int n) {
    return avx2 ? lines_avx2(in, out, n) : lines_any(in, out, n);
}
#else
int lines(const unsigned char* in, char* out, int n) { return lines_any(in, out, n); }
#endif

// The byte-at-a-time path through process() decides everything, but most input
// takes one of two shortcuts that produce the very same lines: three bytes led by
// a non-zero byte make one group, and a stretch of zeros only counts up the run.
// Neither appends before its last byte, so the line-length test lands as it would.
bool shortcut() {
    if (otot != 1 || cnt == 0) return false;
    if (blk[idx] != 0) {
        if (rpt != 0 || cnt < 3) return false;
        // As many groups as the line and the block both have room for.
        const int k = groups(blk + idx, packet + size, std::min((maxsize - size + 3) / 4, cnt / 3));
        const int used = 3 * k;
        idx += used;
        cnt -= used;
        nc += used;
        size += 4 * k;
        packet[size] = '\0';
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

int getbuf() {
    if (eoflag) return -1;
    size = 0;
    for (;;) {
        if (!shortcut()) {
            t = getch();
            if (t < 0) {
                // Two zeros finish an open group or join the run; the space forces a
                // pending run out and starts a group that is never written.
                eoflag = -1;
                process(0);
                process(0);
                process(0x20);
                packet[size] = '\0';
                return size;
            }
            ++nc;
            process(t);
        }
        if (size >= maxsize) {
            packet[size] = '\0';
            return size;
        }
    }
}

void flush() {
    if (!plat::put(out, obuf, olen)) fail(writeerr, ofile);
    olen = 0;
}

// Any bytes into the buffer, in as many fills as they need (a name line may be long).
void put(const char* p, size_t n) {
    while (n != 0) {
        if (olen == sizeof obuf) flush();
        const size_t k = std::min(n, sizeof obuf - olen);
        std::memcpy(obuf + olen, p, k);
        olen += k;
        p += k;
        n -= k;
    }
}

// A data line into the buffer. Copying the whole of packet, a fixed size, takes a few
// moves; what lies past the line is overwritten by the next one or never written.
void putline() {
    if (sizeof obuf - olen < sizeof packet) flush();
    std::memcpy(obuf + olen, packet, sizeof packet);
    olen += static_cast<size_t>(size);
}

// Plain lines straight from blk into obuf, as many as there are; the rest goes through
// getbuf(). Only from a clean state: no group begun and no zeros pending.
void bulk() {
    if (otot != 1 || rpt != 0) return;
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

// The source name as the name line carries it. A CR or LF would split the line
// and shift every data line after it, so each becomes '_'.
std::string nameline(const std::string& name) {
    std::string s = names::upcase(name);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = '_';
    return s;
}

void sfile() {
    fd = plat::openin(filnam);
    if (fd < 0) fail(openerr, filnam);
    // The old output stays as it is until the new one is whole.
    if (!plat::create(out, ofile, false)) fail(openerr, ofile);
    const plat::ident is = plat::identify(fd);
    if (!is.valid) fail(openerr, filnam);
    if (plat::same(is, out.id)) refuse_same();

    std::string head = nameline(filnam) + "\r\n";
    put(head.data(), head.size());

    maxsize = fmt::maxsize;
    rpt = 0;
    nc = 0;
    oc = 0;
    otot = 1;
    for (;;) {
        bulk();
        if (getbuf() <= 0) break;
        packet[size++] = '\r';
        packet[size++] = '\n';
        packet[size] = '\0';
        oc += size;
        putline();
    }

    if (!plat::closein(fd)) fail(readerr, filnam);
    // The last lines leave only now: a full disk often shows here.
    flush();
    if (!plat::close(out)) fail(writeerr, ofile);
}

// The new file takes the output's name. One that appeared since the question found none
// is asked about now.
void settle(bool asked, std::FILE* from) {
    plat::named r = plat::commit(out, asked);
    if (r == plat::named::taken) {
        check_file(ofile, from);
        r = plat::commit(out, true);
    }
    if (r != plat::named::done) fail(writeerr, ofile);
}

} // namespace

int main(int argc, char** argv) {
    plat::args(argc, argv);
    if (argc == 3) {
        filnam = argv[1];
        ofile = argv[2];
    } else {
        std::printf("TALPIX v1.00 for OS/2 - interactive mode \n \n");
        filnam = askname("Input Filename  : ", title, "No input filename entered! \n");
        ofile = askname("Output FileName : ", title, "No output filename entered! \n");
    }
    rptq = fmt::runmark;
    me(title);

    // Asking whether to overwrite the input itself would only lead to losing it.
    const plat::ident is = plat::identify(filnam);
    if (plat::same(is, plat::identify(ofile))) refuse_same();
    std::FILE* const from = answers(is);
    const bool asked = check_file(ofile, from);

    std::printf("Converting %s to %s \n", names::show(filnam).c_str(), names::show(ofile).c_str());
    sfile();
    settle(asked, from);
    std::printf("Done: In: %lld, Out: %lld, Efficiency: %.2f%%\n", nc, oc,
                static_cast<double>(nc) * 100.0 / static_cast<double>(oc));
    quit(0);
}
