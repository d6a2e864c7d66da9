// Rescuing texts from real archives: every channel of old mail, news, BBS packets and web
// archives, alone and mixed, must give the encoder's bytes back; other encodings and data
// must never be taken for a text; and what a channel broke must be named, never called good.

#include "harness.h"
#include "reference.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>

namespace {

// The lines of an encoded text as the encoder wrote them (CR LF).
std::vector<std::string> lines(const std::string& text) {
    // The separator is the full CR LF pair, so this wants the encoder's own output, not a text
    // whose ends were already changed. Element 0 is the name line, and the tests below rely on
    // that when they lower its case, build a subject from it or cut it off.
    return split(text, "\r\n");
}

std::string lf(const std::string& text) {
    // Goes through CR LF first and so must also be given the encoder's own text. Callers that
    // convert a whole message with ends() start from this form, since ends() copies a CR it finds
    // and would turn CR LF into CR CR LF.
    return join(lines(text), "\n");
}

// Every LF of s as the line end e; several ends are taken in turn, line by line.
std::string ends(const std::string& s, const std::vector<std::string>& e) {
    std::string r;
    // Counts line ends, not characters, so that the list e is walked once per line and starts
    // again after its last entry. With e = {CR LF, LF}, three lines get CR LF, LF, CR LF. The list
    // must not be empty when s holds an LF, because the count is taken modulo its size.
    size_t i = 0;
    for (char c : s) {
        if (c == '\n')
            r += e[i++ % e.size()];
        else
            r += c;
    }
    return r;
}

// The standard fixes the output of mt19937 for a given seed, so the same n and seed give the same
// bytes on every machine and a failure can be repeated. A different seed gives a text unrelated to
// the others.
std::string bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string hex(const std::string& data, bool upper = true) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    // The loop variable has to be unsigned: with a signed char a byte such as 0xE9 would be
    // negative and the shift would index before the digits. As it is, 0xE9 gives index 14 and then
    // 9, "E9".
    for (unsigned char c : data) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The common reflected CRC-32, done bit by bit without a table. An empty input gives 0, since the
// start value is all ones and the result is inverted. The yEnc trailer and the numbers in the C
// source sample come from it.
uint32_t crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : data) {
        c ^= b;
        // The term 0 - (c & 1) is all ones when the bit shifted out is 1 and zero otherwise, so
        // the polynomial is applied just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

// Ends its lines with LF, so callers that need a CR LF message pass the result through ends()
// once.
std::string base64(const std::string& data, size_t width) { return base64_ref(data, width, "\n"); }

std::string base32(const std::string& data, size_t width) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string s;
    // Takes 5 bytes, 40 bits, at a time and writes 8 characters for them. A short last group is
    // filled with zero bits in v, and the characters that carry no data become '='.
    for (size_t i = 0; i < data.size(); i += 5) {
        const size_t n = std::min<size_t>(5, data.size() - i);
        uint64_t v = 0;
        for (size_t k = 0; k < 5; ++k)
            v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
        // The number of characters that carry data, rounded up: 1 byte gives (8 + 4) / 5 = 2, 2
        // bytes give 4, 3 give 5, 4 give 7 and 5 give all 8. The rest of the eight are padding.
        const size_t used = (n * 8 + 4) / 5;
        for (size_t k = 0; k < 8; ++k) s += k < used ? abc[(v >> (35 - 5 * k)) & 31] : '=';
    }
    std::string r;
    // Breaks lines after the padding is in place, so '=' counts towards the width. The last line
    // may be shorter and still gets its LF. A width of 0 would never advance.
    for (size_t p = 0; p < s.size(); p += width) r += s.substr(p, width) + "\n";
    return r;
}

// uuencode's and xxencode's layout: a length character, then 45 bytes at most to a line.
std::string uulike(const std::string& data, const std::string& abc, const std::string& last) {
    // The alphabet abc must hold 64 characters, as both line lengths and 6-bit values index it.
    // The argument last is the line for zero bytes, so it has to be the alphabet's first
    // character: "`" for uuencode and "+" for xxencode.
    std::string s = "begin 644 data.bin\n";
    for (size_t i = 0; i < data.size(); i += 45) {
        const std::string l = data.substr(i, 45);
        // The count is of data bytes, not of characters in the line. 3000 bytes make 66 lines with
        // the character at index 45 and a last one with that at index 30.
        s += abc[l.size()];
        // Each step writes four characters even when one or two bytes are left; the absent bytes
        // stay zero in v. A decoder drops them by the length character, so no padding sign is
        // needed.
        for (size_t k = 0; k < l.size(); k += 3) {
            uint32_t v = static_cast<unsigned char>(l[k]) << 16;
            if (k + 1 < l.size()) v |= static_cast<unsigned char>(l[k + 1]) << 8;
            if (k + 2 < l.size()) v |= static_cast<unsigned char>(l[k + 2]);
            for (int j = 18; j >= 0; j -= 6) s += abc[(v >> j) & 63];
        }
        s += "\n";
    }
    return s + last + "\nend\n";
}

// A message's headers and the blank line after them, as a saved .eml holds them.
std::string eml(const std::string& headers) {
    // The extra headers must be empty or end in a line end of their own: the LF added here is then
    // the blank line that closes the headers. Without that line end it would merely finish the
    // last header.
    return "From: Someone <someone@example.org>\nTo: you@example.org\nSubject: the files\n" +
           headers + "\n";
}

// A message of an mbox, with a line of prose before the body and a signature after it.
std::string mail(const std::string& body, const std::string& headers = "") {
    // The envelope line, the prose and the signature surround the body so that the scanner has to
    // find where the text starts and stops. Adding or removing a line before the body also changes
    // mailhead().
    return "From someone@example.org Sat Dec 19 10:00:00 2026\n" + eml(headers) +
           "Here it is, as promised.\n\n" + body + "\n-- \nSomeone\n";
}

// How many lines of mail() come before its body.
size_t mailhead() {
    // The envelope line, three headers, a blank line, the line of prose and another blank line. It
    // holds only for a mail() without extra headers, each of which would move the body one line
    // down. The damage test derives the line numbers it expects from this.
    return 7;
}

std::string quote(const std::vector<std::string>& ls, const std::string& prefix) {
    std::string s;
    // The prefix goes before whatever the line holds, so a data line that itself starts with '>'
    // comes out as ">>" under the prefix ">". The scanner must not take that second mark for part
    // of the quote.
    for (const auto& l : ls) s += prefix + l + "\n";
    return s;
}

// MIME quoted-printable: '=' and what is not printable as =XX, lines of at most 76
// characters with '=' at the end of each soft break.
std::string qp(const std::string& lfbody) {
    std::string out;
    // The body is split at LF and each line is escaped and ended by CR LF here. The result is
    // therefore finished and must not go through ends() again, which would double the CR.
    for (const auto& l : split(lfbody, "\n")) {
        std::string e;
        for (unsigned char c : l) {
            if (c == '=' || c < 0x20 || c > 0x7E) {
                e += '=';
                e += hex(std::string(1, static_cast<char>(c)));
            } else {
                e += static_cast<char>(c);
            }
        }
        size_t p = 0;
        // A line of exactly 76 characters is left whole. A longer one gives up 75 characters, so
        // that the '=' of the soft break makes 76. Since a literal '=' has been escaped, an '=' in
        // e always starts a three-character escape.
        while (e.size() - p > 76) {
            size_t n = 75;
            // An escape is never cut.
            if (e[p + n - 1] == '=')
                n -= 1;
            else if (e[p + n - 2] == '=')
                n -= 2;
            out += e.substr(p, n) + "=\r\n";
            p += n;
        }
        out += e.substr(p) + "\r\n";
    }
    return out;
}

