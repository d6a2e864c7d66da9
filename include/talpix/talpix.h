// talpix: the encoded text format as a library. Any bytes become short lines of printable
// text (a name line, then data lines of '0'..'o' groups and '~' run tokens), and the text
// becomes those bytes again, exactly as the programs talpix and untalpix write them.
//
// The library does no file or console I/O and keeps no state of its own: every engine is
// an object its caller owns, fed in chunks of any size. One object is used by one thread
// at a time; separate objects run on as many threads as there are.
//
// Errors are exceptions: std::bad_alloc when memory runs out, std::logic_error for a call
// out of order (see encoder), and whatever a sink or handler throws, passed through.
#pragma once

#include "talpix/export.h"
#include "talpix/version.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talpix {

// The engines behind the API: no part of it.
namespace detail::engine {
class encoder;
class decoder;
} // namespace detail::engine

// The library's version, "MAJOR.MINOR.PATCH", as it runs; TALPIX_VERSION_STRING is the
// headers'.
TALPIX_API const char* version();

// ---- Whole buffers ---------------------------------------------------------------------

// The whole text, exactly as talpix writes it for a file named name: the name line (a..z
// upper-cased, a CR or LF as '_'), then the data lines, every line ended by CR LF.
TALPIX_API std::string encode(std::string_view data, std::string_view name);

// What a text showed that the encoder never writes, each as the first line where it was
// seen (the name line is line 1); 0 where it was not seen. Such a text is damaged: its
// bytes are decoded all the same, as untalpix decodes them, and they may be wrong.
struct damage {
    long long stray = 0;   // a character that no token may hold where it stands
    long long cut = 0;     // a token cut short by the end of its line
    long long unended = 0; // no end-of-input token: the text's last line
    // A line of whole tokens shorter than the encoder writes (74 or 76 characters), with
    // data after it: characters were lost from it.
    long long shortline = 0;
    bool any() const { return stray != 0 || cut != 0 || unended != 0 || shortline != 0; }
};

// The systems a file name from a name line may be for: POSIX keeps the name's bytes;
// Windows and the browser need Unicode names and read bytes that are not UTF-8 as code
// page 437, and Windows refuses its device names and forbidden characters.
enum class namesfor { posix, windows, browser };

struct decoded {
    std::string name;  // the file name the name line gives, as untalpix takes it (on a
                       // POSIX system unless told); empty when it gives none that may be used
    std::string bytes; // exactly the bytes untalpix writes
    damage met;
};

// The text as untalpix decodes it: the name line, then the data lines.
TALPIX_API decoded decode(std::string_view text, namesfor sys = namesfor::posix);

// ---- Streaming -------------------------------------------------------------------------

// Where an engine's output goes, in pieces of any size; a piece is gone once the call returns.
using sink = std::function<void(std::string_view)>;

// Where a caller may read its input straight into an engine, without a copy: up to size
// bytes at data. The engine's own buffer: valid until the engine's next call.
struct room {
    char* data;
    std::size_t size;
};

// Bytes in, the text out into the sink: the same text encode() gives, however the bytes
// are cut into chunks. name() comes first, once; write() and finish() before it, or any
// call after finish(), throw std::logic_error (a text with no name line is no text).
class TALPIX_API encoder {
  public:
    explicit encoder(sink text);
    ~encoder();
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    void name(std::string_view source); // the name line, first
    void write(std::string_view bytes); // the file's bytes, any number at a time
    // Or, without a copy: up to space().size bytes read into space().data, then wrote(n)
    // for the n that arrived. wrote() before name() throws as write() does.
    talpix::room space();
    void wrote(std::size_t n);
    void finish();                      // the end of the input: the last line goes out

    long long in() const;  // bytes taken in
    long long out() const; // characters of the data lines written, line ends included

  private:
    enum class stage { fresh, named, finished };
    std::unique_ptr<detail::engine::encoder> e;
    stage at = stage::fresh;
};

