#include "scan/qwk.h"

#include <cstring>

namespace talpix::detail::source::qwk {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number in a field of digits padded with blanks; -1 if the field holds anything else.
long number(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    long v = 0;
    std::size_t d = 0;
    for (; i < n && digit(p[i]); ++i, ++d) v = v * 10 + (p[i] - '0');
    while (i < n && p[i] == ' ') ++i;
    return i == n && d != 0 ? v : -1;
}

} // namespace

long blocks(const char* b) {
    // Status, number, "MM-DD-YY", "HH:MM", ..., the count, the active flag: the fields that
    // every writer fills in the same way, and text seldom matches by chance.
    if (std::strchr(" -*+~`%^!#$", b[0]) == nullptr || b[0] == '\0') return 0;
    if (number(b + 1, 7) < 0) return 0;
    for (int i : {8, 9, 11, 12, 14, 15, 16, 17, 19, 20})
        if (!digit(b[i])) return 0;
    if (b[10] != '-' || b[13] != '-' || b[18] != ':') return 0;
    const long n = number(b + 116, 6);
    if (n < 1) return 0;
    if (b[122] != '\xe1' && b[122] != '\xe2' && b[122] != ' ') return 0;
    return n;
}

std::string subject(const char* b) {
    std::size_t n = 25;
    while (n != 0 && (b[71 + n - 1] == ' ' || b[71 + n - 1] == '\0')) --n;
    return std::string(b + 71, n);
}

} // namespace talpix::detail::source::qwk
