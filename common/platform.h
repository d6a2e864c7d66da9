// What the programs need of the system, with one side for POSIX and one for Windows.
#pragma once

#include "talpix/talpix.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace plat {

// The program's arguments with every name in UTF-8, as the rest of the program takes names;
// on Windows they come from the system's Unicode command line. Called first thing in main.
void args(int& argc, char**& argv);
// The system the programs run on, for the names they take from a text.
talpix::namesfor host();
// A line the user typed, as the programs take names: UTF-8. On Windows, a line piped in that
// is not UTF-8 is in the ANSI code page, as older scripts send names.
std::string typed(const std::string& line);
// A name as the standard library's paths take it, and a path's name: the library would read
// a narrow string in the ANSI code page on Windows.
std::filesystem::path topath(const std::string& name);
std::string frompath(const std::filesystem::path& p);
// One byte of what the user types on standard input, EOF at its end. A console gives what
// is typed as UTF-8 on every system; a pipe or a file gives its bytes.
int getbyte();

// What tells two names of one file apart from names of two files.
struct ident {
    unsigned long long vol = 0, file = 0;
    bool regular = false;
    bool valid = false;
};

// The file a name leads to, following links; invalid if there is none.
ident identify(const std::string& name);
// The file an open descriptor reads or writes.
ident identify(int fd);
// Writing b would overwrite a: both the same regular file. Devices and pipes are never
// a file's data.
bool same(const ident& a, const ident& b);

// The file, pipe or device that standard input reads is the one the program reads as its
// input: then the input is the data, and no answer may come from it.
bool isstdin(const ident& input);
// Standard input is a terminal (on Windows, the console).
bool stdinterm();
// The terminal (on Windows, the console) the user sits at, opened apart from standard
// input and unbuffered, so that reading an answer takes no byte of anything else;
// nullptr where there is none.
std::FILE* openterm();

// The name leads to what standard output writes: the program's data then goes there, and
// its dialogue must not.
bool isstdout(const std::string& name);

// The system's words for the failure just met, for messages: "No such file or directory".
std::string reason();

// Something, of any kind, answers to the name (a dangling link does not).
bool exists(const std::string& name);
// What a name from the text finds without following links: nothing, a regular file,
// or something else (a link, a folder, a FIFO, a device).
enum class found { nothing, file, other };
found lookup(const std::string& name);

// Opens a file for reading, bytes unchanged; -1 when it cannot.
int openin(const std::string& name);
// Up to n bytes; 0 at the end, -1 on failure.
long readin(int fd, void* p, size_t n);
bool closein(int fd);
// Moves a file open for reading to offset at from whence (SEEK_SET, SEEK_CUR, SEEK_END); the
// new offset, or -1 where the input cannot move (a pipe, a terminal).
long long seekin(int fd, long long at, int whence);
// The same as a stream, for reading through stdio; nullptr when it cannot be opened.
std::FILE* openfile(const std::string& name);
// The file a stream reads.
ident identify(std::FILE* f);

// What became of a new file's name.
enum class named { done, taken, failed };

// The output file, which owns the new file it writes. Where the output is a regular file
// or new, the bytes go to a new file in its folder that takes its name only once it is
// whole; anything else is written in place. A new file that never takes its name is
// removed: by abandon(), by the destructor, or, on a signal or a failed run, through the
// registry of outputs still open.
class output {
  public:
    // Whose name it is: the user's (links followed; what is no regular file is written in
    // place), a name from a text (never through a link, only ever a regular file or a new
    // one), or a name from a text for a new file only (nothing written in place).
    enum class from { user, text, newonly };

    output() = default;
    output(const output&) = delete;
    output& operator=(const output&) = delete;
    ~output() { abandon(); }

    // Begins the output under name.
    bool create(const std::string& name, from how);
    bool put(const void* p, size_t n);
    // Closes it; false when the last bytes could not be written.
    bool close();
    // The new file takes the name it was created for. Without replace, a file that has come
    // to be there since is left alone, and the result says so.
    named commit(bool replace);
    // The new file takes this name instead, in the same folder, replacing nothing.
    named commitas(const std::string& name);
    // Removes the new file, closed first, if it has not taken its name.
    void abandon();

    // The file the bytes replace or are written into, if there is one.
    const ident& replaces() const { return f.id; }
    // Written in place: there is no new file.
    bool inplace() const { return f.temp.empty(); }

    // The platform side's own.
    struct fields {
        std::string target; // the file that is replaced: the user's links followed
        std::string temp;   // the new file, until it takes the name; empty when in place
        int fd = -1;
        ident id;       // the file that the bytes replace, if there is one
        int slot = -1;  // its place in the registry of new files, while it has one
    };

  private:
    fields f;
};

// A file of the program's own for bytes it holds a while, in a folder the user chose: new,
// unnamed from the start or from the moment it is made, and open to this process alone, so
// that no other user can read or change what it holds and no file already there is used or
// copied. It goes when closed, and with the process however that ends.
class scratch {
  public:
    scratch() = default;
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    ~scratch() { close(); }

    // Makes it in the folder dir (empty: the current one).
    bool create(const std::string& dir);
    bool put(const void* p, size_t n);
    // Reads back n of the bytes put, from offset at.
    bool getat(long long at, void* p, size_t n);
    void close();
    bool open() const { return fd >= 0; }

  private:
    int fd = -1;
};

// Makes the folder dir and each missing folder on the way to it, one component at a time,
// with the rule a user's output name meets for links: in a sticky folder that anyone may
// write, a link is followed only if it is the user's or the folder owner's (EACCES else).
bool makedirs(const std::string& dir);

// Removes every new file that did not take its name: a failed run leaves nothing behind.
void abandonall();

} // namespace plat
