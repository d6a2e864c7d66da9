// The scanner, two ways.
// - Any input: the same texts, names, states, bytes, lines and places whatever the chunking
//   (the whole input at once, pieces the input picks, a byte at a time).
// - The encoder's own output among prose: prefix + encode(x) + suffix, the prose lines
//   built here from the input and set apart by blank lines, gives x (and its padding)
//   exact, intact, named, on its line. The one exception is the documented rule for a text
//   of one line: one too short, or without the characters prose seldom holds, cannot be
//   told from prose, and there the oracle asks only that nothing wrong is claimed.
// The first byte picks the way; the chunking invariance is checked on the second way's
// input too.
#include "oracle.h"

#include "talpix/talpix.h"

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

// The streaming scanner fed in pieces; max 0: a byte at a time.
std::vector<talpix::found> streamed(std::string_view text, unsigned seed, std::size_t max) {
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
    if (max == 0) {
        for (const char c : text) s.write(std::string_view(&c, 1));
    } else {
        fuzz::chunks(seed, max).cut(text, [&](std::string_view piece) { s.write(piece); });
    }
    s.finish();
    s.end();
    return all;
}

void invariant(std::string_view text, unsigned seed, const std::string& whole) {
    for (const std::size_t max : {std::size_t{0}, std::size_t{5}, std::size_t{100}, std::size_t{5000}, std::size_t{1} << 17}) {
        const std::string got = record(streamed(text, seed + static_cast<unsigned>(max), max));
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

    const std::string enc = talpix::encode(x, name);
    std::string text;
    for (const auto& l : prose(x, before)) text += l + eol;
    if (before != 0) text += eol;
    const long first = static_cast<long>(before == 0 ? 1 : before + 2);
    text += enc;
    if (after != 0) text += eol;
    for (const auto& l : prose(x.substr(x.size() / 2), after)) text += l + eol;

    const talpix::decoded d = talpix::decode(enc);
    const std::vector<talpix::found> all = talpix::scan(text);
    const std::string seen = record(all);
    const std::string what = "input:\n" + fuzz::shown(text, 2000) + "\nfound:\n" + seen;

    // The data lines: one alone, of capitals and digits, is the documented exception.
    const std::size_t data = enc.find("\r\n") + 2;
    const bool oneline = enc.find("\r\n", data) + 2 == enc.size();
    const bool exception =
        oneline && !findable(std::string_view(enc).substr(data, enc.size() - data - 2), before == 0 && after == 0);
    if (exception) {
        for (const auto& f : all)
            fuzz::check(f.damaged || (f.bytes == d.bytes && f.name == d.name),
                        "a text too short to tell from prose is never claimed wrongly", what);
    } else {
        fuzz::check(all.size() == 1, "the encoder's own text among prose is found, once", what);
        const talpix::found& f = all[0];
        fuzz::check(f.bytes == d.bytes, "the encoder's own text among prose gives its bytes exactly", what);
        fuzz::check(f.state == "intact" && !f.damaged, "the encoder's own text among prose is intact", what);
        fuzz::check(f.named && f.name == d.name, "the encoder's own text among prose has its name", what);
        fuzz::check(f.line == first, "the encoder's own text among prose begins at its name line", what);
    }
    invariant(text, seed, seen);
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
    // kept, and inputs past the buffers of the layers, are within reach of a small input.
    std::string text(in.left());
    if (way % 4 == 2)
        for (std::size_t at; (at = text.find('\x01')) != std::string::npos;) text.replace(at, 1, std::string(40000, 'Q'));
    invariant(text, way / 4, record(talpix::scan(text)));
    return 0;
}
