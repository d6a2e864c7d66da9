// untalpix: turns the text that talpix writes back into the file's bytes.

#include "console.h"
#include "names.h"
#include "platform.h"
#include "tokens.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const title = "UNTALPIX v1.00 for OS/2 ";

std::string inname;
std::string oname;
bool given = false; // the user named the output

FILE* ifp = nullptr;
plat::ident ist;
plat::output out;

// The text comes in reads of this size; fewer and larger ones leave the kernel less to do.
char ibuf[1 << 18];
tokens::sink dec;

[[noreturn]] void readfail() {
    eprint("Error : Cannot read input file %s\n", names::show(inname).c_str());
    quit(1);
}

[[noreturn]] void openfail() {
    eprint("Error : Unable to open output file %s\n", names::show(oname).c_str());
    quit(1);
}

[[noreturn]] void writefail() {
    eprint("Error : Unable to write output file %s\n", names::show(oname).c_str());
    quit(1);
}

[[noreturn]] void refuse_same() {
    eprint("Error : Output file %s is the input file %s\n", names::show(oname).c_str(),
           names::show(inname).c_str());
    quit(1);
}

void drain(tokens::sink& s) {
    if (s.len != 0 && !plat::put(out, s.buf, s.len)) writefail();
    s.len = 0;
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
            // A last line without its line feed; a CR at the very end is its line end.
            const size_t e = keep != 0 && ibuf[keep - 1] == '\r' ? keep - 1 : keep;
            if (!skip) tokens::line(ibuf, ibuf + e, dec);
            return;
        }
        const char* p = ibuf;
        const char* const end = ibuf + keep + n;
        keep = 0;
        while (p < end) {
            if (!skip && (p = tokens::lines(p, end, dec)) == end) break;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (nl != nullptr) {
                // Read as text: CR LF ends a line just as LF does.
                const char* e = (nl > p && nl[-1] == '\r') ? nl - 1 : nl;
                if (!skip) tokens::line(p, e, dec);
                skip = false;
                p = nl + 1;
                continue;
            }
            if (skip) break;
            const char* e = end[-1] == '\r' ? end - 1 : end;
            if (const void* z = std::memchr(p, '\0', size_t(e - p))) {
                tokens::line(p, static_cast<const char*>(z), dec);
                skip = true;
                break;
            }
            p = tokens::whole(p, e, dec);
            keep = static_cast<size_t>(end - p);
            std::memmove(ibuf, p, keep);
            break;
        }
    }
}

// Reads the name line and keeps what may name a file here. Only the last component is
// held while reading, so that a line of any length takes bounded memory.
void nameline() {
    names::lineparser line;
    int c;
    while ((c = std::getc(ifp)) != EOF && c != '\n') {
        // Read as text: a CR before the LF, or at the end of the input, ends the line.
        if (c == '\r') {
            const int next = std::getc(ifp);
            if (next == '\n' || next == EOF) {
                c = next;
                break;
            }
            std::ungetc(next, ifp);
        }
        line.feed(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(ifp)) readfail();
    oname = line.name(plat::host());
}

void openout() {
    if (!plat::create(out, oname, !given)) openfail();
    // The file the new bytes replace, or write over in place, must not be the input.
    if (plat::same(ist, out.id)) refuse_same();
}

// The new file takes the output's name. One that appeared since the question found none
// is asked about now.
void settle(bool asked) {
    plat::named r = plat::commit(out, asked || given);
    if (r == plat::named::taken) {
        if (plat::lookup(oname) != plat::found::file) openfail();
        check_file(oname, answers(ist));
        r = plat::commit(out, true);
    }
    if (r != plat::named::done) writefail();
}

} // namespace

int main(int argc, char** argv) {
    plat::args(argc, argv);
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
                        names::show(inname).c_str());
    }
    given = !typed.empty() || argc == 3;

    ifp = plat::openfile(inname);
    if (ifp == nullptr) {
        eprint("Error : Cannot open input file %s\n", names::show(inname).c_str());
        quit(-1);
    }
    ist = plat::identify(ifp);
    if (!ist.valid) readfail();
    std::setvbuf(ifp, nullptr, _IOFBF, 1 << 16);
    nameline();
    me(title);

    bool asked = false;
    if (given) {
        oname = typed;
    } else {
        if (oname.empty()) {
            eprint("Error : %s holds no usable output file name\n", names::show(inname).c_str());
            quit(1);
        }
        // Only a regular file may be replaced by a name from the text: asking about
        // anything else would only lead to a refusal.
        if (plat::lookup(oname) == plat::found::other) openfail();
        if (plat::same(ist, plat::identify(oname))) refuse_same();
        asked = check_file(oname, answers(ist));
    }
    openout();
    dec.drain = drain;
    std::printf("Converting %s into %s\n", names::show(inname).c_str(), names::show(oname).c_str());

    decode();
    drain(dec);
    if (!plat::close(out)) writefail();
    settle(asked);
    std::printf("Done ... \n");
    quit(0);
}
