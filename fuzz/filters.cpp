// The scanner's input filters, each against a plain reading written here from what the
// format notes say of it, and none ever giving more than its input allows. The first byte
// picks the filter:
//   0  quoted-printable, line by line
//   1  base64 across lines, on every path
//   2  a page's entities (and, for lines with tags, only the bound on output)
//   3  QWK packets: messages built from the input, fed in pieces, read back as lines
//   4  UTF-16 in either order, fed in pieces, against the C library's converter
//   5  message/partial pieces of a message built from the input, in an order it gives
//   6  the escapes of '<', '>' and '&' in a plain file
//   7  a JSON string holding lines, written here as exporters write them
#include "oracle.h"

#include "cpu.h"
#include "scan/html.h"
#include "scan/input.h"
#include "scan/mime.h"
#include "scan/qwk.h"
#include "scan/utf16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

using namespace talpix::detail;

namespace {

namespace src = talpix::detail::source;

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> lines(std::string_view s) {
    std::vector<std::string_view> r;
    for (std::size_t at = 0;;) {
        const std::size_t e = s.find('\n', at);
        r.push_back(s.substr(at, e == std::string_view::npos ? e : e - at));
        if (e == std::string_view::npos) return r;
        at = e + 1;
    }
}

// Quoted-printable: blanks at the end of a line are the channel's; a last '=' is a soft
// line break; '=' and two hex digits (either case) is a byte; any other '=' stays.
void qp(std::string_view all) {
    for (const std::string_view l : lines(all)) {
        std::string_view s = l;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        const bool soft = !s.empty() && s.back() == '=';
        if (soft) s.remove_suffix(1);
        std::string want;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '=' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
                want += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
                i += 2;
            } else {
                want += s[i];
            }
        }
        const std::unique_ptr<char[]> out(new char[l.size() + 1]);
        std::size_t len = 0;
        const bool ended = src::mime::unqp(l, out.get(), len);
        fuzz::check(len <= l.size(), "quoted-printable gives no more bytes than its line");
        fuzz::check(std::string_view(out.get(), len) == want, "quoted-printable as the plain reading has it",
                    "line " + fuzz::shown(l) + "\ngot  " + fuzz::shown(std::string_view(out.get(), len)) + "\nwant " +
                        fuzz::shown(want));
        fuzz::check(ended == !soft, "a last '=' is a soft line break, and nothing else is");
    }
}

// base64: characters outside the alphabet are skipped, '=' ends the data, and a group cut
// short gives the whole bytes it holds.
void base64(std::string_view all) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string want;
    unsigned acc = 0;
    int n = 0;
    std::size_t taken = 0;
    for (const char c : all) {
        if (c == '=') break;
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos || c == '\0') continue;
        ++taken;
        acc = acc << 6 | static_cast<unsigned>(v);
        if (++n == 4) {
            want += static_cast<char>(acc >> 16 & 0xff);
            want += static_cast<char>(acc >> 8 & 0xff);
            want += static_cast<char>(acc & 0xff);
            acc = 0, n = 0;
        }
    }
    if (n == 2) want += static_cast<char>(acc >> 4 & 0xff);
    if (n == 3) {
        want += static_cast<char>(acc >> 10 & 0xff);
        want += static_cast<char>(acc >> 2 & 0xff);
    }
    fuzz::check(want.size() <= taken / 4 * 3 + 2, "base64 gives no more than three bytes for four characters");
    for (const auto way : {cpu::path::single, cpu::path::ssse3, cpu::path::avx2}) {
        if (!cpu::has(way)) continue;
        src::mime::unbase64 b(way);
        std::string got;
        for (const std::string_view l : lines(all)) {
            // Exactly the room the decoder asks for, so that a write past it is caught.
            std::vector<char> out(l.size() / 4 * 3 + 3 + src::mime::unbase64::slack);
            got.append(out.data(), b.line(l, out.data()));
        }
        char tail[src::mime::unbase64::slack + 3];
        got.append(tail, b.finish(tail));
        fuzz::check(got == want, "base64 on every path as the plain reading has it",
                    std::string(cpu::name(way)) + "\ngot  " + fuzz::shown(got) + "\nwant " + fuzz::shown(want));
    }
}

