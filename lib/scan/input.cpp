// The input's layers, one after the other: the first bytes tell a QWK packet from text; text
// is split into lines; the first line tells a page, mail or plain text; mail is read message
// by message and part by part, each part's content undone into lines again.

#include "scan/input.h"

#include "scan/html.h"
#include "scan/lines.h"
#include "scan/mime.h"
#include "scan/qwk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace talpix::detail::source {

namespace {

// Bounds that keep memory constant whatever a file holds.
constexpr std::size_t fieldmax = 4096;      // of a header field's value
constexpr std::size_t heldmax = 65536;      // of header lines held before they are sure
constexpr std::size_t heldlines = 1024;
constexpr std::size_t depthmax = 32;        // of multiparts inside each other
constexpr std::size_t batch = 16384;        // of decoded bytes split into lines at once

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

void tosink(void* ctx, const line& l) { static_cast<input::sink*>(ctx)->line(l); }

} // namespace

struct input::impl {
    explicit impl(sink& s) : out(s) {}
    sink& out;

    // ---- the first bytes: a QWK packet or text
    enum class layout : unsigned char { unknown, qwk, text } how = layout::unknown;
    std::array<char, 2 * qwk::block> head{};
    std::size_t headlen = 0;

    // ---- a QWK packet
    std::array<char, qwk::block> blk{};
    std::size_t blen = 0;
    long long rem = 0;       // text bytes of the current message still to come
    std::string qcarry;      // a line that crosses a chunk: its first linemax bytes
    std::size_t qtotal = 0;
    bool qopen = false;

    // ---- text
    splitter top;
    long lineno = 0;
    enum class kind : unsigned char { first, plain, html, mail } mode = kind::first;
    html::filter page;

    // ---- mail
    struct header {
        std::string name, value; // the field being unfolded
        std::string subject, type, cte, disp;
        bool known = false;
        long no = 0;             // the line the block began at
        void clear() {
            name.clear(), value.clear(), subject.clear(), type.clear(), cte.clear(), disp.clear();
            known = false;
            no = 0;
        }
        void end() {
            if (name.empty()) return;
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            std::string* to = mime::iequal(name, "subject")                     ? &subject
                              : mime::iequal(name, "content-type")              ? &type
                              : mime::iequal(name, "content-transfer-encoding") ? &cte
                              : mime::iequal(name, "content-disposition")       ? &disp
                                                                                : nullptr;
            if (to != nullptr && to->empty()) *to = value;
            known = known || source::known(name);
            name.clear();
            value.clear();
        }
        void start(std::string_view n, std::string_view v) {
            end();
            name = n;
            value = v.substr(0, fieldmax);
        }
        void more(std::string_view s) {
            if (value.size() < fieldmax) value.append(s.substr(0, fieldmax - value.size()));
        }
    };
    struct frame {
        std::string boundary;
        bool digest;
        std::string subject; // of the message the multipart is in
    };
    struct held {
        std::size_t at, len;
        long no;
        ending end;
        bool huge;
    };
    enum class st : unsigned char { headers, body, between } state = st::between;
    enum class enc : unsigned char { none, qp, base64 } coding = enc::none;
    header h;
    bool candidate = false;  // the header lines held may yet prove not to be headers
    bool inmessage = false;  // a message has begun: lines that prove no headers go to it
    bool msghdr = false;     // the headers read are a message's, not a part's alone
    bool digestpart = false; // in multipart/digest, a part is a message unless it says
    std::string heldtext;
    std::vector<held> helds;
    std::vector<frame> frames;
    std::string subject;     // of the message being read
    bool ishtml = false;     // the part's content is a page
    bool separated = false;  // a plain digest's separator line came, and only empty lines since
    splitter dec;
    // A part's content decoded, not yet split into lines. Its room only grows: a line
    // gives at most as many bytes as it has characters, and vector paths write a little past.
    struct decoded {
        std::vector<char> room;
        std::size_t len = 0;
        char* at(std::size_t n) {
            if (room.size() < len + n + mime::unbase64::slack) room.resize(len + n + mime::unbase64::slack);
            return room.data() + len;
        }
        std::size_t size() const { return len; }
        bool empty() const { return len == 0; }
        const char* data() const { return room.data(); }
        void clear() { len = 0; }
        void append(std::string_view s) {
            if (s.empty()) return;
            std::memcpy(at(s.size()), s.data(), s.size());
            len += s.size();
        }
    } bytes;
    std::vector<std::pair<std::size_t, long>> marks; // where each source line's bytes begin
    mime::unbase64 b64;
    html::filter partpage;

    // ---- the first bytes

    void feed(const char* p, std::size_t n) {
        if (n == 0) return;
        if (how == layout::unknown) {
            const std::size_t k = std::min(n, head.size() - headlen);
            std::memcpy(head.data() + headlen, p, k);
            headlen += k;
            p += k;
            n -= k;
            if (headlen < head.size()) return;
            decide();
        }
        if (how == layout::qwk) {
            qwkfeed(p, n);
        } else {
            text(p, n);
        }
    }