std::string html(const std::string& s) {
    std::string r;
    // Works on the source characters once, so the '&' of an entity just written is not escaped
    // again: "<&" becomes "&lt;&amp;". The '@' is written as a numeric entity, so the scanner
    // meets both named and numeric ones.
    for (char c : s) {
        switch (c) {
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '&':
            r += "&amp;";
            break;
        case '"':
            r += "&quot;";
            break;
        case '@':
            r += "&#64;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// A QWK packet's MESSAGES.DAT: 128-byte blocks, a packet header first, then each message
// as a header block and its text, lines ended by 0xE3 (or as a reader wrote them), padded
// with blanks.
std::string qwk(const std::vector<std::pair<std::string, std::vector<std::string>>>& messages,
                const std::string& end = "\xE3") {
    // Cuts as well as pads, so each field has its exact width whatever it is given. A subject of
    // more than 25 characters loses its tail instead of shifting the fields after it.
    auto field = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return s;
    };
    std::string dat = field("Produced by a BBS of the test suite", 128);
    int number = 1;
    for (const auto& [subject, ls] : messages) {
        std::string body;
        for (const auto& l : ls) body += l + end;
        // Rounds up to whole blocks: a body of 130 bytes becomes (130 + 127) / 128 = 2 blocks, 256
        // bytes. An empty body stays empty, and a body that already fills its blocks gets no extra
        // one.
        body.resize((body.size() + 127) / 128 * 128, ' ');
        // The block count in the header includes the header block itself, hence the 1 added to the
        // body's blocks. The strings with zero bytes are built with an explicit length, because
        // from a plain literal they would end at the first zero. The message number has one byte
        // here, enough for 255 messages.
        std::string h =
            " " + field(std::to_string(number), 7) + "12-19-26" + "10:00" + field("ALL", 25) +
            field("SOMEONE", 25) + field(subject, 25) + field("", 12) + field("", 8) +
            field(std::to_string(1 + body.size() / 128), 6) + "\xE1" + std::string("\x01\x00", 2) +
            std::string(1, static_cast<char>(number)) + std::string("\x00", 1) + " ";
        // The fields add up to 128 only by their widths, so a changed width shows up here and not
        // as a puzzling failure of the scanner, which would look for the text in the wrong blocks.
        EXPECT_EQ(h.size(), 128u);
        dat += h + body;
        ++number;
    }
    return dat;
}

// An input for scan(). The name is relative to the folder scan() creates and is also passed to the
// scanner as an argument, so the order of a vector of these is the order in which the scanner is
// given them.
struct File {
    std::string name;
    std::string bytes;
};

// A news article or a message of an mbox, with its headers.
std::string article(const std::string& subject, const std::string& body, bool mbox) {
    // With mbox false there is no "From " line, as in an article saved alone; with it true,
    // articles can be put one after another in one file. The std::string around the headers is
    // needed because two plain character pointers cannot be added.
    return (mbox ? "From poster@example.org Sat Dec 19 10:00:00 2026\n" : "") +
           std::string("From: poster@example.org\nNewsgroups: alt.binaries.misc\nSubject: ") +
           subject + "\n\n" + body + "\n";
}

// The text's lines in three parts, the name line in the first.
std::vector<std::string> thirds(const std::string& text) {
    const auto ls = lines(text);
    // Integer division leaves the remainder to the later parts: 40 lines are cut at 13 and 26 into
    // 13, 13 and 14. Fewer than three lines would give an empty first part, and the callers ask
    // for six or more.
    const auto a = static_cast<long>(ls.size() / 3), b = static_cast<long>(2 * ls.size() / 3);
    return {join({ls.begin(), ls.begin() + a}, "\n"), join({ls.begin() + a, ls.begin() + b}, "\n"),
            join({ls.begin() + b, ls.end()}, "\n")};
}

// A posting in three parts, each with its Subject marker, in the order given; 0 is a
// message of someone else's between them.
std::vector<File> posting(const std::string& text, const std::string& marker,
                          const std::vector<int>& order, bool onefile) {
    const auto parts = thirds(text);
    std::string name = lines(text)[0];
    // The subject carries the name in small letters while the name line inside the text keeps its
    // own form, so the two are not equal character by character.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<File> fs;
    std::string box;
    for (int k : order) {
        // The marker must contain a '#', which is replaced by the part's number: "[#/3]" becomes
        // "[2/3]" for part 2. Without one, find() gives npos and replace() throws.
        std::string m = marker;
        m.replace(m.find('#'), 1, std::to_string(k));
        // Number 0 makes a reply with the same name in its subject but no part marker and only
        // prose below, so it must not be counted as a part. Numbers 1 to 3 pick from parts, which
        // starts at 0.
        const std::string a =
            k == 0 ? article("Re: " + name + " is great", "> a file, in three parts\n\nThanks!", onefile)
                   : article(name + " " + m, parts[static_cast<size_t>(k - 1)], onefile);
        if (onefile) {
            box += a;
        } else {
            // Named as a news spool names them, in the order they came.
            fs.push_back({std::to_string(1000 + fs.size()), a});
        }
    }
    if (onefile) fs.push_back({"posting.mbox", box});
    return fs;
}

// The three parts of a text saved one after another in one file, each after a line that
// says which it is, in the order given.
std::vector<File> markedparts(const std::string& text, const std::vector<int>& order) {
    // Nothing but the marker lines tells the parts apart here: there are no subjects or headers.
    // The numbers in order must be 1 to 3, since each indexes the three parts directly.
    const auto parts = thirds(text);
    std::string s = "The file follows in three parts.\n\n";
    for (int k : order)
        s += "--- part " + std::to_string(k) + " of 3 ---\n" + parts[static_cast<size_t>(k - 1)] +
             "\n--- end of part " + std::to_string(k) + " ---\n\n";
    return {{"parts.txt", s}};
}

class Rescue : public Scratch {
  protected:
    struct Text {
        std::string what;
        std::string clean; // as the encoder wrote it
        std::string want;  // what untalpix gives for it
    };

    Text encode(const std::string& what, const std::string& name, const std::string& data) {
        put(name, data);
        // The same two file names serve each text in turn. Removing them first means that a failed
        // run cannot hand back the previous text's result as this one's.
        std::filesystem::remove(path("enc.txt"));
        std::filesystem::remove(path("want.bin"));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a failure the caller still gets a Text, made of whatever files there
        // are.
        EXPECT_EQ(talpix({name, "enc.txt"}).status, 0);
        EXPECT_EQ(untalpix({"enc.txt", "want.bin"}).status, 0);
        std::filesystem::remove(path(name));
        return {what, get("enc.txt"), get("want.bin")};
    }

    // Texts of several sizes; the random one has no zero runs, so its data lines are all
    // 76 characters, and some of them begin with '>'.
    std::vector<Text> texts() {
        // Random data with three runs of 900 zero bytes, at 300, 1500 and 4000. They do not touch
        // each other or the ends, so data lines with and without packed zeros alternate.
        std::string runs = bytes(6000, 2);
        for (size_t at : {300u, 1500u, 4000u})
            std::fill_n(runs.begin() + static_cast<long>(at), 900, '\0');
        std::string random = bytes(3000, 3);
        std::replace(random.begin(), random.end(), '\0', '\x01');
        for (size_t k : {5u, 9u, 30u}) random[57 * k] = '\x3A'; // a line starting with '>'
        // The order counts: the test of interleaved postings takes elements 1 and 2 and expects
        // their names in the output. The calls share their file names and cannot overlap, as the
        // elements of a braced list are evaluated from left to right.
        return {encode("100 bytes", "small.bin", bytes(100, 1)),
                encode("3000 bytes", "random.bin", random),
                encode("6000 bytes with long zero runs", "runs.bin", runs),
                encode("20000 zero bytes", "zeros.bin", std::string(20000, '\0')),
                // One data line: in a message with prose, a short one would be no text.
                encode("76 zero bytes and 12 others, one line", "z",
                       std::string(76, '\0') + bytes(12, 5))};
    }

    // Puts the files in a fresh folder and scans them there, with -x into out.
    Outcome scan(const std::vector<File>& fs, std::vector<std::string> args = {"-x", "-d", "out"}) {
        // The whole folder goes, with the last scan's output and anything left behind, so what
        // files() and strays() find afterwards comes from this scan alone.
        std::filesystem::remove_all(path("c"));
        std::filesystem::create_directories(path("c"));
        for (const auto& f : fs) {
            put("c/" + f.name, f.bytes);
            args.push_back(f.name);
        }
        // Runs inside the folder c, so the relative "out" means c/out, and the scanner sees the
        // plain file names. The names follow the options, in the order of fs.
        return run(talpixscan_bin, args, "", path("c"));
    }

    // With an error code the iterator of a folder that does not exist is simply at its end, so a
    // scan that never made its output folder counts as one that wrote no files. The names are
    // sorted because a directory is read in no fixed order.
    std::vector<std::string> files(const std::string& folder) const {
        std::vector<std::string> r;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(path(folder), ec))
            r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }

    // What is in the scan's folder besides its inputs and out.
    std::string strays(const std::vector<File>& fs) const {
        // Tells whether the scanner cleaned up after itself, for example a waiting file for an
        // early part. The result is empty when there is nothing; otherwise it starts with a blank
        // so that it can be appended to the other complaints.
        std::string s;
        for (const auto& f : files("c"))
            if (f != "out" &&
                std::none_of(fs.begin(), fs.end(), [&](const File& i) { return i.name == f; }))
                s += " stray file " + f + ";";
        return s;
    }
};

// What the scanner said, in brief, for a failure message.
std::string said(const Outcome& r) {
    // Only the first line of each stream is shown. When there is no line end, find() gives npos
    // and substr() takes the whole stream.
    return "exit " + std::to_string(r.status) + ", said \"" + r.out.substr(0, r.out.find('\n')) +
           "\"" + (r.err.empty() ? "" : " \"" + r.err.substr(0, r.err.find('\n')) + "\"");
}

// " 3 files written;" and the like, for a failure message.
std::string many(size_t n, const char* what) {
    std::string s(" ");
    s += std::to_string(n);
    s += what;
    return s;
}

// Either word is the scanner's promise that the bytes are right. The channel test requires it, and
// the damage tests require its absence, so a change to the report's wording must be made here too,
// or the checks for absence would pass without testing anything.
const std::regex good("bytes: (intact|repaired)");

std::vector<std::string> report(const Outcome& r) {
    return split(r.out, "\n");
}

// Runs each text through each row of a table of channels. A row turns the clean text into input
// files, the scanner runs on them, and the outcome must be one good report, one output file with
// the exact bytes and no leftovers. Failures are not fatal, so one broken channel does not hide
// the others.
TEST_F(Rescue, EveryChannelGivesTheBytesBack) {
    using Channel = std::function<std::vector<File>(const std::string &)>;
    auto in = [](std::string bytes) { return std::vector<File>{{"in.txt", std::move(bytes)}}; };
    auto inmail = [&](const std::vector<std::string>& le) {
        // The list le is copied into the returned function because the parameter is gone once
        // inmail returns. The helper in may stay a reference, as it lives until the test ends. The
        // line ends are changed after mail() has added its lines, so the headers and the prose get
        // them too.
        return [&, le](const std::string& t) { return in(ends(mail(lf(t)), le)); };
    };
    auto quoted = [&](const std::string& prefix) {
        return [&, prefix](const std::string& t) {
            return in(mail("Someone wrote:\n" + quote(lines(t), prefix)));
        };
    };
    // Quoted, then wrapped at 72 by a mailer that does not quote what it carries over.
    auto wrapped = [&](const std::string& prefix) {
        return [&, prefix](const std::string& t) {
            std::string s;
            for (const auto& l : lines(t)) {
                // The prefix counts towards the 72 columns and stands on the first piece only. ">
                // " and 76 characters make 78, so the line is followed by one of 6 characters with
                // no mark, which the scanner must join to the quoted one before it.
                const std::string q = prefix + l;
                for (size_t p = 0; p < q.size(); p += 72) s += q.substr(p, 72) + "\n";
            }
            return in(mail(s));
        };
    };
    auto inserted = [&](const std::string& line) {
        return [&, line](const std::string& t) {
            auto ls = lines(t);
            // The fifth line at the latest, but never after the last line, so the insertion is
            // always inside the text. A text of three lines gets it at index 2, before its last
            // one.
            ls.insert(ls.begin() + static_cast<long>(std::min<size_t>(4, ls.size() - 1)), line);
            return in(mail(join(ls, "\n")));
        };
    };
    // Ends in a line end, as eml() needs. The boundary "outer" is the one attachment() writes, so
    // the two must be changed together.
    const std::string mime =
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n";
    // Writes CR LF itself and closes the multipart, so it comes last and is added after the result
    // of ends(), never passed through it.
    auto attachment = [](const std::string& t) {
        return "--outer\r\nContent-Type: text/plain; name=\"data.txt\"\r\n"
               "Content-Disposition: attachment; filename=\"data.txt\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               ends(base64(t, 76), {"\r\n"}) + "--outer--\r\n";
    };

    struct Row {
        const char* what;
        Channel apply;
        bool parts = false; // cuts the text in three: only for texts of six lines or more
        // Takes away what tells a text of one data line from prose (its own paragraph, its
        // name line's capitals, its lines apart): only for texts of two data lines or more.
        bool unsure = false;
    };
    const std::vector<Row> rows = {
        {"CR line ends", inmail({"\r"})},
        {"CR CR LF line ends", inmail({"\r\r\n"})},
        {"LF line ends", inmail({"\n"})},
        {"CR LF line ends", inmail({"\r\n"})},
        {"mixed line ends", inmail({"\r\n", "\n", "\r", "\r\r\n", "\n", "\n"})},
        {"quoted >", quoted(">")},
        {"quoted >>", quoted(">>")},
        {"quoted > > ", quoted("> > ")},
        {"quoted \" > \"", quoted(" > ")},
        {"quoted |", quoted("|")},
        {"quoted \": \"", quoted(": ")},
        {"quoted by a tab", quoted("\t")},
        {"indented", quoted("    ")},
        {"quoted JQH> ", quoted("JQH> ")},
        {"quoted \"> \", wrapped at 72", wrapped("> ")},
        {"quoted >>, wrapped at 72", wrapped(">>")},
        {"format=flowed",
         [&](const std::string& t) {
             // Flowed text puts a blank before a line that begins with '>' or a blank, so that it
             // is not read as a quote or as stuffed. The scanner has to take off exactly that one
             // blank.
             std::string s;
             for (const auto& l : lines(t))
                 s += (l.starts_with(">") || l.starts_with(" ") ? " " : "") + l + "\n";
             return in(mail(s, "Content-Type: text/plain; charset=us-ascii; format=flowed\n"));
         }},
        {"lines joined by blanks",
         [&](const std::string& t) { return in(mail(join(lines(t), " ") + "\n\nThanks\n")); }, false, true},
        {"a blank line inside", inserted(""), false, true},
        {"a form feed inside", inserted("\f"), false, true},
        {"name line in small letters",
         [&](const std::string& t) {
             auto ls = lines(t);
             std::transform(ls[0].begin(), ls[0].end(), ls[0].begin(),
                            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
             return in(mail(join(ls, "\n")));
         }, false, true},
        {"quoted-printable in a nested multipart",
         [&](const std::string& t) {
             // Two multiparts, one inside the other: the text sits in the first part of the inner
             // one, and an HTML alternative without it follows. The output of qp() is joined on
             // after ends() because it already has CR LF.
             return in(
                 ends(eml(mime) +
                          "This is a multi-part message in MIME format.\n\n"
                          "--outer\nContent-Type: multipart/alternative; boundary=\"inner\"\n\n"
                          "--inner\nContent-Type: text/plain; charset=us-ascii\n"
                          "Content-Transfer-Encoding: quoted-printable\n\n",
                      {"\r\n"}) +
                 qp("Here it is:\n\n" + lf(t) + "\nBye") +
                 "--inner\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
                 "<p>See the plain part.</p>\r\n--inner--\r\n\r\n--outer--\r\n");
         }},
        {"base64 attachment",
         [&](const std::string& t) {
             return in(
                 ends(eml(mime) + "--outer\nContent-Type: text/plain\n\nThe file is attached.\n",
                      {"\r\n"}) +
                 attachment(t));
         }},
        {"message/rfc822 inside a message",
         [&](const std::string& t) {
             // The forwarded message has a multipart of its own within the outer message's. The
             // attachment closes "outer", and only then is "fwd" closed; a scanner that keeps one
             // boundary instead of a stack would lose its place.
             const std::string inner = "From: other@example.org\nSubject: the original\n" + mime +
                                       "\n--outer\nContent-Type: text/plain\n\nAttached.\n";
             return in(ends("From: someone@example.org\nSubject: Fwd: the original\n"
                            "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"fwd\"\n\n"
                            "--fwd\nContent-Type: text/plain\n\nForwarded below.\n\n"
                            "--fwd\nContent-Type: message/rfc822\n\n" +
                                inner,
                            {"\r\n"}) +
                       attachment(t) + "\r\n--fwd--\r\n");
         }},
        {"mbox of several messages",
         [&](const std::string& t) {
             // Three messages, of which only the middle one holds the text, in base64. The first
             // has a body line beginning ">From ", as mailboxes escape it, which must not start a
             // new message. One report is expected for the whole file.
             return in(
                 mail("An old line quoted:\n>From the archive\n") +
                 "\nFrom someone@example.org Sat Dec 19 11:00:00 2026\nFrom: someone@example.org\n"
                 "Subject: the file\nMIME-Version: 1.0\nContent-Type: text/plain\n"
                 "Content-Transfer-Encoding: base64\n\n" +
                 base64(t, 76) + "\n" + mail("No file in this one."));
         }},
        {"web archive <pre>",
         [&](const std::string& t) {
             return in(
                 "<!DOCTYPE html>\n<html><head><title>Re: the files</title></head><body>\n"
                 "<h1>Re: the files</h1>\n<p>From: Someone &lt;someone&#64;example.org&gt;</p>\n"
                 "<pre>\n" +
                 html(lf(t)) + "</pre>\n<p>&quot;Thanks&quot; &amp; bye</p>\n</body></html>\n");
         }, false, true},
        {"web archive <br>",
         [&](const std::string& t) {
             std::string s = "<html><body><div class=\"msg\"><p>Here it is:</p>\n<p><tt>";
             for (const auto& l : lines(t)) s += html(l) + "<br>\n";
             return in(s + "</tt></p>\n</div></body></html>\n");
         }, false, true},
        {"XHTML archive, <br />, and <wbr> and soft hyphens inside the lines",
         [&](const std::string& t) {
             std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x.dtd\">\n"
                             "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Here it is:</p>\n<p>";
             for (const auto& l : lines(t)) {
                 const std::string h = html(l);
                 // Breaks between characters, never inside an entity.
                 std::string broken;
                 bool entity = false;
                 for (size_t i = 0; i < h.size(); ++i) {
                     // Breaks fall at multiples of 16 in the escaped line, soft hyphens at 16 and
                     // 48, <wbr /> at 32 and 64. A break that would land inside an entity is left
                     // out, not moved.
                     if (i != 0 && i % 16 == 0 && !entity) broken += i % 32 == 0 ? "<wbr />" : "&shy;";
                     // Updated after the check, so a break may stand before the '&' and after the
                     // ';' but not between them. For "&lt;" the flag is true from '&' to 't' and
                     // false again once the ';' has been seen.
                     entity = h[i] == '&' || (entity && h[i] != ';');
                     broken += h[i];
                 }
                 s += broken + "<br />\n";
             }
             return in(s + "</p>\n</body></html>\n");
         }, false, true},
        {"QWK packet",
         [&](const std::string& t) {
             // The first message is prose only and must give no report of its own. The text then
             // starts at a block boundary in the second message, and the blanks that pad its last
             // block must not be taken for data.
             return std::vector<File>{
                 {"MESSAGES.DAT", qwk({{"HELLO", {"Hi all,", "", "the file follows.", ""}},
                                       {"THE FILE", lines(t)}})}};
         }},
        {"QWK packet, lines ended by CR LF",
         [&](const std::string& t) {
             return std::vector<File>{
                 {"MESSAGES.DAT", qwk({{"HELLO", {"Hi all,", "", "the file follows.", ""}},
                                       {"THE FILE", lines(t)}},
                                      "\r\n")}};
         }},
        {"QWK packet, lines ended by 0xE3 and CR LF",
         [&](const std::string& t) {
             return std::vector<File>{
                 {"MESSAGES.DAT", qwk({{"HELLO", {"Hi all,", "", "the file follows.", ""}},
                                       {"THE FILE", lines(t)}},
                                      "\xE3\r\n")}};
         }},
        {"parts 1/3..3/3 in order, one file",
         [&](const std::string& t) {
             return posting(t, "[#/3]", {1, 2, 3}, true);
         },
         true},
        {"parts in order, several files",
         [&](const std::string& t) {
             return posting(t, "# of 3", {1, 2, 3}, false);
         },
         true},
        {"parts after marker lines in one file, in order",
         [&](const std::string& t) { return markedparts(t, {1, 2, 3}); },
         true},
        {"parts after marker lines in one file, out of order",
         [&](const std::string& t) { return markedparts(t, {2, 3, 1}); },
         true},
        {"pieces without markers, in order",
         [&](const std::string& t) {
             const auto ls = lines(t);
             // The same cuts as thirds(), but with the encoder's CR LF kept and no words around
             // the pieces. Only the names and their order on the command line say that they belong
             // together.
             const size_t a = ls.size() / 3, b = 2 * ls.size() / 3;
             auto piece = [&](size_t from, size_t to) {
                 return join(
                     {ls.begin() + static_cast<long>(from), ls.begin() + static_cast<long>(to)},
                     "\r\n");
             };
             return std::vector<File>{{"piece.aa", piece(0, a)},
                                      {"piece.ab", piece(a, b)},
                                      {"piece.ac", piece(b, ls.size())}};
         },
         true},
    };

    for (const auto& t : texts()) {
        for (const auto& row : rows) {
            // The name line is counted, so six lines are a name and five of data. The same holds
            // for the next check, where three lines stand for two data lines.
            if (row.parts && lines(t.clean).size() < 6) continue;
            if (row.unsure && lines(t.clean).size() < 3) continue;
            const auto fs = row.apply(t.clean);
            const Outcome r = scan(fs);
            // Collects all complaints of one scan in one string, so that a failure shows at once
            // whether the exit status, the report, the bytes or the clean-up went wrong. The first
            // elements of rep and out are read only after their size is known to be 1.
            std::string wrong;
            if (r.status != 0) wrong += " exit status;";
            const auto rep = report(r);
            if (rep.size() != 1)
                wrong += many(rep.size(), " report lines;");
            else if (!std::regex_search(rep[0], good))
                wrong += " not intact or repaired;";
            const auto out = files("c/out");
            if (out.size() != 1)
                wrong += many(out.size(), " files written;");
            else if (get("c/out/" + out[0]) != t.want)
                wrong += " wrong bytes;";
            wrong += strays(fs);
            EXPECT_EQ(wrong, "") << row.what << ", " << t.what << ": " << said(r);
        }
    }
}

// A part that comes before the parts it follows waits in a new file beside the output and
// takes its place in order; a part that never came is named, and nothing is left behind.
TEST_F(Rescue, PartsSavedOutOfOrderAreJoinedInOrder) {
    // The order is that of posting(), with 0 for someone else's message. A status of 0 goes with a
    // whole text and 1 with one that lacks a part; said must appear in the single report line.
    struct Case {
        std::vector<int> order;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{3, 1, 2}, 0, "joined from 3 pieces"},
        {{2, 3, 1}, 0, "joined from 3 pieces"},
        {{3, 2, 1}, 0, "joined from 3 pieces"},
        {{1, 0, 3, 0, 2}, 0, "joined from 3 pieces"},
        {{3, 1}, 1, "part 2 of 3 missing"},
        {{3, 2}, 1, "no name line: a piece of a text"},
    };
    for (const auto& t : texts()) {
        if (lines(t.clean).size() < 6) continue;
        for (const auto& c : cases)
            for (const bool onefile : {true, false}) {
                // Lines of zeros with no name line before them are no text on their own.
                const bool zeros = t.want.find_first_not_of('\0') == std::string::npos;
                if (zeros && std::find(c.order.begin(), c.order.end(), 1) == c.order.end()) continue;
                const std::string what = t.what + ", parts " + testing::PrintToString(c.order) +
                                         (onefile ? " in one file" : " in files");
                const auto fs = posting(t.clean, "part #/3", c.order, onefile);
                const Outcome r = scan(fs);
                EXPECT_EQ(r.status, c.status) << what << ": " << said(r);
                // The pieces must end up in one report. A scanner that handled the parts
                // separately would print several lines and fail here, even if one of them held the
                // expected words.
                EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << what << ": " << said(r);
                EXPECT_NE(r.out.find(c.said), std::string::npos) << what << ": " << said(r);
                const auto out = files("c/out");
                // Also required when a part is missing: what was found is still written as one
                // file. The assertion is fatal because out[0] is read below.
                ASSERT_EQ(out.size(), 1u) << what << ": " << said(r);
                EXPECT_EQ(strays(fs), "") << what;
                // With a part missing the exact bytes cannot come back, so only the status, the
                // report and the number of files are checked in that case.
                if (c.status == 0) {
                    EXPECT_EQ(get("c/out/" + out[0]), t.want) << what;
                }
            }
    }
}

// Postings saved interleaved in one mailbox, as a news spool keeps what came: each comes
// out whole, whatever the order of the parts.
TEST_F(Rescue, PostingsSavedInterleavedEachComeOutWhole) {
    const auto all = texts();
    const std::vector<Text> two = {all[1], all[2]}; // random.bin and runs.bin, of 6 lines and more
    const std::vector<std::vector<std::string>> parts = {thirds(two[0].clean), thirds(two[1].clean)};
    // Both postings use the same marker form and the same total of 3, so only the name in the
    // subject tells which posting a part belongs to.
    auto subject = [&](size_t x, int k) {
        std::string name = lines(two[x].clean)[0];
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name + " [" + std::to_string(k) + "/3]";
    };
    using order = std::vector<std::pair<size_t, int>>;
    // In each pair the first number chooses the posting, 0 or 1, and the second its part. The
    // first order has the parts of both in sequence; the other two begin with a part that cannot
    // be the start, or mix the sequence of at least one posting.
    for (const order& o : {order{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}},
                           order{{1, 1}, {0, 1}, {1, 3}, {0, 3}, {0, 2}, {1, 2}},
                           order{{0, 2}, {1, 3}, {1, 1}, {0, 1}, {0, 3}, {1, 2}}}) {
        std::string box, what;
        for (const auto& [x, k] : o) {
            box += article(subject(x, k), parts[x][static_cast<size_t>(k - 1)], true);
            what += (x == 0 ? " A" : " B") + std::to_string(k);
        }
        const Outcome r = scan({{"spool.mbox", box}});
        EXPECT_EQ(r.status, 0) << what << ": " << said(r);
        EXPECT_EQ(report(r).size(), 2u) << what << ": " << said(r);
        // The names come from the texts' own name lines, in capitals, not from the subjects, which
        // have small letters. The list can be compared directly because files() sorts it.
        EXPECT_EQ(files("c/out"), (std::vector<std::string>{"RANDOM.BIN", "RUNS.BIN"})) << what;
        EXPECT_EQ(get("c/out/RANDOM.BIN"), two[0].want) << what;
        EXPECT_EQ(get("c/out/RUNS.BIN"), two[1].want) << what;
    }
}