// UTF-8 by iconv, the C library's converter: a reading of code points that shares nothing
// with the filters' own writer.
std::string utf8(const std::u32string& cps) {
    std::string out(cps.size() * 4 + 4, '\0');
    if (cps.empty()) return {};
    iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
    fuzz::check(cd != reinterpret_cast<iconv_t>(-1), "iconv converts UTF-32 to UTF-8");
    std::string in;
    for (const char32_t c : cps)
        for (int k = 0; k < 4; ++k) in += static_cast<char>(c >> (8 * k) & 0xff);
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    fuzz::check(r != static_cast<std::size_t>(-1) && il == 0, "iconv takes every code point given");
    out.resize(out.size() - ol);
    return out;
}

// An entity: '&', a name or '#' and a decimal or 'x' and a hex number, ';' no more than
// ten characters after the '&'. Names: lt gt amp quot apos nbsp (a blank) shy. Numbers: a
// character past 0 and up to U+10FFFF, no surrogate, in UTF-8; a line feed ends the line,
// a CR is dropped. Anything else keeps its '&'. What shows as nothing (the soft hyphen,
// U+200B to U+200D, the word joiner, U+FEFF) is dropped, written or as an entity. A line
// that an entity's line feed leaves with nothing but blanks shows as nothing.
std::vector<std::string> entities(std::string_view s) {
    std::vector<std::string> r;
    std::string out;
    const auto unseen = [](long long c) { return c == 0xad || (c >= 0x200b && c <= 0x200d) || c == 0x2060 || c == 0xfeff; };
    // One pass from the left: what a removal brings together is not looked at again.
    const auto visible = [](const std::string& t) {
        std::string v;
        for (std::size_t i = 0; i < t.size();) {
            std::size_t n = 0;
            for (const std::string_view u : {"\xc2\xad", "\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d", "\xe2\x81\xa0", "\xef\xbb\xbf"})
                if (std::string_view(t).substr(i, u.size()) == u) n = u.size();
            if (n == 0) v += t[i++];
            i += n;
        }
        return v;
    };
    bool broke = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i + 1);
        long long c = -1;
        if (semi != std::string_view::npos && semi - i <= 10) {
            const std::string_view e = s.substr(i + 1, semi - i - 1);
            if (e == "lt") c = '<';
            if (e == "gt") c = '>';
            if (e == "amp") c = '&';
            if (e == "quot") c = '"';
            if (e == "apos") c = '\'';
            if (e == "nbsp") c = ' ';
            if (e == "shy") c = 0xad;
            const bool hex = e.size() > 2 && e[0] == '#' && (e[1] == 'x' || e[1] == 'X');
            const std::string_view digits = hex ? e.substr(2) : e.size() > 1 && e[0] == '#' ? e.substr(1) : "";
            long long v = digits.empty() ? -1 : 0;
            for (const char d : digits) {
                const int k = hex ? hexval(d) : d >= '0' && d <= '9' ? d - '0' : -1;
                if (k < 0 || v < 0) {
                    v = -1;
                    break;
                }
                v = v * (hex ? 16 : 10) + k;
                if (v > 0x10ffff) v = 0x110000; // too large, whatever digits follow
            }
            if (v > 0 && v <= 0x10ffff && (v < 0xd800 || v > 0xdfff)) c = v;
        }
        if (c < 0) {
            out += '&';
            continue;
        }
        i = semi;
        if (c == '\n') {
            r.push_back(visible(out));
            out.clear();
            broke = true;
        } else if (c != '\r' && !unseen(c)) {
            out += utf8(std::u32string(1, static_cast<char32_t>(c)));
        }
    }
    out = visible(out);
    if (!(broke && out.find_first_not_of(" \t") == std::string::npos)) r.push_back(out);
    return r;
}

