// How fast the scanner's input reads a file: input_bench FILE prints its lines, its
// boundaries and MB/s.

#include "scan/input.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Tallies what the input reports as main feeds it the file in chunks, keeping no text so that
// little besides reading is timed.
struct counter : talpix::detail::source::input::sink {
    long lines = 0, boundaries = 0;
    unsigned long long bytes = 0;
    void line(const talpix::detail::source::line& l) override {
        ++lines;
        // Line ends are not in the text: "ab\r\n" adds 2 here but 4 to total.
        bytes += l.text.size();
    }
    void boundary(const talpix::detail::source::boundary&) override { ++boundaries; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: input_bench FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    counter c;
    talpix::detail::source::input in(c);
    std::vector<char> buf(1 << 16);
    unsigned long long total = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // fread gives 0 at the end and on an error alike, so ferror decides after the loop.
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) != 0;) {
        in.feed(buf.data(), n);
        total += n;
    }
    // Asked before fclose, after which f is invalid.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        std::fprintf(stderr, "%s: read error\n", argv[1]);
        return 2;
    }
    // Brings out what is still held, such as a last line without its end, so it precedes the clock
    // and the counts.
    in.finish();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 50,000,000 bytes in 0.5 s print as 100 MB/s, disk reads included.
    std::printf("%llu bytes, %ld lines (%llu bytes of text), %ld boundaries: %.3f s, %.0f MB/s\n", total,
                c.lines, c.bytes, c.boundaries, s, static_cast<double>(total) / 1e6 / s);
    return 0;
}
