// The library's streaming engines for JavaScript, through its C interface: plain C entry
// points over buffers in the module's memory. Each engine is an object JavaScript holds
// and frees; what it made of a slice waits in it until JavaScript has copied it out, so
// that the module holds one slice and its output, whatever the size of the input. Calls
// return the library's statuses, which JavaScript words for where it runs.

#include <talpix/talpix_c.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What the scanner said, in order: a text began, bytes of it, it ended (kept: it is a
// text; dropped: it was not, its bytes are to be forgotten).
enum kind { began = 1, piece = 2, kept = 3, dropped = 4 };

// A repair or damage the scanner met in a text, as talpix_note has it.
struct note {
    int what = 0;
    bool damage = false;
    double line = 0;
    double other = 0;
    std::string detail;
    std::string words;
};

struct item {
    int kind = began;
    std::string name;  // a file name as the browser may use it (UTF-8)
    std::string shown; // the name as the page shows it: nothing a screen could act on
    std::string state;
    std::string bytes;
    double line = 0;
    double size = 0;
    int input = 0; // where a text began: its input, counted from 0; -1 where not known
    std::vector<note> notes; // at its end: its state as data
    double damages = 0;      // all its damage, named in notes or not
};

struct result {
    std::vector<item> items;
};

// A callback's way to say memory ran out: the call stops, and says so.
template <typename F> int tried(F f) {
    try {
        f();
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// An engine's output, held until JavaScript takes it.
struct streaming {
    std::string pending;
};
int collect(void* user, const void* data, size_t size) {
    return tried([&] { static_cast<streaming*>(user)->pending.append(static_cast<const char*>(data), size); });
}

// A name as the page shows it; empty when memory ran out.
std::string escaped(const char* name, size_t n) {
    char* s = nullptr;
    size_t len = 0;
    if (talpix_escape(name, n, &s, &len) != TALPIX_OK) return {};
    std::string r(s, len);
    talpix_free(s);
    return r;
}

// A text's name as talpixscan reports it, but as it is saved here.
std::string shown(const talpix_found& f) {
    return !f.named ? "(no name line)" : f.name_len == 0 ? "(no usable name)" : escaped(f.name, f.name_len);
}

// The input a text's first piece was in, counted from 0; -1 where none is known.
int firstinput(const talpix_found& f) { return f.nplaces == 0 ? -1 : static_cast<int>(f.places[0].input); }

// The streaming scanner, telling what it finds into a result for JavaScript to take.
struct scanning {
    result events;
    size_t size = 0; // bytes of the text that is open
    talpix_scanner* sc = nullptr;

    static scanning& of(void* user) { return *static_cast<scanning*>(user); }
    static int begin(void* user, const talpix_found* f) {
        return tried([&] {
            item it;
            it.kind = began;
            it.name.assign(f->name, f->name_len);
            it.shown = shown(*f);
            it.line = static_cast<double>(f->line);
            it.input = firstinput(*f);
            of(user).events.items.push_back(std::move(it));
        });
    }
    static int bytes(void* user, const void* data, size_t n) {
        return tried([&] {
            auto& s = of(user);
            if (s.events.items.empty() || s.events.items.back().kind != piece) {
                item it;
                it.kind = piece;
                s.events.items.push_back(std::move(it));
            }
            s.events.items.back().bytes.append(static_cast<const char*>(data), n);
            s.size += n;
        });
    }
    static int end(void* user, const talpix_found* f, int keep) {
        return tried([&] {
            auto& s = of(user);
            item it;
            it.kind = keep ? kept : dropped;
            it.state = f->state;
            it.line = static_cast<double>(f->line);
            it.input = firstinput(*f);
            it.size = static_cast<double>(s.size);
            s.size = 0;
            for (size_t j = 0; j < f->nnotes; ++j) {
                const talpix_note& n = f->notes[j];
                it.notes.push_back({n.what, n.damage != 0, static_cast<double>(n.line), static_cast<double>(n.other), n.detail, n.words});
            }
            it.damages = static_cast<double>(f->damages);
            s.events.items.push_back(std::move(it));
        });
    }
};

const item* at(const result* r, size_t i) { return i < r->items.size() ? &r->items[i] : nullptr; }

} // namespace

extern "C" {

// Memory for the caller's input; null when the browser refuses it.
void* tp_alloc(size_t n) { return ::operator new(n == 0 ? 1 : n, std::nothrow); }
void tp_release(void* p) { ::operator delete(p); }

// The streaming scanner: bytes in a slice at a time; after each call its events so far.
scanning* tp_scanner_new() {
    auto* s = new (std::nothrow) scanning;
    if (s == nullptr) return nullptr;
    const talpix_scan_handlers h{scanning::begin, scanning::bytes, scanning::end, s};
    if (talpix_scanner_new(&h, TALPIX_BROWSER, &s->sc) != TALPIX_OK) {
        delete s;
        return nullptr;
    }
    return s;
}
int tp_scanner_feed(scanning* s, const char* p, size_t n) { return talpix_scanner_write(s->sc, p, n); }
// The end of one input: a text cut short there may go on at the start of the next.
int tp_scanner_finish(scanning* s) { return talpix_scanner_finish(s->sc); }
// No input follows: what still waits for its next piece ends, and held parts come out.
int tp_scanner_end(scanning* s) { return talpix_scanner_end(s->sc); }
result* tp_scanner_events(scanning* s) { return &s->events; }
void tp_scanner_clear(scanning* s) { s->events.items.clear(); }
void tp_scanner_free(scanning* s) {
    if (s == nullptr) return;
    talpix_scanner_free(s->sc);
    delete s;
}

const char* tp_pending(streaming* s) { return s->pending.data(); }
size_t tp_pending_len(streaming* s) { return s->pending.size(); }
void tp_pending_clear(streaming* s) { s->pending.clear(); }

struct encoding : streaming {
    talpix_encoder* e = nullptr;
};

void tp_encoder_free(encoding* s) {
    if (s == nullptr) return;
    talpix_encoder_free(s->e);
    delete s;
}
encoding* tp_encoder_new(const char* name, size_t n) {
    auto* s = new (std::nothrow) encoding;
    if (s == nullptr) return nullptr;
    if (talpix_encoder_new(collect, s, &s->e) != TALPIX_OK || talpix_encoder_name(s->e, name, n) != TALPIX_OK) {
        tp_encoder_free(s);
        return nullptr;
    }
    return s;
}
int tp_encoder_write(encoding* s, const char* p, size_t n) { return talpix_encoder_write(s->e, p, n); }
int tp_encoder_finish(encoding* s) { return talpix_encoder_finish(s->e); }
double tp_encoder_in(const encoding* s) {
    long long in = 0, out = 0;
    talpix_encoder_counts(s->e, &in, &out);
    return static_cast<double>(in);
}
double tp_encoder_out(const encoding* s) {
    long long in = 0, out = 0;
    talpix_encoder_counts(s->e, &in, &out);
    return static_cast<double>(out);
}

// One text, its name line first.
struct decoding : streaming {
    talpix_decoder* d = nullptr;
};

void tp_decoder_free(decoding* s) {
    if (s == nullptr) return;
    talpix_decoder_free(s->d);
    delete s;
}
decoding* tp_decoder_new() {
    auto* s = new (std::nothrow) decoding;
    if (s == nullptr) return nullptr;
    if (talpix_decoder_new(collect, s, TALPIX_BROWSER, &s->d) != TALPIX_OK) {
        tp_decoder_free(s);
        return nullptr;
    }
    return s;
}
int tp_decoder_write(decoding* s, const char* p, size_t n) { return talpix_decoder_write(s->d, p, n); }
int tp_decoder_finish(decoding* s) { return talpix_decoder_finish(s->d); }
// The name, once the name line has ended; null before.
const char* tp_decoder_name(const decoding* s) {
    int named = 0;
    const char* name = nullptr;
    size_t n = 0;
    return talpix_decoder_name(s->d, &named, &name, &n) == TALPIX_OK && named ? name : nullptr;
}
// The first line each kind of damage was seen on (0 stray characters, 1 a token cut short,
// 2 no end-of-input token, 3 a short line with data after it); 0 where it was not. Complete
// once finished.
double tp_decoder_met(const decoding* s, int k) {
    talpix_damage m{};
    talpix_decoder_damage(s->d, &m);
    return static_cast<double>(k == 0 ? m.stray : k == 1 ? m.cut : k == 2 ? m.unended : m.shortline);
}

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
// The notes of a text's end: how many; of note j, field k (0 what, 1 damage, 2 line, 3
// other), or string k (0 detail, 1 words) and its length.
size_t tp_nnotes(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? 0 : it->notes.size();
}
double tp_note(const result* r, size_t i, size_t j, int k) {
    const item* it = at(r, i);
    if (it == nullptr || j >= it->notes.size()) return 0;
    const note& n = it->notes[j];
    return k == 0 ? n.what : k == 1 ? (n.damage ? 1 : 0) : k == 2 ? n.line : n.other;
}
const char* tp_note_ptr(const result* r, size_t i, size_t j, int k) {
    const item* it = at(r, i);
    if (it == nullptr || j >= it->notes.size()) return nullptr;
    return k == 0 ? it->notes[j].detail.data() : it->notes[j].words.data();
}
size_t tp_note_len(const result* r, size_t i, size_t j, int k) {
    const item* it = at(r, i);
    if (it == nullptr || j >= it->notes.size()) return 0;
    return k == 0 ? it->notes[j].detail.size() : it->notes[j].words.size();
}
double tp_damages(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? 0 : it->damages;
}
int tp_kind(const result* r, size_t i) {
    const item* it = at(r, i);
    return it == nullptr ? -1 : it->kind;
}

} // extern "C"
