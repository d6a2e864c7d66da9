// Archives and compressed files, opened with libarchive by what their bytes are, whatever
// their names. Each member that is a file is read in turn: as an archive again if it is one,
// otherwise as an input of the scanner's.
//
// Text goes to the scanner without libarchive's look: of the formats read here only WARC,
// cpio and ar begin as text can, and libarchive's bidding reads ahead tens of KiB first,
// which would hold up a pipe of text that is scanned as it comes.

#include "archives.h"
#include "platform.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace archives {
namespace {

// Archives inside archives are opened to this depth, the file itself the first; a
// compressed file is a layer too.
constexpr int deepest = 8;
// The bytes every layer unpacks together, for each byte read from the file, beyond what any
// file may unpack to: past that the file is a bomb, and the rest of it is left unread.
constexpr long long ratio = 1000;
constexpr long long allowance = 16LL << 20;
// What tells text from an archive: the first bytes (all of a shorter input).
constexpr size_t look = 512;
constexpr std::string_view sevenzip = "7z\xbc\xaf\x27\x1c";

// Bytes that text does not hold, among the first: the C0 controls but tab, LF, VT, FF, CR,
// ESC and ^Z (an end-of-file mark).
bool binary(std::string_view s) {
    s = s.substr(0, look);
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 && (c < 9 || c > 13) && c != 0x1a && c != 0x1b;
    });
}