    // 0xE3 ends lines only in a file laid out as a packet: elsewhere it begins many UTF-8
    // characters (Japanese kana among them).
    void decide() {
        if (headlen == head.size() && qwk::blocks(head.data() + qwk::block) != 0) {
            how = layout::qwk;
            lineno = 1; // the packet's header block
            qwkfeed(head.data() + qwk::block, qwk::block);
        } else {
            how = layout::text;
            text(head.data(), headlen);
        }
    }

    void finish() {
        if (how == layout::unknown) decide();
        if (how == layout::qwk) {
            if (rem != 0) qend();
            if (blen == 0) return;
            // A header block cut short: what there is, as text.
            how = layout::text;
            mode = kind::plain;
            text(blk.data(), blen);
        }
        top.finish([this](std::string_view t, ending e, bool huge, long) { route(line{t, ++lineno, e, huge}); });
        if (mode == kind::mail) mailend();
    }

    // ---- a QWK packet: each header block a line, then the message's lines

    void qwkfeed(const char* p, std::size_t n) {
        while (n != 0) {
            if (rem == 0) {
                const std::size_t k = std::min(n, qwk::block - blen);
                std::memcpy(blk.data() + blen, p, k);
                blen += k;
                p += k;
                n -= k;
                if (blen < qwk::block) return;
                blen = 0;
                const long b = qwk::blocks(blk.data());
                if (b == 0) {
                    // Not laid out as a packet from here on: the rest is text.
                    how = layout::text;
                    mode = kind::plain;
                    text(blk.data(), qwk::block);
                    text(p, n);
                    return;
                }
                out.boundary(boundary{++lineno, qwk::subject(blk.data()), {}});
                rem = static_cast<long long>(b - 1) * static_cast<long long>(qwk::block);
                continue;
            }
            const auto k = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(n), rem));
            qtext(p, k);
            p += k;
            n -= k;
            rem -= static_cast<long long>(k);
            if (rem == 0) qend();
        }
    }

    void qkeep(const char* p, std::size_t n) {
        qopen = true;
        if (qcarry.size() < linemax) qcarry.append(p, std::min(n, linemax - qcarry.size()));
        qtotal += n;
    }

    void qtext(const char* p, std::size_t n) {
        while (n != 0) {
            const auto* q = static_cast<const char*>(std::memchr(p, qwk::eol, n));
            if (q == nullptr) {
                qkeep(p, n);
                return;
            }
            const auto len = static_cast<std::size_t>(q - p);
            if (qopen) {
                qkeep(p, len);
                out.line(line{qcarry, ++lineno, ending::qwk, qtotal > linemax});
                qcarry.clear();
                qtotal = 0;
                qopen = false;
            } else {
                out.line(line{std::string_view(p, std::min(len, linemax)), ++lineno, ending::qwk, len > linemax});
            }
            p = q + 1;
            n -= len + 1;
        }
    }

    // The message's last block is padded with blanks after its last line.
    void qend() {
        rem = 0;
        if (!qopen) return;
        while (!qcarry.empty() && (qcarry.back() == ' ' || qcarry.back() == '\0')) qcarry.pop_back();
        if (!qcarry.empty()) out.line(line{qcarry, ++lineno, ending::none, qtotal > linemax});
        qcarry.clear();
        qtotal = 0;
        qopen = false;
    }

    // ---- text

    void text(const char* p, std::size_t n) {
        top.feed(p, n, 0, [this](std::string_view t, ending e, bool huge, long) { route(line{t, ++lineno, e, huge}); });
    }

    void route(const line& l) {
        switch (mode) {
        case kind::plain:
            out.line(l);
            return;
        case kind::html:
            page.put(l, tosink, &out);
            return;
        case kind::mail:
            mail(l);
            return;
        case kind::first:
            break;
        }
        // Only what the first line is (empty lines aside) makes a page or mail: below it, such
        // lines are text.
        if (blankline(l.text)) {
            out.line(l);
        } else if (html::page(l.text)) {
            mode = kind::html;
            std::string_view t = l.text;
            if (t.substr(0, 3) == "\xef\xbb\xbf") t.remove_prefix(3);
            page.put(line{t, l.no, l.end, l.huge}, tosink, &out);
        } else if (fromline(l.text) || firstfield(l.text)) {
            mode = kind::mail;
            mail(l);
        } else {
            mode = kind::plain;
            out.line(l);
        }
    }

    // ---- mail

    void mail(const line& l) {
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
    void body(const line& l) {
        if (!frames.empty() && l.text.substr(0, 2) == "--" && delimiter(l)) return;
        switch (state) {
        case st::headers:
            headerline(l);
            return;
        case st::body:
            if (coding == enc::none && !ishtml && frames.empty() && plaindigest(l)) return;
            content(l);
            return;
        case st::between:
            out.line(l);
            return;
        }
    }

    // A digest of plain text: a line of 70 '-' after its table of contents, of 30 after each
    // message, then an empty line and the next message's headers.
    bool plaindigest(const line& l) {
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
    void hold(const line& l, bool first) {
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

    void maybeheader(const line& l) {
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
    void accept() {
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
    void reject() {
        candidate = false;
        if (!inmessage) mode = kind::plain;
        for (const held& k : helds) {
            const line l{std::string_view(heldtext).substr(k.at, k.len), k.no, k.end, k.huge};
            if (inmessage) {
                body(l);
            } else {
                out.line(l);
            }
        }
        heldtext.clear();
        helds.clear();
    }

    void headerline(const line& l) {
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

    void headersdone() {
        h.end();
        separated = false;
        const std::string type =
            h.type.empty() ? std::string(digestpart ? "message/rfc822" : "text/plain") : mime::token(h.type);
        const std::string cte = mime::token(h.cte);
        const bool identity = cte.empty() || cte == "7bit" || cte == "8bit" || cte == "binary";
        if (msghdr) subject = h.subject;
        const std::string bound = mime::param(h.type, "boundary");
        if (mime::istarts(type, "multipart/") && !bound.empty() && frames.size() < depthmax) {
            if (msghdr) out.boundary(boundary{h.no, subject, {}});
            frames.push_back(frame{bound, type == "multipart/digest", subject});
            state = st::between;
            return;
        }
        if (type == "message/rfc822" && identity) {
            // The headers of the message inside come next.
            if (msghdr) out.boundary(boundary{h.no, subject, {}});
            h.clear();
            msghdr = true;
            digestpart = false;
            state = st::headers;
            return;
        }
        std::string name = mime::param(h.disp, "filename");
        if (name.empty()) name = mime::param(h.type, "name");
        out.boundary(boundary{h.no, subject, std::move(name)});
        state = st::body;
        coding = cte == "quoted-printable" ? enc::qp : cte == "base64" ? enc::base64 : enc::none;
        ishtml = type == "text/html";
        dec.reset();
        b64.reset();
        bytes.clear();
        marks.clear();
        partpage.reset();
    }

    // "--boundary" or "--boundary--" of this multipart or one around it: the part ends.
    bool delimiter(const line& l) {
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

    // Decoded bytes gather for a while before they are split into lines, so that most lines
    // lie whole in them; each source line's bytes are marked with its number.
    void content(const line& l) {
        if (coding == enc::none) {
            deliver(l);
            return;
        }
        const std::size_t at = bytes.size();
        if (coding == enc::qp) {
            // A hard line break is the source line's own line end.
            if (mime::unqp(l.text, bytes.at(l.text.size()), bytes.len)) bytes.append(endbytes(l.end));
        } else {
            bytes.len += b64.line(l.text, bytes.at(l.text.size()));
        }
        if (bytes.size() == at) return;
        if (!marks.empty() && marks.back().first == at) marks.pop_back();
        marks.emplace_back(at, l.no);
        if (bytes.size() >= batch) split();
    }

    static std::string_view endbytes(ending e) {
        switch (e) {
        case ending::lf: return "\n";
        case ending::crlf: return "\r\n";
        case ending::cr: return "\r";
        case ending::crcrlf: return "\r\r\n";
        case ending::none:
        case ending::qwk: break;
        }
        return {};
    }

    void split() {
        std::size_t k = 0;
        const char* base = bytes.data();
        const auto number = [this, &k, base](const char* p) {
            const auto off = static_cast<std::size_t>(p - base);
            while (k + 1 < marks.size() && marks[k + 1].first <= off) ++k;
            return marks[k].second;
        };
        dec.feed(bytes.data(), bytes.size(), number,
                 [this](std::string_view t, ending e, bool huge, long no) { deliver(line{t, no, e, huge}); });
        bytes.clear();
        marks.clear();
    }

    void deliver(const line& l) {
        if (ishtml) {
            partpage.put(l, tosink, &out);
        } else {
            out.line(l);
        }
    }

    void closeleaf() {
        if (state != st::body) return;
        state = st::between;
        if (coding == enc::none) return;
        if (coding == enc::base64) {
            const std::size_t at = bytes.size();
            bytes.len += b64.finish(bytes.at(2));
            if (bytes.size() != at && marks.empty()) marks.emplace_back(at, lineno);
        }
        if (!bytes.empty()) split();
        dec.finish([this](std::string_view t, ending e, bool huge, long no) { deliver(line{t, no, e, huge}); });
        coding = enc::none;
    }

    void mailend() {
        if (candidate) {
            h.end();
            reject();
        }
        closeleaf();
    }
};

input::input(sink& s) : d(std::make_unique<impl>(s)) {}
input::~input() = default;
void input::feed(const char* p, std::size_t n) { d->feed(p, n); }
void input::finish() { d->finish(); }

} // namespace talpix::detail::source
