// The whole-buffer calls and the public engines, over the engines of lib/.
#include "talpix/talpix.h"

#include "decoder.h"
#include "encoder.h"
#include "names.h"
#include "scan/texts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace talpix {
using namespace detail;
namespace {

names::system system(namesfor sys) {
    return sys == namesfor::windows   ? names::system::windows
           : sys == namesfor::browser ? names::system::browser
                                      : names::system::posix;
}

// `at` must hold at least one place, since its front gives the line reported for the whole text.
// begin() passes a list of one, end() the ending's own list, which is never empty.
found header(bool named, const std::string& name, const std::vector<engine::place>& at) {
    found f;
    f.named = named;
    f.name = name;
    f.line = at.front().line;
    for (const auto& p : at) f.places.push_back(place{p.input, p.line});
    return f;
}

} // namespace

const char* version() { return TALPIX_VERSION_STRING; }

// Whatever follows the first line feed is ignored; with none, find() gives npos and substr() takes
// the whole of `line`.
std::string filename(std::string_view line, namesfor sys) {
    return names::fromtext(line.substr(0, line.find('\n')), system(sys));
}

std::string escape(std::string_view name) { return names::escape(name); }

std::string show(std::string_view name) { return names::show(name); }

std::string encode(std::string_view data, std::string_view name) {
    std::string text;
    // An estimate that spares reallocations; append() still grows past it. 57 bytes are 19 groups
    // of three, so 76 characters, and 78 leaves two more for each line. The division drops a last,
    // unfilled line, which the 80 covers: 100 bytes under a 5-character name reserve 7 + 1 * 78 +
    // 80 = 165.
    text.reserve(name.size() + 2 + (data.size() + 2) / 57 * 78 + 80);
    encoder e([&](std::string_view piece) { text.append(piece); });
    // Needed even for an empty name: write() and finish() throw until name() has been called.
    e.name(name);
    e.write(data);
    e.finish();
    return text;
}

decoded decode(std::string_view text, namesfor sys) {
    decoded d;
    // Three bytes for four characters: a text without runs of zeros grows it no further.
    d.bytes.reserve(text.size() / 4 * 3 + 64);
    decoder e([&](std::string_view piece) { d.bytes.append(piece); }, sys);
    e.write(text);
    e.finish();
    // Read after finish(), because a text without a line feed gets its name there: "a.txt" alone
    // gives that name line and no bytes.
    d.name = e.name();
    d.met = e.met();
    return d;
}

encoder::encoder(sink text) : e(std::make_unique<engine::encoder>(std::move(text))) {}
encoder::~encoder() = default;
void encoder::name(std::string_view source) {
    if (at != stage::fresh) throw std::logic_error("talpix::encoder: name() given twice, or after finish()");
    e->name(source);
    // Moves on after the engine has returned, so a name() that threw may be called again.
    at = stage::named;
}
void encoder::write(std::string_view bytes) {
    if (at != stage::named) throw std::logic_error("talpix::encoder: write() before name() or after finish()");
    e->write(bytes);
}
// Bytes placed here count for nothing until wrote() gives their number, and wrote() is refused
// outside name() and finish().
room encoder::space() {
    const auto r = e->room();
    return {reinterpret_cast<char*>(r.data()), r.size()};
}
void encoder::wrote(size_t n) {
    if (at != stage::named) throw std::logic_error("talpix::encoder: wrote() before name() or after finish()");
    e->wrote(n);
}
void encoder::finish() {
    if (at != stage::named) throw std::logic_error("talpix::encoder: finish() before name(), or twice");
    // Set before the engine runs: should the sink throw out of finish(), a second call is refused
    // instead of ending the text twice.
    at = stage::finished;
    e->finish();
}
long long encoder::in() const { return e->in(); }
long long encoder::out() const { return e->out(); }

// The name line streams by in bounded memory: its last component is all that is kept.
struct decoder::nameline : names::lineparser {};

decoder::decoder(sink bytes, namesfor sys)
    : d(std::make_unique<engine::decoder>(std::move(bytes))), line(std::make_unique<nameline>()),
      sys(sys) {}
