// Any bytes and any name, encoded and decoded again: the bytes come back with the padding
// the format's end adds, the name as the name rules give it, no damage; and the streaming
// encoder, however its input is cut, writes the very text encode() does.
#include "oracle.h"

#include "encoder.h"
#include "names.h"
#include "talpix/talpix.h"

#include <memory>
#include <string>

using namespace talpix::detail;

namespace {

// The zero bytes the encoder's end adds, from a walk of its phases over the input alone:
// one when two bytes of a group, or 77 zeros, are pending; two otherwise.
std::size_t padding(std::string_view data) {
    int phase = 1; // 1: a group or a zero run starts; 2, 3: a group's second, third byte
    int zeros = 0;
    for (const char c : data) {
        if (phase == 1 && c == 0) {
            if (++zeros == 78) zeros = 0;
            continue;
        }
        if (phase == 1) {
            phase = zeros == 1 ? 3 : 2;
            zeros = 0;
            continue;
        }
        phase = phase == 3 ? 1 : phase + 1;
    }
    return phase == 3 || (phase == 1 && zeros == 77) ? 1 : 2;
}

// The name line as the rules say the encoder writes it: a..z upper-cased, CR and LF as '_'.
std::string nameline(std::string_view name) {
    std::string s;
    for (const char c : name) s += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c == '\r' || c == '\n' ? '_' : c;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    fuzz::input in(p, n);
    const unsigned seed = in.byte();
    const std::string name(in.until('\n').substr(0, 300));
    const std::string_view data = in.left();

    const std::string text = talpix::encode(data, name);
    const std::string line = nameline(name);
    fuzz::check(text.compare(0, line.size() + 2, line + "\r\n") == 0, "the name line is the name, upper-cased",
                fuzz::shown(text.substr(0, line.size() + 2)));

    const talpix::decoded d = talpix::decode(text);
    std::string want(data);
    want.append(padding(data), '\0');
    fuzz::check(d.bytes == want, "decode(encode(x)) is x and its padding",
                "got " + fuzz::shown(d.bytes) + "\nwant " + fuzz::shown(want));
    fuzz::check(!d.met.any(), "the encoder's text shows no damage",
                std::to_string(d.met.stray) + " " + std::to_string(d.met.cut) + " " + std::to_string(d.met.unended));
    fuzz::check(d.name == names::fromtext(line, names::system::posix), "the name is the name line's");

    // Every line the encoder writes: CR LF ended, 2..76 characters, full ones 74 or 76.
    std::size_t at = line.size() + 2;
    while (at < text.size()) {
        const std::size_t e = text.find("\r\n", at);
        fuzz::check(e != std::string::npos, "every line ends in CR LF");
        const std::size_t len = e - at;
        const bool last = e + 2 == text.size();
        fuzz::check(last ? len >= 2 && len <= 76 : len == 74 || len == 76, "lines are the encoder's lengths",
                    std::to_string(len) + (last ? " (last)" : ""));
        for (std::size_t i = at; i < e; ++i)
            fuzz::check(text[i] >= '0' && text[i] <= '~', "data lines hold data characters alone");
        at = e + 2;
    }

    // The public streaming encoder, and the engine on each of its paths, under a cutting
    // the input picks.
    for (const auto way : {cpu::path::single, cpu::path::portable, cpu::path::ssse3, cpu::path::avx2}) {
        if (!cpu::has(way)) continue;
        std::string streamed;
        auto e = std::make_unique<talpix::detail::engine::encoder>([&](std::string_view piece) { streamed.append(piece); }, way);
        e->name(name);
        fuzz::chunks(seed, 200).cut(data, [&](std::string_view piece) { e->write(piece); });
        e->finish();
        fuzz::check(streamed == text, "the streaming encoder on every path, under any chunking, gives encode()'s text",
                    cpu::name(way));
        fuzz::check(e->in() == static_cast<long long>(data.size()), "the encoder counts its bytes in");
        fuzz::check(e->out() == static_cast<long long>(text.size() - line.size() - 2),
                    "the encoder counts the data lines' characters");
    }
    std::string pub;
    talpix::encoder e([&](std::string_view piece) { pub.append(piece); });
    e.name(name);
    fuzz::chunks(seed + 1, 4096).cut(data, [&](std::string_view piece) { e.write(piece); });
    e.finish();
    fuzz::check(pub == text, "talpix::encoder gives encode()'s text");
    return 0;
}
