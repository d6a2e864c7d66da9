// Round-trips bytes through the library: encodes them as talpix would, decodes the text
// as untalpix would, and checks that the same bytes come back. With a file name, that
// file's bytes; without, bytes of every value and a run of zeros.

#include <talpix/talpix.h>

#include <cstddef>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string data;
    std::string name = "sample.bin";
    if (argc > 1) {
        std::FILE* f = std::fopen(argv[1], "rb");
        char buf[65536];
        for (size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) != 0;) data.append(buf, n);
        if (f == nullptr || std::ferror(f) || std::fclose(f) != 0) {
            std::fprintf(stderr, "roundtrip: cannot read %s\n", argv[1]);
            return 1;
        }
        name = argv[1];
    } else {
        for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7);
        data += std::string(200, '\0') + "end";
    }

    const std::string text = talpix::encode(data, name);
    const talpix::decoded back = talpix::decode(text);

    // The decoder gives back the bytes and the one or two zero bytes the encoder pads with.
    const bool same = back.bytes.size() >= data.size() && back.bytes.size() <= data.size() + 2 &&
                      back.bytes.compare(0, data.size(), data) == 0 &&
                      back.bytes.find_first_not_of('\0', data.size()) == std::string::npos;
    std::printf("%zu bytes, %zu characters of text, named %s: %s\n", data.size(), text.size(),
                back.name.c_str(), same && !back.met.any() ? "the same bytes back" : "DIFFERENT");
    return same && !back.met.any() ? 0 : 1;
}