// The whole text in, name line first, the bytes out into the sink: the same name and bytes
// decode() gives, however the text is cut into chunks. write() after finish() throws
// std::logic_error.
class TALPIX_API decoder {
  public:
    explicit decoder(sink bytes, namesfor sys = namesfor::posix);
    ~decoder();
    decoder(const decoder&) = delete;
    decoder& operator=(const decoder&) = delete;

    void write(std::string_view text); // the text, any number of characters at a time
    // Or, without a copy: up to space().size characters read into space().data, then
    // wrote(n) for the n that arrived.
    talpix::room space();
    void wrote(std::size_t n);
    void finish();                     // the end of the text: the last bytes go out
    // Called once, as soon as the name line has been read and before any byte goes to the
    // sink: where the caller opens its output, once it knows the name. Set before write().
    void onname(std::function<void(const std::string& name)> named) { told = std::move(named); }
    // The name line has been read (its LF came, or finish() was called); until then name()
    // is empty.
    bool named() const { return gotname; }
    const std::string& name() const { return file; } // as decoded::name
    const damage& met() const;                      // complete once finish() has returned

  private:
    struct nameline;
    void gotline();
    std::unique_ptr<detail::engine::decoder> d;
    std::unique_ptr<nameline> line; // the name line as it is read; null once it is
    namesfor sys;
    std::string file;
    std::function<void(const std::string&)> told;
    bool gotname = false;
    bool finished = false;
};

// The name line as untalpix takes it for a file name on sys: the line up to its LF (a CR
// before the LF is part of the line end), its last component, up to a NUL, with control
// bytes as '_'. Empty when it gives none that may be used.
TALPIX_API std::string filename(std::string_view nameline, namesfor sys = namesfor::posix);

// A name as a terminal or a page may show it: every byte that could act as a command there
// (C0 controls, DEL, bytes of invalid UTF-8, UTF-8 C1 controls) as \ooo, all else as it is.
TALPIX_API std::string escape(std::string_view name);

// A name as the programs' messages show it: a..z upper-cased, as the name line carries it,
// then escaped.
TALPIX_API std::string show(std::string_view name);

// Longer than any file name a system here accepts: filename() gives nothing for a name line
// whose name is longer.
inline constexpr std::size_t namemax = 4096;

// ---- The scanner -----------------------------------------------------------------------

// Where a piece of a text was: its input (0 for the first the scanner read) and its line.
struct place {
    long input = 0;
    long line = 0;
};

// One thing the scanner met in a text: a repair it made of what a channel did to the
// text's lines, or damage that no repair undoes. The report's state line is made of these.
struct note {
    enum class kind {
        // Repairs, in the order the report names them.
        name_lowercased, lf_line_ends, cr_line_ends, crcrlf_line_ends, lfcr_line_ends, no_final_line_end,
        trailing_blanks, eof_mark, prefix, rewrapped, split_lines, flowed_blanks, pieces,
        page_breaks, recoded,
        // Damage.
        stray_characters, invalid_token, cut_inside_token, no_end_token, token_cut_short,
        short_line, no_name_line, part_missing, part_twice,
        // Lines that do not join into the encoder's lines; a token the encoder never writes;
        // pieces of files joined where a piece read apart may go between them; lines joined
        // across a page break long enough, or with prose in it, that the data may end there;
        // pieces of files of which two end the data, so that their order is not known; a line
        // that may end the text before it or name the text after it; no line end at the end
        // of data that may end at many places (it may have been cut there); a line of
        // nothing but '~' after its full last line (a rule, or zeros of its own).
        not_encoder_lines, unwritten_token, piece_between, lines_between, pieces_unordered,
        last_or_name, maybe_cut_short, tilde_line,
    };
    kind what = kind::name_lowercased;
    bool damage = false; // damage; else a repair
    long line = 0;       // a repair: the first line that needed it; damage: its line
    long other = 0;      // part_twice: the line of the other copy
    // The prefix, the width lines were re-wrapped at, the number of pieces, a line's length
    // or "K of N" for a part; else empty.
    std::string detail;
    std::string words; // as the report says it, without the line: "LF line ends"
};

