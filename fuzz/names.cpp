// Any name line, as a file name for POSIX, Windows and the browser: never a control byte,
// a path separator, "." or "..", or more than the longest name; on Windows and in the
// browser valid UTF-8, no C1 control, no device name, nothing Windows forbids or drops at
// the end; and where the name is shown (as it is written there, and on POSIX as messages
// show it) no bidi or format character, which would make it read as another name. The
// POSIX name is also checked against a plain reading, and the streaming parser against
// the whole-line one.
#include "oracle.h"

#include "names.h"
#include "talpix/talpix.h"

#include <string>

using namespace talpix::detail;

namespace {

// The code points of UTF-8 text; -1 for a byte that starts no valid sequence.
template <class F> bool codepoints(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        unsigned long v = n == 1 ? c : c & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xc0) != 0x80) return false;
            v = v << 6 | (t & 0x3f);
        }
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return false;
        f(v);
        i += n;
    }
    return true;
}

// Characters that change how the text around them is shown, and show as nothing.
bool format(unsigned long c) {
    return c == 0xad || c == 0x61c || c == 0x180e || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

bool device(std::string_view s) {
    s = s.substr(0, s.find('.'));
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    const std::string u = names::upcase(s);
    for (const char* d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (u == d) return true;
    if (u.size() < 4 || (u.compare(0, 3, "COM") != 0 && u.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view k = std::string_view(u).substr(3);
    return (k.size() == 1 && k[0] >= '1' && k[0] <= '9') || k == "\u00b9" || k == "\u00b2" || k == "\u00b3";
}

// The POSIX name by the rules: the line up to a NUL, its last component after '/', '\'
// or ':', none past 4096 bytes, the CRs, blanks and ^Z that end it and the byte-order
// marks that begin it dropped, control bytes as '_', and "." and ".." no name.
std::string posix(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    const std::size_t sep = line.find_last_of("/\\:");
    std::string n(sep == std::string_view::npos ? line : line.substr(sep + 1));
    if (n.size() > names::namemax) return {};
    while (!n.empty() && (n.back() == '\r' || n.back() == ' ' || n.back() == '\t' || n.back() == '\x1a'))
        n.pop_back();
    while (n.starts_with("\xEF\xBB\xBF")) n.erase(0, 3);
    for (char& c : n)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return n == "." || n == ".." ? std::string() : n;
}

void shown(std::string_view s, const char* where) {
    bool fmt = false;
    const bool utf8 = codepoints(s, [&](unsigned long c) { fmt = fmt || format(c); });
    fuzz::check(utf8 || std::string_view(where) == "posix", "a Unicode name is valid UTF-8", where);
    fuzz::check(!fmt, "a name where it is shown holds no bidi or format character",
                std::string(where) + ": " + fuzz::shown(s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    fuzz::input in(p, n);
    const unsigned seed = in.byte();
    // A name line ends at its LF, as filename() takes it.
    const std::string_view line = in.left().substr(0, in.left().find('\n'));
    const std::string want = posix(line);
    for (const auto sys : {talpix::namesfor::posix, talpix::namesfor::windows, talpix::namesfor::browser}) {
        const char* where = sys == talpix::namesfor::posix ? "posix" : sys == talpix::namesfor::windows ? "windows" : "browser";
        const std::string name = talpix::filename(line, sys);
        const std::string what = std::string(where) + ": " + fuzz::shown(name);
        for (const char c : name) {
            fuzz::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a name holds no control byte", what);
            fuzz::check(c != '/' && c != '\\' && c != ':', "a name holds no path separator", what);
        }
        fuzz::check(name != "." && name != "..", "a name is never . or ..", what);
        fuzz::check(name.size() <= names::namemax, "a name is no longer than the longest", what);

        // The streaming parser, fed in pieces the input picks.
        names::lineparser lp;
        fuzz::chunks(seed, 40).cut(line, [&](std::string_view piece) { lp.feed(piece); });
        const auto system = sys == talpix::namesfor::posix     ? names::system::posix
                            : sys == talpix::namesfor::windows ? names::system::windows
                                                               : names::system::browser;
        fuzz::check(lp.name(system) == name, "the name line streamed names the same", what);

        if (sys == talpix::namesfor::posix) {
            fuzz::check(name == want, "the POSIX name is the plain reading's", what + "\nwant " + fuzz::shown(want));
            shown(names::show(name), "posix, as shown");
            continue;
        }
        fuzz::check(!device(name), "a name is no Windows device", what);
        for (const char c : name)
            fuzz::check(std::string_view("<>\"|?*").find(c) == std::string_view::npos, "a name holds nothing Windows forbids", what);
        fuzz::check(name.empty() || (name.back() != '.' && name.back() != ' '), "a name does not end where Windows drops it", what);
        bool c1 = false;
        codepoints(name, [&](unsigned long c) { c1 = c1 || (c >= 0x80 && c <= 0x9f); });
        fuzz::check(!c1, "a Unicode name holds no C1 control", what);
        shown(name, where);
    }
    return 0;
}
