// The console dialogue both programs share.
#pragma once

#include "platform.h"

#include <cstdio>
#include <string>

// The program's own name, as messages of the form "PROGRAM: FILE: REASON" begin; each
// program defines it.
extern const char* const progname;

// Where the dialogue goes: standard output, or standard error once the output is standard
// output itself, so that the stream holds the data and nothing else.
std::FILE* talk();
void talk_aside();

// printf to the dialogue.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error after a message about a file: "PROGRAM: NAME: REASON", the
// name as the user gave it (escaped), the reason the system's words for the failure just met
// (plat::reason(), taken before anything else is printed) unless given.
void why(const std::string& name, const std::string& reason);

// Prints the banner; title is the program's own, e.g. "TALPIX v1.00 for OS/2 ".
void me(const char* title);

// Where the answer to the overwrite question comes from: standard input, unless the input
// the program reads is standard input itself, when it comes from the terminal; nullptr
// where there is none, which answers no.
std::FILE* answers(const plat::ident& input);

// Asks before an existing file is overwritten, reading the answer from from; ends the
// process unless the user agrees. True when there was a file to ask about.
bool check_file(const std::string& name, std::FILE* from);

// One character from f, EOF at its end or where there is no f; prompts are flushed first.
int getkey(std::FILE* f);

// One line from standard input without its line end, up to a NUL if it holds one;
// empty at the end of input. A name longer than talpix::namemax is refused: the run ends.
std::string getstr();

// Prompts for a name and reads it; without one, shows the banner and the message
// "none" and ends the run.
std::string askname(const char* prompt, const char* title, const char* none);

// Writes to the error stream, after anything pending on the dialogue, so the two keep
// their order on a shared terminal.
void eprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the process, taking away an output that did not come to be; a success that
// could not write its own messages is not one.
[[noreturn]] void quit(int status);