// The inputs look in some way like an encoded text: long even lines, headings in capitals or bars
// as wide as a data line. For each the scanner must exit with 2, report nothing, write nothing and
// say that it found no text.
TEST_F(Rescue, OtherEncodingsAndDataAreNoText) {
    const std::string data = bytes(3000, 7);
    auto ihex = [&](size_t per) {
        std::string s;
        for (size_t a = 0; a < data.size(); a += per) {
            const std::string d = data.substr(a, per);
            // A record is its length, a 16-bit address with the high byte first, the type 0 for
            // data, and the data. The 3000 bytes stay well below the 65536 that such an address
            // can reach.
            std::string rec = {static_cast<char>(d.size()), static_cast<char>(a >> 8),
                               static_cast<char>(a), '\0'};
            rec += d;
            unsigned sum = 0;
            for (unsigned char c : rec) sum += c;
            // The checksum is the negated sum, so all bytes of a record including it add up to 0
            // modulo 256. The closing record shows it: 00 00 00 01 adds up to 1, which gives FF.
            s += ":" + hex(rec + static_cast<char>(-sum)) + "\r\n";
        }
        return s + ":00000001FF\r\n";
    };
    auto srec = [&](char type, size_t per) {
        // The type sets the width of the address: S1 has 2 bytes, S2 has 3 and S3 has 4.
        const size_t alen = static_cast<size_t>(type - '0') + 1;
        auto record = [&](char t, uint32_t addr, const std::string& d, size_t al) {
            // The count covers what follows it: address, data and checksum. An S1 record with 16
            // bytes has 2 + 16 + 1 = 19, written 13 in hex.
            std::string rec(1, static_cast<char>(al + d.size() + 1));
            for (size_t k = al; k-- > 0;) rec += static_cast<char>(addr >> (8 * k));
            rec += d;
            unsigned sum = 0;
            for (unsigned char c : rec) sum += c;
            // Here the checksum is the inverted sum, not the negated one of Intel HEX, so the
            // bytes with it add up to 255 modulo 256.
            return std::string("S") + t + hex(rec + static_cast<char>(~sum)) + "\n";
        };
        std::string s = record('0', 0, "DATA.BIN", 2);
        for (size_t a = 0; a < data.size(); a += per)
            s += record(type, static_cast<uint32_t>(a), data.substr(a, per), alen);
        // The closing record's type pairs with that of the data, the two digits adding up to 10:
        // S1 ends with S9, S2 with S8 and S3 with S7. The address has the same width as in the
        // data records.
        return s + record(static_cast<char>('0' + 10 - (type - '0')), 0, "", alen);
    };
    // The system's tool where it has one, as users would have made these.
    auto tool = [&](const std::string& name, const std::vector<std::string>& args,
                    const std::function<std::string()>& ours) {
        const Outcome r = run(name, args, data, dir);
        // The built-in version is called only when the tool fails or prints nothing, so the row is
        // tested on a machine without it too.
        return r.status == 0 && !r.out.empty() ? r.out : ours();
    };
    auto yenc = [&] {
        std::string s =
            "=ybegin line=128 size=" + std::to_string(data.size()) + " name=data.bin\r\n";
        std::string l;
        for (unsigned char c : data) {
            const auto e = static_cast<unsigned char>(c + 42);
            // These four values would break a line or be read as an escape, so they are sent as
            // '=' and the value plus 64. The byte 214 gives 214 + 42 = 256, which wraps to 0 and
            // is written "=@".
            if (e == 0 || e == '\n' || e == '\r' || e == '=') {
                l += '=';
                l += static_cast<char>(e + 64);
            } else {
                l += static_cast<char>(e);
            }
            // Checked after the whole character is added, so an escape is never split over two
            // lines; a line that ends in one may have 129 characters.
            if (l.size() >= 128) {
                s += l + "\r\n";
                l.clear();
            }
        }
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", crc32(data));
        return s + l + "\r\n=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\r\n";
    };
    auto binhex = [&] {
        static const std::string abc =
            "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
        std::string s = ":";
        // Three bytes become four characters, and a group that is not full is left out by the loop
        // condition. The 3000 bytes divide evenly, so here none are dropped.
        for (size_t i = 0; i + 2 < data.size(); i += 3) {
            const uint32_t v = static_cast<unsigned char>(data[i]) << 16 |
                               static_cast<unsigned char>(data[i + 1]) << 8 |
                               static_cast<unsigned char>(data[i + 2]);
            for (int j = 18; j >= 0; j -= 6) s += abc[(v >> j) & 63];
        }
        s += ":";
        std::string r = "(This file must be converted with BinHex 4.0)\r\n\r\n";
        for (size_t p = 0; p < s.size(); p += 64) r += s.substr(p, 64) + "\r\n";
        return r;
    };
    auto xxd = [&](bool plain, size_t wide = 30) {
        std::string s;
        // The plain form holds two digits a byte and nothing else, so 38 bytes make a line of 76
        // characters, as wide as a full data line of the encoder's. The other form has 16 bytes to
        // a line.
        const size_t per = plain ? wide : 16;
        for (size_t a = 0; a < data.size(); a += per) {
            const std::string d = data.substr(a, per);
            if (plain) {
                s += hex(d, false) + "\n";
                continue;
            }
            char off[32];
            std::snprintf(off, sizeof off, "%08zx: ", a);
            s += off;
            const std::string h = hex(d, false);
            // Groups beyond the data are filled with blanks to keep the text column in place. The
            // last line has 3000 - 187 * 16 = 8 bytes, so four groups of digits and four of
            // blanks.
            for (size_t k = 0; k < 32; k += 4) s += (k < h.size() ? h.substr(k, 4) : "    ") + " ";
            s += " ";
            for (char c : d) s += c >= 0x20 && c < 0x7F ? c : '.';
            s += "\n";
        }
        return s;
    };
    auto od = [&] {
        std::string s;
        char w[32];
        for (size_t a = 0; a < data.size(); a += 16) {
            std::snprintf(w, sizeof w, "%07zo", a);
            s += w;
            for (size_t k = a; k < a + 16 && k + 1 < data.size(); k += 2) {
                // Two bytes make one word with the first byte as the low one, in six octal digits:
                // 01 02 is 0x0201, written 001001. Six digits hold any 16-bit value.
                std::snprintf(w, sizeof w, " %06o",
                              static_cast<unsigned char>(data[k]) |
                                  static_cast<unsigned char>(data[k + 1]) << 8);
                s += w;
            }
            s += "\n";
        }
        return s;
    };
    // A signed message and an encrypted one in a row. The 3 bytes after '=' make four characters,
    // the shape of an armour checksum line; they are taken from the data and only have to look the
    // part.
    const std::string pgp =
        "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nThe release is out.\n"
        "-----BEGIN PGP SIGNATURE-----\n\n" +
        base64(data.substr(0, 400), 64) + "=" + base64(data.substr(400, 3), 64) +
        "-----END PGP SIGNATURE-----\n\n"
        "-----BEGIN PGP MESSAGE-----\n\n" +
        base64(data, 64) + "=" + base64(data.substr(7, 3), 64) + "-----END PGP MESSAGE-----\n";
    std::string c =
        "/* Checksums and key names. */\n#include <stdint.h>\n\n#define TABLE_SIZE 256\n"
        "#define KEY_ALPHABET \"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n\n"
        "static const uint32_t CRC_TABLE[TABLE_SIZE] = {\n";
    // Six values to a row. 256 is not a multiple of 6, so the last row starts at 252 and has only
    // the four values up to 255, which is what std::min sees to.
    for (int i = 0; i < 256; i += 6) {
        c += "   ";
        for (int k = i; k < std::min(i + 6, 256); ++k) {
            char w[16];
            std::snprintf(w, sizeof w, " 0x%08X,", crc32(std::string(1, static_cast<char>(k))));
            c += w;
        }
        c += "\n";
    }
    // Long names of capitals and underscores stand on lines following each other, which by their
    // characters alone could pass for data lines. The spaces and small letters of the code around
    // them are ordinary source text.
    c += "};\n\nENUM_BEGIN(KEYS)\nKEY(ALPHA_BRAVO_CHARLIE_DELTA_ECHO_FOXTROT_GOLF_HOTEL_INDIA_"
         "JULIET_KILO)\n"
         "KEY(LIMA_MIKE_NOVEMBER_OSCAR_PAPA_QUEBEC_ROMEO_SIERRA_TANGO_UNIFORM_VICTOR)\nENUM_END("
         "KEYS)\n\n"
         "static int lookup(const char* key)\n{\n    for (int i = 0; key[i] != '\\0'; ++i)\n"
         "        if (key[i] >= 'a' && key[i] <= 'z')\n            return -1;\n    return 0;\n}\n";
    const std::string art = "  _____ _    _          _____   ______          __\n"
                            " / ____| |  | |   /\\   |  __ \\ / __ \\ \\        / /\n"
                            "| (___ | |__| |  /  \\  | |  | | |  | \\ \\  /\\  / /\n"
                            " \\___ \\|  __  | / /\\ \\ | |  | | |  | |\\ \\/  \\/ /\n"
                            " ____) | |  | |/ ____ \\| |__| | |__| | \\  /\\  /\n"
                            "|_____/|_|  |_/_/    \\_\\_____/ \\____/   \\/  \\/\n\n"
                            "WELCOME TO THE SHADOW BBS\n" +
                            std::string(76, '~') + "\n" +
                            [] {
                                std::string w;
                                // 38 pairs make 76 characters, the same width as the row of '~'
                                // above it and as a full data line.
                                for (int i = 0; i < 38; ++i) w += "~^";
                                return w;
                            }() +
                            "\nCALL 555-0199 @ 2400 BAUD\n" + std::string(40, '@') + "\n";
    // Two bars of 76 equal characters with a line in capitals between them, so the signature has
    // both the width and the letter case of an encoded text, though a bar carries no data.
    auto bar = [](char ch) {
        return "From someone@example.org Sat Dec 19 10:00:00 2026\n" + eml("") +
               "See you.\n\n-- \n" + std::string(76, ch) +
               "\nJOHN Q. HACKER * JQH AT EXAMPLE.ORG\n" + std::string(76, ch) + "\n";
    };
    // A heading in capitals followed by a line of eight capitals and digits has the shape of a
    // name line over a short data line. Nothing but the surroundings and the line's own form
    // speaks against it.
    const std::string readme =
        "SUPERTOOL 2.1\r\n\r\nThank you for trying this program. To register,\r\n"
        "send the form below.\r\n\r\nREGISTRATION\r\nAB12CD40\r\n\r\n"
        "Enter the serial above when asked.\r\n";

    const std::vector<std::pair<const char *, std::string>> rows = {
        {"Intel HEX, 16 bytes a record", ihex(16)},
        {"Intel HEX, 32 bytes a record", ihex(32)},
        {"S-records S1", srec('1', 16)},
        {"S-records S2", srec('2', 32)},
        {"S-records S3", srec('3', 32)},
        {"base32", base32(data, 76)},
        {"base64", tool("base64", {}, [&] { return base64(data, 76); })},
        {"uuencode", tool("uuencode", {"data.bin"},
                          [&] {
                              std::string abc = "`";
                              // From '!' to '_' there are 63 characters, which with the "`" for
                              // zero make the 64 that uulike() indexes.
                              for (char ch = '!'; ch <= '_'; ++ch) abc += ch;
                              return uulike(data, abc, "`");
                          })},
        {"xxencode",
         uulike(data, "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "+")},
        {"yEnc", yenc()},
        {"BinHex 4.0", binhex()},
        {"hex dump (xxd)", xxd(false)},
        {"hex dump (xxd -p)", xxd(true)},
        {"hex dump 76 wide (xxd -p -c 38)", xxd(true, 38)},
        {"hex dump 74 wide under a heading", "DUMP.HEX\n" + xxd(true, 37)},
        {"a key of hex digits in two full lines under a heading, the file ending there",
         "KEY\n" + hex(data.substr(0, 38), false) + "\n" + hex(data.substr(38, 38), false) + "\n"},
        {"hex dump 76 wide in capitals under a heading", "DUMP.HEX\n" + hex(data.substr(0, 38)) + "\n" +
                                                          hex(data.substr(38, 38)) + "\n" + hex(data.substr(76, 10)) + "\n"},
        {"hex dump (od)", od()},
        {"PGP armour", pgp},
        {"C source", c},
        {"ASCII art", art},
        {"signature bar of =", bar('=')},
        {"signature bar of _", bar('_')},
        {"signature bar of ^", bar('^')},
        {"signature bar of @", bar('@')},
        {"a DOS readme with a serial", readme},
        // Lines that share a lead of marks and a word: mark-up, not a quote.
        {"a list of documentation roles",
         "Each of these is set per target:\n\n"
         "- :prop_tgt:`XCODE_SCHEME_ADDRESS_SANITIZER`\n"
         "- :prop_tgt:`XCODE_SCHEME_ADDRESS_SANITIZER_USE_AFTER_RETURN`\n"
         "- :prop_tgt:`XCODE_SCHEME_DISABLE_MAIN_THREAD_CHECKER`\n"
         "- :prop_tgt:`XCODE_SCHEME_DYNAMIC_LIBRARY_LOADS`\n"
         "- :prop_tgt:`XCODE_SCHEME_DYNAMIC_LINKER_API_USAGE`\n"
         "- :prop_tgt:`XCODE_SCHEME_GUARD_MALLOC`\n"
         "- :prop_tgt:`XCODE_SCHEME_MAIN_THREAD_CHECKER_STOP`\n"
         "- :prop_tgt:`XCODE_SCHEME_MALLOC_GUARD_EDGES`\n"
         "- :prop_tgt:`XCODE_SCHEME_MALLOC_SCRIBBLE`\n"
         "- :prop_tgt:`XCODE_SCHEME_MALLOC_STACK`\n"
         "- :prop_tgt:`XCODE_SCHEME_THREAD_SANITIZER`\n"
         "- :prop_tgt:`XCODE_SCHEME_THREAD_SANITIZER_STOP`\n"
         "- :prop_tgt:`XCODE_SCHEME_UNDEFINED_BEHAVIOUR_SANITIZER`\n"
         "- :prop_tgt:`XCODE_SCHEME_UNDEFINED_BEHAVIOUR_SANITIZER_STOP`\n"
         "- :prop_tgt:`XCODE_SCHEME_LAUNCH_CONFIGURATION`\n"
         "- :prop_tgt:`XCODE_SCHEME_ENABLE_GPU_API_VALIDATION`\n"
         "- :prop_tgt:`XCODE_SCHEME_ENABLE_GPU_SHADER_VALIDATION`\n"
         "- :prop_tgt:`XCODE_SCHEME_ZOMBIE_OBJECTS`\n"
         "\n"},
    };
    for (const auto& [what, bytes] : rows) {
        const std::vector<File> fs = {{"in.txt", bytes}};
        const Outcome r = scan(fs);
        std::string wrong;
        // Status 2 means that nothing was found, unlike 1 for a text that was found but is not
        // whole. An input taken for a damaged text therefore fails here as well.
        if (r.status != 2) wrong += " exit status;";
        if (!r.out.empty()) wrong += " a report;";
        if (r.err.find("no encoded text found") == std::string::npos) wrong += " nothing said;";
        if (!files("c/out").empty()) wrong += " files written;";
        wrong += strays(fs);
        EXPECT_EQ(wrong, "") << what << ": " << said(r);
    }
}

TEST_F(Rescue, DamageIsNamedWithItsLine) {
    std::string random = bytes(3000, 9);
    // Without zeros each data line but the last is full, so the rows below can cut or change
    // characters at fixed positions without first asking how long a line is.
    std::replace(random.begin(), random.end(), '\0', '\x01');
    const Text t = encode("3000 bytes", "data.bin", random);
    const auto ls = lines(t.clean);
    // The rows use lines up to index 30 and a little beyond, so a shorter text would make them
    // read past the end. The assertion stops the test before that.
    ASSERT_GT(ls.size(), 40u);
    // Line k of the text in a mail is this line of the file.
    auto at = [](size_t k) { return mailhead() + k + 1; };
    auto with = [&](size_t k, const std::string& line) {
        // Works on a copy, so the rows do not see each other's damage and each has a single broken
        // line.
        auto c = ls;
        c[k] = line;
        return join(c, "\n");
    };
    // A cut that leaves a line whose last group could not end the data.
    size_t cut = 30;
    while (ls[cut].back() == '0') ++cut;
    const auto parts = thirds(t.clean);

    // The field names is matched as a part of the report line, so the scanner may say more about
    // the damage, but the line number or the part it gives must be this one.
    struct Row {
        const char* what;
        std::vector<File> fs;
        std::string names; // what the report line must hold
    };
    const std::vector<Row> rows = {
        {"a character made 8-bit by a gateway",
         {{"in.txt", mail(with(10, ls[10].substr(0, 20) + "\xE9" + ls[10].substr(21)))}},
         "damaged: line " + std::to_string(at(10))},
        {"a line cut short",
         {{"in.txt", mail(with(12, ls[12].substr(0, ls[12].size() - 8)))}},
         "damaged: line " + std::to_string(at(12))},
        {"a token broken",
         {{"in.txt", mail(with(14, ls[14].substr(0, 6) + "~" + ls[14].substr(7)))}},
         "damaged: line " + std::to_string(at(14))},
        {"no end",
         {{"in.txt", mail(join({ls.begin(), ls.begin() + static_cast<long>(cut) + 1}, "\n"))}},
         "damaged: line " + std::to_string(at(cut))},
        {"a piece without its name line",
         {{"in.txt", mail(join({ls.begin() + 20, ls.end()}, "\n"))}},
         "damaged: line " + std::to_string(mailhead() + 1)},
        {"a part missing",
         {{"posting.mbox",
           article("data.bin [1/3]", parts[0], true) + article("data.bin [3/3]", parts[2], true)}},
         "part 2"},
    };
    for (const auto& row : rows) {
        const Outcome r = scan(row.fs);
        std::string wrong;
        if (r.status != 1) wrong += " exit status;";
        const auto rep = report(r);
        if (rep.size() != 1)
            wrong += many(rep.size(), " report lines;");
        else if (rep[0].find(row.names) == std::string::npos)
            wrong += " not \"" + row.names + "\";";
        // Goes through all lines, also when there are more than the one expected, so that a second
        // report calling the damaged text good is caught too.
        for (const auto& l : rep)
            if (std::regex_search(l, good)) wrong += " called good;";
        EXPECT_EQ(wrong, "") << row.what << ": " << said(r);
    }
}

// Cases users met: wrong bytes called repaired, a text not found, a piece called intact.
TEST_F(Rescue, NeverCallsWrongBytesGood) {
    const Text t = encode("4096 bytes", "g.bin", bytes(4096, 4));

    // Every line quoted with ">>" and no blank: back exact, or damaged; never other bytes.
    std::string q;
    for (const auto& l : lines(t.clean)) q += ">>" + l + "\r\n";
    Outcome r = scan({{"q.txt", q}});
    // Two outcomes are accepted: success with the exact bytes, or status 1 with no good word in
    // the report. Status 2 fails, because a text that is there must at least be found.
    if (r.status == 0) {
        const auto out = files("c/out");
        ASSERT_EQ(out.size(), 1u) << said(r);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two
        // binary strings of 4 KB.
        EXPECT_TRUE(get("c/out/" + out[0]) == t.want) << "\">>\" quote: wrong bytes, " << said(r);
    } else {
        EXPECT_EQ(r.status, 1) << said(r);
        EXPECT_FALSE(std::regex_search(r.out, good)) << said(r);
    }

    // CR line ends only, as tr -d '\n' leaves them.
    std::string mac = t.clean;
    // Each CR LF becomes a lone CR, so the file has no LF at all and would be a single line to a
    // reader that splits at LF.
    std::erase(mac, '\n');
    r = scan({{"mac.txt", mac}});
    EXPECT_EQ(r.status, 0) << said(r);
    const auto out = files("c/out");
    // The size is tested first in the same condition, so out[0] is not read when nothing was
    // written.
    EXPECT_TRUE(out.size() == 1 && get("c/out/" + out[0]) == t.want) << "CR only: " << said(r);

    // The last of the pieces split -l 30 makes, on its own: it has the end but no name line.
    const auto ls = lines(t.clean);
    // Pieces of 30 lines hold the indices 0 to 29 and 30 to 59, so the third starts at 60. It is
    // sound up to the text's end, and the scanner must still not call it good, since the data
    // before it is gone.
    r = scan({{"part.ac", join({ls.begin() + 60, ls.end()}, "\r\n")}});
    EXPECT_EQ(r.status, 1) << said(r);
    EXPECT_FALSE(std::regex_search(r.out, good)) << said(r);
}

} // namespace
