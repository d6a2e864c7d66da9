// The C interface, over the C++ one: statuses in place of exceptions, and results laid out
// in one block each so that one free() releases them whole.
#include "talpix/talpix_c.h"

#include "talpix/talpix.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Thrown through an engine when a callback asks to stop; never leaves this file.
struct stopped {};

// Runs f and says how it went. Where ok is given, it turns false when f left its engine
// half way: only a call refused for its order leaves one as it was.
template <class F> int guarded(F f, bool* ok = nullptr) noexcept {
    // This value stands when only the catch-all below matches, since its body is empty.
    int status = TALPIX_INTERNAL;
    try {
        f();
        return TALPIX_OK;
    } catch (const stopped&) {
        status = TALPIX_STOPPED;
    } catch (const std::bad_alloc&) {
        status = TALPIX_NOMEM;
    } catch (const std::length_error&) {
        // length_error derives from logic_error, so this handler has to stand before that one. The
        // other way round, a size too large for a string would be reported as a call out of order.
        status = TALPIX_NOMEM;
    } catch (const std::logic_error&) {
        return TALPIX_ORDER;
    } catch (...) {
    }
    // Nothing sets the flag back to true. From here on the calls that check it return TALPIX_ORDER
    // without reaching the engine.
    if (ok != nullptr) *ok = false;
    return status;
}

// Has to pass before names() casts the same number. It takes the constants from TALPIX_POSIX to
// TALPIX_BROWSER as one unbroken run, so a system numbered outside that run needs the bounds
// moved.
bool validsys(int sys) { return sys >= TALPIX_POSIX && sys <= TALPIX_BROWSER; }
talpix::namesfor names(int sys) { return static_cast<talpix::namesfor>(sys); }
// Null is accepted for an empty input only: null with n of 0 passes, null with n of 5 is refused.
// The C functions check this before they call view().
bool readable(const void* p, size_t n) { return p != nullptr || n == 0; }
std::string_view view(const void* p, size_t n) {
    return n == 0 ? std::string_view() : std::string_view(static_cast<const char*>(p), n);
}

// A result in one allocation: parts are reserved first, then placed in the same order.
class block {
  public:
    // Room for n objects of T, kept aligned for anything that follows.
    template <class T> void reserve(size_t n = 1) { size += round(n * sizeof(T)); }
    // Strings are not rounded up: "ab" takes 3 bytes, and the next offset may be odd. So objects
    // have to be reserved and placed before the first string, or they would lose their alignment.
    void reserve(std::string_view s) { size += s.size() + 1; }
    bool allocate() {
        // malloc(0) may return null, which would look like a failure, so an empty block asks for
        // one byte. All reserving has to be done by now, since the size is fixed here.
        base = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
        return base != nullptr;
    }
    // The memory is raw and used is not checked against size. The caller fills in the fields, and
    // has to place just what it reserved.
    template <class T> T* place(size_t n = 1) {
        T* p = reinterpret_cast<T*>(base + used);
        used += round(n * sizeof(T));
        return p;
    }
    // A copy of s, NUL-terminated.
    char* place(std::string_view s) {
        char* p = base + used;
        // An empty view may hold a null pointer, which memcpy must not be given even for a length
        // of 0. NULs inside s are copied like other bytes, which is why lengths are handed out
        // beside the strings.
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        used += s.size() + 1;
        return p;
    }
    char* release() { return base; }

  private:
    // Rounds up to a multiple of the strictest alignment, by a mask that works because alignments
    // are powers of two. Where it is 16, 20 becomes 35 with the low four bits cleared, 32; 16
    // stays 16 and 0 stays 0.
    static size_t round(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }
    // There is no destructor to free this: once filled, the block belongs to whoever called the C
    // function, who returns it through talpix_free.
    char* base = nullptr;
    size_t size = 0, used = 0;
};

// A string as a result of its own.
int give(std::string_view s, char** out, size_t* len) {
    block b;
    b.reserve(s);
    // On failure neither out nor len is written, so the callers set *out to null beforehand.
    if (!b.allocate()) return TALPIX_NOMEM;
    *out = b.place(s);
    if (len != nullptr) *len = s.size();
    return TALPIX_OK;
}

// The values are matched by position, so their order has to follow the fields of talpix_damage.
talpix_damage cdamage(const talpix::damage& d) { return {d.stray, d.cut, d.unended, d.shortline}; }

