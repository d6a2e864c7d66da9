// untalpix: turns the text that talpix writes back into the file's bytes.

#include "console.h"
#include "format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const title = "UNTALPIX v1.00 for OS/2 ";

// Longer than any file name a system here accepts; a longer name line names nothing.
constexpr size_t namemax = 4096;

std::string inname;
std::string oname;
bool given = false; // the user named the output

FILE* ifp = nullptr;
FILE* ofp = nullptr;
struct stat ist;

char ibuf[1 << 16];
unsigned char obuf[1 << 16];
size_t olen = 0;

[[noreturn]] void readfail() {
    eprint("Error : Cannot read input file %s\n", upcase(inname).c_str());
    quit(1);
}

[[noreturn]] void openfail() {
    eprint("Error : Unable to open output file %s\n", upcase(oname).c_str());
    quit(1);
}

[[noreturn]] void writefail() {
    eprint("Error : Unable to write output file %s\n", upcase(oname).c_str());
    quit(1);
}

[[noreturn]] void refuse_same() {
    eprint("Error : Output file %s is the input file %s\n", upcase(oname).c_str(),
           upcase(inname).c_str());
    quit(1);
}

void flushout() {
    if (olen != 0 && std::fwrite(obuf, 1, olen, ofp) != olen) writefail();
    olen = 0;
}

// A character's 6-bit value, read as the signed byte it is; outside the
// alphabet it is simply out of range, and the same arithmetic still applies.
int val(char c) { return static_cast<signed char>(c) - fmt::base; }

void put(int b) { obuf[olen++] = static_cast<unsigned char>(b); }

void zeros(char count) {
    const int n = val(count);
    if (n <= 0) return;
    std::memset(obuf + olen, 0, static_cast<size_t>(n));
    olen += static_cast<size_t>(n);
}

// Decodes the whole tokens of [p, e) and returns where the first unfinished one starts.
const char* tokens(const char* p, const char* e) {
    for (;;) {
        // Room for the largest token: 79 zero bytes.
        if (olen > sizeof obuf - 80) flushout();
        if (p < e && *p == fmt::runmark) {
            if (e - p < 2) return p;
            zeros(p[1]);
            p += 2;
        } else {
            if (e - p < 4) return p;
            const int s1 = val(p[0]), s2 = val(p[1]), s3 = val(p[2]), s4 = val(p[3]);
            put(4 * s1 + s2 / 16);
            put(16 * s2 + s3 / 4);
            put(64 * s3 + s4);
            p += 4;
        }
    }
}

// The end of a line cuts a group short: its characters still determine whole bytes,
// one for two characters and two for three. A lone '~' has no count and writes nothing.
void tail(const char* p, const char* e) {
    const long k = e - p;
    if (k < 2 || *p == fmt::runmark) return;
    put(4 * val(p[0]) + val(p[1]) / 16);
    if (k == 3) put(16 * val(p[1]) + val(p[2]) / 4);
}

// Decodes one line's text, which ends at a NUL if it holds one.
void line(const char* p, const char* e) {
    if (const void* z = std::memchr(p, '\0', static_cast<size_t>(e - p)))
        e = static_cast<const char*>(z);
    tail(tokens(p, e), e);
}

// Streams the data lines through a fixed buffer: lines of any length decode whole, and
// what a block cuts off (part of a token, or a CR that may end its line) waits for the next.
void decode() {
    size_t keep = 0;
    bool skip = false; // a NUL ended this line's text; the rest of it is not read
    for (;;) {
        const size_t n = std::fread(ibuf + keep, 1, sizeof ibuf - keep, ifp);
        if (n == 0) {
            if (std::ferror(ifp)) readfail();
            if (!skip) line(ibuf, ibuf + keep); // a last line without its line feed
            return;
        }
        const char* p = ibuf;
        const char* const end = ibuf + keep + n;
        keep = 0;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (nl != nullptr) {
                // Read as text: CR LF ends a line just as LF does.
                const char* e = (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
                if (!skip) line(p, e);
                skip = false;
                p = nl + 1;
                continue;
            }
            if (skip) break;
            const char* e = end[-1] == '\r' ? end - 1 : end;
            if (const void* z = std::memchr(p, '\0', size_t(e - p))) {
                line(p, static_cast<const char*>(z));
                skip = true;
                break;
            }
            p = tokens(p, e);
            keep = static_cast<size_t>(end - p);
            std::memmove(ibuf, p, keep);
            break;
        }
    }
}

