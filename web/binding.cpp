// The library's streaming engines for JavaScript: plain C entry points over buffers in the
// module's memory. Each engine is an object JavaScript holds and frees; what it made of a
// slice waits in it until JavaScript has copied it out, so that the module holds one slice
// and its output, whatever the size of the input.

#include <talpix/talpix.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What the scanner said, in order: a text began, bytes of it, it ended (kept: it is a
// text; dropped: it was not, its bytes are to be forgotten).
enum kind { began = 1, piece = 2, kept = 3, dropped = 4 };

struct item {
    int kind = began;
    std::string name;  // a file name as the browser may use it (UTF-8)
    std::string shown; // the name as the page shows it: nothing a screen could act on
    std::string state;
    std::string bytes;
    double line = 0;
    double size = 0;
    int input = 0; // where a text began: its input, counted from 0; -1 where not known
};

struct result {
    std::vector<item> items;
    std::string error; // empty: it worked
};

std::string_view view(const char* p, size_t n) { return {p, n}; }

// What JavaScript words for where it runs (a page, Node.js).
constexpr const char* outofmemory = "out of memory";

// The browser's names are Unicode: a name line that is not UTF-8 reads as code page 437.
constexpr auto browser = talpix::namesfor::browser;

// A text's name as talpixscan reports it, but as it is saved here.
std::string shown(const talpix::found& f) {
    return !f.named ? "(no name line)" : f.name.empty() ? "(no usable name)" : talpix::escape(f.name);
}

// The input a text's first piece was in, counted from 0; -1 where none is known.
int firstinput(const talpix::found& f) {
    return f.places.empty() ? -1 : static_cast<int>(f.places.front().input);
}

// The streaming scanner, telling what it finds into a result for JavaScript to take.
struct scanning {
    result events;
    size_t size = 0; // bytes of the text that is open
    talpix::scanner sc{{[this](const talpix::found& f) { begin(f); },
                        [this](std::string_view b) { bytes(b); },
                        [this](const talpix::found& f, bool keep) { end(f, keep); }},
                       browser};

    void begin(const talpix::found& f) {
        item it;
        it.kind = began;
        it.name = f.name;
        it.shown = shown(f);
        it.line = static_cast<double>(f.line);
        it.input = firstinput(f);
        events.items.push_back(std::move(it));
    }
    void bytes(std::string_view b) {
        if (events.items.empty() || events.items.back().kind != piece) {
            item it;
            it.kind = piece;
            events.items.push_back(std::move(it));
        }
        events.items.back().bytes.append(b);
        size += b.size();
    }
    void end(const talpix::found& f, bool keep) {
        item it;
        it.kind = keep ? kept : dropped;
        it.state = f.state;
        it.line = static_cast<double>(f.line);
        it.input = firstinput(f);
        it.size = static_cast<double>(size);
        size = 0;
        events.items.push_back(std::move(it));
    }
};

template <typename F> bool fed(scanning* s, F f) {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        s->events.error = outofmemory;
    } catch (const std::exception& e) {
        s->events.error = e.what();
    }
    return false;
}

const item* at(const result* r, size_t i) { return i < r->items.size() ? &r->items[i] : nullptr; }

// The streaming engines, for inputs of any size: bytes in a slice at a time, the output
// out of pending() after each call. A call that returns false failed for memory.
struct streaming {
    std::string pending;
    talpix::sink out() {
        return [this](std::string_view piece) { pending.append(piece); };
    }
};

template <typename F> bool tried(F f) {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

extern "C" {

// Memory for the caller's input; null when the browser refuses it.
void* tp_alloc(size_t n) { return ::operator new(n == 0 ? 1 : n, std::nothrow); }
void tp_release(void* p) { ::operator delete(p); }

// The streaming scanner: bytes in a slice at a time; after each call its events so far.
scanning* tp_scanner_new() { return new (std::nothrow) scanning; }
bool tp_scanner_feed(scanning* s, const char* p, size_t n) {
    return fed(s, [&] { s->sc.write(view(p, n)); });
}
// The end of one input: a text cut short there may go on at the start of the next.
bool tp_scanner_finish(scanning* s) {
    return fed(s, [&] {
        s->sc.finish();
    });
}
// No input follows: what still waits for its next piece ends, and held parts come out.
bool tp_scanner_end(scanning* s) {
    return fed(s, [&] {
        s->sc.end();
    });
}
result* tp_scanner_events(scanning* s) { return &s->events; }
void tp_scanner_clear(scanning* s) { s->events.items.clear(); }
void tp_scanner_free(scanning* s) { delete s; }


const char* tp_pending(streaming* s) { return s->pending.data(); }
size_t tp_pending_len(streaming* s) { return s->pending.size(); }
void tp_pending_clear(streaming* s) { s->pending.clear(); }

struct encoding : streaming {
    talpix::encoder e{out()};
};

encoding* tp_encoder_new(const char* name, size_t n) {
    try {
        auto s = std::make_unique<encoding>();
        s->e.name(view(name, n));
        return s.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
bool tp_encoder_write(encoding* s, const char* p, size_t n) {
    return tried([&] { s->e.write(view(p, n)); });
}
bool tp_encoder_finish(encoding* s) {
    return tried([&] { s->e.finish(); });
}
double tp_encoder_in(const encoding* s) { return static_cast<double>(s->e.in()); }
double tp_encoder_out(const encoding* s) { return static_cast<double>(s->e.out()); }
void tp_encoder_free(encoding* s) { delete s; }

// One text as the library's decode() reads it: the decoder reads the name line itself,
// in bounded memory, then the data lines.
struct decoding : streaming {
    talpix::decoder d{out(), browser};
};

decoding* tp_decoder_new() { return new (std::nothrow) decoding; }
bool tp_decoder_write(decoding* s, const char* p, size_t n) {
    return tried([&] { s->d.write(view(p, n)); });
}
bool tp_decoder_finish(decoding* s) {
    return tried([&] { s->d.finish(); });
}
// The name, once the name line has ended; null before.
const char* tp_decoder_name(const decoding* s) { return s->d.named() ? s->d.name().c_str() : nullptr; }
// The first line each kind of damage was seen on (0 stray characters, 1 a token cut short,
// 2 no end-of-input token); 0 where it was not. Complete once finished.
double tp_decoder_met(const decoding* s, int k) {
    const auto& m = s->d.met();
    return static_cast<double>(k == 0 ? m.stray : k == 1 ? m.cut : m.unended);
}
void tp_decoder_free(decoding* s) { delete s; }

const char* tp_error(const result* r) { return r->error.c_str(); }
size_t tp_count(const result* r) { return r->items.size(); }

// Field k of item i: 0 name, 1 shown name, 2 state, 3 bytes; its length through tp_len.
const char* tp_ptr(const result* r, size_t i, int k) {
    const item* it = at(r, i);
    if (it == nullptr) return nullptr;
    switch (k) {
    case 0: return it->name.data();
    case 1: return it->shown.data();
    case 2: return it->state.data();
    default: return it->bytes.data();
    }
}
size_t tp_len(const result* r, size_t i, int k) {
    const item* it = at(r, i);
    if (it == nullptr) return 0;
    switch (k) {
    case 0: return it->name.size();
    case 1: return it->shown.size();
    case 2: return it->state.size();
    default: return it->bytes.size();
    }
}
double tp_line(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? 0 : it->line;
}
double tp_size(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? 0 : it->size;
}
int tp_input(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? -1 : it->input;
}
int tp_kind(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? -1 : it->kind;
}

} // extern "C"
