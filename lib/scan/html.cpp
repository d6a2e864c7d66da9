#include "scan/html.h"

#include "scan/mime.h"
#include "scan/utf8.h"

#include <algorithm>
#include <array>

namespace talpix::detail::source::html {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool alnum(char c) { return letter(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool allblank(std::string_view s) {
    for (const char c : s)
        if (!blank(c)) return false;
    return true;
}

// Elements whose edges a browser shows as line ends.
bool block(std::string_view n) {
    static constexpr std::array<std::string_view, 20> blocks = {
        "p", "div", "pre", "tr", "li", "ul", "ol", "table", "blockquote", "h1", "h2", "h3",
        "h4", "h5", "h6", "hr", "dd", "dt", "body", "title"};
    for (const auto b : blocks)
        if (n == b) return true;
    return false;
}

// The characters of the encoder's data lines.
bool alphabet(char c) { return (c >= '0' && c <= 'o') || c == '~'; }

std::string_view dataline(std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    for (const std::string_view br : {"<br>", "<br/>", "<br />"})
        if (s.size() >= br.size() && mime::iequal(s.substr(s.size() - br.size()), br)) {
            s.remove_suffix(br.size());
            while (!s.empty() && blank(s.back())) s.remove_suffix(1);
            break;
        }
    if (s.size() < 2 || s.size() > 76 || s.size() % 2 != 0) return {};
    for (const char c : s)
        if (!alphabet(c)) return {};
    return s;
}

} // namespace

namespace {

// What follows an XML declaration ("<?xml version=...?>", which XHTML begins with), or s
// itself if it begins with none.
std::string_view afterdecl(std::string_view s) {
    if (s.substr(0, 3) == "\xef\xbb\xbf") s.remove_prefix(3);
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    if (!mime::istarts(s, "<?xml") || (s.size() > 5 && alnum(s[5]))) return s;
    const std::size_t end = s.find("?>");
    if (end == std::string_view::npos) return s;
    s.remove_prefix(end + 2);
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

// Characters a browser shows as nothing, which pages put inside long words so that they
// may break: the soft hyphen, zero-width blanks and joiners, the word joiner.
bool unseen(unsigned long c) {
    return c == 0xad || (c >= 0x200b && c <= 0x200d) || c == 0x2060 || c == 0xfeff;
}

// The same characters in UTF-8, as a page holds them where no entity wrote them.
std::size_t unseenat(std::string_view s, std::size_t i) {
    const std::string_view r = s.substr(i, 3);
    if (r.substr(0, 2) == "\xc2\xad") return 2;
    if (r == "\xe2\x80\x8b" || r == "\xe2\x80\x8c" || r == "\xe2\x80\x8d" || r == "\xe2\x81\xa0" ||
        r == "\xef\xbb\xbf")
        return 3;
    return 0;
}

bool holdsunseen(std::string_view s) { return s.find_first_of("\xc2\xe2\xef") != std::string_view::npos; }

void dropunseen(std::string& s) {
    if (!holdsunseen(s)) return;
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = unseenat(s, i); n != 0) {
            i += n;
        } else {
            s[w++] = s[i++];
        }
    }
    s.resize(w);
}

} // namespace

bool declaration(std::string_view s) {
    const std::string_view rest = afterdecl(s);
    return rest.empty() && rest.data() != s.data();
}

bool page(std::string_view s) {
    s = afterdecl(s);
    static constexpr std::array<std::string_view, 8> starts = {
        "<!doctype html", "<html", "<head", "<body", "<pre", "<title", "<meta", "<!--"};
    for (const auto p : starts) {
        if (!mime::istarts(s, p)) continue;
        // <html>, <html lang=...>, but not <htmlish>.
        if (p == "<!--" || p == "<!doctype html" || s.size() == p.size() || !alnum(s[p.size()])) return true;
    }
    return false;
}

void filter::reset() {
    data = false;
    out.clear();
    name.clear();
    matched = 0;
    where = in::text;
    quote = 0;
    naming = false;
    dashes = 0;
}

bool filter::entity(std::string_view s, std::size_t& i) {
    // s[i] is '&'; an entity ends in ';' within a few characters on the same line. The ones
    // that escape the alphabet's '<' and '>' come first, and most often.
    const std::string_view rest = s.substr(i + 1, 3);
    if (rest == "lt;" || rest == "gt;") {
        out += rest[0] == 'l' ? '<' : '>';
        i += 3;
        return false;
    }
    const size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 10) {
        out += '&';
        return false;
    }
    const std::string_view e = s.substr(i + 1, semi - i - 1);
    unsigned long c = 0;
    bool ok = false;
    if (e.size() >= 2 && e[0] == '#') {
        const bool x = e[1] == 'x' || e[1] == 'X';
        ok = e.size() > (x ? 2U : 1U);
        for (size_t k = x ? 2 : 1; k < e.size() && ok; ++k) {
            const char d = lower(e[k]);
            const int v = d >= '0' && d <= '9' ? d - '0' : x && d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
            ok = v >= 0 && c <= 0x10ffff;
            c = c * (x ? 16 : 10) + static_cast<unsigned long>(v);
        }
        ok = ok && c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
    } else {
        static constexpr std::array<std::pair<std::string_view, char>, 6> named = {
            {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}}};
        for (const auto& [n, v] : named)
            if (e == n) {
                c = static_cast<unsigned char>(v);
                ok = true;
            }
        if (e == "shy") {
            c = 0xad;
            ok = true;
        }
    }
    if (!ok) {
        out += '&';
        return false;
    }
    i = semi;
    // A line end written as a character is one; a CR before it is part of it.
    if (c == '\n') return true;
    if (c != '\r' && !unseen(c)) source::utf8(out, static_cast<std::uint32_t>(c));
    return false;
}