void page(std::string_view all) {
    struct collect : src::input::sink {
        std::vector<std::string> got;
        void line(const src::line& l) override { got.emplace_back(l.text); }
        void boundary(const src::boundary&) override {}
    } c;
    src::html::filter f(c);
    std::vector<std::string>& got = c.got;
    const bool tags = all.find('<') != std::string_view::npos;
    std::vector<std::string> want;
    std::size_t no = 0;
    for (const std::string_view l : lines(all)) {
        const std::size_t before = got.size();
        f.line(src::line{l, static_cast<long>(++no), src::ending::lf, false});
        std::size_t out = 0;
        for (std::size_t k = before; k < got.size(); ++k) out += got[k].size();
        fuzz::check(out <= l.size(), "a page's line gives no more text than it holds", fuzz::shown(l));
        if (!tags)
            for (auto& w : entities(l)) want.push_back(std::move(w));
    }
    if (tags) return;
    std::string g, w;
    for (const auto& x : got) g += fuzz::shown(x) + "\n";
    for (const auto& x : want) w += fuzz::shown(x) + "\n";
    fuzz::check(g == w, "a page's entities as the plain reading has them", "got\n" + g + "want\n" + w);
}

// What every input's lines lose before the scanner sees them: soft returns (0x8D) after a
// printable character, a tab or another soft return; then the no-break spaces (C2 A0, or A0
// after a printable character, a tab or another A0) and blanks that end the line, where one
// such space is there.
std::string shownone(std::string_view l) {
    auto printable = [](char c) { return (c >= ' ' && c <= '~') || c == '\t'; };
    std::string r;
    bool after = false;
    for (const char c : l) {
        if (c == '\x8d' && after) continue;
        r += c;
        after = printable(c);
    }
    std::size_t keep = r.size();
    bool nbsp = false;
    for (std::size_t i = r.size(); i > 0;) {
        const char c = r[i - 1];
        const char b = i >= 2 ? r[i - 2] : '\0';
        if (c == ' ' || c == '\t') --i;
        else if (c == '\xa0' && b == '\xc2') i -= 2, nbsp = true;
        else if (c == '\xa0' && (printable(b) || b == '\xa0')) --i, nbsp = true;
        else break;
        if (nbsp) keep = i;
    }
    return r.substr(0, keep);
}

// Then a word processor's quote for '`' (E2 80 98, or 0x91) goes back where a data character,
// another such quote or the line's end is after it and one, a blank, such a quote or the
// line's start before it, the line being more than it.
std::string unquoted(std::string_view l) {
    auto data = [](char c) { return c >= '0' && c <= '~'; };
    auto at = [&](std::size_t i) -> std::size_t {
        if (i >= l.size()) return 0;
        if (l[i] == '\x91') return 1;
        return l.substr(i, 3) == "\xe2\x80\x98" ? 3 : 0;
    };
    std::string r;
    for (std::size_t i = 0; i < l.size();) {
        const std::size_t k = at(i);
        const bool left = i == 0 || data(l[i - 1]) || l[i - 1] == ' ' || l[i - 1] == '\t' || (!r.empty() && r.back() == '`');
        const bool right = i + k == l.size() || data(l[i + k]) || at(i + k) != 0;
        if (k != 0 && left && right && k != l.size()) {
            r += '`';
            i += k;
        } else {
            r += l[i++];
        }
    }
    return r;
}

// A line as the scanner gets it from the input's last filters.
std::string seen(std::string_view l) { return unquoted(shownone(l)); }

