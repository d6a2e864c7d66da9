// The scanner's input in-process: what lines and boundaries come out of each kind of file,
// the same however the bytes are cut into chunks.

#include "cpu.h"
#include "reference.h"
#include "scan/input.h"
#include "scan/mime.h"
#include "scan/partial.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace talpix::detail;

namespace {

using talpix::detail::source::ending;
using talpix::detail::source::input;
using talpix::detail::source::linemax;

const char* endname(ending e) {
    switch (e) {
    case ending::none: return "";
    case ending::lf: return "\n";
    case ending::crlf: return "\r\n";
    case ending::cr: return "\r";
    case ending::crcrlf: return "\r\r\n";
    case ending::qwk: return "\xe3";
    case ending::lfcr: return "\n\r";
    }
    return "?";
}

struct event {
    bool isline;
    long no;
    std::string text; // a line's text, or a boundary's subject
    std::string name; // a boundary's filename
    ending end;
    bool huge;
    bool operator==(const event&) const = default;
};

struct recorder : input::sink {
    std::vector<event> got;
    void line(const talpix::detail::source::line& l) override {
        got.push_back(event{true, l.no, std::string(l.text), {}, l.end, l.huge});
    }
    void boundary(const talpix::detail::source::boundary& b) override {
        got.push_back(event{false, b.no, b.subject, b.filename, ending::none, false});
    }
};

std::vector<event> feed(const std::string& s, const std::vector<size_t>& cuts,
                        source::hint told = source::hint::any) {
    recorder r;
    input in(r);
    in.expect(told);
    size_t at = 0;
    for (size_t k = 0; at < s.size(); ++k) {
        const size_t n = std::min(s.size() - at, cuts[k % cuts.size()]);
        in.feed(s.data() + at, n);
        at += n;
    }
    in.finish();
    return r.got;
}

// The events of s, checked to be the same whole, byte by byte and in odd chunks.
std::vector<event> run(const std::string& s, source::hint told = source::hint::any) {
    auto whole = feed(s, {s.size() + 1}, told);
    EXPECT_EQ(feed(s, {1}, told), whole) << "byte by byte";
    EXPECT_EQ(feed(s, {2, 3, 1, 7}, told), whole) << "odd chunks";
    return whole;
}

// A short form to compare with: "no:text" for a line, "#no subject|filename" for a boundary.
std::vector<std::string> shown(const std::vector<event>& ev) {
    std::vector<std::string> v;
    v.reserve(ev.size());
    for (const event& e : ev)
        v.push_back(e.isline ? std::to_string(e.no) + ":" + e.text
                             : "#" + std::to_string(e.no) + " " + e.text + "|" + e.name);
    return v;
}

std::string rejoined(const std::vector<event>& ev) {
    std::string s;
    for (const event& e : ev)
        if (e.isline) s += e.text + endname(e.end);
    return s;
}

using texts = std::vector<std::string>;

// ---- line ends

TEST(Input, LineEndsOfEverySystemAndTheirMix) {
    struct row {
        const char* in;
        std::vector<std::pair<std::string, ending>> want;
    };
    const std::vector<row> rows = {
        {"a\nb\n", {{"a", ending::lf}, {"b", ending::lf}}},
        {"a\r\nb\r\n", {{"a", ending::crlf}, {"b", ending::crlf}}},
        {"a\rb\r", {{"a", ending::cr}, {"b", ending::cr}}},
        {"a\r\r\nb\r\r\n", {{"a", ending::crcrlf}, {"b", ending::crcrlf}}},
        {"a\rb\nc\r\nd\r\r\ne", {{"a", ending::cr}, {"b", ending::lf}, {"c", ending::crlf}, {"d", ending::crcrlf}, {"e", ending::none}}},
        // CRs alone around empty lines: each CR not before LF ends a line.
        {"a\r\rb\r\r\r\n", {{"a", ending::cr}, {"", ending::cr}, {"b", ending::cr}, {"", ending::crcrlf}}},
        // LF CR, the encoder's line end reversed, is one; an LF before CR LF stays an LF.
        {"a\n\rb\n\r", {{"a", ending::lfcr}, {"b", ending::lfcr}}},
        {"a\n\r\n\rb\n", {{"a", ending::lfcr}, {"", ending::lfcr}, {"b", ending::lf}}},
        {"a\n\r\nb", {{"a", ending::lfcr}, {"", ending::lf}, {"b", ending::none}}},
        {"a\n\r", {{"a", ending::lfcr}}},
        {"z\r\n\n\r", {{"z", ending::crlf}, {"", ending::lfcr}}},
        {"a\r\r", {{"a", ending::cr}, {"", ending::cr}}},
        {"", {}},
        {"x", {{"x", ending::none}}},
    };
    // Past the first bytes, which the input holds until it knows a QWK packet from text, the
    // chunks reach the line ends as they are cut.
    const std::string first(300, 'x');
    for (const row& r : rows) {
        std::vector<event> want = {event{true, 1, first, {}, ending::lf, false}};
        long no = 1;
        for (const auto& [t, e] : r.want) want.push_back(event{true, ++no, t, {}, e, false});
        const std::string s = first + "\n" + r.in;
        EXPECT_EQ(run(s), want) << r.in;
        // A CR, or an LF alone, at the end of any chunk waits for the byte after it.
        for (size_t cut = first.size() + 1; cut < s.size(); ++cut)
            EXPECT_EQ(feed(s, {cut, 1, s.size()}), want) << r.in << " cut at " << cut - first.size() - 1;
    }
}

TEST(Input, PlainTextComesOutLineForLineWithNoByteLostOrAdded) {
    std::mt19937 gen(7);
    const ending ends[] = {ending::lf, ending::crlf, ending::cr, ending::crcrlf, ending::lfcr};
    // Kana in UTF-8 begin with 0xE3; NUL, ^Z, '=', '<', '&' and blanks are text like any other.
    const std::string kana = "\xe3\x81\x82\xe3\x82\xab";
    const std::string odd = std::string("=3D&lt;<br>\x1a \t\0\xff", 15);
    std::vector<event> want;
    std::string s;
    for (long no = 1; no <= 3000; ++no) {
        std::string t;
        const int n = std::uniform_int_distribution<int>(0, 90)(gen);
        for (int i = 0; i < n; ++i) {
            const int k = std::uniform_int_distribution<int>(0, 9)(gen);
            if (k == 0) t += kana;
            else if (k == 1) t += odd[std::uniform_int_distribution<size_t>(0, odd.size() - 1)(gen)];
            else t += static_cast<char>(std::uniform_int_distribution<int>('0', '~')(gen));
        }
        ending e = ends[std::uniform_int_distribution<int>(0, 4)(gen)];
        // An empty line after a CR would make one line end with it, and so would one that
        // begins with a CR after an LF alone.
        if (t.empty() && !want.empty() &&
            (want.back().end == ending::cr || (want.back().end == ending::lf && e != ending::lf)))
            t = "y";
        if (no == 3000) e = ending::none;
        want.push_back(event{true, no, t, {}, e, false});
        s += t + endname(e);
    }
    s.insert(0, "x"); // a first line that starts no page and no mail
    want[0].text.insert(0, "x");
    const auto got = run(s);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rejoined(got), s);
}

