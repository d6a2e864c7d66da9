// The decoder's engine: the text of data lines in, in chunks of any size, and bytes out
// into a sink, exactly as untalpix writes them; and what the text showed that the encoder
// never writes. All of its state is the object's own.
#pragma once

#include "cpu.h"
#include "decoder_paths.h"
#include "format.h"
#include "talpix/talpix.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace talpix::detail::engine {

class decoder {
  public:
    // Bytes go to out in pieces of up to 256 KiB. Throws std::invalid_argument where this
    // build or processor lacks the path.
    explicit decoder(talpix::sink out, cpu::path way = cpu::path::best);

    // The text after the name line, as many characters at a time as the caller has. Lines
    // end at LF, and a CR before it belongs to the line end; a line's text ends at its
    // first NUL. What a chunk cuts off (part of a token, a CR that may end its line) waits
    // for the next.
    void write(std::string_view text);
    // Or, without a copy: up to room().size() characters read straight into room(), then
    // wrote(n) for the n that arrived.
    std::span<char> room() { return {ibuf + keep, sizeof ibuf - keep}; }
    void wrote(size_t n);
    // The end of the text: a last line without its LF, and every byte still held, go out.
    void finish();

    // What the text showed, by line; the name line is line 1.
    const talpix::damage& met() const { return seen; }

    // The steps that write() takes, for readers that split lines themselves (the scanner)
    // and for tests. Each writes to the same sink.

    // Decodes the whole tokens of [p, e) and returns where the first unfinished one starts.
    const char* whole(const char* p, const char* e);
    // The end of a line cuts a group short: its characters still determine whole bytes,
    // one for two characters and two for three. A lone '~' has no count and writes nothing.
    void tail(const char* p, const char* e);
    // Decodes one line's text, which ends at a NUL if it holds one; returns where it ended.
    const char* line(const char* p, const char* e);
    // Most lines are plain: the characters of a full line's groups, all in the alphabet, then
    // CR LF or LF. Decodes those in [p, e) from p, where a token starts (in a line whose text
    // is read), up to the first that is not plain or not whole, and returns where that starts.
    const char* lines(const char* p, const char* e);

    // Hands what the buffer holds to the sink, or drops it.
    void flush();
    void discard() { len = 0; }

  private:
    const char* groups(const char* p, const char* e);
    void put(int b) { buf[len++] = static_cast<unsigned char>(b); }
    void zeros(int n);
    void room(size_t n) {
        if (len > sizeof buf - n) flush();
    }
    void stray() {
        if (seen.stray == 0) seen.stray = lineno;
    }
    void cut() {
        if (seen.cut == 0) seen.cut = lineno;
        ended = false;
    }
    // A line of n characters ended. One shorter than any but the last line the encoder
    // writes is damage once data follows it.
    void ended_line(size_t n) {
        if (n == 0) return;
        if (shortat != 0 && seen.shortline == 0) seen.shortline = shortat;
        shortat = n <= static_cast<size_t>(fmt::maxsize) ? lineno : 0;
        inline_ = 0;
    }

    talpix::sink to;
    groupsfn fast;

    // Decoded bytes wait here; writes of this size cost the file system markedly less per
    // byte than 64 KiB ones. There is always room for the largest token, 79 zero bytes,
    // and for what the fast paths write past their last byte.
    unsigned char buf[1 << 18];
    size_t len = 0;

    // The text comes in reads of this size; fewer and larger ones leave the kernel less to do.
    char ibuf[1 << 18];
    size_t keep = 0;   // characters at the start of ibuf that a read cut off, not yet decoded
    bool skip = false; // a NUL ended this line's text; the rest of it is not read

    talpix::damage seen;
    long long lineno = 2; // the line being read
    long long last = 1;   // the last line that held any text
    bool ended = false;   // the last whole token is one that ends a text
    size_t inline_ = 0;   // characters of the line being read that earlier reads held
    long long shortat = 0; // a short line read last: damage if data follows it
};

} // namespace talpix::detail::engine
