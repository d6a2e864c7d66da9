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

// Whole tokens: groups of four characters in '0'..'o', run tokens of '~' and a count in
// '2'..'~'.
bool tokens(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '~') {
            if (i + 1 >= s.size() || s[i + 1] < '2' || s[i + 1] > '~') return false;
            i += 2;
            continue;
        }
        if (s.size() - i < 4) return false;
        for (std::size_t k = i; k < i + 4; ++k)
            if (s[k] < '0' || s[k] > 'o') return false;
        i += 4;
    }
    return true;
}

std::string_view dataline(std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    for (const std::string_view br : {"<br>", "<br/>", "<br />"})
        if (s.size() >= br.size() && mime::iequal(s.substr(s.size() - br.size()), br)) {
            s.remove_suffix(br.size());
            while (!s.empty() && blank(s.back())) s.remove_suffix(1);
            break;
        }
    if (s.size() < 2 || s.size() > 76 || s.size() % 2 != 0 || !tokens(s)) return {};
    return s;
}

// A line pasted into markup as it stands, in a paragraph or cell of its own: "<p>", "<li>",
// "<td><tt>" before it, their end tags or a <br> after it. Only tags of letters alone, with
// nothing in them but their name: what a person types around a line, not what a page is
// made of. A tag such as "<li>" or "<b>" is made of data characters too, so the data line
// may begin or end with one: of the ways to take the tags off, one that takes off what the
// line before had round it (a person wraps every line alike; a last line with a tag of its
// own at one end may be as long as a full one), then one that leaves a line as long as the
// encoder's full ones, then the one that takes off most.
struct unwrapping {
    std::string_view line, open, close; // the line, and the tags taken off before and after it
};

unwrapping unwrapped(std::string_view s, std::string_view wasopen, std::string_view wasclose) {
    auto tagat = [](std::string_view t, std::size_t i, bool close) {
        std::size_t j = i + 1 + (close ? 1 : 0);
        if (i >= t.size() || t[i] != '<' || (close && (j > t.size() || t[i + 1] != '/'))) return std::size_t{0};
        const std::size_t from = j;
        while (j < t.size() && letter(t[j]) && j - from < 10) ++j;
        if (j == from || j >= t.size() || t[j] != '>') return std::size_t{0};
        return j + 1 - i;
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    // Where the line may begin, after each tag before it, and where it may end.
    std::array<std::size_t, 5> starts{}, ends{};
    std::size_t ns = 1, ne = 1;
    starts[0] = 0;
    ends[0] = s.size();
    for (std::size_t k; ns < starts.size() && (k = tagat(s, starts[ns - 1], false)) != 0; ++ns)
        starts[ns] = starts[ns - 1] + k;
    for (; ne < ends.size();) {
        const std::size_t lt = s.substr(0, ends[ne - 1]).rfind('<');
        if (lt == std::string_view::npos || lt < starts[ns - 1]) break;
        const std::size_t k = std::max(tagat(s, lt, true), tagat(s, lt, false));
        if (k == 0 || lt + k != ends[ne - 1]) break;
        ends[ne++] = lt;
    }
    unwrapping best;
    int bestscore = -1;
    for (std::size_t i = 0; i < ns; ++i)
        for (std::size_t j = 0; j < ne; ++j) {
            if (ends[j] <= starts[i]) continue;
            const std::string_view d = dataline(s.substr(starts[i], ends[j] - starts[i]));
            if (d.empty()) continue;
            const std::string_view open = s.substr(0, starts[i]), close = s.substr(ends[j]);
            const int score = (open == wasopen && close == wasclose ? 2 : 0) + ((d.size() == 74 || d.size() == 76) ? 1 : 0);
            // Ties: the later, shorter line wins.
            if (score >= bestscore) {
                best = {d, open, close};
                bestscore = score;
            }
        }
    return best;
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
    shown = edge = gave = false;
    wrapopen.clear();
    wrapclose.clear();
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

void filter::emit(const source::line& x) {
    shown = !allblank(x.text);
    gave = true;
    to->line(x);
}

void filter::tag(const source::line& l) {
    const bool end = !name.empty() && name[0] == '/';
    const std::string_view n = end ? std::string_view(name).substr(1) : std::string_view(name);
    edge |= block(n);
    if (n == "br" || (block(n) && !allblank(out))) {
        dropunseen(out);
        emit(source::line{out, l.no, l.end, l.huge, l.recoded});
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
    std::string_view d = dataline(l.text);
    bool wrapped = false;
    if (d.empty()) {
        const unwrapping u = unwrapped(l.text, wrapopen, wrapclose);
        d = u.line;
        wrapped = !d.empty();
        if (wrapped) {
            wrapopen.assign(u.open);
            wrapclose.assign(u.close);
        }
    }
    data = !d.empty();
    if (d.empty() || (d.size() < 16 && !after)) return false;
    // A line of tags alone, as "<HTML><BODY><PRE>", is markup whatever its characters.
    // Each of them a name alone between '<' and '>' (no data line holds the blank before
    // attributes): "<H1T;5k...>" across a whole line is data.
    bool tags = true;
    for (std::size_t i = 0; i < d.size() && tags;) {
        std::size_t j = i + 1;
        while (j < d.size() && alnum(d[j])) ++j;
        tags = d[i] == '<' && j > i + 1 && letter(d[i + 1]) && j < d.size() && d[j] == '>';
        i = j + 1;
    }
    if (tags) return false;
    // Tags taken off around it: read as markup, it could lose a tag at either end that is
    // the line's own; read as it stands, it is the line.
    bool raw = wrapped;
    for (std::size_t i = d.find('<'); !raw && i != std::string_view::npos; i = d.find('<', i + 1))
        raw = i + 1 < d.size() && (letter(d[i + 1]) || d[i + 1] == '?');
    // No tag in it: read as markup, it is the same line.
    if (!raw) return false;
    // The blanks it was indented by stay, as the markup around it keeps them: the text's
    // prefix on every line.
    const std::string_view s = l.text;
    out.assign(d.data() == s.data() ? std::string_view() : s.substr(0, std::min(s.find_first_not_of(" \t"), s.size())));
    out += d;
    emit(source::line{out, l.no, l.end, l.huge, l.recoded});
    out.clear();
    return true;
}

void filter::line(const source::line& l) {
    const std::string_view s = l.text;
    std::size_t lt = s.find('<');
    std::size_t amp = s.find('&');
    if (where == in::text && lt == std::string_view::npos && amp == std::string_view::npos && !holdsunseen(s)) {
        data = !dataline(s).empty();
        emit(l); // text alone, as most lines of a <pre> block are
        return;
    }
    if (where == in::text && amp == std::string_view::npos) {
        if (pasted(l)) return;
    } else {
        data = false;
    }
    // A line of nothing but markup shows as nothing: so does the line end just after a <br>.
    bool marked = where != in::text;
    edge = false;
    gave = false;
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
                emit(source::line{out, l.no, l.end, l.huge, l.recoded});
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
    if (marked && allblank(out)) {
        // The edge of a block on a line of its own ("<pre>" under a paragraph): a browser
        // shows a break between paragraphs there, which the lines show as an empty line.
        if (edge && shown && !gave) emit(source::line{std::string_view(), l.no, l.end, l.huge});
        return;
    }
    emit(source::line{out, l.no, l.end, l.huge, l.recoded});
}

} // namespace talpix::detail::source::html