// A found text as C sees it; the strings stay the C++ object's, the places those given.
talpix_note cnote(const talpix::note& n, const char* detail, const char* words) {
    // C numbers the kinds as C++ does: a kind added to one is added to the other.
    static_assert(TALPIX_LFCR_LINE_ENDS == static_cast<int>(talpix::note::kind::lfcr_line_ends));
    // A kind inserted on one side only, ahead of either checked pair, shifts the numbers apart and
    // stops the build.
    static_assert(TALPIX_PIECE_BETWEEN == static_cast<int>(talpix::note::kind::piece_between));
    return {static_cast<int>(n.what), n.damage ? 1 : 0, n.line, n.other, detail, words};
}

// The notes point into the strings of f, so they hold only while f lives and is unchanged.
std::vector<talpix_note> cnotes(const talpix::found& f) {
    std::vector<talpix_note> v;
    v.reserve(f.notes.size());
    // n has to be a reference: with a copy, the pointers would be left dangling after each turn of
    // the loop.
    for (const auto& n : f.notes) v.push_back(cnote(n, n.detail.c_str(), n.words.c_str()));
    return v;
}

// Copies no text and no arrays: the result borrows from f, at and notes, and all three have to
// outlive it.
talpix_found cfound(const talpix::found& f, const std::vector<talpix_place>& at, const std::vector<talpix_note>& notes) {
    // Zeroed first, so bytes stays null: in a streamed scan the content goes through the bytes
    // callback instead.
    talpix_found c{};
    c.named = f.named;
    c.name = f.name.c_str();
    c.name_len = f.name.size();
    c.line = f.line;
    c.lines = f.lines;
    c.size = static_cast<size_t>(f.size);
    c.places = at.data();
    c.nplaces = at.size();
    c.state = f.state.c_str();
    c.damaged = f.damaged;
    c.notes = notes.data();
    c.nnotes = notes.size();
    c.damages = f.damages;
    return c;
}

std::vector<talpix_place> cplaces(const talpix::found& f) {
    std::vector<talpix_place> at;
    at.reserve(f.places.size());
    for (const auto& p : f.places) at.push_back({p.input, p.line});
    return at;
}

// Output to a C callback: a non-zero answer stops the engine.
talpix::sink tocallback(talpix_output out, void* user) {
    // Both are captured by value, because the sink is kept by the engine long after this function
    // has returned.
    return [out, user](std::string_view piece) {
        // A null callback discards the output. The exception unwinds through the engine to
        // guarded(), which turns it into TALPIX_STOPPED and clears the ok flag of the object.
        if (out != nullptr && out(user, piece.data(), piece.size()) != 0) throw stopped{};
    };
}

} // namespace

// What a C caller holds as an opaque pointer: the engine together with the flag that guarded()
// clears when a call fails half way.
struct talpix_encoder {
    talpix_encoder(talpix_output out, void* user) : e(tocallback(out, user)) {}
    talpix::encoder e;
    bool ok = true;
};

struct talpix_decoder {
    // sys is cast without a check here; talpix_decoder_new has already refused values out of
    // range.
    talpix_decoder(talpix_output out, void* user, int sys) : d(tocallback(out, user), names(sys)) {}
    talpix::decoder d;
    bool ok = true;
};

// The engine's callbacks capture this, so the object must stay at one address. It is made with new
// and handled by pointer only.
struct talpix_scanner {
    talpix_scanner(const talpix_scan_handlers& h, int sys)
        : handlers(h),
          s({[this](const talpix::found& f) { begin(f); },
             tocallback(h.bytes, h.user),
             [this](const talpix::found& f, bool kept) { end(f, kept); }},
            names(sys)) {}
    void begin(const talpix::found& f) {
        // A handler left null counts as consent: the scan goes on.
        if (handlers.begin == nullptr) return;
        // These two vectors back the arrays that c points to, and they go when this function
        // returns. A handler that wants to keep anything from c has to copy it during the call.
        const auto at = cplaces(f);
        const auto notes = cnotes(f);
        const talpix_found c = cfound(f, at, notes);
        if (handlers.begin(handlers.user, &c) != 0) throw stopped{};
    }
    void end(const talpix::found& f, bool kept) {
        if (handlers.end == nullptr) return;
        const auto at = cplaces(f);
        const auto notes = cnotes(f);
        const talpix_found c = cfound(f, at, notes);
        if (handlers.end(handlers.user, &c, kept ? 1 : 0) != 0) throw stopped{};
    }
    // A copy, so the caller's struct need not outlive talpix_scanner_new. What its user pointer
    // leads to has to last as long as the scanner is in use.
    talpix_scan_handlers handlers;
    talpix::scanner s;
    bool ok = true;
};