TEST(Input, LongLinesComeCutToLinemaxAndMarked) {
    const std::string big(linemax + 5, 'A');
    const std::string s = "x\n" + big + "\r\n" + std::string(linemax, 'B') + "\nend";
    const auto got = run(s);
    ASSERT_EQ(got.size(), 4U);
    EXPECT_EQ(got[1], (event{true, 2, std::string(linemax, 'A'), {}, ending::crlf, true}));
    EXPECT_EQ(got[2], (event{true, 3, std::string(linemax, 'B'), {}, ending::lf, false}));
    EXPECT_EQ(got[3].no, 4);
    EXPECT_EQ(got[3].text, "end");
}

// ---- QWK packets

std::string qwkheader(const std::string& subject, long blocks) {
    std::string b(128, ' ');
    auto put = [&b](size_t at, const std::string& v) { b.replace(at, v.size(), v); };
    put(1, "17");
    put(8, "03-21-94");
    put(16, "23:56");
    put(21, "ALL");
    put(46, "SYSOP");
    put(71, subject);
    put(116, std::to_string(blocks));
    b[122] = '\xe1';
    b[123] = 1;
    b[124] = 0;
    return b;
}

std::string qwkmessage(const std::string& subject, const std::string& text) {
    std::string t = text;
    t.resize((t.size() + 127) / 128 * 128, ' ');
    return qwkheader(subject, static_cast<long>(t.size() / 128 + 1)) + t;
}

TEST(Input, QwkPacketsEndLinesAt0xE3AndGiveEachMessageItsSubject) {
    std::string packet = "Produced by a mail door" + std::string(105, ' ');
    packet += qwkmessage("PICS.BIN 1/2", "PICS.BIN\xe3" + std::string(76, 'A') + "\xe3" + std::string(200, 'B') + "\xe3");
    packet += qwkmessage("PICS.BIN 2/2", "CCC\xe3last line without its end");
    packet += qwkmessage("EMPTY", "");
    const texts want = {"#2 PICS.BIN 1/2|", "3:PICS.BIN", "4:" + std::string(76, 'A'), "5:" + std::string(200, 'B'),
                        "#6 PICS.BIN 2/2|", "7:CCC", "8:last line without its end", "#9 EMPTY|"};
    const auto got = run(packet);
    EXPECT_EQ(shown(got), want);
    EXPECT_EQ(got[2].end, ending::qwk);
    EXPECT_EQ(got[6].end, ending::none);
}

// Readers that wrote a message's lines with CR LF, LF or CR, or with CR LF after each 0xE3:
// the same lines, an empty one among them, and no empty line made of what follows 0xE3.
TEST(Input, QwkMessagesWithOtherLineEndsGiveTheSameLines) {
    const struct {
        const char* end;
        ending as;
    } rows[] = {{"\r\n", ending::crlf}, {"\xe3\r\n", ending::qwk}, {"\xe3\n", ending::qwk},
                {"\n", ending::lf},     {"\r", ending::cr},           {"\xe3\r", ending::qwk}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.end)));
        const std::string e = r.end;
        std::string packet = "Produced by a mail door" + std::string(105, ' ');
        packet += qwkmessage("PICS.BIN 1/2", "PICS.BIN" + e + std::string(76, 'A') + e + e + "BB" + e);
        // A CR where the text ends ends its line, and the padding is none of it.
        packet += qwkmessage("NEXT", "CCC" + e);
        const auto got = run(packet);
        EXPECT_EQ(shown(got), (texts{"#2 PICS.BIN 1/2|", "3:PICS.BIN", "4:" + std::string(76, 'A'), "5:", "6:BB",
                                     "#7 NEXT|", "8:CCC"}));
        ASSERT_GE(got.size(), 3U);
        EXPECT_EQ(got[2].end, r.as);
    }
}

TEST(Input, Byte0xE3OutsideAPacketIsText) {
    // UTF-8 kana, 0xE3 among them, in a file of 128-byte lines: not laid out as a packet.
    std::string s;
    for (int i = 0; i < 4; ++i) s += std::string(124, static_cast<char>('a' + i)) + "\xe3\x81\x82\n";
    const auto got = run(s);
    ASSERT_EQ(got.size(), 4U);
    EXPECT_EQ(rejoined(got), s);
    // A packet's first blocks, then blocks that are no message header: the rest is text.
    std::string broken = std::string(128, ' ') + qwkmessage("ONE", "a\xe3") + std::string(128, 'x') + "\nz\xe3y\n";
    EXPECT_EQ(shown(run(broken)), (texts{"#2 ONE|", "3:a", "4:" + std::string(128, 'x'), "5:z\xe3y"}));
}

// ---- mail