decoder::~decoder() = default;
// Ends the name line. `line` being set is what tells write(), wrote() and finish() that the name
// is still being read, so dropping it switches them to data for good. `told` is called last: the
// name is in place by then, and a handler that throws does not cause the line to be read again.
void decoder::gotline() {
    file = line->name(system(sys));
    gotname = true;
    line.reset();
    if (told) told(file);
}
void decoder::write(std::string_view text) {
    if (finished) throw std::logic_error("talpix::decoder: write() after finish()");
    if (line) {
        const size_t nl = text.find('\n');
        // The name may come in several chunks: "a.t" and then "xt\nDATA" feed "a.t" and "xt", and
        // "DATA" goes on to the engine. The line feed itself is never part of the name.
        line->feed(text.substr(0, nl));
        if (nl == std::string_view::npos) return;
        gotline();
        text.remove_prefix(nl + 1);
    }
    d->write(text);
}
room decoder::space() {
    const auto r = d->room();
    return {r.data(), r.size()};
}
void decoder::wrote(size_t n) {
    if (finished) throw std::logic_error("talpix::decoder: wrote() after finish()");
    if (line) {
        // The name line is the decoder's own: what follows it moves to where the engine
        // takes its text, once, at the start.
        const auto r = d->room();
        // Keeps the search and the move below inside the engine's room.
        n = std::min(n, r.size());
        const char* const nl = static_cast<const char*>(std::memchr(r.data(), '\n', n));
        // Counts the line feed, which is passed over but not fed. With "n.txt\nABCD" and n = 10,
        // `took` is 6, five characters go to the name, and four bytes move to the front and are
        // passed on as n = 4.
        const size_t took = nl == nullptr ? n : static_cast<size_t>(nl - r.data()) + 1;
        line->feed(std::string_view(r.data(), nl == nullptr ? n : took - 1));
        // The engine is not told of these bytes, so it does not take part of a name for data.
        if (nl == nullptr) return;
        gotline();
        // Source and target overlap whenever more than `took` bytes remain, hence memmove and not
        // memcpy.
        std::memmove(r.data(), r.data() + took, n - took);
        n -= took;
    }
    d->wrote(n);
}
void decoder::finish() {
    // A repeated call does nothing, where the encoder's finish() throws.
    if (finished) return;
    finished = true;
    // A text that ends on its name line: what there is of it names the file.
    if (line) gotline();
    d->finish();
}
const damage& decoder::met() const { return d->met(); }

} // namespace talpix

namespace talpix {

namespace {

// Held parts in memory: within the scanner's hold limits.
struct memory final : store {
    // Indexing makes an empty entry, so a part that never gets bytes is still known to give().
    void hold(int part) override { held[part]; }
    void put(int part, std::string_view bytes) override { held[part].append(bytes); }
    // Hands the part over in one piece and then forgets it; an unknown number is passed over. The
    // erase comes after the call because the sink is reading the string held there.
    void give(int part, const sink& to) override {
        const auto it = held.find(part);
        if (it == held.end()) return;
        to(it->second);
        held.erase(it);
    }
    void drop(int part) override { held.erase(part); }
    std::map<int, std::string> held;
};

// What a text met, as the API has it.
std::vector<note> notes(const talpix::detail::engine::record& r) {
    using talpix::detail::engine::repairs;
    // notes() converts kinds by number, which works while the public list has the repairs first
    // and the harms after them in the engine's order. These checks pin points along it, so a kind
    // added on one side that shifts a pinned one stops the build.
    static_assert(static_cast<size_t>(note::kind::stray_characters) == repairs);
    static_assert(static_cast<size_t>(note::kind::part_twice) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::twice));
    static_assert(static_cast<size_t>(note::kind::piece_between) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::between));
    static_assert(static_cast<size_t>(note::kind::lines_between) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::broken));
    static_assert(static_cast<size_t>(note::kind::pieces_unordered) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::unordered));
    static_assert(static_cast<size_t>(note::kind::last_or_name) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::either));
    static_assert(static_cast<size_t>(note::kind::maybe_cut_short) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::cutoff));
    static_assert(static_cast<size_t>(note::kind::tilde_line) ==
                  repairs + static_cast<size_t>(talpix::detail::engine::harm::tilderule));
    std::vector<note> v;
    for (const auto& m : r.all()) {
        note n;
        // Repairs and harms are each numbered from 0: kind 0 stays 0 as a repair, and as damage
        // becomes 0 + repairs, which is stray_characters.
        n.what = static_cast<note::kind>(m.kind + (m.damage ? repairs : 0));
        n.damage = m.damage;
        n.line = m.line;
        n.other = m.other;
        n.detail = m.detail;
        n.words = m.words();
        v.push_back(std::move(n));
    }
    return v;
}

} // namespace