void filter::tag(const source::line& l) {
    const bool end = !name.empty() && name[0] == '/';
    const std::string_view n = end ? std::string_view(name).substr(1) : std::string_view(name);
    if (n == "br" || (block(n) && !allblank(out))) {
        dropunseen(out);
        to->line(source::line{out, l.no, l.end, l.huge, l.recoded});
        out.clear();
    }
    if (!end && (n == "script" || n == "style")) {
        where = in::skip;
        matched = 0;
    }
}

// A text pasted into a page without escaping: a data line whose '<' a browser takes for a
// tag. Read as it stands, its line is one the encoder writes (as long as a full line, or the
// last after one); read as markup, it loses characters, and may begin a tag that swallows
// the lines after it.
bool filter::pasted(const source::line& l) {
    const bool after = data;
    const std::string_view d = dataline(l.text);
    data = !d.empty();
    if (d.empty() || (d.size() < 16 && !after)) return false;
    // A line of tags alone, as "<HTML><BODY><PRE>", is markup whatever its characters.
    bool tags = true;
    for (std::size_t i = 0; i < d.size() && tags; i = d.find('>', i) + 1)
        tags = d[i] == '<' && d.find('>', i) != std::string_view::npos;
    if (tags) return false;
    for (std::size_t i = d.find('<'); i != std::string_view::npos; i = d.find('<', i + 1))
        if (i + 1 < d.size() && (letter(d[i + 1]) || d[i + 1] == '?')) {
            to->line(source::line{d, l.no, l.end, l.huge, l.recoded});
            return true;
        }
    // No tag in it: read as markup, it is the same line.
    return false;
}

void filter::line(const source::line& l) {
    const std::string_view s = l.text;
    std::size_t lt = s.find('<');
    std::size_t amp = s.find('&');
    if (where == in::text && lt == std::string_view::npos && amp == std::string_view::npos && !holdsunseen(s)) {
        data = !dataline(s).empty();
        to->line(l); // text alone, as most lines of a <pre> block are
        return;
    }
    if (where == in::text && amp == std::string_view::npos) {
        if (pasted(l)) return;
    } else {
        data = false;
    }
    // A line of nothing but markup shows as nothing: so does the line end just after a <br>.
    bool marked = where != in::text;
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (where) {
        case in::comment:
            if (c == '>' && dashes >= 2) where = in::text;
            dashes = c == '-' ? dashes + 1 : 0;
            continue;
        case in::skip: {
            // Inside <script> or <style>: only "</script" or "</style" ends it.
            const char want = matched == 0 ? '<' : matched == 1 ? '/' : name[matched - 2];
            if (lower(c) != want) {
                matched = c == '<' ? 1 : 0;
            } else if (++matched == name.size() + 2) {
                where = in::tag;
                name.insert(0, 1, '/');
                naming = false;
                quote = 0;
                matched = 0;
            }
            continue;
        }
        case in::tag:
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                where = in::text;
                tag(l);
            } else if (naming && (alnum(c) || (c == '/' && name.empty())) && name.size() < 16) {
                name += lower(c);
            } else {
                naming = false;
                if (c == '"' || c == '\'') quote = c;
            }
            continue;
        case in::text:
            break;
        }
        // Text up to the next '<' or '&' goes as it is.
        if (lt < i) lt = s.find('<', i);
        if (amp < i) amp = s.find('&', i);
        const std::size_t j = std::min(std::min(lt, amp), s.size());
        out.append(s.substr(i, j - i));
        if (j == s.size()) break;
        i = j;
        if (s[i] == '&') {
            if (entity(s, i)) {
                dropunseen(out);
                to->line(source::line{out, l.no, l.end, l.huge, l.recoded});
                out.clear();
                marked = true;
            }
            continue;
        }
        if (i + 1 < s.size() && (letter(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!' || s[i + 1] == '?')) {
            marked = true;
            if (s.substr(i, 4) == "<!--") {
                where = in::comment;
                dashes = 0;
                i += 3;
                continue;
            }
            where = in::tag;
            name.clear();
            naming = true;
            quote = 0;
            continue;
        }
        out += '<';
    }
    dropunseen(out);
    if (marked && allblank(out)) return;
    to->line(source::line{out, l.no, l.end, l.huge, l.recoded});
}

} // namespace talpix::detail::source::html