// A message of RFC 2046, 5.1.1: parts without headers, a preamble, an epilogue.
const char* const simple =
    "From: Nathaniel Borenstein <nsb@bellcore.com>\r\n"
    "To: Ned Freed <ned@innosoft.com>\r\n"
    "Date: Sun, 21 Mar 1993 23:56:48 -0800 (PST)\r\n"
    "Subject: Sample message\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-type: multipart/mixed; boundary=\"simple boundary\"\r\n"
    "\r\n"
    "This is the preamble.  It is to be ignored, though it\r\n"
    "is a handy place for composition agents to include an\r\n"
    "explanatory note to non-MIME conformant readers.\r\n"
    "\r\n"
    "--simple boundary\r\n"
    "\r\n"
    "This is implicitly typed plain US-ASCII text.\r\n"
    "It does NOT end with a linebreak.\r\n"
    "--simple boundary\r\n"
    "Content-type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "This is explicitly typed plain US-ASCII text.\r\n"
    "It DOES end with a linebreak.\r\n"
    "\r\n"
    "--simple boundary--\r\n"
    "\r\n"
    "This is the epilogue.  It is also to be ignored.\r\n";

TEST(Input, MultipartPartsEachBeginWithABoundary) {
    EXPECT_EQ(shown(run(simple)),
              (texts{"#1 Sample message|", "8:This is the preamble.  It is to be ignored, though it",
                     "9:is a handy place for composition agents to include an",
                     "10:explanatory note to non-MIME conformant readers.", "11:", "#12 Sample message|",
                     "14:This is implicitly typed plain US-ASCII text.", "15:It does NOT end with a linebreak.",
                     "#16 Sample message|", "19:This is explicitly typed plain US-ASCII text.",
                     "20:It DOES end with a linebreak.", "21:", "23:",
                     "24:This is the epilogue.  It is also to be ignored."}));
}

// The digest of RFC 2046, 5.1.5: multipart/digest inside multipart/mixed, whose parts are
// messages unless they say otherwise, each with its own subject.
TEST(Input, DigestsGiveEachMessageItsSubjectAtAnyDepth) {
    const std::string digest =
        "From: Moderator-Address\n"
        "To: Recipient-List\n"
        "Date: Mon, 22 Mar 1994 13:34:51 +0000\n"
        "Subject: Internet Digest, volume 42\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed;\n"
        "              boundary=\"---- main boundary ----\"\n"
        "\n"
        "------ main boundary ----\n"
        "\n"
        "...Introductory text or table of contents...\n"
        "\n"
        "------ main boundary ----\n"
        "Content-Type: multipart/digest;\n"
        "              boundary=\"---- next message ----\"\n"
        "\n"
        "------ next message ----\n"
        "\n"
        "From: someone-else\n"
        "Date: Fri, 26 Mar 1993 11:13:32 +0200\n"
        "Subject: my opinion\n"
        "\n"
        "...body goes here ...\n"
        "\n"
        "------ next message ----\n"
        "\n"
        "From: someone-else-again\n"
        "Date: Fri, 26 Mar 1993 10:07:13 -0500\n"
        "Subject: my different\n"
        "\topinion\n"
        "\n"
        "... another body goes here ...\n"
        "\n"
        "------ next message ------\n"
        "\n"
        "------ main boundary ------\n"
        "after\n";
    EXPECT_EQ(shown(run(digest)),
              (texts{"#1 Internet Digest, volume 42|", "#9 Internet Digest, volume 42|",
                     "11:...Introductory text or table of contents...", "12:", "#19 my opinion|",
                     "23:...body goes here ...", "24:", "#27 my different\topinion|",
                     "32:... another body goes here ...", "33:", "35:", "37:after"}));
}

TEST(Input, APartLeftOpenEndsAtTheDelimiterAroundIt) {
    const std::string m =
        "Subject: outer\n"
        "Content-Type: multipart/mixed; boundary=out\n"
        "\n"
        "--out\n"
        "Content-Type: message/rfc822\n"
        "\n"
        "Subject: inner\n"
        "Content-Type: multipart/alternative; boundary=in\n"
        "\n"
        "--in\n"
        "\n"
        "inner text\n"
        "--out\n"
        "Content-Type: text/plain; name=after.txt\n"
        "\n"
        "--in\n"
        "after\n"
        "--out--\n";
    EXPECT_EQ(shown(run(m)), (texts{"#1 outer|", "#7 inner|", "#10 inner|", "12:inner text", "#13 outer|after.txt",
                                    "16:--in", "17:after"}));
}

TEST(Input, PlainDigestsAreReadMessageByMessage) {
    const std::string d70(70, '-');
    const std::string d30(30, '-');
    const std::string m = "From: list-request\n"
                          "Subject: Example Digest V1 #2\n"
                          "\n"
                          "Today's Topics:\n"
                          "\n" +
                          d70 + "\n\nDate: Mon, 1 Jan 1990\nFrom: a\nSubject: first one\n\ntext a\n\n" + d30 +
                          "\n\nFrom: b\nSubject: second\n\ntext b\n" + d30 +
                          "\nno headers: text\n\nEnd of Example Digest\n";
    EXPECT_EQ(shown(run(m)), (texts{"#1 Example Digest V1 #2|", "4:Today's Topics:", "5:", "6:" + d70, "7:",
                                    "#8 first one|", "12:text a", "13:", "14:" + d30, "15:", "#16 second|",
                                    "19:text b", "20:" + d30, "21:no headers: text", "22:",
                                    "23:End of Example Digest"}));
}

