// What a file holds for the scanner, input by input: a plain file is one input; an archive or
// a compressed file is opened, and each member it holds is an input of its own, in its order.
// Two builds: one reads archives through libarchive, one reads every file as it is.
#pragma once

#include "talpix/talpix.h"

#include <cstddef>
#include <string>

namespace archives {

// The file's bytes, or its members' one after another, each between begin and end.
struct sink {
    // name: the file's, or for a member the archive's and the member's path joined by "//".
    // what: what the input is where the archive says (a web archive's Content-Type).
    virtual void begin(const std::string& name, talpix::content what) = 0;
    virtual void feed(const char* p, size_t n) = 0;
    virtual void end() = 0;
    // Part of the file could not be read (name: the file, or the member where it happened);
    // the reading goes on where it can.
    virtual void problem(const std::string& name, const std::string& why) = 0;
    virtual ~sink() = default;
};

// Reads the file open for reading at fd, named name. False: reading the file itself failed.
bool read(int fd, const std::string& name, sink& to);

// Whether this build opens archives, for --version.
std::string support();

} // namespace archives
