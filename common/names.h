// Names as the programs show them and as they may be used on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace names {

// ASCII a-z in upper case, all else unchanged.
std::string upcase(std::string_view name);

// Every byte a terminal could take for a command (C0 controls, DEL, bytes of invalid UTF-8,
// UTF-8 C1 controls) as \ooo, all else as it stands: for what a user typed.
std::string escape(std::string_view s);

// A name as a message shows it: upper-cased, then escaped.
std::string show(std::string_view name);

// Longer than any file name a system here accepts; a longer name from a text names nothing.
inline constexpr size_t namemax = 4096;

// Separators of the systems encoded files come from: a name line may carry a path of any.
inline bool issep(char c) { return c == '/' || c == '\\' || c == ':'; }

// A name from an encoded file's name line (without its line end), as it may name a file
// here: its last component, up to a NUL, with control bytes as '_'. Empty when nothing
// usable is left, or when it is longer than namemax.
std::string fromtext(std::string_view line);

} // namespace names
