// The scanner, two ways.
// - Any input, or inputs one after another: the same texts, names, states, bytes, lines
//   and places whatever the chunking (each input at once, in pieces the input picks, a
//   byte at a time).
// - The encoder's own output among prose: prefix + encode(x) + suffix, the prose lines
//   built here from the input and set apart by blank lines (or the prefix a file of its
//   own before, ending in a line longer than any kept, or not), gives x (and its padding)
//   exact, intact, named, on its line. The one exception is the documented rule for a text
//   of one line: one too short, or without the characters prose seldom holds, cannot be
//   told from prose, and there the oracle asks only that nothing wrong is claimed.
// The first byte picks the way; the chunking invariance is checked on the second way's
// input too.
#include "oracle.h"

#include "talpix/talpix.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string record(const std::vector<talpix::found>& all) {
    std::string r;
    for (const auto& f : all) {
        r += "text at " + std::to_string(f.line) + (f.named ? " named \"" + fuzz::shown(f.name) + "\"" : " unnamed") +
             ", " + std::to_string(f.lines) + " lines, " + std::to_string(f.bytes.size()) + " bytes " +
             fuzz::shown(f.bytes, 60) + ", at";
        for (const auto& p : f.places) {
            r += ' ';
            r += std::to_string(p.input);
            r += ':';
            r += std::to_string(p.line);
        }
        r += f.damaged ? ", damaged, " : ", whole, ";
        r += f.state;
        r += '\n';
    }
    return r;
}

// The streaming scanner fed each input in pieces, finished after each; max 0: a byte at a
// time, SIZE_MAX: each input in one piece.
std::vector<talpix::found> streamed(const std::vector<std::string>& inputs, unsigned seed, std::size_t max) {
    std::vector<talpix::found> all;
    std::string bytes;
    talpix::scanner s({[&](const talpix::found&) { bytes.clear(); },
                       [&](std::string_view piece) { bytes.append(piece); },
                       [&](const talpix::found& f, bool kept) {
                           if (kept) {
                               all.push_back(f);
                               all.back().bytes = bytes;
                           }
                           bytes.clear();
                       }});
    fuzz::chunks cuts(seed, max);
    for (const std::string& text : inputs) {
        if (max == 0) {
            for (const char c : text) s.write(std::string_view(&c, 1));
        } else if (max == SIZE_MAX) {
            s.write(text);
        } else {
            cuts.cut(text, [&](std::string_view piece) { s.write(piece); });
        }
        s.finish();
    }
    s.end();
    return all;
}

void invariant(const std::vector<std::string>& inputs, unsigned seed, const std::string& whole) {
    for (const std::size_t max : {std::size_t{0}, std::size_t{5}, std::size_t{100}, std::size_t{5000}, std::size_t{1} << 17}) {
        const std::string got = record(streamed(inputs, seed + static_cast<unsigned>(max), max));
        fuzz::check(got == whole, "the scanner finds the same under any chunking",
                    "chunks of up to " + std::to_string(max) + " bytes (0: one):\n" + got + "whole:\n" + whole);
    }
}

// Lines of prose from the input's bytes: small letters in words, never a data line.
std::vector<std::string> prose(std::string_view from, std::size_t lines) {
    std::vector<std::string> r;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string l = "and";
        const std::size_t words = 2 + (from.empty() ? 0 : static_cast<unsigned char>(from[at++ % from.size()]) % 8);
        for (std::size_t w = 0; w < words; ++w) {
            l += ' ';
            const std::size_t len = 1 + (from.empty() ? 3 : static_cast<unsigned char>(from[at++ % from.size()]) % 7);
            for (std::size_t k = 0; k < len; ++k)
                l += static_cast<char>('a' + (from.empty() ? k : static_cast<unsigned char>(from[at++ % from.size()])) % 26);
        }
        r.push_back(l + ".");
    }
    return r;
}

