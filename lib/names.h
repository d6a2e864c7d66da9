// Names as the programs show them and as they may be used on disk.
#pragma once

#include "talpix/talpix.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace talpix::detail::names {

// The system a name from a text is for: its file names differ in what they can hold.
// POSIX names are bytes; Windows and a browser's download names are Unicode.
enum class system { posix, windows, browser };

// ASCII a-z in upper case, all else unchanged.
std::string upcase(std::string_view name);

// Every byte a terminal could take for a command (C0 controls, DEL, bytes of invalid UTF-8,
// UTF-8 C1 controls) as \ooo, all else as it stands: for what a user typed.
std::string escape(std::string_view s);

// A name as a message shows it: upper-cased, then escaped.
std::string show(std::string_view name);

// Longer than any file name a system here accepts; a longer name from a text names nothing.
using talpix::namemax;

// Separators of the systems encoded files come from: a name line may carry a path of any.
inline bool issep(char c) { return c == '/' || c == '\\' || c == ':'; }

// The name line's bytes read as code page 437, the code page of DOS, in UTF-8; bytes
// below 128 stay as they are.
std::string cp437(std::string_view bytes);

// Reads a name line as it streams by, in bounded memory: only its last component is kept,
// up to a NUL. The line end (LF, or CR LF, or a CR that ends the input) is not fed.
class lineparser {
  public:
    void feed(std::string_view bytes);
    void feed(char c) { feed(std::string_view(&c, 1)); }
    // What the line names on sys, as it may name a file there: its last component, with
    // control bytes as '_' and what sys cannot hold changed or dropped. Empty when nothing
    // usable is left, or when it is longer than namemax.
    std::string name(system sys) const;

  private:
    std::string last_;
    bool toolong_ = false;
    bool ended_ = false; // a NUL came: the rest of the line is no part of the name
};

// The name a whole name line (without its line end) gives on sys: a lineparser fed it.
std::string fromtext(std::string_view line, system sys);

} // namespace talpix::detail::names
