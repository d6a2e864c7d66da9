// The decoder's arithmetic: text of data lines into bytes, for every program that decodes.
#pragma once

#include <cstddef>

namespace tokens {

// Where decoded bytes go: a fixed buffer that drain() empties (and sets len to 0)
// whenever it cannot take the largest token, 79 zero bytes. Writes of this size cost the
// file system markedly less per byte than 64 KiB ones.
struct sink {
    unsigned char buf[1 << 18];
    size_t len = 0;
    void (*drain)(sink&) = nullptr;
};

// Decodes the whole tokens of [p, e) and returns where the first unfinished one starts.
const char* whole(const char* p, const char* e, sink& s);

// The end of a line cuts a group short: its characters still determine whole bytes,
// one for two characters and two for three. A lone '~' has no count and writes nothing.
void tail(const char* p, const char* e, sink& s);

// Decodes one line's text, which ends at a NUL if it holds one.
void line(const char* p, const char* e, sink& s);

} // namespace tokens