// The formats whose headers are text, each header whole among the first bytes: a line of
// prose that begins as one does is no archive.
bool textheader(std::string_view s) {
    auto all = [&](size_t from, size_t to, std::string_view of) {
        return s.size() >= to && s.substr(from, to - from).find_first_not_of(of) == std::string_view::npos;
    };
    constexpr std::string_view octal = "01234567", hex = "0123456789abcdefABCDEF";
    if (s.starts_with("070707")) return all(6, 76, octal);                        // cpio
    if (s.starts_with("070701") || s.starts_with("070702")) return all(6, 110, hex); // cpio
    if (s.starts_with("!<arch>\n")) return s.size() >= 68 && s.substr(66, 2) == "`\n"; // ar
    if (s.starts_with("WARC/")) {                                                  // WARC
        const size_t end = s.find('\n');
        return end != std::string_view::npos && end < 16 && all(5, end - (s[end - 1] == '\r'), "0123456789.");
    }
    return false;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct layer {
    archive* a;
    bool packed;         // it undoes a compression: what it unpacks is counted
    long long seen = 0;  // of that, what was counted
};

// One file's reading, through all its layers.
struct reading {
    sink& to;
    std::string file;
    long long raw = 0;      // bytes read from the file
    long long unpacked = 0; // bytes the layers gave
    bool failed = false;    // reading the file itself failed
    bool bomb = false;      // it unpacks past the ratio
    long damages = 0;       // damage named so far
    // What the input at hand is, as a web archive's record says; through the layers of its
    // content encoding, but not to the members of an archive it holds.
    talpix::content told = talpix::content::any;
    std::vector<layer> layers;
    // Counted from the start of the member of the file's own archive being read: past the
    // ratio, that member is skipped where the archive can pass over it without unpacking
    // it (zip, tar, ...); in one compressed whole (.tar.gz, 7z), the rest of the file is left.
    long long rawfrom = 0, unpackedfrom = 0;
    bool skippable = false;
    // What reads the file itself, when it unpacks: of the bytes read, those it has not yet
    // taken count for the member that begins, or a well packed member that begins late in
    // a block would seem to unpack from nothing.
    const z_stream* topz = nullptr;
    archive* topa = nullptr;

    reading(sink& s, std::string f) : to(s), file(std::move(f)) {}
    // Adds n bytes a layer gave, and what each compression gave meanwhile; false once the
    // member is a bomb, named (where it happened) on standard error.
    bool count(long long n, const std::string& where) {
        if (bomb) return false;
        unpacked += n;
        for (auto& l : layers) {
            if (!l.packed) continue;
            const long long now = archive_filter_bytes(l.a, 0);
            unpacked += now - l.seen;
            l.seen = now;
        }
        if (unpacked - unpackedfrom <= ratio * (raw - rawfrom) + allowance) return true;
        bomb = true;
        to.problem(where, "unpacks to more than " + std::to_string(ratio) + " bytes for each byte read from " +
                              file + (skippable ? ": skipped" : ": the rest of it is not read"));
        return false;
    }
    // A member of the file's own archive begins.
    void member(bool passable) {
        long long pending = 0;
        if (topz != nullptr) pending = topz->avail_in;
        else if (topa != nullptr) pending = raw - archive_filter_bytes(topa, archive_filter_count(topa) - 1);
        rawfrom = raw - std::clamp(pending, 0LL, raw);
        unpackedfrom = unpacked;
        skippable = passable;
    }
};

void damaged(reading& r, const std::string& name, const std::string& why) {
    ++r.damages;
    r.to.problem(name, "damaged archive: " + why);
}

// Where a layer's bytes come from.
struct source {
    // A block at *p: its size, 0 at the end, -1 when it cannot be read.
    virtual long next(const void** p) = 0;
    virtual ~source() = default;
    bool failed = false;
    bool fatal = false; // nothing after it can be read either
    // Its breaking is named by what reads it, where that was (a member, a record): it
    // gave all it could first.
    bool nameit = false;
    std::string why;
    void broke(const source& from) {
        failed = true;
        fatal = from.fatal;
        nameit = from.nameit;
        why = from.why;
    }
};

// The file itself.
struct filesource : source {
    reading& r;
    int fd;
    long long base = 0; // where the file's bytes begin: standard input may have been read
    bool seekable = false;
    std::vector<char> buf = std::vector<char>(size_t{1} << 16);

    filesource(reading& rd, int f) : r(rd), fd(f) {
        // A terminal may answer a seek, and give nothing again.
        base = plat::identify(fd).regular ? plat::seekin(fd, 0, SEEK_CUR) : -1;
        seekable = base >= 0;
    }
    long next(const void** p) override {
        const long n = plat::readin(fd, buf.data(), buf.size());
        if (n < 0) {
            failed = fatal = r.failed = true;
            return -1;
        }
        r.raw += n;
        *p = buf.data();
        return n;
    }
};

// The member an archive is at.
struct membersource : source {
    reading& r;
    archive* a;
    std::string name;
    bool counted;          // the layer itself unpacks its members' data
    long long at = 0;      // the member's bytes given so far
    const char* rest = nullptr; // a block after a hole of a sparse member
    size_t restn = 0;
    long long restat = 0;

    membersource(reading& rd, archive* ar, std::string n, bool c)
        : r(rd), a(ar), name(std::move(n)), counted(c) {}
    long next(const void** p) override {
        static const std::vector<char> zeros(size_t{1} << 16);
        if (r.bomb || r.failed) return -1;
        for (;;) {
            if (rest == nullptr) {
                const void* b = nullptr;
                size_t n = 0;
                la_int64_t off = 0;
                const int rc = archive_read_data_block(a, &b, &n, &off);
                if (rc == ARCHIVE_EOF) return 0;
                if (rc < ARCHIVE_WARN) {
                    failed = true;
                    fatal = rc == ARCHIVE_FATAL;
                    const char* e = archive_error_string(a);
                    why = e != nullptr ? e : "unreadable";
                    return -1;
                }
                if (n == 0) continue;
                rest = static_cast<const char*>(b);
                restn = n;
                restat = off;
            }
            long n = 0;
            if (restat > at) { // a hole: zeros
                n = static_cast<long>(std::min<long long>(restat - at, static_cast<long long>(zeros.size())));
                *p = zeros.data();
            } else {
                n = static_cast<long>(restn);
                *p = rest;
                rest = nullptr;
            }
            at += n;
            if (!r.count(counted ? n : 0, name)) return -1;
            return n;
        }
    }
};

// The bytes looked at first, then the rest of what they came from.
struct replay : source {
    // What libarchive takes while it looks for a format is kept, up to this, so that bytes
    // it finds none in are read as they are.
    static constexpr size_t keepmax = size_t{1} << 20;
    std::string head;
    source& from;
    bool given = false;
    bool keeping = true;
    bool whole = true; // head holds all that was given
    replay(std::string h, source& f) : head(std::move(h)), from(f) {}
    long next(const void** p) override {
        if (!given) {
            given = true;
            if (!head.empty()) {
                *p = head.data();
                return static_cast<long>(head.size());
            }
        }
        const long n = from.next(p);
        if (n < 0) broke(from);
        if (n > 0 && keeping) {
            keeping = whole = head.size() + static_cast<size_t>(n) <= keepmax;
            if (keeping) head.append(static_cast<const char*>(*p), static_cast<size_t>(n));
        }
        return n;
    }
};

// What a WARC record holds: for a response, an HTTP message, of which only the body is
// scanned, its chunked transfer undone (a gzip content encoding is undone as any gzip is);
// any other record as it is.
struct httpbody : source {
    source& from;
    std::string head;         // the message's start, up to the body
    size_t used = 0;          // of head, what is given or passed over
    const char* cur = nullptr; // what is left of the block at hand
    size_t curn = 0;
    bool started = false, chunked = false;
    std::string type; // the body's media type, in small letters, without its parameters
    enum class in { size, data, end, done } state = in::size;
    long long left = 0;  // of the chunk at hand
    std::string sizeline;

    explicit httpbody(source& f) : from(f) {}

    // The next bytes of the record.
    bool more() {
        if (curn != 0) return true;
        if (used < head.size()) {
            cur = head.data() + used;
            curn = head.size() - used;
            used = head.size();
            return true;
        }
        const void* p = nullptr;
        const long n = from.next(&p);
        if (n < 0) broke(from);
        if (n <= 0) return false;
        cur = static_cast<const char*>(p);
        curn = static_cast<size_t>(n);
        return true;
    }
    void start() {
        started = true;
        // The headers, whole within 64 KiB; without them, the record as it is.
        size_t end = std::string::npos;
        while (head.size() < (size_t{1} << 16) && (end = head.find("\r\n\r\n")) == std::string::npos) {
            if (!more()) break;
            head.append(cur, curn);
            curn = 0;
        }
        if (!head.starts_with("HTTP/") || end == std::string::npos) return;
        used = end + 4;
        const std::string fields = lower(head.substr(0, end));
        for (size_t at = 0; (at = fields.find("\ntransfer-encoding:", at)) != std::string::npos; ++at)
            chunked = chunked || fields.substr(at, fields.find('\n', at + 1) - at).find("chunked") != std::string::npos;
        if (const size_t at = fields.find("\ncontent-type:"); at != std::string::npos)
            type = fields.substr(at + 14, fields.find('\n', at + 1) - at - 14);
    }
    long next(const void** p) override {
        if (!started) start();
        while (more()) {
            if (!chunked) {
                *p = cur;
                const auto n = static_cast<long>(curn);
                curn = 0;
                return n;
            }
            if (state == in::data) {
                const size_t k = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(curn)));
                *p = cur;
                cur += k;
                curn -= k;
                left -= static_cast<long long>(k);
                if (left == 0) state = in::end;
                return static_cast<long>(k);
            }
            // Line by line: a chunk's size, and the line end after its data. After the last
            // chunk (of size 0) come only trailer fields.
            const char c = *cur++;
            --curn;
            if (state == in::done) continue;
            if (c != '\n') {
                if (state == in::size && sizeline.size() < 64) sizeline += c;
                continue;
            }
            if (state == in::end) {
                state = in::size;
                continue;
            }
            left = std::strtoll(sizeline.c_str(), nullptr, 16);
            sizeline.clear();
            state = left > 0 ? in::data : in::done;
        }
        return failed ? -1 : 0;
    }
};

