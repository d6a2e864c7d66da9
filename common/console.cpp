#include "console.h"

#include "platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>


namespace {
std::FILE* dialogue = stdout;
bool sameterm = false; // the data comes from the terminal an answer would come from
}

std::FILE* talk() { return dialogue; }

void talk_aside() {
    std::fflush(stdout);
    dialogue = stderr;
}

void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(dialogue, fmt, ap);
    va_end(ap);
}

void why(const std::string& name, const std::string& reason) {
    eprint("%s: %s: %s\n", progname, talpix::escape(name).c_str(), reason.c_str());
}

void me(const char* title) {
    eprint("\n%sCopyright (C) 2026 the talpix authors \n", title);
    eprint("Written by the talpix project team \n");
    say("The talpix project: binary files through text-only channels\n");
    say(" \n");
}

std::FILE* answers(const plat::ident& input) {
    if (!plat::isstdin(input)) return stdin;
    // The data is typed or pasted at the terminal itself: any line of it, pending or still
    // to come, could answer, and discarding what is pending would lose data. No answer is
    // taken from it: the answer is no.
    if (plat::stdinterm()) {
        sameterm = true;
        return nullptr;
    }
    // Asked only once a question comes up, and kept for the run.
    static std::FILE* const term = plat::openterm();
    return term;
}

bool check_file(const std::string& name, std::FILE* from) {
    // Existence, not readability, decides: a file we cannot read may still be one we'd destroy.
    if (!plat::exists(name)) return false;
    // Only a regular file is replaced. A device, a FIFO or a terminal is written, never
    // replaced; and standard output named as a file was opened, and emptied, by the shell.
    const plat::ident id = plat::identify(name);
    if ((id.valid && !id.regular) || plat::isstdout(name)) return false;
    say("WARNING: Output file %s already exists and will be overwritten\n",
        talpix::show(name).c_str());
    for (;;) {
        say("\nDo you wish to procede (Y/N)? ");
        int c = getkey(from);
        // Read as text: a CR LF line end is one character, as an LF alone is.
        if (c == '\r') {
            const int next = std::getc(from);
            if (next != '\n' && next != EOF) std::ungetc(next, from);
        }
        // No answer at all must not loop for ever, nor be taken as consent.
        if (c == EOF || c == 'n' || c == 'N') {
            say("\nProgram terminated : output file unchanged\n");
            if (c == EOF && sameterm)
                why("standard input", "the data comes from this terminal, which cannot answer "
                                      "as well: taken as no");
            quit(-1);
        }
        if (c == 'y' || c == 'Y') {
            say("\n");
            return true;
        }
    }
}

int getkey(std::FILE* f) {
    std::fflush(dialogue);
    return f == nullptr ? EOF : std::getc(f);
}

std::string getstr() {
    std::fflush(dialogue);
    std::string s;
    bool ended = false; // a name ends at a NUL; the rest of its line is read and dropped
    bool over = false;  // longer than any name: the rest is read and dropped too
    int c;
    while ((c = plat::getbyte()) != EOF && c != '\n') {
        if (c == '\0') ended = true;
        if (ended || over) continue;
        // One byte beyond the longest name: room for the CR of a CR LF line end.
        if (s.size() > talpix::namemax) over = true;
        else s.push_back(static_cast<char>(c));
    }
    // Read as text: a CR LF line end is one line end.
    if (!ended && !over && !s.empty() && s.back() == '\r') s.pop_back();
    // A name cut short would open some other file.
    if (over || s.size() > talpix::namemax) {
        eprint("\nError : A typed name may hold at most %llu bytes\n",
               static_cast<unsigned long long>(talpix::namemax));
        quit(1);
    }
    return plat::typed(s);
}

std::string askname(const char* prompt, const char* title, const char* none) {
    say("%s", prompt);
    std::string name = getstr();
    if (name.empty()) {
        me(title);
        say("%s", none);
        quit(1);
    }
    return name;
}

void eprint(const char* fmt, ...) {
    std::fflush(dialogue);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void quit(int status) {
    if (status != 0) plat::abandonall();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const std::string reason = plat::reason();
        std::fputs("Error : Cannot write standard output\n", stderr);
        why("standard output", reason);
        if (status == 0) status = 1;
    }
    std::exit(status);
}