TEST(Input, QuotedPrintableIsUndoneOnlyWhereAPartDeclaresIt) {
    // RFC 2045, 6.7: soft line breaks, =XX, blanks the channel added at line ends.
    const std::string m =
        "Subject: qp\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "Now's the time =\n"
        "for all folk to come=\n"
        " to the aid of their country.   \n"
        "A=3DB=3d=\n"
        "C=0D=0Anext=\n"
        "\n"
        "=E3=81=82 stays =ZZ and a lone =\n"
        "\n"
        "=3D at the end";
    const auto got = run(m);
    EXPECT_EQ(shown(got), (texts{"#1 qp|", "4:Now's the time for all folk to come to the aid of their country.",
                                 "7:A=B=C", "8:next", "10:\xe3\x81\x82 stays =ZZ and a lone ", "12:= at the end"}));
    EXPECT_EQ(got[1].end, ending::lf);
    EXPECT_EQ(got[2].end, ending::crlf);
    EXPECT_EQ(got[3].end, ending::lf);
    EXPECT_EQ(got.back().end, ending::none);
    // The same lines in a file that is no message are text: '=' is a character of the data.
    const std::string plain = "notes\nContent-Transfer-Encoding: quoted-printable\n\nA=3DB=\nC=0D\n";
    EXPECT_EQ(rejoined(run(plain)), plain);
}

std::string base64(const std::string& s) { return base64_ref(s, 76, "\r\n"); }

// base64 one character at a time: what every path must give.
std::string unbase64ref(const std::string& in) {
    static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    unsigned acc = 0;
    int n = 0;
    for (const char c : in) {
        if (c == '=') break;
        const size_t v = a.find(c);
        if (v == std::string::npos) continue;
        acc = acc << 6 | static_cast<unsigned>(v);
        if (++n == 4) {
            o += {static_cast<char>(acc >> 16), static_cast<char>(acc >> 8), static_cast<char>(acc)};
            acc = 0;
            n = 0;
        }
    }
    if (n == 2) o += static_cast<char>(acc >> 4);
    if (n == 3) o += {static_cast<char>(acc >> 10), static_cast<char>(acc >> 2)};
    return o;
}

std::string unbase64(cpu::path way, const std::vector<std::string>& lines) {
    talpix::detail::source::mime::unbase64 d(way);
    std::string o;
    for (const auto& l : lines) {
        const size_t at = o.size();
        o.resize(at + l.size() + talpix::detail::source::mime::unbase64::slack);
        o.resize(at + d.line(l, o.data() + at));
    }
    const size_t at = o.size();
    o.resize(at + 2);
    o.resize(at + d.finish(o.data() + at));
    return o;
}

// Every path decodes as the one character at a time does: the RFC 4648 examples, then
// lines of every length with characters outside the alphabet at every place.
TEST(Input, Base64EveryPathGivesTheSameBytes) {
    const std::vector<std::pair<std::string, std::string>> rfc = {
        {"", ""},         {"Zg==", "f"},         {"Zm8=", "fo"},         {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
    };
    std::mt19937 gen(11);
    const int rounds = 300;
    std::vector<std::vector<std::string>> inputs;
    inputs.reserve(rfc.size() + rounds);
    for (const auto& [in, out] : rfc) inputs.push_back({in});
    for (int round = 0; round < rounds; ++round) {
        std::string data(gen() % 400, '\0');
        for (char& c : data) c = static_cast<char>(gen());
        std::string text = base64(data);
        // Stray characters: blanks, a dash, a byte past ASCII, a line end.
        const int strays = static_cast<int>(gen() % 4);
        for (int k = 0; k < strays && !text.empty(); ++k)
            text.insert(gen() % text.size(), 1, " -\x80\n"[gen() % 4]);
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            const size_t len = std::min<size_t>(text.size() - at, gen() % 3 == 0 ? gen() % 5 : gen() % 120);
            lines.push_back(text.substr(at, len));
            at += len;
        }
        inputs.push_back(lines);
    }
    for (const cpu::path way : {cpu::path::single, cpu::path::ssse3, cpu::path::avx2}) {
        if (!cpu::has(way)) continue;
        SCOPED_TRACE(cpu::name(way));
        for (size_t i = 0; i < rfc.size(); ++i) EXPECT_EQ(unbase64(way, inputs[i]), rfc[i].second);
        for (const auto& in : inputs) {
            std::string whole;
            for (const auto& l : in) whole += l;
            ASSERT_EQ(unbase64(way, in), unbase64ref(whole)) << testing::PrintToString(in);
        }
    }
}

TEST(Input, Base64AttachmentsAreDecodedIntoTheirLines) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(76, static_cast<char>('0' + i)) + "\r\n";
    text += "LAST";
    const std::string m = std::string("From alice Mon Mar 21 23:56:48 1994\n") +
                          "From: alice\n"
                          "Subject: [1/1] DATA.BIN\n"
                          "Content-Type: multipart/mixed; boundary=b1\n"
                          "\n"
                          "--b1\n"
                          "Content-Type: text/plain\n"
                          "\n"
                          "see the attachment\n"
                          "--b1\n"
                          "Content-Type: application/octet-stream; name=\"data.txt\"\n"
                          "Content-Disposition: attachment; filename*=utf-8''d%C3%A4ta.txt\n"
                          "Content-Transfer-Encoding: base64\n"
                          "\n" +
                          base64(text) + "--b1--\n";
    const auto got = run(m);
    ASSERT_EQ(got.size(), 4U + 41U);
    EXPECT_EQ(shown(got)[0], "#1 [1/1] DATA.BIN|");
    EXPECT_EQ(shown(got)[2], "9:see the attachment");
    EXPECT_EQ(shown(got)[3], "#10 [1/1] DATA.BIN|d\xc3\xa4ta.txt");
    std::string back;
    for (size_t i = 4; i < got.size(); ++i) back += got[i].text + endname(got[i].end);
    EXPECT_EQ(back, text);
    // Each line is numbered by the line of base64 it begins in: 76 characters hold 57 bytes.
    EXPECT_EQ(got[4].no, 15);
    EXPECT_EQ(got[5].no, 15 + 78 / 57);
    EXPECT_EQ(got.back().no, 15 + static_cast<long>(40 * 78 / 57));
}