// A gzip file, or a member, undone here rather than by libarchive, which keeps back the
// last 64 KiB it unpacked where the stream breaks off: a .gz cut short gives all it holds,
// and a small one anything at all. Members one after another are one stream, as gzip -d
// gives them; bytes after the last that begin no member are left, as gzip leaves them.
struct gunzip : source {
    reading& r;
    source& from;
    std::string name;
    z_stream z{};
    bool ready = false;
    bool between = false; // a member ended: another may begin
    bool ended = false;
    // What broke, told once the bytes unpacked before it are given: 1, what it reads; 2, it.
    int later = 0;
    std::vector<unsigned char> out = std::vector<unsigned char>(size_t{1} << 17);

    gunzip(reading& rd, source& f, std::string n) : r(rd), from(f), name(std::move(n)) {
        ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
    }
    ~gunzip() override {
        if (ready) inflateEnd(&z);
    }
    gunzip(const gunzip&) = delete;
    gunzip& operator=(const gunzip&) = delete;

    long next(const void** p) override {
        if (later == 1) broke(from);
        if (later != 0) failed = true;
        later = 0;
        if (failed || r.bomb || r.failed) return -1;
        if (ended) return 0;
        if (!ready) {
            failed = nameit = true;
            why = "no memory to unpack gzip";
            return -1;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        auto given = [&] { return out.size() - z.avail_out; };
        while (z.avail_out != 0) {
            if (z.avail_in == 0) {
                if (given() != 0) break; // what there is, before more is read
                const void* b = nullptr;
                const long n = from.next(&b);
                if (n < 0) {
                    later = 1;
                    break;
                }
                if (n == 0) {
                    if (between) {
                        ended = true;
                    } else {
                        later = 2;
                        nameit = true;
                        why = "truncated gzip input";
                    }
                    break;
                }
                z.next_in = static_cast<Bytef*>(const_cast<void*>(b));
                z.avail_in = static_cast<uInt>(n);
            }
            if (between) {
                if (z.next_in[0] != 0x1f) {
                    ended = true;
                    break;
                }
                inflateReset(&z);
                between = false;
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                between = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                later = 2;
                nameit = true;
                why = std::string("gzip: ") + (z.msg != nullptr ? z.msg : "unreadable");
                break;
            }
        }
        const auto n = static_cast<long>(given());
        if (n == 0) return ended ? 0 : next(p);
        if (!r.count(n, name)) return -1;
        *p = out.data();
        return n;
    }
};

bool gzipped(std::string_view head) { return head.starts_with("\x1f\x8b\x08"); }

// A 7z archive from a pipe or inside another archive, copied to a file of the program's own
// in the temporary folder: its directory is at its end, and libarchive reads it first.
struct spooled : source {
    reading& r;
    plat::scratch file;
    long long size = 0, at = 0;
    // The bytes of the file read while it was copied count as read while the copy is: the
    // bound on what it unpacks holds as it would without the copy.
    long long raw = 0, credited = 0, given = 0;
    std::vector<char> buf = std::vector<char>(size_t{1} << 16);
    explicit spooled(reading& rd) : r(rd) {}
    long next(const void** p) override {
        const auto n = static_cast<size_t>(std::min<long long>(size - at, static_cast<long long>(buf.size())));
        if (n != 0 && !file.getat(at, buf.data(), n)) {
            failed = fatal = true;
            why = "the copy in the temporary folder cannot be read";
            return -1;
        }
        at += static_cast<long long>(n);
        // By the bytes read, wherever they are: libarchive reads a 7z's end first.
        given += static_cast<long long>(n);
        const auto now = static_cast<long long>(static_cast<double>(raw) * static_cast<double>(given) /
                                                static_cast<double>(std::max(size, 1LL)));
        if (now > credited) {
            r.raw += now - credited;
            credited = now;
        }
        *p = buf.data();
        return static_cast<long>(n);
    }
    // Copies all that from gives; false, said why, where it cannot.
    bool fill(source& from) {
        const long long before = r.raw;
        std::error_code ec;
        const auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec || !file.create(plat::frompath(tmp))) {
            why = "no file for its copy can be made in the temporary folder";
            return false;
        }
        for (;;) {
            const void* p = nullptr;
            const long n = from.next(&p);
            if (n < 0) return false;
            if (n == 0) {
                raw = r.raw - before;
                r.raw = before;
                return true;
            }
            if (!file.put(p, static_cast<size_t>(n))) {
                why = "its copy in the temporary folder cannot be written";
                return false;
            }
            size += n;
        }
    }
};

