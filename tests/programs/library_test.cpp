// The library's whole-buffer calls against the programs: encode() gives the very text
// talpix writes, and decode() the very bytes and file name untalpix takes from a text,
// damaged texts included.

#include "harness.h"
#include "reference.h"

#include <talpix/talpix.h>

#include <random>

namespace {

using Library = Scratch;

std::string bytes(std::mt19937& gen, size_t n, int zeros) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += std::uniform_int_distribution<int>(0, 99)(gen) < zeros
                 ? '\0'
                 : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(gen));
    return s;
}

struct Input {
    std::string what, data;
};

std::vector<Input> inputs() {
    std::mt19937 gen(15);
    std::vector<Input> v = {{"nothing", ""}, {"one byte", "a"}, {"two zeros", std::string(2, '\0')},
                            {"a long run", std::string(1000, '\0') + "x"}};
    for (size_t n : {56, 57, 58, 171, 4000}) v.push_back({"random " + std::to_string(n), bytes(gen, n, 0)});
    v.push_back({"zero-heavy", bytes(gen, 20000, 60)});
    // Past the programs' read blocks and output buffers.
    v.push_back({"large", bytes(gen, 700000, 2) + std::string(300, '\0') + bytes(gen, 100000, 0)});
    return v;
}

TEST_F(Library, EncodeGivesTheTextTalpixWrites) {
    for (const std::string name : {"in.bin", "Mixed Case.tXt", "a\rb\nc"}) {
        if (underwine() && name.find('\r') != std::string::npos) continue; // no such name there
        for (const Input& in : inputs()) {
            SCOPED_TRACE(in.what + " as " + testing::PrintToString(name));
            put(name, in.data);
            std::filesystem::remove(path("out.txt"));
            ASSERT_EQ(talpix({name, "out.txt"}).status, 0);
            const std::string text = talpix::encode(in.data, name);
            ASSERT_TRUE(text == get("out.txt")) << "sizes " << text.size() << " " << get("out.txt").size();
            // And decode() gives back the bytes with the padding the encoder adds.
            ASSERT_TRUE(talpix::decode(text).bytes == in.data + std::string(padding(in.data), '\0'));
        }
    }
}

// Texts of every kind, sound and damaged: decode() has the bytes untalpix writes, and the
// name it gives a file when the text names it.
TEST_F(Library, DecodeGivesTheBytesAndNameUntalpixTakes) {
    std::mt19937 gen(17);
    std::vector<std::pair<std::string, std::string>> texts = {
        {"plain", talpix::encode(bytes(gen, 3000, 5), "dir/sub\\x:NAME.BIN")},
        {"only a name line", "NAME\r\n"},
        {"no line end at all", "NAME"},
        {"LF ends", "N\nHF9SHF9S\n~5\n"},
        {"a CR at the very end", "N\r\nHF9\r"},
        {"a NUL ends a line's text", std::string("N\r\nHF9SHF\0HF9S\r\nHF9S\r\n", 22)},
        {"no usable name", "..\r\nHF9S\r\n"},
        {"a control byte in the name", "A\x01" "B\r\nHF9S\r\n"},
        {"stray characters", "N\r\nHF 9S~1~0~\x7f\x80\xff" "abcdefgh \r\n"},
        {"tokens cut short", "N\r\nHF9SH\r\nHF9SHF\r\nHF9SHF9\r\n~\r\n"},
        {"a line longer than a read", "N\r\n" + std::string(600001, 'Z') + "\r\nHF9S\r\n"},
        {"the README", slurp(PROJECT_DIR "/README.md")},
    };
    for (const auto& e : std::filesystem::directory_iterator(FUZZ_CASES))
        texts.push_back({e.path().filename().string(), slurp(e.path())});
    for (const auto& [what, text] : texts) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put("text", text);
        const talpix::decoded d = talpix::decode(text);
        // What the library finds damaged untalpix says is.
        ASSERT_EQ(untalpix({"text", "out.bin"}).status, d.met.any() ? 1 : 0);
        ASSERT_TRUE(d.bytes == get("out.bin")) << d.bytes.size() << " bytes, untalpix wrote " << get("out.bin").size();
        // The name is taken as on a POSIX system; Windows has rules of its own.
        if (underwine()) continue;
        std::filesystem::remove(path("out.bin"));
        const Outcome r = untalpix({"text"});
        if (d.name.empty()) {
            EXPECT_NE(r.status, 0);
            continue;
        }
        ASSERT_EQ(r.status, d.met.any() ? 1 : 0) << r.err;
        EXPECT_TRUE(exists(d.name)) << d.name;
    }
}

} // namespace
