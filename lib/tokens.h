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

// Most lines are plain: the characters of a full line's groups, all in the alphabet, then
// CR LF or LF. Decodes those in [p, e) from p, where a token starts (in a line whose text
// is read), up to the first that is not plain or not whole, and returns where that starts.
const char* lines(const char* p, const char* e, sink& s);

} // namespace tokens