TEST(Input, MboxIsReadMessageByMessage) {
    const std::string mbox =
        "From a@example.org Sat Jan  1 00:00:00 2000\n"
        "Subject: first\n"
        "\n"
        "body one\n"
        "\n"
        "From here on a line of the body, with no headers after it\n"
        "still body\n"
        "\n"
        "From b@example.org Sat Jan  1 00:00:01 2000\n"
        "Received: by example.org\n"
        "Subject: second,\n"
        " folded\n"
        "Content-Type: message/rfc822\n"
        "\n"
        "Subject: inside\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "x=3Dy\n";
    EXPECT_EQ(shown(run(mbox)), (texts{"#1 first|", "4:body one", "5:",
                                       "6:From here on a line of the body, with no headers after it",
                                       "7:still body", "8:", "#9 second, folded|", "#15 inside|", "18:x=y"}));
}

TEST(Input, OnlyHeadersWhereAFileBeginsMakeMail) {
    // Lines that look like headers but begin no message, and a message's headers inside text.
    const std::vector<std::string> files = {
        "Note: read this first\n\nContent-Type: text/plain\n",
        "From the desk of the sysop\nA=3DB\n",
        "From x\nSubject: a\nthis is no header\n\n=3D\n",
        "Subject: no empty line after",
        "text\nFrom: a\nSubject: b\nContent-Transfer-Encoding: base64\n\nQUJD\n",
        "ABCD:EFGH\nSubject: x\n\nA=3D\n",
        // A name line with a colon, and data lines that begin as a header's name would.
        "NAME: FILE.BIN\nTO:" + std::string(73, 'A') + "\n" + std::string(73, 'B') + "Cc:\n\nA=3D\n",
    };
    for (const std::string& f : files) {
        const auto got = run(f);
        EXPECT_EQ(rejoined(got), f);
        for (const event& e : got) EXPECT_TRUE(e.isline) << f;
    }
}

TEST(Input, HeadersPastWhatIsHeldAreStillReadAsHeaders) {
    std::string m = "Subject: long\n";
    for (int i = 0; i < 3000; ++i) m += i % 2 == 0 ? "Received: by host\n" : "\tfolded on\n";
    m += "\nbody\n";
    EXPECT_EQ(shown(run(m)), (texts{"#1 long|", "3003:body"}));
    // As many lines that no field of mail is among stay text.
    std::string notes;
    for (int i = 0; i < 3000; ++i) notes += "Note: " + std::to_string(i) + "\n";
    notes += "\nbody\n";
    EXPECT_EQ(rejoined(run(notes)), notes);
}

// ---- pages

TEST(Input, PagesLoseTheirMarkupAndKeepTheirLines) {
    const std::string page =
        "<!DOCTYPE html>\n"
        "<html><head><title>t</title>\n"
        "<style>p { color: red }\n"
        "pre <b> { }</style><script>if (a<b) x();</script></head>\n"
        "<body><!-- a comment\n"
        "over <br> lines -->\n"
        "<p>ONE<br>TWO<BR/>THREE<br />\n"
        "a &lt;b&gt; &amp; &quot;c&quot; &#65;&#x42;&#X43; &bogus; &#0; &#55296; & x&y;</p>\n"
        "<pre>\n"
        "  kept  &lt;\n"
        "\n"
        "<a href=\"x>y\">link</a>\n"
        "</pre><div>A</div><div>B&#13;&#10;C</div>\n"
        "  <tr><td>  \n"
        "</body></html>\n";
    EXPECT_EQ(shown(run(page)),
              (texts{"2:t", "5:", "7:ONE", "7:TWO", "7:THREE",
                     "8:a <b> & \"c\" ABC &bogus; &#0; &#55296; & x&y;", "9:", "10:  kept  <", "11:", "12:link",
                     "13:A", "13:B", "13:C", "14:"}));
    // The edge of a block on a line of its own, after a line that shows something, is the
    // break a browser shows between paragraphs; before anything shows, and after a break,
    // it is nothing.
    EXPECT_EQ(shown(run("<html>\n<p>Here:</p>\n<pre>\nA\n</pre>\n<p>\n</p>\n")),
              (texts{"2:Here:", "3:", "4:A", "5:"}));
    EXPECT_EQ(shown(run("\r\n \n\xef\xbb\xbf<pre>a&amp;b</pre>\r\n")), (texts{"1:", "2: ", "3:a&b"}));
    // In a plain file, and below the first line, markup is text; only the escapes of '<',
    // '>' and '&' are undone there.
    EXPECT_EQ(rejoined(run("notes\n<html>\n&lt;br&gt;<br>\n")), "notes\n<html>\n<br><br>\n");
}

