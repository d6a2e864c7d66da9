// What a data line may hold, token by token: the format's own rules, for programs that
// look for encoded text among other text and must tell the two apart.
#pragma once

namespace talpix::detail::scan {

// A character of a group: '0'..'o'.
inline bool group(char c) { return c >= '0' && c <= 'o'; }
// A run token's count character: '2'..'~', for 2 to 78 zero bytes.
inline bool count(char c) { return c >= '2' && c <= '~'; }
// Any character a data line holds: '0'..'~'.
inline bool data(char c) { return c >= '0' && c <= '~'; }

// How far [p, e) reads as whole, valid tokens.
struct reading {
    const char* stop = nullptr; // the first character not in one
    bool broken = false;        // at stop begins what no token can be; else e cuts one short
    int last = -1; // the last whole token: -1 none, 1 one the encoder may end with, 0 other
};
reading read(const char* p, const char* e);

} // namespace talpix::detail::scan