la_int64_t spoolseek(archive*, void* d, la_int64_t off, int whence) {
    auto* f = static_cast<spooled*>(d);
    const long long to = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->at + off : f->size + off;
    if (to < 0 || to > f->size) return ARCHIVE_FATAL;
    f->at = to;
    return to;
}

la_ssize_t readcb(archive* a, void* d, const void** p) {
    const auto* s = static_cast<source*>(d);
    const long n = static_cast<source*>(d)->next(p);
    if (n >= 0) return n;
    archive_set_error(a, EIO, "%s", s->nameit ? s->why.c_str() : "what it is read from cannot be read");
    return ARCHIVE_FATAL;
}

la_int64_t seekcb(archive*, void* d, la_int64_t off, int whence) {
    auto* f = static_cast<filesource*>(d);
    const long long to = plat::seekin(f->fd, whence == SEEK_SET ? f->base + off : off, whence);
    return to < 0 ? ARCHIVE_FATAL : to - f->base;
}

// What is read, by content: the formats and compressions of old collections. WARC is read
// here (libarchive's reader passes over the records of URIs that end in '/'). Left out: mtree (its members are files named on this machine), uuencoded text
// (the scanner reads text as it is), and what libarchive would read through another program.
void support(archive* a) {
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_compress(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_rpm(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_ar(a);
    // zip by the header before each member: its directory at the end would be held whole.
    archive_read_support_format_zip_streamable(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_raw(a);
    archive_read_support_format_empty(a);
}

std::string error(archive* a) {
    const char* e = archive_error_string(a);
    return e != nullptr ? e : "unreadable";
}

// A member's path as the archive holds it: its bytes where it has them.
std::string path(archive_entry* e) {
    const char* p = archive_entry_pathname(e);
    if (p == nullptr) p = archive_entry_pathname_utf8(e);
    return p != nullptr ? p : "";
}

bool scan(reading& r, source& src, const std::string& name, int depth, filesource* file);

// A source read a line at a time too: what a block holds past a line stays for the next.
struct cursor {
    source& from;
    const char* p = nullptr;
    size_t n = 0;
    bool more() {
        if (n != 0) return true;
        const void* b = nullptr;
        const long k = from.next(&b);
        if (k <= 0) return false;
        p = static_cast<const char*>(b);
        n = static_cast<size_t>(k);
        return true;
    }
    // The next line with its LF, at most max bytes of it kept; false at the end.
    bool line(std::string& l, size_t max) {
        l.clear();
        while (more()) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', n));
            const size_t k = lf != nullptr ? static_cast<size_t>(lf - p) + 1 : n;
            l.append(p, std::min(k, max - std::min(max, l.size())));
            p += k;
            n -= k;
            if (lf != nullptr) return true;
        }
        return !l.empty();
    }
};

// A WARC record's block: its Content-Length bytes.
struct block : source {
    cursor& c;
    long long left;
    block(cursor& cu, long long n) : c(cu), left(n) {}
    long next(const void** p) override {
        if (left == 0) return 0;
        if (!c.more()) {
            failed = true;
            why = "a record cut short";
            return -1;
        }
        const auto k = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(c.n)));
        *p = c.p;
        c.p += k;
        c.n -= k;
        left -= static_cast<long long>(k);
        return static_cast<long>(k);
    }
};