// A QWK packet of up to three messages from the input; fed in pieces; its lines, each
// message's boundary and subject, and their numbers as the plain reading has them.
void qwk(fuzz::input& in) {
    constexpr std::size_t block = src::qwk::block;
    const unsigned seed = in.byte();
    const unsigned count = 1 + in.byte() % 3;
    std::string packet(block, ' ');
    packet.replace(0, 20, "Produced by a test  ");
    std::string want;
    long no = 1; // the packet's header block
    for (unsigned m = 0; m < count; ++m) {
        std::string subject(in.until('\n').substr(0, 25));
        const std::string_view text = m + 1 == count ? in.left() : in.until('\x01');
        const std::size_t blocks = (text.size() + block - 1) / block;
        std::string head(block, ' ');
        // Status, the message's number in seven places, its date and time.
        head.replace(0, 21, " 000000001-02-2612:34");
        head[7] = static_cast<char>('1' + m);
        head.replace(71, subject.size(), subject);
        const std::string n = std::to_string(blocks + 1);
        head.replace(116, n.size(), n);
        head[122] = '\xe1';
        packet += head;
        std::string body(text);
        body.append(blocks * block - text.size(), ' ');
        packet += body;
        while (!subject.empty() && (subject.back() == ' ' || subject.back() == '\0')) subject.pop_back();
        want += "boundary " + std::to_string(++no) + " " + fuzz::shown(subject) + "\n";
        // Lines end at 0xE3, CR LF, LF or CR; 0xE3 with CR LF, LF or CR after it is one end.
        std::string cur;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            if (c != '\xe3' && c != '\r' && c != '\n') {
                cur += c;
                continue;
            }
            want += "line " + std::to_string(++no) + " " + fuzz::shown(seen(cur)) + "\n";
            cur.clear();
            const auto next = [&](char x) { return i + 1 < body.size() && body[i + 1] == x; };
            if (c == '\xe3' && next('\r')) ++i;
            if ((c == '\r' || body[i] == '\r') && next('\n')) ++i;
            else if (c == '\xe3' && next('\n')) ++i;
        }
        while (!cur.empty() && (cur.back() == ' ' || cur.back() == '\0')) cur.pop_back();
        if (!cur.empty()) want += "line " + std::to_string(++no) + " " + fuzz::shown(seen(cur)) + "\n";
    }
    fuzz::check(src::qwk::blocks(packet.data() + block) != 0, "the target builds a packet");
    struct sink : src::input::sink {
        std::string log;
        void line(const src::line& l) override {
            log += "line " + std::to_string(l.no) + " " + fuzz::shown(l.text) + "\n";
        }
        void boundary(const src::boundary& b) override {
            log += "boundary " + std::to_string(b.no) + " " + fuzz::shown(b.subject) + "\n";
        }
    } got;
    src::input reader(got);
    fuzz::chunks(seed, 300).cut(packet, [&](std::string_view piece) { reader.feed(piece.data(), piece.size()); });
    reader.finish();
    fuzz::check(got.log == want, "a QWK packet's lines as the plain reading has them", "got\n" + got.log + "want\n" + want);
}

// UTF-16: each unit in the order the mark says, a pair of surrogates one character, a
// surrogate alone or half a unit at the end U+FFFD, a mark first no character.
void wide(fuzz::input& in) {
    const bool big = (in.byte() & 1) != 0;
    const unsigned seed = in.byte();
    const std::string_view s = in.left();
    std::u32string cps;
    std::vector<unsigned> units;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        units.push_back(big ? a * 256u + b : b * 256u + a);
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const unsigned u = units[i];
        if (i == 0 && u == 0xfeff) continue;
        if (u >= 0xd800 && u < 0xdc00 && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
            cps.push_back(0x10000 + (u - 0xd800) * 0x400 + (units[i + 1] - 0xdc00));
            ++i;
        } else if (u >= 0xd800 && u < 0xe000) {
            cps.push_back(0xfffd);
        } else {
            cps.push_back(u);
        }
    }
    if (s.size() % 2 != 0) cps.push_back(0xfffd);
    const std::string want = utf8(cps);
    struct bytes : src::bytestage {
        std::string got;
        bool done = false;
        void feed(const char* p, std::size_t n) override { got.append(p, n); }
        void finish() override { done = true; }
    } out;
    src::utf16::filter f(big ? src::utf16::order::be : src::utf16::order::le, out);
    fuzz::chunks(seed, 64).cut(s, [&](std::string_view piece) { f.feed(piece.data(), piece.size()); });
    f.finish();
    fuzz::check(out.done, "the UTF-16 filter finishes what follows it");
    fuzz::check(out.got == want, "UTF-16 as the C library reads it",
                "got  " + fuzz::shown(out.got) + "\nwant " + fuzz::shown(want));
}

