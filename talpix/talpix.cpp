// talpix: encodes any file as short lines of printable text.
//
// Three bytes become four characters in '0'..'o'; a run of zero bytes becomes
// '~' and a count character. Every line but the last holds 74 or 76 characters.
// The encoding is the library's (talpix/talpix.h); here are the command line, the
// dialogue and the files.

#include "console.h"
#include "platform.h"
#include "talpix/talpix.h"

#include <cstdio>
#include <string>
#include <string_view>

using talpix::show;

const char* const progname = "talpix";

namespace {

const char* const title = "TALPIX v1.00 for OS/2 ";

const char* const openerr = "\n Error opening file \"%s\"\n";
const char* const readerr = "\n Error reading file \"%s\"\n";
const char* const writeerr = "\n Error writing file \"%s\"\n";

// Names as the user gave them: they are opened as they stand, since names here
// are case-sensitive; messages and the name line show them upper-cased.
std::string filnam;
std::string ofile;

plat::output out;

// The message, then the system's reason for it.
[[noreturn]] void fail(const char* msg, const std::string& name) {
    const std::string reason = plat::reason();
    say(msg, show(name).c_str());
    why(name, reason);
    quit(1);
}

[[noreturn]] void refuse_same() {
    say("\n Error: input and output are the same file \"%s\"\n", show(ofile).c_str());
    quit(1);
}

// What was read and written, for the closing figures.
struct counts {
    long long in = 0, out = 0;
};

counts sfile() {
    const int fd = plat::openin(filnam);
    if (fd < 0) fail(openerr, filnam);
    // The old output stays as it is until the new one is whole.
    if (!out.create(ofile, plat::output::from::user)) fail(openerr, ofile);
    const plat::ident is = plat::identify(fd);
    if (!is.valid) fail(openerr, filnam);
    if (plat::same(is, out.replaces())) refuse_same();

    talpix::encoder e([](std::string_view text) {
        if (!out.put(text.data(), text.size())) fail(writeerr, ofile);
    });
    e.name(filnam);
    for (;;) {
        const talpix::room room = e.space();
        const long n = plat::readin(fd, room.data, room.size);
        // A read error is not the end of the input: the output would be short.
        if (n < 0) fail(readerr, filnam);
        if (n == 0) break;
        e.wrote(static_cast<size_t>(n));
    }
    if (!plat::closein(fd)) fail(readerr, filnam);
    // The last lines leave only now: a full disk often shows here.
    e.finish();
    if (!out.close()) fail(writeerr, ofile);
    return {e.in(), e.out()};
}

// The new file takes the output's name. One that appeared since the question found none
// is asked about now.
void settle(bool asked, std::FILE* from) {
    plat::named r = out.commit(asked);
    if (r == plat::named::taken) {
        check_file(ofile, from);
        r = out.commit(true);
    }
    if (r != plat::named::done) fail(writeerr, ofile);
}

} // namespace

int main(int argc, char** argv) {
    plat::args(argc, argv);
    if (argc == 3) {
        filnam = argv[1];
        ofile = argv[2];
    } else {
        say("TALPIX v1.00 for OS/2 - interactive mode \n \n");
        filnam = askname("Input Filename  : ", title, "No input filename entered! \n");
        ofile = askname("Output FileName : ", title, "No output filename entered! \n");
    }
    // The text goes to standard output: nothing else may.
    if (plat::isstdout(ofile)) talk_aside();
    me(title);

    // Asking whether to overwrite the input itself would only lead to losing it.
    const plat::ident is = plat::identify(filnam);
    if (plat::same(is, plat::identify(ofile))) refuse_same();
    std::FILE* const from = answers(is);
    const bool asked = check_file(ofile, from);

    say("Converting %s to %s \n", show(filnam).c_str(), show(ofile).c_str());
    const counts c = sfile();
    settle(asked, from);
    say("Done: In: %lld, Out: %lld, Efficiency: %.2f%%\n", c.in, c.out,
        static_cast<double>(c.in) * 100.0 / static_cast<double>(c.out));
    quit(0);
}
