// How long the library's whole-buffer calls take on a file, for bench/bench.py to set the
// Python module's figures against: api_bench FILE RUNS prints the best encode and decode
// times in seconds.
#include <talpix/talpix.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: api_bench FILE RUNS\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.eof() && f.fail()) {
        std::fprintf(stderr, "api_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    const int runs = std::atoi(argv[2]);
    const auto best = [&](auto call) {
        double t = 1e9;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            call();
            t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return t;
    };
    std::string text;
    const double enc = best([&] { text = talpix::encode(data, "random.bin"); });
    size_t size = 0;
    const double dec = best([&] { size = talpix::decode(text).bytes.size(); });
    std::printf("%.6f %.6f %zu\n", enc, dec, size);
    return 0;
}
