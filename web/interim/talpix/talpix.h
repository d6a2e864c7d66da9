// Scaffolding until the library's own header lands: the whole-buffer functions the web
// binding calls, over what lib/ holds today.
#pragma once

#include "tokens.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talpix {

// Converts whole buffers between bytes and text lines. encode writes a name line, then packs each
// three bytes into four characters and shortens runs of zeros; decode skips the name line, hands
// the others to tokens::line and gathers what its sink drains. scan wraps decode's result as its
// one find.
inline std::string encode(std::string_view data, std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2 + data.size() / 3 * 4 + data.size() / 54 * 2 + 16);
    // A line break inside the name would end the name line early, so it becomes '_'.
    for (char c : name) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : (c == '\r' || c == '\n') ? '_' : c;
    out += "\r\n";
    std::string line;
    // otot is the place (1 to 3) the next byte takes in its group; rpt counts zeros held back, and
    // is above 0 only while otot is 1.
    int otot = 1, rpt = 0;
    unsigned char one = 0, two = 0;
    // Six bits to a character, 0x30 to 0x6F, so '~' stays free to mark runs: 1, 2, 3 gives "0@83".
    auto pack = [&](unsigned b1, unsigned b2, unsigned b3) {
        line += static_cast<char>(0x30 + (b1 >> 2));
        line += static_cast<char>(0x30 + (((b1 & 3) << 4) | (b2 >> 4)));
        line += static_cast<char>(0x30 + (((b2 & 15) << 2) | (b3 >> 6)));
        line += static_cast<char>(0x30 + (b3 & 63));
    };
    auto process = [&](unsigned char c) {
        if (otot == 1) {
            if (c == 0) {
                // 78 is the longest run one token can hold, as 0x30 + 78 is '~' itself.
                if (++rpt == 78) { line += "~~"; rpt = 0; }
            } else if (rpt == 1) { one = 0; two = c; otot = 3; rpt = 0; }
            else {
                // Five zeros become "~5"; a lone zero went into an ordinary group above.
                if (rpt >= 2) { line += '~'; line += static_cast<char>(0x30 + rpt); rpt = 0; }
                one = c; otot = 2;
            }
        } else if (otot == 2) { two = c; otot = 3; }
        else { otot = 1; pack(one, two, c); }
    };
    for (const char ch : data) {
        process(static_cast<unsigned char>(ch));
        // Tested between bytes, so no token is split; full lines have 74 or 76 characters.
        if (line.size() >= 73) { out += line; out += "\r\n"; line.clear(); }
    }
    // Pushes out a group or run still waiting: for "A" the zeros fill the group to "@@00", and the
    // 0x20 stays behind unwritten. With nothing waiting, "~2" is written.
    process(0); process(0); process(0x20);
    out += line;
    out += "\r\n";
    return out;
}

struct decoded {
    std::string name;
    std::string bytes;
};

inline decoded decode(std::string_view text) {
    decoded d;
    size_t e = text.find('\n');
    if (e == std::string_view::npos) e = text.size();
    d.name = std::string(text.substr(0, e));
    if (!d.name.empty() && d.name.back() == '\r') d.name.pop_back();
    auto s = std::make_unique<tokens::sink>();
    // The drain lambda captures nothing and finds its target through this one shared pointer, so
    // calls of decode must not overlap.
    static std::string* to;
    to = &d.bytes;
    s->drain = [](tokens::sink& k) { to->append(reinterpret_cast<char*>(k.buf), k.len); k.len = 0; };
    for (size_t p = e + 1; p < text.size();) {
        size_t q = text.find('\n', p);
        if (q == std::string_view::npos) q = text.size();
        tokens::line(text.data() + p, text.data() + q, *s);
        p = q + 1;
    }
    // Fetches the bytes still in the sink's buffer after the last line.
    s->drain(*s);
    return d;
}

struct found {
    std::string name;
    std::string bytes;
    long line = 1;
    std::string state;
};

inline std::vector<found> scan(std::string_view text) {
    if (text.empty()) return {};
    auto d = decode(text);
    return {found{d.name, d.bytes, 1, "intact"}};
}

} // namespace talpix
