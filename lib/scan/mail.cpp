#include "scan/mail.h"

#include "scan/mime.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace talpix::detail::source::mail {

namespace {

// Bounds that keep memory constant whatever a file holds.
constexpr std::size_t fieldmax = 4096;      // of a header field's value
constexpr std::size_t heldmax = 65536;      // of header lines held before they are sure
constexpr std::size_t heldlines = 1024;
constexpr std::size_t depthmax = 32;        // of multiparts inside each other

bool blankline(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool fromline(std::string_view s) { return s.substr(0, 5) == "From "; }

// The fields that show a block of lines to be the headers of a message or an article.
bool known(std::string_view n) {
    static constexpr std::array<std::string_view, 26> names = {
        "from", "to", "cc", "subject", "date", "message-id", "received", "return-path",
        "newsgroups", "path", "mime-version", "content-type", "content-transfer-encoding",
        "delivered-to", "reply-to", "sender", "references", "in-reply-to", "xref",
        "organization", "x-mailer", "user-agent", "dkim-signature", "arc-seal",
        "authentication-results", "envelope-to"};
    return std::any_of(names.begin(), names.end(), [n](std::string_view k) { return mime::iequal(n, k); });
}

// A header line of a message not yet sure to be one: a plain name, not too long, then ": " or
// nothing, so that neither prose with a colon in it nor a line of data (which holds no blank)
// makes a message.
bool firstfield(std::string_view s) {
    std::string_view name;
    std::string_view value;
    if (!mime::field(s, name, value) || name.size() > 64) return false;
    const auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    if (!std::all_of(name.begin(), name.end(), word)) return false;
    const std::size_t after = name.size() + 1;
    return after == s.size() || s[after] == ' ' || s[after] == '\t';
}

// A parameter's number, or 0.
long number(const std::string& s) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

} // namespace

bool bid(std::string_view first) { return fromline(first) || firstfield(first); }

void reader::header::clear() {
    name.clear(), value.clear(), subject.clear(), from.clear(), type.clear(), cte.clear(), disp.clear();
    known = false;
    no = 0;
}
void reader::header::end() {
    if (name.empty()) return;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    std::string* into = mime::iequal(name, "subject")                     ? &subject
                        : mime::iequal(name, "from")                      ? &from
                        : mime::iequal(name, "content-type")              ? &type
                        : mime::iequal(name, "content-transfer-encoding") ? &cte
                        : mime::iequal(name, "content-disposition")       ? &disp
                                                                          : nullptr;
    if (into != nullptr && into->empty()) *into = value;
    known = known || mail::known(name);
    name.clear();
    value.clear();
}
void reader::header::start(std::string_view n, std::string_view v) {
    end();
    name = n;
    value = v.substr(0, fieldmax);
}
void reader::header::more(std::string_view s) {
    if (value.size() < fieldmax) value.append(s.substr(0, fieldmax - value.size()));
}

reader::reader(input::sink& next, partial::pieces& store, bool shared)
    : to(next), page(next), text(next), pieces(store), shared(shared) {}

void reader::line(const source::line& l) { route(l); }

void reader::route(const source::line& l) {
    if (plain) {
        to.line(l);
    } else {
        mail(l);
    }
}

void reader::mail(const source::line& l) {
    if (candidate) {
        maybeheader(l);
        return;
    }
    if (!inmessage || fromline(l.text)) {
        hold(l, true);
        return;
    }
    body(l);
}

// What a message holds below its headers: parts, their headers, their content.
void reader::body(const source::line& l) {
    if (!frames.empty() && l.text.substr(0, 2) == "--" && delimiter(l)) return;
    switch (state) {
    case st::headers:
        headerline(l);
        return;
    case st::body:
        if (piece) {
            pieces.line(l, text);
            return;
        }
        if (coding == enc::none && !ishtml && frames.empty() && plaindigest(l)) return;
        content(l);
        return;
    case st::between:
        to.line(l);
        return;
    }
}

// A digest of plain text: a line of 70 '-' after its table of contents, of 30 after each
// message, then an empty line and the next message's headers.
bool reader::plaindigest(const source::line& l) {
    if ((l.text.size() == 30 || l.text.size() == 70) && l.text.find_first_not_of('-') == std::string_view::npos) {
        separated = true;
        return false;
    }
    if (!separated || blankline(l.text)) return false;
    separated = false;
    if (!firstfield(l.text)) return false;
    hold(l, true);
    return true;
}

// A "From " line or a header line that may begin a message: held until the block proves
// to be headers (a known field, then an empty line) or not.
void reader::hold(const source::line& l, bool first) {
    if (first) {
        candidate = true;
        h.clear();
        h.no = l.no;
        heldtext.clear();
        helds.clear();
    }
    helds.push_back(held{heldtext.size(), l.text.size(), l.no, l.end, l.huge});
    heldtext.append(l.text);
    std::string_view name;
    std::string_view value;
    if (firstfield(l.text) && mime::field(l.text, name, value)) h.start(name, value);
    if (heldtext.size() > heldmax || helds.size() > heldlines) {
        // Headers that long are a message's or nothing; the field being read goes on.
        if (h.known || known(h.name)) {
            accept();
        } else {
            reject();
        }
    }
}

void reader::maybeheader(const source::line& l) {
    if (blankline(l.text)) {
        h.end();
        if (!h.known) {
            reject();
            route(l);
            return;
        }
        accept();
        headersdone();
    } else if ((l.text[0] == ' ' || l.text[0] == '\t') && !h.name.empty()) {
        hold(l, false);
        h.more(l.text);
    } else if (firstfield(l.text)) {
        hold(l, false);
    } else {
        reject();
        route(l);
    }
}

// The held lines were a message's headers: the message before ends here.
void reader::accept() {
    candidate = false;
    closeleaf();
    frames.clear();
    inmessage = true;
    msghdr = true;
    digestpart = false;
    state = st::headers;
    heldtext.clear();
    helds.clear();
}

// The held lines were text after all: they go where they would have gone.
void reader::reject() {
    candidate = false;
    if (!inmessage) plain = true;
    for (const held& k : helds) {
        const source::line l{std::string_view(heldtext).substr(k.at, k.len), k.no, k.end, k.huge};
        if (inmessage) {
            body(l);
        } else {
            to.line(l);
        }
    }
    heldtext.clear();
    helds.clear();
}

void reader::headerline(const source::line& l) {
    std::string_view name;
    std::string_view value;
    if (h.no == 0) h.no = l.no;
    if (blankline(l.text)) {
        headersdone();
    } else if ((l.text[0] == ' ' || l.text[0] == '\t') && !h.name.empty()) {
        h.more(l.text);
    } else if (mime::field(l.text, name, value)) {
        h.start(name, value);
    } else {
        // Headers without the empty line after them: the content begins here.
        headersdone();
        body(l);
    }
}

void reader::headersdone() {
    h.end();
    separated = false;
    const std::string type =
        h.type.empty() ? std::string(digestpart ? "message/rfc822" : "text/plain") : mime::token(h.type);
    const std::string cte = mime::token(h.cte);
    const bool identity = cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary";
    if (msghdr) {
        subject = h.subject;
        from = h.from;
    }
    const std::string bound = mime::param(h.type, "boundary");
    if (mime::istarts(type, "multipart/") && !bound.empty() && frames.size() < depthmax) {
        if (msghdr) to.boundary(source::boundary{h.no, subject, {}, from});
        frames.push_back(frame{bound, type == "multipart/digest", subject, from});
        state = st::between;
        return;
    }
    if (type == "message/rfc822" && identity) {
        // The headers of the message inside come next.
        if (msghdr) to.boundary(source::boundary{h.no, subject, {}, from});
        h.clear();
        msghdr = true;
        digestpart = false;
        state = st::headers;
        return;
    }
    std::string name = mime::param(h.disp, "filename");
    if (name.empty()) name = mime::param(h.type, "name");
    source::boundary at{h.no, subject, std::move(name), from};
    if (type == "message/partial" && !inner &&
        pieces.begin(mime::param(h.type, "id"), number(mime::param(h.type, "number")),
                     number(mime::param(h.type, "total")), at, text)) {
        state = st::body;
        coding = enc::none;
        ishtml = false;
        piece = true;
        return;
    }
    to.boundary(at);
    state = st::body;
    coding = cte == "quoted-printable" ? enc::qp : cte == "base64" ? enc::base64 : enc::none;
    ishtml = type == "text/html";
    // The part's content goes to the filter that undoes it, then, if a page, to one that reads it.
    // Escapes are looked for in text alone: base64 holds files, seldom a web form's text,
    // and looking costs much where a file's bytes hold many '&'.
    input::sink& leaf = ishtml ? static_cast<input::sink&>(page) : text;
    page.reset();
    unqp.reset();
    unqp.to(leaf);
    unb64.reset();
    unb64.to(ishtml ? static_cast<input::sink&>(page) : to);
}

// "--boundary" or "--boundary--" of this multipart or one around it: the part ends.
bool reader::delimiter(const source::line& l) {
    for (std::size_t k = frames.size(); k-- != 0;) {
        const std::string& b = frames[k].boundary;
        std::string_view rest = l.text.substr(2);
        if (rest.substr(0, b.size()) != b) continue;
        rest.remove_prefix(b.size());
        const bool close = rest.substr(0, 2) == "--";
        if (close) rest.remove_prefix(2);
        if (!blankline(rest)) continue;
        closeleaf();
        frames.resize(k + 1);
        subject = frames[k].subject;
        from = frames[k].from;
        if (close) {
            frames.pop_back();
            state = st::between;
        } else {
            digestpart = frames[k].digest;
            msghdr = false;
            h.clear();
            h.no = l.no;
            state = st::headers;
        }
        return true;
    }
    return false;
}

void reader::content(const source::line& l) {
    switch (coding) {
    case enc::none: deliver(l); return;
    case enc::qp: unqp.line(l); return;
    case enc::base64: unb64.line(l); return;
    }
}

void reader::deliver(const source::line& l) {
    if (ishtml) {
        page.line(l);
    } else {
        text.line(l);
    }
}

void reader::closeleaf() {
    if (state != st::body) return;
    state = st::between;
    if (piece) {
        piece = false;
        reader whole(to, pieces, true);
        whole.inner = true;
        pieces.end(whole);
    }
    if (coding == enc::qp) unqp.finish();
    if (coding == enc::base64) unb64.finish();
    coding = enc::none;
}

void reader::finish() {
    if (candidate) {
        h.end();
        reject();
    }
    closeleaf();
    if (!shared && !inner) pieces.finish(text);
}

} // namespace talpix::detail::source::mail