// What pages put inside long words so that they may break shows as nothing: <wbr>, the soft
// hyphen and zero-width characters, as entities or as UTF-8. XHTML begins with an XML
// declaration, its doctype on the line after.
TEST(Input, PagesLoseWhatShowsAsNothing) {
    struct row {
        const char* what;
        std::string in;
        texts want;
    };
    const std::string sp = "\xc2\xad", zw = "\xe2\x80\x8b";
    // (The </pre> on a line of its own after a line of text is the break a browser shows.)
    const std::vector<row> rows = {
        {"<wbr>", "<pre>\nab<wbr>cd<WBR/>ef<wbr />g\n</pre>\n", {"2:abcdefg", "3:"}},
        {"soft hyphens", "<pre>\nab&shy;cd&#173;ef&#xad;g" + sp + "h\n</pre>\n", {"2:abcdefgh", "3:"}},
        {"zero-width", "<body><p>a&#8203;b&#x200C;c&#8205;d&#x2060;e&#xFEFF;f" + zw + "g<br/>h</p>\n", {"1:abcdefg", "1:h"}},
        {"a line of text alone", "<pre>\n" + sp + "ab" + zw + "\n</pre>\n", {"2:ab", "3:"}},
        {"other characters stay", "<pre>\n\xc2\xa9\xe2\x80\x94&#169;\n</pre>\n", {"2:\xc2\xa9\xe2\x80\x94\xc2\xa9", "3:"}},
        {"XHTML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<p>a&lt;b<br />c</p>\n",
         {"1:<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "3:a<b", "3:c"}},
        {"XHTML on one line", "<?xml version=\"1.0\"?><html><body>a&lt;b</body></html>\n", {"1:a<b"}},
        // Other XML is no page: its markup stays, and only '<', '>' and '&' are undone.
        {"XML", "<?xml version=\"1.0\"?>\n<note>a&lt;b&shy;</note>\n",
         {"1:<?xml version=\"1.0\"?>", "2:<note>a<b&shy;</note>"}},
    };
    for (const row& r : rows) EXPECT_EQ(shown(run(r.in)), r.want) << r.what;
}

TEST(Input, EscapedTextOutsideAPageIsUndone) {
    struct row {
        std::string in;
        texts want;
    };
    const std::vector<row> rows = {
        // A data line escaped as a web form does, anywhere in the line, and left alone.
        {"R.BIN\n&lt;0ab&gt;c&amp;&lt;\n<0ab>c\n", {"1:R.BIN", "2:<0ab>c&<", "3:<0ab>c"}},
        // One pass only; other entities, case and a missing ';' stay as they are.
        {"x\n&amp;lt; &LT; &gt &quot; &#60; & &;\n", {"1:x", "2:&lt; &LT; &gt &quot; &#60; & &;"}},
        {"x\n&lt;&lt;&amp;&gt;&gt;&\n", {"1:x", "2:<<&>>&"}},
        // A mail body, as it is or undone from quoted-printable; the headers are not text.
        {"Subject: a &lt; b\n\nA&lt;B\n", {"#1 a &lt; b|", "3:A<B"}},
        {"Subject: s\nContent-Transfer-Encoding: quoted-printable\n\nA=26lt;B=\n&gt;C\n",
         {"#1 s|", "4:A<B>C"}},
    };
    for (const row& r : rows) EXPECT_EQ(shown(run(r.in)), r.want) << r.in;
}

// Whoever gives the input may know what it is (a web server's Content-Type): a page is one
// whatever its first line, and text is never one; mail and packets still show themselves.
TEST(Input, APageOrTextAsTheInputsGiverSays) {
    using source::hint;
    struct Case {
        const char* what;
        hint told;
        std::string in;
        texts out;
    };
    const std::vector<Case> cases = {
        {"a page that begins as text", hint::page, "Saved: a &lt;b&gt;\n<b>c</b>&amp;\n", {"1:Saved: a <b>", "2:c&"}},
        {"a page from its blank lines", hint::page, "\n  \n<p>x<br>y\n", {"1:", "2:  ", "3:x", "3:y"}},
        {"text that begins as a page", hint::text, "<pre>a&amp;b</pre>\n<br>\n", {"1:<pre>a&b</pre>", "2:<br>"}},
        {"mail among text", hint::text, "Subject: s\n\n<b>x</b>\n", {"#1 s|", "3:<b>x</b>"}},
        {"no word: as before", hint::any, "<pre>a&amp;b</pre>\n", {"1:a&b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shown(run(c.in, c.told)), c.out);
    }
}

TEST(Input, HtmlPartsOfMailAreReadAsPages) {
    const std::string m =
        "Subject: page\n"
        "Content-Type: text/html; charset=utf-8\n"
        "Content-Transfer-Encoding: quoted-printable\n"
        "\n"
        "<pre>AB&lt;C=\n"
        "D</pre>\n"
        "E=3D&amp;F<br>\n";
    EXPECT_EQ(shown(run(m)), (texts{"#1 page|", "5:AB<CD", "7:E=&F"}));
}

} // namespace

namespace {

// ---- a stranger's file

// Damaged mail, packets and pages: whatever the bytes, the same lines however they are cut
// (and, under the sanitizers, nothing read or written out of bounds).
TEST(Input, DamagedFilesReadTheSameInAnyChunks) {
    const std::string mail = std::string(simple) +
                             "From x Sat Jan  1 00:00:00 2000\n"
                             "Subject: parts\n"
                             "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                             "--b\nContent-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
                             "<pre>A&lt;=\nB&#x41;<br></pre><script>x</script><!-- c -->\n"
                             "--b\nContent-Transfer-Encoding: base64\n\nQUJD\r\nREVGCg==\n--b--\n";
    std::string packet = std::string(128, ' ') + qwkmessage("S", "a\xe3" "b\xe3") + qwkmessage("T", "c");
    std::mt19937 gen(11);
    const std::string marks = "\r\n=<>&-;#x\xe3 :\"";
    for (const std::string& base : {mail, packet}) {
        for (int round = 0; round < 150; ++round) {
            std::string s = base;
            for (int k = std::uniform_int_distribution<int>(1, 6)(gen); k != 0; --k) {
                const size_t at = std::uniform_int_distribution<size_t>(0, s.size() - 1)(gen);
                switch (std::uniform_int_distribution<int>(0, 2)(gen)) {
                case 0: s[at] = marks[std::uniform_int_distribution<size_t>(0, marks.size() - 1)(gen)]; break;
                case 1: s.erase(at, std::uniform_int_distribution<size_t>(1, 40)(gen)); break;
                default: s.insert(at, s.substr(at, std::uniform_int_distribution<size_t>(1, 40)(gen))); break;
                }
                if (s.empty()) s.push_back('x');
            }
            run(s);
        }
    }
}

} // namespace

// ---- UTF-16 and byte-order marks

namespace {

// Code units as bytes in one order, the way a Windows editor saves "Unicode".
std::string utf16(const std::u16string& units, bool big, bool mark) {
    std::string s;
    const auto put = [&s, big](char16_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
        s += big ? hi : lo;
        s += big ? lo : hi;
    };
    if (mark) put(0xfeff);
    for (const char16_t u : units) put(u);
    return s;
}

} // namespace

TEST(Input, Utf16InEitherOrderIsReadAsItsUtf8) {
    // A name line, a data line with '<' and '\', an accent, a character past U+FFFF (a
    // surrogate pair), a surrogate without its other half, every line end.
    const std::u16string units = u"R.BIN\r\n0<1\\2\ncaf\u00e9 \U0001F600\rx\xdc00y\r\n\r\nend";
    const texts want = {"1:R.BIN", "2:0<1\\2", "3:caf\xc3\xa9 \xf0\x9f\x98\x80", "4:x\xef\xbf\xbdy", "5:", "6:end"};
    for (const bool big : {false, true})
        for (const bool mark : {false, true}) {
            const std::string s = utf16(units, big, mark);
            EXPECT_EQ(shown(run(s)), want) << (big ? "big" : "little") << "-endian, mark " << mark;
            // Far past the first bytes, and cut in the middle of a unit and of a pair.
            std::string longer = utf16(std::u16string(200, u'x') + u"\n", big, mark) + utf16(units, big, false);
            const auto got = shown(run(longer));
            ASSERT_EQ(got.size(), want.size() + 1);
            EXPECT_EQ(got.back(), "7:end");
            EXPECT_EQ(got[3], "4:caf\xc3\xa9 \xf0\x9f\x98\x80");
        }
    // Half a pair or half a unit at the end is a character lost, and shown as one.
    EXPECT_EQ(shown(run(utf16(u"abcd\xd83d", false, true))), texts{"1:abcd\xef\xbf\xbd"});
    EXPECT_EQ(shown(run(utf16(u"abcd", true, true) + "x")), texts{"1:abcd\xef\xbf\xbd"});
    EXPECT_EQ(shown(run(utf16(u"abcd\xd83d", false, true) + "x")), texts{"1:abcd\xef\xbf\xbd\xef\xbf\xbd"});
}

TEST(Input, OnlyTextThatIsUtf16ThroughoutIsReadAsIt) {
    // Zero bytes in every other place, but not of text: binary, zero-filled blocks, text with
    // a few NULs, and a head too short to tell.
    std::string binary;
    for (int i = 0; i < 300; ++i) binary += {static_cast<char>(i * 7 + 1), '\0'};
    binary[40] = '\x01';
    const std::string rows[] = {
        binary,
        std::string(300, '\0'),
        std::string("ab\0cd\0ef\0gh\0ij\0kl\0mn\0op\0qr\0st\0\n", 31),
        std::string("a\0b\0", 4),
    };
    for (const std::string& s : rows) {
        EXPECT_EQ(rejoined(run(s)), s) << "as it is: " << s.size() << " bytes";
    }
}

TEST(Input, AUtf8ByteOrderMarkIsNoneOfTheText) {
    const texts plain = {"1:R.BIN", "2:data"};
    EXPECT_EQ(shown(run("\xef\xbb\xbfR.BIN\r\ndata")), plain);
    EXPECT_EQ(shown(run("\xef\xbb\xbf\n<html><pre>x</pre>")), (texts{"1:", "2:x"}));
    EXPECT_EQ(shown(run("\xef\xbb\xbfSubject: s\n\nbody")), (texts{"#1 s|", "3:body"}));
    // Only where the input begins: elsewhere it is the text's.
    EXPECT_EQ(shown(run("a\n\xef\xbb\xbf" "b")), (texts{"1:a", "2:\xef\xbb\xbf" "b"}));
}

TEST(Input, APageWithATextPastedUnescapedKeepsTheEncodersLines) {
    // Data lines whose '<' a browser would take for a tag: read as they stand, with or
    // without a <br> after them; a short last line after them too. Markup around them, and
    // lines that are no data line, are read as markup still.
    const std::string full1 = "0123<abc>4567<Oh0<?" + std::string(57, 'A');       // 76
    const std::string full2 = std::string(70, 'B') + "<b>C<d";                     // 76
    const std::string page = "<html><body><pre>\n"
                             "R.BIN<br>\n" +
                             full1 + "<br>\n" + full2 + " <BR />\n" +
                             "<e01\n"                 // the last line, short
                             "</pre><p><em>words</em> <i>here</i></p>\n"
                             "<ab>\n"                 // short, after no data line: a tag
                             "x<b>y</b>\n";
    EXPECT_EQ(shown(run(page)), (texts{"2:R.BIN", "3:" + full1, "4:" + full2, "5:<e01", "6:words here", "8:xy"}));
    // A line of tags alone is markup, even when its characters are all the encoder's.
    EXPECT_EQ(shown(run("<pre>\n<HTML><BODY><SCRIPT>\nx()\n</SCRIPT>AB\n")), (texts{"4:AB"}));
    // The old reading would open a tag at "<abc" and lose the lines up to the next '>'.
    const std::string swallow = "<pre>\n" + std::string(40, 'A') + "<ab" + std::string(33, 'c') + "\nNEXT\n</pre>\n";
    EXPECT_EQ(shown(run(swallow)), (texts{"2:" + std::string(40, 'A') + "<ab" + std::string(33, 'c'), "3:NEXT", "4:"}));
}

// ---- message/partial pieces

namespace {

// Piece k of n of the message whose lines are body, in an mbox, with every line its own.
std::string piece(const std::string& id, int k, int n, const std::string& body, bool total = true) {
    return "From x Sat Jan  1 00:00:00 2000\nSubject: big (" + std::to_string(k) + "/" + std::to_string(n) +
           ")\nContent-Type: message/partial; id=\"" + id + "\";\n number=" + std::to_string(k) +
           (total ? "; total=" + std::to_string(n) : "") + "\n\n" + body;
}

} // namespace

TEST(Input, MessagePartialPiecesInAnyOrderAreReadAsTheMessageTheyMake) {
    // The message inside: its headers, then a base64 body split across the pieces.
    const std::string b64 = base64_ref(std::string(120, 'Q') + "\nEND\n", 20, "\n");
    const auto lines21 = [&b64](size_t from, size_t to) { return b64.substr(from * 21, (to - from) * 21); };
    const std::string first = "Subject: inner\nContent-Transfer-Encoding: base64\n\n" + lines21(0, 3);
    const std::string second = lines21(3, 6);
    const std::string third = b64.substr(size_t{6} * 21);
    const std::string other = "From y Sat Jan  1 00:00:00 2000\nSubject: other\n\nhello\n";
    const std::string p1 = piece("a@b", 1, 3, first), p2 = piece("a@b", 2, 3, second), p3 = piece("a@b", 3, 3, third, true);
    struct row {
        std::string box;
        const char* what;
    };
    for (const row& r : {row{p1 + p2 + p3, "in order"}, row{p3 + other + p1 + p2, "last first, a message between"},
                         row{p2 + p1 + other + piece("a@b", 3, 3, third, true), "total in the last alone"}}) {
        const auto got = shown(run(r.box));
        // Only the message the pieces make: its boundary and its decoded lines, whole.
        std::string lines;
        int inner = 0;
        for (const std::string& g : got) {
            if (g.find('#') == 0) inner += g.find(" inner|") != std::string::npos;
            EXPECT_EQ(g.find("big ("), std::string::npos) << r.what << ": a piece read as it is: " << g;
            if (g.find('#') != 0) lines += g.substr(g.find(':') + 1) + "\n";
        }
        EXPECT_EQ(inner, 1) << r.what;
        EXPECT_NE(lines.find(std::string(120, 'Q') + "\nEND\n"), std::string::npos) << r.what << "\n" << lines;
    }
}

TEST(Input, MessagePartialPiecesPastTheLimitOrNeverCompletedAreReadAsTheyAre) {
    const std::string line(76, 'A');
    std::string big;
    for (size_t n = 0; n * 77 < (size_t{3} << 20); ++n) big += line + "\n";
    // Pieces of one short line each, their ids long: what they take passes the limit long
    // before their lines' bytes do.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += piece(std::to_string(i) + std::string(200, 'q'), 2, 2, "A\n");
    struct row {
        std::string box;
        int pieces;
        const char* what;
    };
    const std::vector<row> rows = {
        // The third's number is past the total: no piece to hold.
        {piece("x", 1, 2, "one\n") + piece("y", 2, 2, "two\n") + piece("x", 3, 2, "three\n"), 3, "never whole"},
        {piece("x", 1, 2, "one\n") + piece("x", 1, 2, "again\n"), 2, "a number twice"},
        {piece("x", 2, 2, big) + piece("x", 1, 2, "one\n"), 2, "past the limit"},
        {many, 20000, "small pieces past the limit"},
    };
    for (const row& r : rows) {
        const auto got = feed(r.box, {1 << 16});
        // Every line of every piece's body comes out once, each piece after its boundary.
        std::string lines;
        int boundaries = 0;
        for (const event& e : got) {
            if (e.isline) lines += e.text + "\n";
            boundaries += static_cast<int>(!e.isline);
        }
        EXPECT_EQ(boundaries, r.pieces) << r.what;
        for (const char* w : {"one\n", "two\n", "three\n", "again\n"}) {
            if (r.box.find(w) != std::string::npos) {
                EXPECT_NE(lines.find(w), std::string::npos) << r.what << ": " << w;
            }
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), 'A'), std::count(r.box.begin(), r.box.end(), 'A')) << r.what;
    }
}

// ---- JSON

TEST(Input, JsonStringsHoldingLineBreaksGiveTheirLines) {
    struct row {
        std::string in;
        texts want; // after each line as it is
    };
    const std::string chat = R"({"messages": [{"from": "a", "text": "R.BIN\r\n0<1\\2=\/\"\r\n~2"}, {"text": "x"}]})";
    const std::vector<row> rows = {
        // \r\n and \n apart; escapes of '\', '/' and '"'; a string without a break adds nothing.
        {chat, {"1:" + chat, "1:R.BIN", "1:0<1\\2=/\"", "1:~2"}},
        {"[\"a\\nb\\n\", \"\\u00e9\\ud83d\\ude00\\ud800\\n\\uZZ\\q\"]",
         {"1:[\"a\\nb\\n\", \"\\u00e9\\ud83d\\ude00\\ud800\\n\\uZZ\\q\"]", "1:a", "1:b",
          "1:\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd", "1:\\uZZq"}},
        // One object a line, the second line's numbers its own; a string cut by the line's end.
        {"{\"t\": \"A\\nB\"}\n  {\"t\": \"C\\nD", {"1:{\"t\": \"A\\nB\"}", "1:A", "1:B", "2:  {\"t\": \"C\\nD", "2:C", "2:D"}},
        // Not JSON where the file begins: strings are text like any other.
        {"x\n{\"t\": \"A\\nB\"}", {"1:x", "2:{\"t\": \"A\\nB\"}"}},
        // Line breaks written as \u escapes, in either case, "\u000d\u000a" one of them.
        {R"({"t": "A\u000aB\u000D\u000AC\u000dD\u000a"})",
         {R"(1:{"t": "A\u000aB\u000D\u000AC\u000dD\u000a"})", "1:A", "1:B", "1:C", "1:D"}},
        // A file that is one string, as a message saved on its own; a quote without a break
        // in it, or not quoted from end to end, is prose.
        {R"("A\r\nB")", {R"(1:"A\r\nB")", "1:A", "1:B"}},
        {R"("A" and "B\nC")", {R"(1:"A" and "B\nC")"}},
        {R"("Hello," she said.)", {R"(1:"Hello," she said.)"}},
    };
    for (const row& r : rows) EXPECT_EQ(shown(run(r.in)), r.want) << r.in;
}

TEST(Input, MessagePartialPiecesInSeveralInputsShareAStore) {
    // Piece 2 in one input, piece 1 in the next: read whole in the second. A piece whose
    // message never comes whole stays held past its input, read as it is at release().
    source::partial::pieces store;
    recorder r;
    for (const std::string& box : {piece("m", 2, 2, "two\n") + piece("z", 1, 2, "lone\n"), piece("m", 1, 2, "Subject: whole\n\none\n")}) {
        input in(r, store);
        in.feed(box.data(), box.size());
        in.finish();
    }
    EXPECT_EQ(shown(r.got), (texts{"#6 whole|", "8:one", "6:two"}));
    input last(r, store);
    last.release();
    last.finish();
    EXPECT_EQ(shown(r.got), (texts{"#6 whole|", "8:one", "6:two", "#7 big (1/2)|", "12:lone"}));
}