// The scanner's events, handed on to the caller's handlers and store.
struct scanner::impl : talpix::detail::engine::scanner::sink {
    // `engine` keeps a reference to this object and `held` may point at its own member, so an impl
    // must stay where it was built; the public scanner holds it by pointer.
    impl(handlers hs, store* given, namesfor sys)
        : h(std::move(hs)), held(given != nullptr ? given : &own),
          engine(*this, [sys](std::string_view l) { return filename(l, sys); }) {
        // A store hands its bytes on to a sink that is always there.
        if (!h.bytes) h.bytes = [](std::string_view) {};
    }
    // A held part goes to the store without a word to the caller's handlers, as it is no text yet.
    // `holding` then steers bytes() until end() clears it.
    void begin(const talpix::detail::engine::opening& o) override {
        holding = o.held;
        if (holding != 0) held->hold(holding);
        else if (h.begin) h.begin(header(o.named, o.name, {engine::place{o.input, o.line}}));
    }
    void bytes(const char* p, size_t n) override {
        if (holding != 0) held->put(holding, std::string_view(p, n));
        else h.bytes(std::string_view(p, n));
    }
    // The part's bytes reach the caller as a continuation of the open text, with no begin or end
    // of their own.
    void insert(int part) override { held->give(part, h.bytes); }
    void end(const talpix::detail::engine::ending& e, bool kept) override {
        holding = 0;
        if (e.held != 0) {
            // A held part that is kept stays in the store, waiting for insert().
            if (!kept) held->drop(e.held);
            return;
        }
        if (!h.end) return;
        found f = header(e.named, e.name, e.places);
        f.lines = e.lines;
        f.size = e.bytes;
        f.state = e.state;
        f.damaged = e.damaged;
        f.notes = notes(e.met);
        f.damages = static_cast<long long>(e.met.hurtcount());
        // Called for rejected look-alikes too: with `kept` false, the handler has to discard the
        // bytes it was given since begin.
        h.end(f, kept);
    }
    handlers h;
    memory own;
    store* held;
    int holding = 0; // the part whose bytes are coming; 0: a text's own
    bool writing = false; // bytes of the input at hand have come
    talpix::detail::engine::scanner engine;
};

scanner::scanner(handlers h, namesfor sys) : s(std::make_unique<impl>(std::move(h), nullptr, sys)) {}
scanner::scanner(handlers h, store& held, namesfor sys)
    : s(std::make_unique<impl>(std::move(h), &held, sys)) {}
scanner::~scanner() = default;
void scanner::expect(content what) {
    if (s->writing) throw std::logic_error("talpix::scanner: expect() after write() in the same input");
    s->engine.expect(what == content::page ? source::hint::page
                     : what == content::text ? source::hint::text
                                             : source::hint::any);
}
void scanner::write(std::string_view text) {
    // An empty write does not start the input, so expect() is still allowed after it.
    s->writing = s->writing || !text.empty();
    s->engine.feed(text.data(), text.size());
}
bool scanner::finish() {
    s->writing = false;
    return s->engine.finish();
}
void scanner::end() { s->engine.end(); }
void scanner::holdlimits(size_t parts, long long bytes) { s->engine.holdlimits(parts, bytes); }
void scanner::piecelimit(size_t bytes) { s->engine.piecelimit(bytes); }

// Collects each text's bytes in one buffer, emptied at every begin, so those of a rejected
// look-alike do not leak into the next text.
std::vector<found> scan(std::string_view text, namesfor sys) {
    std::vector<found> all;
    std::string bytes;
    scanner s({[&](const found&) { bytes.clear(); },
               [&](std::string_view piece) { bytes.append(piece); },
               [&](const found& f, bool kept) {
                   if (!kept) return;
                   all.push_back(f);
                   all.back().bytes = std::move(bytes);
                   // A moved-from string has unspecified contents; clearing makes it empty again.
                   bytes.clear();
               }},
              sys);
    s.write(text);
    s.finish();
    // finish() ends the input, but a text waiting for its next piece is reported only once end()
    // says that no input follows.
    s.end();
    return all;
}

} // namespace talpix
