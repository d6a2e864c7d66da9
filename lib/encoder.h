// The encoder's engine: bytes in, in chunks of any size, and the text out into a sink,
// exactly as talpix writes it. All of its state is the object's own.
#pragma once

#include "cpu.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace talpix::detail::engine {

// Where the text goes, in pieces of up to 256 KiB; a piece is gone once the call returns.
using sink = std::function<void(std::string_view)>;

// The source name as the name line carries it, without the line end: a..z upper-cased and
// everything else as it stands, but a CR or LF would split the line and shift every data
// line after it, so each becomes '_'.
std::string nameline(std::string_view name);

class encoder {
  public:
    // Throws std::invalid_argument where this build or processor lacks the path.
    explicit encoder(sink out, cpu::path way = cpu::path::best);

    // The name line, before any bytes.
    void name(std::string_view source);

    // Bytes of the file, as many at a time as the caller has.
    void write(std::string_view bytes);
    // Or, without a copy: up to room().size() bytes read straight into room(), then
    // wrote(n) for the n that arrived.
    std::span<unsigned char> room() { return {blk, blksize}; }
    void wrote(size_t n);

    // The end of the input: the last line, and everything still held to the sink.
    void finish();

    // Bytes taken in, and characters of the data lines written (line ends included).
    long long in() const { return nc; }
    long long out() const { return oc; }

  private:
    // Input comes in blocks this large: what a read returns changes no output byte, and
    // fewer calls leave more of the time to the encoding. The slack past the block lets the
    // fast paths read whole words and vectors where fewer bytes remain.
    static constexpr int blksize = 1 << 18;

    void process(int ch);
    void pack(unsigned b1, unsigned b2, unsigned b3);
    void putrun(int n);
    int getbuf();
    bool shortcut();
    void bulk();
    void put(const char* p, size_t n);
    void putline();
    void flush();

    sink to;
    bool fast; // shortcuts and whole lines; without, every byte goes through process()
    int (*groups)(const unsigned char* in, char* out, int n);
    int (*lines)(const unsigned char* in, char* out, int n);

    unsigned char blk[blksize + 32] = {};
    int cnt = 0; // bytes of blk not yet handed out
    int idx = 0; // next byte of blk to hand out

    int otot = 1; // 1: next byte starts a group or extends a zero run; 2, 3: group's 2nd, 3rd
    int rpt = 0;  // zero bytes counted and not yet written
    unsigned char one = 0, two = 0, three = 0;
    bool ended = false;

    char packet[80] = {};
    int size = 0; // characters of the line being filled

    // A line is one write; this buffer keeps that from being one call of the sink, and
    // writes this large cost the file system less per byte than smaller ones.
    char obuf[1 << 18];
    size_t olen = 0;

    // 64-bit, so that files of 2 GiB and more report their true counts.
    long long nc = 0;
    long long oc = 0;
};

} // namespace talpix::detail::engine
