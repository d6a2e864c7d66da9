// The input's filters, chosen by bidding: the first bytes choose among the filters that take
// bytes (a QWK packet or text), and the first line of text among those that take lines (a
// page, mail or plain text). Each filter passes its lines to the next as the scanner takes them.

#include "scan/input.h"

#include "scan/entities.h"
#include "scan/filter.h"
#include "scan/html.h"
#include "scan/invisible.h"
#include "scan/json.h"
#include "scan/lines.h"
#include "scan/mail.h"
#include "scan/partial.h"
#include "scan/quotes.h"
#include "scan/qwk.h"
#include "scan/utf16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace talpix::detail::source {

namespace {

bool blankline(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Text: the first line (empty lines aside) tells a page, mail or plain text; below it, such
// lines are text.
class firstline final : public stage {
public:
    firstline(input::sink& next, partial::pieces& store, bool shared, hint h)
        : to(next), store(store), shared(shared), told(h), rest(next) {}
    void line(const source::line& l) override {
        if (chosen != nullptr) {
            chosen->line(l);
        } else if (blankline(l.text) || (told != hint::text && html::declaration(l.text))) {
            // An XML declaration says nothing yet: the line after it tells an XHTML page.
            to.line(l);
        } else {
            choose(l);
        }
    }
    void boundary(const source::boundary& b) override { to.boundary(b); }
    void finish() override {
        if (chosen != nullptr) chosen->finish();
    }

    // What the bids below choose among.
    input::sink& to;
    partial::pieces& store;
    bool shared;
    hint told;
    stage* chosen = nullptr;
    std::optional<html::filter> page;
    std::optional<mail::reader> mail;
    std::optional<json::filter> json;

    entities::filter rest; // plain text

    void choose(const source::line& l);
};

// The filters that take lines, in the order they bid on the first line: the first to claim
// it reads the input.
struct linebid {
    bool (*claims)(std::string_view first);
    stage* (*make)(firstline&);
};
constexpr std::array<linebid, 4> linebids = {{
    {html::page, [](firstline& f) -> stage* { return &f.page.emplace(f.to); }},
    {json::bid, [](firstline& f) -> stage* { return &f.json.emplace(f.rest); }},
    {mail::bid, [](firstline& f) -> stage* { return &f.mail.emplace(f.to, f.store, f.shared); }},
    {[](std::string_view) { return true; }, [](firstline& f) -> stage* { return &f.rest; }},
}};

// Told what the input is, the page's bid is forced: it wins, or it is not made.
void firstline::choose(const source::line& l) {
    for (const linebid& b : linebids) {
        const bool pagebid = &b == &linebids.front();
        if (told == hint::page ? pagebid : (told != hint::text || !pagebid) && b.claims(l.text)) {
            chosen = b.make(*this);
            break;
        }
    }
    std::string_view t = l.text;
    // A page's byte-order mark is no text of it.
    if (page && chosen == &*page && t.substr(0, 3) == "\xef\xbb\xbf") t.remove_prefix(3);
    chosen->line(source::line{t, l.no, l.end, l.huge, l.recoded});
}

// Text read line by line, then as its first line says. A UTF-8 byte-order mark where it
// begins is none of its text.
class text final : public bytestage {
public:
    text(input::sink& next, partial::pieces& store, bool shared, hint h, unsigned char recoded = 0)
        : what(next, store, shared, h), cut(what), all(recoded) {
        cut.mark(all, 0);
    }
    void feed(const char* p, std::size_t n) override {
        if (first && n != 0) {
            first = false;
            if (std::string_view(p, n).substr(0, 3) == "\xef\xbb\xbf") {
                p += 3, n -= 3;
                cut.mark(all, recode::bom);
            }
        }
        cut.feed(p, n);
    }
    void finish() override {
        cut.finish();
        what.finish();
    }

private:
    firstline what;
    lineends cut;
    unsigned char all;
    bool first = true;
};

// UTF-16 text: its characters in UTF-8, then read as text is.
class wide final : public bytestage {
public:
    wide(input::sink& next, utf16::order o, partial::pieces& store, bool shared, hint h)
        : as(next, store, shared, h, recode::utf16), conv(o, as) {}
    void feed(const char* p, std::size_t n) override { conv.feed(p, n); }
    void finish() override { conv.finish(); }

private:
    text as;
    utf16::filter conv;
};

// The filters that take bytes, each bidding on the input's first bytes (all of them, if it
// is shorter); the highest bid reads the input.
// What a chain is made for: its sink, where message/partial pieces are held, and what
// the input was told it is (a page is never a QWK packet).
struct makings {
    input::sink& to;
    partial::pieces& store;
    bool shared;
    hint told;
};

struct bytebid {
    int (*bid)(std::string_view head, hint told);
    std::unique_ptr<bytestage> (*make)(const makings&, std::string_view head);
};
constexpr std::array<bytebid, 3> bytebids = {{
    {[](std::string_view h, hint) { return utf16::bid(h) != utf16::order::none ? 3 : 0; },
     [](const makings& m, std::string_view h) -> std::unique_ptr<bytestage> {
         return std::make_unique<wide>(m.to, utf16::bid(h), m.store, m.shared, m.told);
     }},
    {[](std::string_view h, hint told) { return told != hint::page && qwk::bid(h) ? 2 : 0; },
     [](const makings& m, std::string_view) -> std::unique_ptr<bytestage> { return std::make_unique<qwk::filter>(m.to); }},
    {[](std::string_view, hint) { return 1; },
     [](const makings& m, std::string_view) -> std::unique_ptr<bytestage> {
         return std::make_unique<text>(m.to, m.store, m.shared, m.told);
     }},
}};

} // namespace

struct input::impl {
    impl(sink& s, partial::pieces* shared)
        : typed(s), shown(typed), out(shown), store(shared != nullptr ? *shared : own), shared(shared != nullptr) {}
    // Whatever chain reads the input, what shows as nothing goes before the scanner sees it,
    // and a word processor's quotes go back.
    quotes::filter typed;
    invisible::filter shown;
    sink& out;
    partial::pieces own;
    partial::pieces& store;
    bool shared;
    hint told = hint::any;
    std::array<char, 2 * qwk::block> head{}; // enough for every bid
    std::size_t headlen = 0;
    std::unique_ptr<bytestage> first;

    void feed(const char* p, std::size_t n) {
        if (n == 0) return;
        if (!first) {
            const std::size_t k = std::min(n, head.size() - headlen);
            std::memcpy(head.data() + headlen, p, k);
            headlen += k;
            p += k;
            n -= k;
            if (headlen < head.size()) return;
            choose();
        }
        if (n != 0) first->feed(p, n);
    }

    void finish() {
        if (!first) choose();
        first->finish();
    }

    void choose() {
        const std::string_view h(head.data(), headlen);
        const bytebid* best = nullptr;
        int most = 0;
        for (const bytebid& b : bytebids) {
            const int v = b.bid(h, told);
            if (v > most) most = v, best = &b;
        }
        first = best->make(makings{out, store, shared, told}, h);
        if (headlen != 0) first->feed(head.data(), headlen);
    }
};

input::input(sink& s) : d(std::make_unique<impl>(s, nullptr)) {}
input::input(sink& s, partial::pieces& store) : d(std::make_unique<impl>(s, &store)) {}
void input::release() { d->store.finish(d->out); }
input::~input() = default;
void input::expect(hint h) { d->told = h; }
void input::feed(const char* p, std::size_t n) { d->feed(p, n); }
void input::finish() { d->finish(); }

} // namespace talpix::detail::source