// Reads the name line. Only its last component is kept: the encoded file may come from
// anyone, and its name must not pick a folder to write in. Leaves the name empty when
// nothing usable is left.
void nameline() {
    bool toolong = false, ended = false;
    int c;
    oname.clear();
    while ((c = std::getc(ifp)) != EOF && c != '\n') {
        if (ended) continue;
        if (c == '\0') ended = true; // a name ends at its first NUL
        else if (c == '/' || c == '\\' || c == ':') {
            oname.clear();
            toolong = false;
        } else if (oname.size() < namemax) oname.push_back(static_cast<char>(c));
        else toolong = true;
    }
    if (c == EOF && std::ferror(ifp)) readfail();
    if (!ended && !oname.empty() && oname.back() == '\r') oname.pop_back();
    if (toolong || oname == "." || oname == "..") oname.clear();
}

void openout() {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // A name from the file never follows a link and only ever replaces a regular file;
    // not blocking keeps a FIFO of that name from stalling the open.
    if (!given) flags |= O_NOFOLLOW | O_NONBLOCK;
    const int ofd = open(oname.c_str(), flags, 0666);
    if (ofd < 0) openfail();
    struct stat st;
    if (fstat(ofd, &st) != 0 || (!given && !S_ISREG(st.st_mode))) openfail();
    if (!given && fcntl(ofd, F_SETFL, fcntl(ofd, F_GETFL) & ~O_NONBLOCK) != 0) openfail();
    // Emptied only once it is known not to be the input, and only if it holds something:
    // on some file systems a truncation makes the close wait for the data to reach the disk.
    if (samefile(ist, st)) refuse_same();
    if (S_ISREG(st.st_mode) && st.st_size != 0 && ftruncate(ofd, 0) != 0) openfail();
    ofp = fdopen(ofd, "wb");
    if (ofp == nullptr) openfail();
}

} // namespace

int main(int argc, char** argv) {
    std::string typed;
    if (argc == 2 || argc == 3) {
        inname = argv[1];
        if (argc == 3) typed = argv[2];
    } else {
        std::printf("UNTALPIX v1.00 for OS/2 - interactive mode \n \n");
        inname = askname("Input Filename  : ", title, "No input filename entered! \n");
        std::printf("Output FileName : ");
        typed = getstr();
        if (typed.empty())
            std::printf("No output filename. I will use the default in %s\n",
                        upcase(inname).c_str());
    }
    given = !typed.empty() || argc == 3;

    ifp = std::fopen(inname.c_str(), "r");
    if (ifp == nullptr) {
        eprint("Error : Cannot open input file %s\n", upcase(inname).c_str());
        quit(-1);
    }
    if (fstat(fileno(ifp), &ist) != 0) readfail();
    std::setvbuf(ifp, nullptr, _IOFBF, 1 << 16);
    nameline();
    me(title);

    if (given) {
        oname = typed;
    } else {
        if (oname.empty()) {
            eprint("Error : %s holds no usable output file name\n", upcase(inname).c_str());
            quit(1);
        }
        struct stat st;
        if (stat(oname.c_str(), &st) == 0 && samefile(ist, st)) refuse_same();
        check_file(oname);
    }
    openout();
    std::printf("Converting %s into %s\n", upcase(inname).c_str(), upcase(oname).c_str());

    decode();
    flushout();
    if (std::fclose(ofp) != 0) writefail();
    std::printf("Done ... \n");
    quit(0);
}