// An encoded text found inside other text (mail, news, digests, archives), as talpixscan
// reports it.
struct found {
    bool named = false; // it has a name line
    std::string name;   // the file name its name line gives; empty: none usable, or no name line
    std::string bytes;  // its bytes, as far as they go
    long line = 0;      // its first line in the input
    // Where each piece of it was, its first piece first: more than one for a text joined
    // from pieces of a file or parts of a posting. At a text's beginning, the first alone.
    std::vector<place> places;
    long lines = 0;     // its data lines
    long long size = 0; // its bytes' count: what went to the sink, or .bytes.size()
    // In talpixscan's words: "intact", "repaired: WHAT" or "damaged: WHERE AND WHAT". Only
    // an intact or repaired text is, as far as the format can tell, the encoder's bytes.
    std::string state;
    bool damaged = false;
    // The same as data: every repair, then the damage the state line names (the first
    // three); damages counts all of it.
    std::vector<note> notes;
    long long damages = 0;
};

// Every text in the input, in order.
TALPIX_API std::vector<found> scan(std::string_view text, namesfor sys = namesfor::posix);

// Where a scanner keeps the parts of a posting that came before the parts they follow, until
// those have come, so that each text's bytes still reach the caller in order. Unless the
// caller gives one (a file, say), the scanner keeps them in memory, within its hold limits.
// Each part held has a number; its bytes come in order, and then go out once or are dropped.
class store {
  public:
    virtual ~store() = default;
    virtual void hold(int part) = 0;                        // a part's bytes begin
    virtual void put(int part, std::string_view bytes) = 0; // more of them
    virtual void give(int part, const sink& to) = 0;        // all of them to `to`; then forget it
    virtual void drop(int part) = 0;                        // forget it: it was no text
};

// What an input is, where its giver knows better than its first line does (a web server's
// Content-Type): any, as its bytes say (a page, mail, a QWK packet or plain text); page, an
// HTML page whatever it begins with; text, never a page (mail or a packet still as its bytes
// say).
enum class content { any, page, text };

// The same, streaming: the input in chunks of any size, and each text's bytes out as its
// lines are read, in bounded memory.
class TALPIX_API scanner {
  public:
    struct handlers {
        std::function<void(const found& header)> begin; // a text begins; .bytes is empty
        sink bytes;                                    // its bytes, in pieces
        // The text ended. Not kept: what began was no text after all; forget its bytes.
        std::function<void(const found& text, bool kept)> end;
    };
    explicit scanner(handlers h, namesfor sys = namesfor::posix);
    // Held parts go to held, which must outlive the scanner.
    scanner(handlers h, store& held, namesfor sys = namesfor::posix);
    ~scanner();
    scanner(const scanner&) = delete;
    scanner& operator=(const scanner&) = delete;

    // What the input about to be written is, before its first write(); std::logic_error
    // after it. Each input is content::any unless told.
    void expect(content what);
    void write(std::string_view text); // one input, any number of bytes at a time
    // The end of that input; the next may follow, and a text cut short at the end of one
    // may go on at the start of the next (a file split in pieces, a posting in parts).
    // True when the input held a text, or a piece of one, or a text that waits for its next
    // piece may begin in it (whether one does, the end of the run may tell).
    bool finish();
    void end(); // no input follows: a text still waiting for its next piece ends

    // At most this many parts held at once, of at most this many bytes in all (by default
    // 1024 and 64 MiB). Past either, the part held longest is reported as the piece it is.
    void holdlimits(std::size_t parts, long long bytes);
    // At most this many bytes of memory for message/partial pieces held until every piece
    // of their message has come: their lines, ids and places (by default 2 MiB). Past it, every piece held
    // and the rest of the one being read are read as they are, each a message of its own.
    void piecelimit(std::size_t bytes);

  private:
    struct impl;
    std::unique_ptr<impl> s;
};

} // namespace talpix