// A name of letters, digits, '-' and '_' with an extension: what a file of a user's has.
std::string filename(std::string_view from) {
    std::string n;
    for (const char c : from.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        static const char ok[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
        n += ok[u % (sizeof ok - 1)];
    }
    return (n.empty() ? "file" : n) + ".bin";
}

// The rule for a text of one line: a small letter, or one of ':'..'@' but '=', '['..'`'
// but '_', '{'..'~', tells it from prose; among prose it must also hold 16 characters or
// more; alone in its file it needs neither when 16 or more, the character when shorter.
bool telling(std::string_view line) {
    for (const char c : line)
        if ((c >= 'a' && c <= 'z') || (c >= ':' && c <= '@' && c != '=') || (c >= '[' && c <= '`' && c != '_') ||
            (c >= '{' && c <= '~'))
            return true;
    return false;
}

bool findable(std::string_view line, bool alone) {
    return alone ? line.size() >= 16 || telling(line) : line.size() >= 16 && telling(line);
}

void own(fuzz::input& in, unsigned seed) {
    const unsigned shape = in.byte();
    const std::size_t before = shape % 4, after = shape / 4 % 4;
    const char* eol = shape & 16 ? "\n" : "\r\n";
    const std::string name = filename(in.until('\n'));
    const std::string_view x = in.left();

    // Shape 32: the prose before is a file of its own, given first; 64: it ends in a line
    // longer than the longest one kept (without a line end, where it is a file of its own).
    const bool separate = (shape & 32) != 0, longline = (shape & 64) != 0;
    const std::string enc = talpix::encode(x, name);
    std::vector<std::string> inputs(1);
    for (const auto& l : prose(x, before)) inputs[0] += l + eol;
    if (longline) {
        for (std::size_t i = 0; i < 70000; ++i) inputs[0] += static_cast<char>('a' + i % 26);
        if (!separate) inputs[0] += eol;
    }
    const bool prefixed = before != 0 || longline;
    if (separate && prefixed) inputs.emplace_back();
    else if (prefixed) inputs[0] += eol;
    std::string& text = inputs.back();
    const long first = static_cast<long>(1 + std::count(text.begin(), text.end(), '\n'));
    text += enc;
    if (after != 0) text += eol;
    for (const auto& l : prose(x.substr(x.size() / 2), after)) text += l + eol;
    const bool alone = (!prefixed || separate) && after == 0;

    const talpix::decoded d = talpix::decode(enc);
    const std::vector<talpix::found> all = inputs.size() == 1 ? talpix::scan(text) : streamed(inputs, 0, SIZE_MAX);
    const std::string seen = record(all);
    std::string what;
    for (const auto& i : inputs) what += "input:\n" + fuzz::shown(i, 2000) + "\n";
    what += "found:\n" + seen;

    // The data lines: one alone, of capitals and digits, is the documented exception.
    const std::size_t data = enc.find("\r\n") + 2;
    const bool oneline = enc.find("\r\n", data) + 2 == enc.size();
    const bool exception =
        oneline && !findable(std::string_view(enc).substr(data, enc.size() - data - 2), alone);
    // Open fault scanner-after-long-line (see fuzz::open): a text at the start of an input
    // is missed after an input whose last line, without its line end, is longer than any
    // line kept.
    if (separate && longline && prefixed && fuzz::open("scanner-after-long-line")) {
        // The chunking is still checked below.
    } else if (exception) {
        for (const auto& f : all)
            fuzz::check(f.damaged || (f.bytes == d.bytes && f.name == d.name),
                        "a text too short to tell from prose is never claimed wrongly", what);
    } else {
        fuzz::check(all.size() == 1, "the encoder's own text among prose is found, once", what);
        const talpix::found& f = all[0];
        fuzz::check(f.bytes == d.bytes, "the encoder's own text among prose gives its bytes exactly", what);
        fuzz::check(f.state == "intact" && !f.damaged, "the encoder's own text among prose is intact", what);
        fuzz::check(f.named && f.name == d.name, "the encoder's own text among prose has its name", what);
        fuzz::check(f.line == first && f.places.front().input == static_cast<long>(inputs.size() - 1),
                    "the encoder's own text among prose begins at its name line", what);
    }
    invariant(inputs, seed, seen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    fuzz::input in(p, n);
    const unsigned way = in.byte();
    if (way % 2 == 1) {
        own(in, way / 2);
        return 0;
    }
    // Way 2: each 0x01 stands for a run of 40000 'Q's, so that lines past the longest one
    // kept, and inputs past the buffers of the layers, are within reach of a small input;
    // and each 0x02 ends an input, the next going on from there (the files of a split text).
    std::string text(in.left());
    if (way % 4 != 2) {
        invariant({text}, way / 4, record(talpix::scan(text)));
        return 0;
    }
    for (std::size_t at; (at = text.find('\x01')) != std::string::npos;) text.replace(at, 1, std::string(40000, 'Q'));
    std::vector<std::string> inputs;
    for (std::size_t at = 0;;) {
        const std::size_t e = text.find('\x02', at);
        inputs.push_back(text.substr(at, e == std::string::npos ? e : e - at));
        if (e == std::string::npos) break;
        at = e + 1;
    }
    invariant(inputs, way / 4, record(streamed(inputs, 0, SIZE_MAX)));
    return 0;
}