// Pieces: the lines of the input, each made safe to stand in a message body, as a message of
// its own; cut into up to five pieces, mailed in the order the input says. What comes out is
// that message: its one boundary, then its lines.
void pieces(fuzz::input& in) {
    const unsigned count = 1 + in.byte() % 5;
    const unsigned order = in.byte();
    const unsigned seed = in.byte();
    std::vector<std::string> body;
    for (const std::string_view l : lines(in.left())) {
        std::string t = "L";
        for (const char c : l) t += c == '\r' ? ' ' : c;
        body.push_back(t);
    }
    std::vector<std::string> text(count);
    text[0] = "Subject: whole\n\n";
    for (std::size_t k = 0; k < body.size(); ++k) text[k * count / body.size()] += body[k] + "\n";
    std::vector<unsigned> sent(count);
    for (unsigned k = 0; k < count; ++k) sent[k] = k;
    for (unsigned k = count; k > 1; --k) std::swap(sent[k - 1], sent[(order >> (k % 4)) % k]);
    std::string box;
    for (const unsigned k : sent)
        box += "From a Sat Jan  1 00:00:00 2000\nSubject: piece\nContent-Type: message/partial; id=\"p@q\"; number=" +
               std::to_string(k + 1) + "; total=" + std::to_string(count) + "\n\n" + text[k];
    std::string want = "boundary whole\n";
    for (const std::string& b : body) want += "line " + fuzz::shown(seen(b)) + "\n";
    struct sink : src::input::sink {
        std::string log;
        void line(const src::line& l) override { log += "line " + fuzz::shown(l.text) + "\n"; }
        void boundary(const src::boundary& b) override { log += "boundary " + fuzz::shown(b.subject) + "\n"; }
    } got;
    src::input reader(got);
    fuzz::chunks(seed, 300).cut(box, [&](std::string_view piece) { reader.feed(piece.data(), piece.size()); });
    reader.finish();
    // Escapes in the lines are undone as in any message's text.
    if (box.find('&') != std::string::npos) return;
    fuzz::check(got.log == want, "message/partial pieces read as the message they make",
                "got\n" + got.log + "want\n" + want);
}

// Outside a page: "&lt;", "&gt;", "&amp;" undone once, left to right; nothing else changes.
void escapes(std::string_view all) {
    std::string file = "x\n";
    std::string want = "line x\n";
    for (const std::string_view l : lines(all)) {
        std::string t;
        for (const char c : l) t += c == '\r' ? ' ' : c;
        file += t + "\n";
        std::string w;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string_view r = std::string_view(t).substr(i);
            if (r.substr(0, 4) == "&lt;" || r.substr(0, 4) == "&gt;") {
                w += r[1] == 'l' ? '<' : '>';
                i += 3;
            } else if (r.substr(0, 5) == "&amp;") {
                w += '&';
                i += 4;
            } else {
                w += t[i];
            }
        }
        want += "line " + fuzz::shown(seen(w)) + "\n";
    }
    struct sink : src::input::sink {
        std::string log;
        void line(const src::line& l) override { log += "line " + fuzz::shown(l.text) + "\n"; }
        void boundary(const src::boundary&) override { log += "boundary\n"; }
    } got;
    // A head that reads as UTF-16 is another filter's case.
    if (src::utf16::bid(std::string_view(file).substr(0, 256)) != src::utf16::order::none) return;
    src::input reader(got);
    reader.feed(file.data(), file.size());
    reader.finish();
    fuzz::check(got.log == want, "escapes outside a page undone once", "got\n" + got.log + "want\n" + want);
}