bool webarchive(std::string_view head) { return head.starts_with("WARC/") && textheader(head); }

// What a Content-Type says of the scanner's reading: a page, text that is no page, or
// bytes that say for themselves (an image, a zip, or no type at all).
talpix::content bytype(std::string_view type) {
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t' || type.back() == '\r')) type.remove_suffix(1);
    const std::string t = lower(std::string(type));
    if (t == "text/html" || t == "application/xhtml+xml") return talpix::content::page;
    if (t.starts_with("text/") || t.starts_with("message/")) return talpix::content::text;
    return talpix::content::any;
}

// A web archive: each response record's HTTP body and each resource record, named by its
// target URI; the other records (requests, metadata, revisits) hold no page.
void web(reading& r, source& src, std::string head, const std::string& name, int depth) {
    if (depth + 1 > deepest) {
        r.to.problem(name, "archives nested more than " + std::to_string(deepest) + " deep: not opened");
        return;
    }
    replay again(std::move(head), src);
    again.keeping = false;
    cursor c{again};
    std::string l;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
        const size_t b = s.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    for (;;) {
        bool got = false;
        while ((got = c.line(l, 1 << 16)) && trim(l).empty()) {}
        if (!got) return; // the end, between records
        const bool fine = l.starts_with("WARC/");
        std::string type, uri, media;
        long long length = -1;
        bool whole = false; // its header ended
        while (fine && c.line(l, 1 << 16)) {
            if (trim(l).empty()) {
                whole = true;
                break;
            }
            const size_t colon = l.find(':');
            if (colon == std::string::npos) continue;
            const std::string field = lower(l.substr(0, colon)), value = trim(l.substr(colon + 1));
            if (field == "warc-type") type = lower(value);
            else if (field == "warc-target-uri") uri = value;
            else if (field == "content-type") media = value;
            else if (field == "content-length" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
                length = std::strtoll(value.c_str(), nullptr, 10);
        }
        if (!fine || !whole || length < 0) {
            if ((!again.failed || again.nameit) && !r.bomb && !r.failed)
                damaged(r, name, !fine ? "no WARC record where one begins"
                                 : !whole ? "a record's header cut short"
                                          : "a record without a Content-Length");
            return;
        }
        block b(c, length);
        const std::string member = name + "//" + uri;
        if (type == "response" || type == "resource") {
            // A response's type is its HTTP header's; a resource's, its record's.
            httpbody body(b);
            if (type == "response") body.start();
            const talpix::content was = std::exchange(r.told, bytype(type == "response" ? body.type : media));
            const bool go = scan(r, type == "response" ? static_cast<source&>(body) : b, member, depth + 1, nullptr);
            r.told = was;
            if (!go) return;
        }
        for (const void* p = nullptr; b.next(&p) > 0;) {} // what the scan left of it
        if (b.failed) {
            if ((!again.failed || again.nameit) && !r.bomb && !r.failed) damaged(r, member, b.why);
            return;
        }
    }
}

// One input of the scanner's: the bytes looked at, then the rest. What was looked at goes
// once fed: a whole read's worth, it would sit beside the read buffer for the whole input.
void plain(reading& r, source& src, std::string head, const std::string& name) {
    r.to.begin(name, r.told);
    if (!head.empty()) r.to.feed(head.data(), head.size());
    std::string().swap(head);
    for (;;) {
        const void* p = nullptr;
        const long n = src.next(&p);
        if (n <= 0) break;
        r.to.feed(static_cast<const char*>(p), static_cast<size_t>(n));
    }
    r.to.end();
}

// Tells of a member's bytes that broke off, unless what they came from broke first and
// is told of where it is read.
void broke(reading& r, const source& member, const source& from, const std::string& name) {
    if (member.failed && (!from.failed || from.nameit) && !r.bomb && !r.failed) damaged(r, name, member.why);
}

// An archive, or a compressed file, or bytes that are neither: what libarchive finds.
// viagz: src is what a gzip layer unpacked, which the archive is read from as libarchive
// would read its own compression, in the same layer.
void unpack(reading& r, source& src, std::string head, const std::string& name, int depth,
            filesource* file, bool viagz) {
    archive* a = archive_read_new();
    support(a);
    replay again(std::move(head), src);
    // A file that can move is read by libarchive itself from its start: zip's and 7z's
    // directories are at their ends.
    const bool seek = file != nullptr && file->seekable &&
                      plat::seekin(file->fd, file->base, SEEK_SET) == file->base;
    spooled copy(r);
    const bool spool = !seek && again.head.starts_with(sevenzip);
    if (spool && !copy.fill(again)) {
        if (!again.failed && !r.bomb) r.to.problem(name, "a 7z archive, not read: " + copy.why);
        archive_read_free(a);
        return;
    }
    source& from = seek ? static_cast<source&>(*file) : spool ? static_cast<source&>(copy) : again;
    if (seek) r.raw -= static_cast<long long>(again.head.size()); // read twice, counted once
    archive_read_set_callback_data(a, &from);
    archive_read_set_read_callback(a, readcb);
    if (seek) archive_read_set_seek_callback(a, seekcb);
    if (spool) archive_read_set_seek_callback(a, spoolseek);
    archive_entry* e = nullptr;
    int rc = archive_read_open1(a);
    if (rc == ARCHIVE_OK) rc = archive_read_next_header(a, &e);
    const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    const bool packed = archive_filter_count(a) > 1;
    const bool bare = format == ARCHIVE_FORMAT_RAW || format == ARCHIVE_FORMAT_EMPTY;
    again.keeping = false;
    // An archive of no members at all is bytes that only begin as one does (zeros begin
    // as tar's end does); one whose first member cannot be read may hold stored text.
    // Either is read again, as it is, where it can be.
    const bool none = rc == ARCHIVE_EOF && !bare;
    if (rc < ARCHIVE_WARN || none) {
        if ((!from.failed || from.nameit) && !none) damaged(r, name, error(a));
        if (!from.failed && seek) {
            if (plat::seekin(file->fd, file->base, SEEK_SET) == file->base) plain(r, *file, {}, name);
        } else if (!from.failed && spool) {
            copy.at = 0;
            plain(r, copy, {}, name);
        } else if (!from.failed && again.whole) {
            plain(r, again.from, std::move(again.head), name);
        }
    } else if ((packed || !bare) && depth + 1 > deepest) {
        r.to.problem(name, "archives nested more than " + std::to_string(deepest) +
                               " deep: not opened");
    } else if (bare) {
        // One stream: bytes that are no archive, or what a compression held.
        r.layers.push_back({a, packed});
        membersource m(r, a, name, false);
        if (rc == ARCHIVE_EOF) {
            r.to.begin(name, r.told);
            r.to.end();
        } else {
            // A compressed web archive (.warc.gz) is read as one.
            std::string inner;
            while (packed && inner.size() < look) {
                const void* p = nullptr;
                const long n = m.next(&p);
                if (n <= 0) break;
                inner.append(static_cast<const char*>(p), static_cast<size_t>(n));
            }
            if (webarchive(inner)) web(r, m, std::move(inner), name, depth + 1);
            else plain(r, m, std::move(inner), name);
        }
        broke(r, m, from, name);
        r.layers.pop_back();
    } else {
        r.layers.push_back({a, packed});
        if (depth == 0 && !viagz) r.topa = a;
        const talpix::content was = std::exchange(r.told, talpix::content::any);
        for (; rc != ARCHIVE_EOF; rc = archive_read_next_header(a, &e)) {
            if (!r.count(0, name)) break;
            if (rc < ARCHIVE_WARN) {
                if ((!from.failed || from.nameit) && !r.failed) damaged(r, name, error(a));
                if (rc == ARCHIVE_FATAL) break;
                continue;
            }
            // Only files hold bytes: a hard link's are its first name's.
            if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr)
                continue;
            const std::string member = name + "//" + path(e);
            if (depth == 0) r.member(!packed && !viagz && format != ARCHIVE_FORMAT_7ZIP && format != ARCHIVE_FORMAT_RAR);
            membersource m(r, a, member, true);
            bool go = scan(r, m, member, depth + 1, nullptr);
            broke(r, m, from, member);
            if (!go && r.bomb && r.skippable && depth == 0) {
                r.bomb = false;
                r.member(true); // the rest afresh
                go = true;
            }
            if (!go || (m.failed && m.fatal)) break;
        }
        r.told = was;
        r.topa = nullptr;
        r.layers.pop_back();
    }
    archive_read_free(a);
}

