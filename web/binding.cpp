// The library's functions for JavaScript: plain C entry points over buffers in the module's
// memory. Every call returns a result that JavaScript reads field by field and then frees,
// so nothing of one call outlives it in the module; the streaming engines are objects that
// JavaScript holds and frees.

#include "names.h"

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
// text; dropped: it was not, its bytes are to be forgotten). Whole-buffer calls give texts.
enum kind { whole = 0, began = 1, piece = 2, kept = 3, dropped = 4 };

struct item {
    int kind = whole;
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

// Runs f, turning what the library throws into the message the page shows: memory a
// browser refuses ends as a sentence, not as a dead tab.
template <typename F> result* guarded(F f) {
    auto* r = new (std::nothrow) result;
    if (r == nullptr) return nullptr;
    try {
        f(*r);
    } catch (const std::bad_alloc&) {
        r->items.clear();
        r->error = "out of memory: the browser gave this page too little for this file";
    } catch (const std::exception& e) {
        r->items.clear();
        r->error = e.what();
    }
    return r;
}

// The browser's names are Unicode: a name line that is not UTF-8 reads as code page 437.
constexpr auto browser = talpix::namesfor::browser;

// A text's name as talpixscan reports it, but as it is saved here.
std::string shown(const talpix::found& f) {
    return !f.named ? "(no name line)" : f.name.empty() ? "(no usable name)" : names::escape(f.name);
}

// The first line, without its line end.
std::string_view nameline(std::string_view text) {
    auto line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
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
        s->events.error = "out of memory: the browser gave this page too little for this file";
    } catch (const std::exception& e) {
        s->events.error = e.what();
    }
    return false;
}

const item* at(const result* r, size_t i) { return i < r->items.size() ? &r->items[i] : nullptr; }

} // namespace

extern "C" {

// Memory for the caller's input; null when the browser refuses it.
void* tp_alloc(size_t n) { return ::operator new(n == 0 ? 1 : n, std::nothrow); }
void tp_release(void* p) { ::operator delete(p); }

result* tp_encode(const char* data, size_t n, const char* name, size_t nn) {
    return guarded([&](result& r) {
        item it;
        it.bytes = talpix::encode(view(data, n), view(name, nn));
        r.items.push_back(std::move(it));
    });
}

result* tp_decode(const char* text, size_t n) {
    return guarded([&](result& r) {
        const auto t = view(text, n);
        item it;
        it.name = talpix::filename(nameline(t), browser);
        it.bytes = std::move(talpix::decode(t).bytes);
        r.items.push_back(std::move(it));
    });
}

// Every text in the buffer.
result* tp_scan(const char* text, size_t n) {
    return guarded([&](result& r) {
        for (auto& f : talpix::scan(view(text, n), browser)) {
            item it;
            it.name = f.name;
            it.shown = shown(f);
            it.state = std::move(f.state);
            it.line = static_cast<double>(f.line);
            it.bytes = std::move(f.bytes);
            it.size = static_cast<double>(it.bytes.size());
            r.items.push_back(std::move(it));
        }
    });
}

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

void tp_free(result* r) { delete r; }

// The streaming encoder, for files too large to hold: bytes in a slice at a time, the text
// out of pending() after each call. A call that returns false failed for memory.
struct encoding {
    std::string pending;
    talpix::encoder e{[this](std::string_view piece) { pending.append(piece); }};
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
    try {
        s->e.write(view(p, n));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
bool tp_encoder_finish(encoding* s) {
    try {
        s->e.finish();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
const char* tp_pending(encoding* s) { return s->pending.data(); }
size_t tp_pending_len(encoding* s) { return s->pending.size(); }
void tp_pending_clear(encoding* s) { s->pending.clear(); }
double tp_encoder_in(const encoding* s) { return static_cast<double>(s->e.in()); }
double tp_encoder_out(const encoding* s) { return static_cast<double>(s->e.out()); }
void tp_encoder_free(encoding* s) { delete s; }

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