// JSON: lines of text from the input, written into one string as an exporter writes it
// (line ends as "\n" or "\r\n"; '"', '\' and controls escaped; '/' and characters past ASCII
// escaped or not, as the input says). The file's line comes out, then those lines.
void json(fuzz::input& in) {
    const unsigned how = in.byte();
    std::vector<std::u32string> want(1);
    for (const char ch : in.left()) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            want.emplace_back();
        } else if (c >= 0xf0) {
            want.back() += static_cast<char32_t>(0x1f600 + (c & 0x0f)); // past U+FFFF: a pair
        } else if (c >= 0x80) {
            want.back() += static_cast<char32_t>(0xe0 + (c & 0x1f));
        } else if (c != '\r') {
            want.back() += static_cast<char32_t>(c);
        }
    }
    const bool crlf = (how & 1) != 0;
    std::string s = "{\"text\": \"";
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (k != 0) s += crlf ? "\\r\\n" : "\\n";
        for (const char32_t c : want[k]) {
            char u[16];
            if (c == '"' || c == '\\') {
                s += '\\';
                s += static_cast<char>(c);
            } else if (c == '/' && (how & 2) != 0) {
                s += "\\/";
            } else if (c < 0x20 || (c >= 0x80 && (how & 4) != 0)) {
                const auto v = static_cast<unsigned>(c);
                if (v >= 0x10000)
                    std::snprintf(u, sizeof u, "\\u%04X\\u%04x", 0xd800 + ((v - 0x10000) >> 10), 0xdc00 + ((v - 0x10000) & 0x3ff));
                else
                    std::snprintf(u, sizeof u, "\\u%04x", v);
                s += u;
            } else {
                s += utf8(std::u32string(1, c));
            }
        }
    }
    s += "\"}";
    // Escapes of '<' '>' '&' are undone after, and a head laid out as a packet is another case.
    if (s.find('&') != std::string::npos || s.size() > src::linemax || src::qwk::bid(std::string_view(s).substr(0, 256)))
        return;
    std::string expect = "line 1 " + fuzz::shown(seen(s)) + "\n";
    if (want.size() > 1)
        for (std::size_t k = 0; k < want.size(); ++k) {
            const bool last = k + 1 == want.size();
            if (last && want[k].empty()) continue;
            expect += "line 1 " + fuzz::shown(seen(utf8(want[k]))) + (last ? "" : crlf ? " crlf" : " lf") + "\n";
        }
    struct sink : src::input::sink {
        std::string log;
        void line(const src::line& l) override {
            const char* e = l.end == src::ending::crlf ? " crlf" : l.end == src::ending::lf ? " lf" : "";
            log += "line " + std::to_string(l.no) + " " + fuzz::shown(l.text) + e + "\n";
        }
        void boundary(const src::boundary&) override { log += "boundary\n"; }
    } got;
    src::input reader(got);
    reader.feed(s.data(), s.size());
    reader.finish();
    fuzz::check(got.log == expect, "a JSON string's lines as the exporter wrote them", "got\n" + got.log + "want\n" + expect);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    fuzz::input in(p, n);
    switch (in.byte() % 8) {
    case 0: qp(in.left()); break;
    case 1: base64(in.left()); break;
    case 2: page(in.left()); break;
    case 3: qwk(in); break;
    case 4: wide(in); break;
    case 5: pieces(in); break;
    case 6: escapes(in.left()); break;
    default: json(in); break;
    }
    return 0;
}
