// untalpix: turns the text that talpix writes back into the file's bytes.
// The decoding is the library's (talpix/talpix.h); here are the command line, the dialogue
// and the files.

#include "console.h"
#include "platform.h"
#include "talpix/talpix.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

using talpix::show;

const char* const progname = "untalpix";

namespace {

const char* const title = "UNTALPIX v1.00 for OS/2 ";

std::string inname;
std::string oname;
bool given = false; // the user named the output

FILE* ifp = nullptr;
plat::ident ist;
plat::output out;


// Each message is followed by the reason: the system's, for the failure just met.
[[noreturn]] void readfail() {
    const std::string reason = plat::reason();
    eprint("Error : Cannot read input file %s\n", show(inname).c_str());
    why(inname, reason);
    quit(1);
}

[[noreturn]] void openfail(const std::string& reason = plat::reason()) {
    eprint("Error : Unable to open output file %s\n", show(oname).c_str());
    why(oname, reason);
    quit(1);
}

[[noreturn]] void writefail() {
    const std::string reason = plat::reason();
    eprint("Error : Unable to write output file %s\n", show(oname).c_str());
    why(oname, reason);
    quit(1);
}

// A name from the text that something other than a regular file answers to.
const char* const notfile = "not a regular file";

[[noreturn]] void refuse_same() {
    eprint("Error : Output file %s is the input file %s\n", show(oname).c_str(),
           show(inname).c_str());
    quit(1);
}

// Streams the text through the decoder; once the name line has been read, named() settles
// the output before any byte goes to it. What the text showed comes back.
talpix::damage decode(const std::function<void(const std::string&)>& named) {
    talpix::decoder d([](std::string_view bytes) {
        if (!out.put(bytes.data(), bytes.size())) writefail();
    }, plat::host());
    d.onname(named);
    // The name line a byte at a time, as typed at a terminal it may be: the questions it
    // leads to come as soon as it has ended, not once a buffer is full.
    for (int c; !d.named() && (c = std::getc(ifp)) != EOF;) {
        const char ch = static_cast<char>(c);
        d.write({&ch, 1});
    }
    if (std::ferror(ifp)) readfail();
    for (;;) {
        const talpix::room room = d.space();
        const size_t n = std::fread(room.data, 1, room.size, ifp);
        if (n == 0) {
            if (std::ferror(ifp)) readfail();
            break;
        }
        d.wrote(n);
    }
    d.finish();
    return d.met();
}

// A text that talpix could not have written decodes all the same, as far as its bytes go;
// one line says so, where it shows first, and what can look closer. True when it did.
bool warn(const talpix::damage& m) {
    if (!m.any()) return false;
    long long first = 0;
    std::string what;
    for (const auto& [line, words] : {std::pair{m.stray, "characters outside the alphabet"},
                                      std::pair{m.cut, "a token cut short"},
                                      std::pair{m.unended, "no end-of-input token"},
                                      std::pair{m.shortline, "a line cut short"}}) {
        if (line == 0) continue;
        if (first == 0 || line < first) first = line;
        what += what.empty() ? words : std::string(", ") + words;
    }
    eprint("Warning : %s is damaged from line %lld (%s): its bytes may be wrong; "
           "talpixscan checks and repairs such texts\n",
           show(inname).c_str(), first, what.c_str());
    return true;
}

void openout() {
    if (!out.create(oname, given ? plat::output::from::user : plat::output::from::text)) openfail();
    // The file the new bytes replace, or write over in place, must not be the input.
    if (plat::same(ist, out.replaces())) refuse_same();
}

// The new file takes the output's name. One that appeared since the question found none
// is asked about now.
void settle(bool asked) {
    plat::named r = out.commit(asked || given);
    if (r == plat::named::taken) {
        if (plat::lookup(oname) != plat::found::file) openfail(notfile);
        check_file(oname, answers(ist));
        r = out.commit(true);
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
        say("UNTALPIX v1.00 for OS/2 - interactive mode \n \n");
        inname = askname("Input Filename  : ", title, "No input filename entered! \n");
        say("Output FileName : ");
        typed = getstr();
        if (typed.empty())
            say("No output filename. I will use the default in %s\n", show(inname).c_str());
    }
    given = !typed.empty() || argc == 3;
    // The bytes go to standard output: nothing else may.
    if (given && plat::isstdout(typed)) talk_aside();

    ifp = plat::openfile(inname);
    if (ifp == nullptr) {
        const std::string reason = plat::reason();
        eprint("Error : Cannot open input file %s\n", show(inname).c_str());
        why(inname, reason);
        quit(-1);
    }
    ist = plat::identify(ifp);
    if (!ist.valid) readfail();
    std::setvbuf(ifp, nullptr, _IOFBF, 1 << 16);

    bool asked = false;
    // The name line is read (only its last component is held, so that a line of any length
    // takes bounded memory); then the output, and then the bytes.
    const talpix::damage met = decode([&](const std::string& named) {
        oname = named;
        me(title);
        if (given) {
            oname = typed;
        } else {
            if (oname.empty()) {
                eprint("Error : %s holds no usable output file name\n", show(inname).c_str());
                quit(1);
            }
            // Only a regular file may be replaced by a name from the text: asking about
            // anything else would only lead to a refusal.
            if (plat::lookup(oname) == plat::found::other) openfail(notfile);
            if (plat::same(ist, plat::identify(oname))) refuse_same();
            asked = check_file(oname, answers(ist));
        }
        openout();
        say("Converting %s into %s\n", show(inname).c_str(), show(oname).c_str());
    });
    if (!out.close()) writefail();
    settle(asked);
    const bool damaged = warn(met);
    say("Done ... \n");
    // Bytes that may be wrong are no success: `untalpix x.txt && rm x.txt` must keep x.txt.
    quit(damaged ? 1 : 0);
}