extern "C" {

// The strings are literals and must not be freed. A number that is no known status still gets a
// text, not null.
const char* talpix_strerror(int status) {
    switch (status) {
    case TALPIX_OK: return "no error";
    case TALPIX_NOMEM: return "out of memory";
    case TALPIX_INVALID: return "invalid argument";
    case TALPIX_ORDER: return "call out of order";
    case TALPIX_STOPPED: return "stopped by a callback";
    case TALPIX_INTERNAL: return "internal error";
    default: return "unknown status";
    }
}

const char* talpix_version(void) { return talpix::version(); }

// For results laid out by block, which come from malloc; null does nothing. Encoders, decoders and
// scanners come from new and need their own free functions.
void talpix_free(void* result) { std::free(result); }

int talpix_encode(const void* data, size_t size, const char* name, size_t name_len, char** text,
                  size_t* text_len) {
    if (text == nullptr || text_len == nullptr) return TALPIX_INVALID;
    *text = nullptr;
    *text_len = 0;
    // Checked after the outputs are cleared, so a failure from here on leaves the caller a null
    // text and a length of 0.
    if (!readable(data, size) || !readable(name, name_len)) return TALPIX_INVALID;
    std::string t;
    // The engine's result is assigned inside guarded(), since no exception may cross into C.
    const int status = guarded([&] { t = talpix::encode(view(data, size), view(name, name_len)); });
    return status != TALPIX_OK ? status : give(t, text, text_len);
}

int talpix_decode(const void* text, size_t size, int sys, talpix_decoded** result) {
    if (result == nullptr) return TALPIX_INVALID;
    *result = nullptr;
    if (!readable(text, size) || !validsys(sys)) return TALPIX_INVALID;
    talpix::decoded d;
    const int status = guarded([&] { d = talpix::decode(view(text, size), names(sys)); });
    if (status != TALPIX_OK) return status;
    block b;
    // The struct comes first for its alignment, and also because its address is then that of the
    // whole block, the one free() needs.
    b.reserve<talpix_decoded>();
    b.reserve(d.name);
    b.reserve(d.bytes);
    if (!b.allocate()) return TALPIX_NOMEM;
    auto* r = b.place<talpix_decoded>();
    r->name = b.place(d.name);
    r->name_len = d.name.size();
    // place() adds a NUL after the bytes as well, which size does not count.
    r->bytes = reinterpret_cast<const unsigned char*>(b.place(d.bytes));
    r->size = d.bytes.size();
    r->damage = cdamage(d.met);
    r->damaged = d.met.any();
    *result = r;
    return TALPIX_OK;
}

int talpix_filename(const char* line, size_t size, int sys, char** name, size_t* name_len) {
    if (name == nullptr) return TALPIX_INVALID;
    *name = nullptr;
    if (!readable(line, size) || !validsys(sys)) return TALPIX_INVALID;
    std::string n;
    const int status = guarded([&] { n = talpix::filename(view(line, size), names(sys)); });
    // An empty name is still a result: one byte holding the NUL, to be freed like any other.
    // name_len may be null, as give() allows.
    return status != TALPIX_OK ? status : give(n, name, name_len);
}

namespace {
// A name made into a string to show, as `how` makes it.
int showas(std::string (*how)(std::string_view), const char* name, size_t size, char** shown,
           size_t* shown_len) {
    if (shown == nullptr) return TALPIX_INVALID;
    *shown = nullptr;
    if (!readable(name, size)) return TALPIX_INVALID;
    std::string s;
    // how may throw, like any call into the C++ interface, so it runs under guarded() too.
    const int status = guarded([&] { s = how(view(name, size)); });
    return status != TALPIX_OK ? status : give(s, shown, shown_len);
}
} // namespace

int talpix_escape(const char* name, size_t size, char** shown, size_t* shown_len) {
    return showas(talpix::escape, name, size, shown, shown_len);
}

int talpix_show(const char* name, size_t size, char** shown, size_t* shown_len) {
    return showas(talpix::show, name, size, shown, shown_len);
}

int talpix_scan(const void* text, size_t size, int sys, talpix_texts** result) {
    if (result == nullptr) return TALPIX_INVALID;
    *result = nullptr;
    if (!readable(text, size) || !validsys(sys)) return TALPIX_INVALID;
    std::vector<talpix::found> all;
    const int status = guarded([&] { all = talpix::scan(view(text, size), names(sys)); });
    if (status != TALPIX_OK) return status;
    // The places of all texts share one array, and so do the notes; each text points to its own
    // stretch. With 2 places in the first text and 3 in the second, the array has 5 and the second
    // text's stretch starts at index 2.
    size_t places = 0;
    block b;
    b.reserve<talpix_texts>();
    b.reserve<talpix_found>(all.size());
    size_t notes = 0;
    for (const auto& f : all) places += f.places.size();
    for (const auto& f : all) notes += f.notes.size();
    b.reserve<talpix_place>(places);
    b.reserve<talpix_note>(notes);
    // Strings follow all the arrays, because they leave the offset unaligned.
    for (const auto& f : all) {
        b.reserve(f.name);
        b.reserve(f.state);
        b.reserve(f.bytes);
        for (const auto& n : f.notes) {
            b.reserve(n.detail);
            b.reserve(n.words);
        }
    }
    if (!b.allocate()) return TALPIX_NOMEM;
    auto* r = b.place<talpix_texts>();
    auto* found = b.place<talpix_found>(all.size());
    auto* at = b.place<talpix_place>(places);
    auto* nt = b.place<talpix_note>(notes);
    r->count = all.size();
    // Taken before the loop, which moves found along as it fills the entries.
    r->texts = found;
    for (const auto& f : all) {
        talpix_found& c = *found++;
        // The memory is fresh from malloc, so fields not set below would otherwise hold garbage.
        c = talpix_found{};
        c.named = f.named;
        c.line = f.line;
        c.lines = f.lines;
        c.damaged = f.damaged;
        c.places = at;
        c.nplaces = f.places.size();
        // c.places was taken above, before this moves at on to where the next text's places begin.
        for (const auto& p : f.places) *at++ = {p.input, p.line};
        c.name = b.place(f.name);
        c.name_len = f.name.size();
        c.state = b.place(f.state);
        c.bytes = reinterpret_cast<const unsigned char*>(b.place(f.bytes));
        c.size = f.bytes.size();
        c.notes = nt;
        c.nnotes = f.notes.size();
        c.damages = f.damages;
        for (const auto& n : f.notes) {
            // Placed in a statement of its own: as two arguments of one call, detail and words
            // could be evaluated in either order, and the placing would no longer follow the
            // reserving.
            const char* detail = b.place(n.detail);
            *nt++ = cnote(n, detail, b.place(n.words));
        }
    }
    *result = r;
    return TALPIX_OK;
}

int talpix_encoder_new(talpix_output out, void* user, talpix_encoder** encoder) {
    if (encoder == nullptr) return TALPIX_INVALID;
    *encoder = nullptr;
    // If the constructor throws, new gives its memory back and *encoder stays null. There is no ok
    // flag to pass, as no engine exists yet.
    return guarded([&] { *encoder = new talpix_encoder(out, user); });
}

int talpix_encoder_name(talpix_encoder* encoder, const char* name, size_t name_len) {
    if (encoder == nullptr || !readable(name, name_len)) return TALPIX_INVALID;
    // Refuses an encoder that an earlier call left half way. A call turned down for its arguments
    // does not touch the flag, so it may be repeated with good ones.
    if (!encoder->ok) return TALPIX_ORDER;
    return guarded([&] { encoder->e.name(view(name, name_len)); }, &encoder->ok);
}

int talpix_encoder_write(talpix_encoder* encoder, const void* data, size_t size) {
    if (encoder == nullptr || !readable(data, size)) return TALPIX_INVALID;
    if (!encoder->ok) return TALPIX_ORDER;
    return guarded([&] { encoder->e.write(view(data, size)); }, &encoder->ok);
}

int talpix_encoder_finish(talpix_encoder* encoder) {
    if (encoder == nullptr) return TALPIX_INVALID;
    if (!encoder->ok) return TALPIX_ORDER;
    return guarded([&] { encoder->e.finish(); }, &encoder->ok);
}

int talpix_encoder_counts(const talpix_encoder* encoder, long long* in, long long* out) {
    if (encoder == nullptr) return TALPIX_INVALID;
    // Either pointer may be null. The ok flag is not consulted, so the counts can be read after a
    // failure too.
    if (in != nullptr) *in = encoder->e.in();
    if (out != nullptr) *out = encoder->e.out();
    return TALPIX_OK;
}

void talpix_encoder_free(talpix_encoder* encoder) { delete encoder; }

int talpix_decoder_new(talpix_output out, void* user, int sys, talpix_decoder** decoder) {
    if (decoder == nullptr) return TALPIX_INVALID;
    *decoder = nullptr;
    // Comes after *decoder is cleared, so a bad sys leaves null there, and before the constructor
    // casts it.
    if (!validsys(sys)) return TALPIX_INVALID;
    return guarded([&] { *decoder = new talpix_decoder(out, user, sys); });
}

int talpix_decoder_write(talpix_decoder* decoder, const void* text, size_t size) {
    if (decoder == nullptr || !readable(text, size)) return TALPIX_INVALID;
    if (!decoder->ok) return TALPIX_ORDER;
    return guarded([&] { decoder->d.write(view(text, size)); }, &decoder->ok);
}

int talpix_decoder_finish(talpix_decoder* decoder) {
    if (decoder == nullptr) return TALPIX_INVALID;
    if (!decoder->ok) return TALPIX_ORDER;
    return guarded([&] { decoder->d.finish(); }, &decoder->ok);
}

int talpix_decoder_name(const talpix_decoder* decoder, int* named, const char** name, size_t* name_len) {
    if (decoder == nullptr) return TALPIX_INVALID;
    if (named != nullptr) *named = decoder->d.named();
    // This is no block of its own: it must not go to talpix_free, and it is of no use once the
    // decoder is freed.
    if (name != nullptr) *name = decoder->d.name().c_str();
    if (name_len != nullptr) *name_len = decoder->d.name().size();
    return TALPIX_OK;
}

int talpix_decoder_damage(const talpix_decoder* decoder, talpix_damage* damage) {
    if (decoder == nullptr || damage == nullptr) return TALPIX_INVALID;
    *damage = cdamage(decoder->d.met());
    return TALPIX_OK;
}

void talpix_decoder_free(talpix_decoder* decoder) { delete decoder; }

int talpix_scanner_new(const talpix_scan_handlers* handlers, int sys, talpix_scanner** scanner) {
    if (scanner == nullptr || handlers == nullptr) return TALPIX_INVALID;
    *scanner = nullptr;
    if (!validsys(sys)) return TALPIX_INVALID;
    // Any handler inside the struct may be null, but the struct itself may not, as it is copied
    // here.
    return guarded([&] { *scanner = new talpix_scanner(*handlers, sys); });
}

int talpix_scanner_write(talpix_scanner* scanner, const void* text, size_t size) {
    if (scanner == nullptr || !readable(text, size)) return TALPIX_INVALID;
    if (!scanner->ok) return TALPIX_ORDER;
    // The handlers run inside this call, on the caller's thread of control. A non-zero answer from
    // one ends it with TALPIX_STOPPED, and the scanner then takes no more text.
    return guarded([&] { scanner->s.write(view(text, size)); }, &scanner->ok);
}

int talpix_scanner_finish(talpix_scanner* scanner) {
    if (scanner == nullptr) return TALPIX_INVALID;
    if (!scanner->ok) return TALPIX_ORDER;
    return guarded([&] { scanner->s.finish(); }, &scanner->ok);
}

int talpix_scanner_end(talpix_scanner* scanner) {
    if (scanner == nullptr) return TALPIX_INVALID;
    if (!scanner->ok) return TALPIX_ORDER;
    // Comes after finish: the Python module's scanner calls s.finish() and then s.end(). A scanner
    // that failed in finish is refused here.
    return guarded([&] { scanner->s.end(); }, &scanner->ok);
}

int talpix_scanner_holdlimits(talpix_scanner* scanner, size_t parts, long long bytes) {
    // bytes is signed, so a negative limit has to be turned away; 0 is passed on to the engine.
    if (scanner == nullptr || bytes < 0) return TALPIX_INVALID;
    scanner->s.holdlimits(parts, bytes);
    return TALPIX_OK;
}

int talpix_scanner_piecelimit(talpix_scanner* scanner, size_t bytes) {
    if (scanner == nullptr) return TALPIX_INVALID;
    scanner->s.piecelimit(bytes);
    return TALPIX_OK;
}

// Null does nothing. The copied handlers go with the scanner, while what their user pointer leads
// to remains the caller's to release.
void talpix_scanner_free(talpix_scanner* scanner) { delete scanner; }

} // extern "C"