// The first bytes of src, all of them where it is text so far: true where it is text (or
// broke off), that goes to the scanner as it is.
bool text(source& src, std::string& head) {
    bool broken = false;
    while (head.size() < look && !binary(head)) {
        const void* p = nullptr;
        const long n = src.next(&p);
        if (n < 0) broken = true;
        if (n <= 0) break;
        head.append(static_cast<const char*>(p), static_cast<size_t>(n));
    }
    return broken || (!binary(head) && !textheader(head));
}

// What a gzip layer holds: a compressed file's text, a web archive, another gzip layer, or
// an archive read in this layer, as .tar.gz is one.
void gz(reading& r, source& src, std::string head, const std::string& name, int depth) {
    if (depth + 1 > deepest) {
        r.to.problem(name, "archives nested more than " + std::to_string(deepest) + " deep: not opened");
        return;
    }
    replay again(std::move(head), src);
    again.keeping = false;
    gunzip g(r, again, name);
    if (depth == 0) r.topz = &g.z;
    const long before = r.damages;
    std::string inner;
    if (text(g, inner)) plain(r, g, std::move(inner), name);
    else if (webarchive(inner)) web(r, g, std::move(inner), name, depth + 1);
    else if (gzipped(inner)) gz(r, g, std::move(inner), name, depth + 1);
    else unpack(r, g, std::move(inner), name, depth, nullptr, true);
    // Named here where nothing read from it named it.
    if (g.failed && g.nameit && r.damages == before && !r.bomb && !r.failed) damaged(r, name, g.why);
    if (depth == 0) r.topz = nullptr;
}

// Reads what src holds under name, depth layers inside the file; false when the rest of
// the file is not to be read.
bool scan(reading& r, source& src, const std::string& name, int depth, filesource* file) {
    std::string head;
    if (text(src, head)) plain(r, src, std::move(head), name);
    else if (webarchive(head)) web(r, src, std::move(head), name, depth);
    else if (gzipped(head)) gz(r, src, std::move(head), name, depth);
    else unpack(r, src, std::move(head), name, depth, file, false);
    return !r.bomb && !r.failed;
}

} // namespace

bool read(int fd, const std::string& name, sink& to) {
    reading r(to, name);
    filesource f(r, fd);
    scan(r, f, name, 0, &f);
    return !r.failed;
}

std::string support() {
    return std::string("Reads archives and compressed files with ") + archive_version_string() +
           ".";
}

} // namespace archives
