// The console dialogue both programs share, and the few platform services it rests on.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

// Prints the banner; title is the program's own, e.g. "TALPIX v1.00 for OS/2 ".
void me(const char* title);

// Asks before an existing file is overwritten; ends the process unless the user agrees.
void check_file(const std::string& name);

// One character from standard input, EOF at its end; prompts are flushed first.
int getkey();

// One line from standard input without its line end; empty at the end of input.
std::string getstr();

// Prompts for a name and reads it; without one, shows the banner and the message
// "none" and ends the run.
std::string askname(const char* prompt, const char* title, const char* none);

// The name as messages show it: ASCII a-z in upper case, all else unchanged.
std::string upcase(std::string_view name);

// Writing "out" would overwrite "in": both the same regular file by device and inode,
// whatever names or links lead to it. Devices and pipes are never the input's data.
bool samefile(const struct stat& in, const struct stat& out);

// Writes to the error stream, after anything pending on standard output, so the
// two keep their order on a shared terminal.
void eprint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the process; a success that could not write its own messages is not one.
[[noreturn]] void quit(int status);
