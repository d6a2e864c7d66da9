// The scanner engine in-process: what it finds does not depend on how its input is cut
// into chunks, and its states name what a channel did.

#include "postings.h"
#include "reference.h"
#include "scan/texts.h"
#include "talpix/talpix.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using talpix::detail::engine::ending;
using talpix::detail::engine::opening;
using talpix::detail::engine::scanner;

// Everything the scanner said, as one readable record.
struct record : scanner::sink {
    std::string log;
    std::string bytes_of_text;
    std::map<int, std::string> held; // parts held back, by number
    int holding = 0;
    void begin(const opening& o) override {
        holding = o.held;
        if (holding != 0) return;
        log += "begin " + std::to_string(o.line) + " " + o.name + "\n";
        bytes_of_text.clear();
    }
    void bytes(const char* p, size_t n) override {
        (holding != 0 ? held[holding] : bytes_of_text).append(p, n);
    }
    void insert(int part) override {
        bytes_of_text += held.at(part);
        held.erase(part);
    }
    void end(const ending& e, bool kept) override {
        holding = 0;
        if (e.held != 0) {
            if (!kept) held.erase(e.held);
            return;
        }
        log += (kept ? "text " : "dropped ") + std::to_string(e.places.front().line) + " " + e.name + " " +
               std::to_string(e.lines) + " " + std::to_string(e.bytes) + " " + e.state + "\n";
        if (kept) log += "bytes " + bytes_of_text + "\n";
    }
};

std::string scan(const std::string& input, size_t chunk) {
    record r;
    scanner s(r, [](std::string_view l) { return std::string(l); });
    for (size_t p = 0; p < input.size(); p += chunk)
        s.feed(input.data() + p, std::min(chunk, input.size() - p));
    s.finish();
    s.end();
    return r.log;
}

std::string noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) {
        if (gen() % 40 == 0) s.append(gen() % 100, '\0');
        else s += static_cast<char>(gen());
    }
    s.resize(n);
    return s;
}

std::string text(const std::string& name, const std::string& data) {
    return name + "\r\n" + encode_ref(data);
}

// Zeros that end the data right at a line's start give a last line of nothing but '~'
// under a full one, which a rule drawn under a text gives too: such a text is a doubt.
bool tildeending(const std::string& t) {
    const auto ls = crlf_lines(t);
    return ls.size() > 2 && ls.back().find_first_not_of('~') == std::string::npos && ls[ls.size() - 2].size() >= 73;
}

std::string quoted(const std::string& t, const std::string& prefix) {
    std::string r;
    for (size_t p = 0; p < t.size();) {
        const size_t e = t.find('\n', p);
        r += prefix + t.substr(p, e + 1 - p);
        p = e + 1;
    }
    return r;
}

TEST(Scanner, ChunksOfAnySizeFindTheSame) {
    const std::string a = text("A.BIN", noise(3000, 1)), b = text("B.BIN", noise(500, 2));
    std::string damaged = a;
    damaged[200] = ' ';
    const std::vector<std::string> inputs = {
        a,
        "From: x\n\nprose before\n\n" + a + "\nbetween\n\n" + b + "-- \nsig\n",
        quoted(a, "> "),
        damaged,
        a.substr(0, a.size() - 2), // no line end at the end
        std::string(70000, 'x') + "\n" + b,
    };
    std::mt19937 gen(7);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string whole = scan(inputs[i], inputs[i].size() + 1);
        EXPECT_NE(whole.find("text "), std::string::npos) << whole;
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(77), size_t(4096)})
            EXPECT_EQ(scan(inputs[i], chunk), whole) << "chunks of " << chunk;
        EXPECT_EQ(scan(inputs[i], 1 + gen() % 300), whole);
    }
}

// Runs of lines that are no text (an attachment's bytes, a binary file) read as prose does:
// whatever their length, the texts around them come out the same, on the same lines.
TEST(Scanner, RunsOfBinaryLinesChangeNothingAroundThem) {
    const std::string a = text("A.BIN", noise(1200, 8)), b = text("B.BIN", noise(300, 9));
    const std::string cut = a.substr(0, a.rfind('\n', a.size() - 3) + 1);
    // A name line in another script: bytes past ASCII, as many as in the binary lines.
    const std::string greek = text("\xce\x91\xce\x92\xce\x93.BIN", noise(500, 10));
    std::mt19937 gen(12);
    auto binary = [&](int k) {
        std::string r;
        for (int i = 0; i < k; ++i) {
            std::string l(20 + gen() % 300, '\0');
            for (char& c : l) c = static_cast<char>(0x80 | gen());
            l[gen() % l.size()] = "\x01\x1b\x7f"[gen() % 3];
            r += l + (gen() % 2 != 0 ? "\r\n" : "\n");
        }
        return r;
    };
    auto prose = [](int k) {
        std::string r;
        for (int i = 0; i < k; ++i) r += "some words of a letter, " + std::to_string(i) + "\n";
        return r;
    };
    using run = std::function<std::string(int)>;
    const std::vector<std::function<std::string(const run&, int)>> layouts = {
        [&](const run& r, int k) { return r(k) + a + r(k) + b + r(k); },
        [&](const run& r, int k) { return cut + r(k) + b; },
        [&](const run& r, int k) { return r(k) + greek + r(k); },
        [&](const run& r, int k) { return "From: x\n\n" + r(k) + "\n" + a + "\n\n" + r(k) + "\n" + r(k); },
    };
    for (size_t i = 0; i < layouts.size(); ++i)
        for (const int k : {1, 2, 3, 4, 5, 8}) {
            SCOPED_TRACE("layout " + std::to_string(i) + ", " + std::to_string(k) + " lines");
            const std::string got = scan(layouts[i](binary, k), 4096);
            EXPECT_EQ(got, scan(layouts[i](prose, k), 4096));
            EXPECT_NE(got.find(i == 2 ? "text " : "intact"), std::string::npos) << got;
            if (i == 2) {
                EXPECT_NE(got.find("\xce\x91\xce\x92\xce\x93.BIN"), std::string::npos) << got;
            }
        }
}

TEST(Scanner, StatesSayWhatTheTextMet) {
    const std::string data = noise(2000, 3);
    const std::string t = text("D.BIN", data);
    const std::string lastline = t.substr(t.rfind('\n', t.size() - 3) + 1);
    const std::string cut = t.substr(0, t.size() - lastline.size());
    struct Case {
        const char* what;
        std::string input;
        std::string state; // the state the first text ends with
    };
    auto with = [&](const std::string& from, const std::string& to) {
        std::string s = t;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::vector<Case> cases = {
        {"as written", t, "intact"},
        {"LF line ends", with("\r\n", "\n"), "repaired: LF line ends"},
        {"quoted", quoted(t, "> "), "repaired: prefix \"> \""},
        // The count of a run token is '2' and above: "~1" is no token at all.
        {"a run of one", with(lastline, "~1" + lastline), "damaged: line "},
        {"a run of zero", with(lastline, "~0" + lastline), "damaged: line "},
        {"no end-of-input token", cut,
         "damaged: line " + std::to_string(std::count(cut.begin(), cut.end(), '\n')) +
             ": cut short: no end-of-input token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = scan(c.input, 4096);
        const size_t at = log.find("text ");
        EXPECT_NE(at, std::string::npos) << log;
        if (at == std::string::npos) continue;
        const std::string first = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(first.find(" " + c.state), std::string::npos) << first;
        if (c.state == "intact" || c.state.starts_with("repaired")) {
            EXPECT_NE(log.find("bytes " + data), std::string::npos);
        }
    }
}

} // namespace

namespace {

// The library's own calls find what the engine finds, with the bytes decode() gives.
TEST(Scanner, WholeBufferScanGivesEachTextWithItsBytes) {
    const std::string data = noise(1500, 4), second = noise(90, 5);
    const std::string a = text("A.BIN", data), b = text("B.BIN", second);
    std::string lf;
    for (const char c : a)
        if (c != '\r') lf += c;
    const auto found = talpix::scan("Subject: two\n\nsee below\n\n" + lf + "\n-- \n\n" + b, talpix::namesfor::posix);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "A.BIN");
    EXPECT_EQ(found[0].line, 5);
    EXPECT_EQ(found[0].state, "repaired: LF line ends");
    EXPECT_EQ(found[0].bytes, talpix::decode(a).bytes);
    EXPECT_FALSE(found[0].damaged);
    EXPECT_EQ(found[1].name, "B.BIN");
    EXPECT_EQ(found[1].state, "intact");
    EXPECT_EQ(found[1].bytes, talpix::decode(b).bytes);
    // What names a file on one system may not on another.
    const auto dev = talpix::scan(text("CON", data), talpix::namesfor::windows);
    ASSERT_EQ(dev.size(), 1u);
    EXPECT_TRUE(dev[0].named);
    EXPECT_EQ(dev[0].name, "");
    EXPECT_TRUE(talpix::scan("prose only\n").empty());
}

// A posting in three parts in one mailbox, saved in the order given.
std::string posting(const std::string& t, const std::vector<int>& order) {
    std::vector<std::string> ls;
    for (size_t p = 0; p < t.size();) {
        const size_t e = t.find('\n', p);
        ls.push_back(t.substr(p, e + 1 - p));
        p = e + 1;
    }
    std::string box;
    for (const int k : order) {
        box += "From poster Sat Dec 19 10:00:00 2026\nSubject: P.BIN (" + std::to_string(k) + "/3)\n\n";
        for (size_t i = ls.size() * (k - 1) / 3; i < ls.size() * k / 3; ++i) box += ls[i];
        box += "\n";
    }
    return box;
}

// Parts that come before the parts they follow are held in memory, and each text's bytes
// still reach the caller in order, whatever the chunks.
TEST(Scanner, PartsOutOfOrderReachTheCallerInOrder) {
    const std::string data = noise(6000, 6);
    const std::string t = text("P.BIN", data);
    const std::string want = talpix::decode(t).bytes;
    for (const auto& order : std::vector<std::vector<int>>{{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {3, 2, 1}}) {
        SCOPED_TRACE(testing::PrintToString(order));
        const std::string box = posting(t, order);
        const auto found = talpix::scan(box);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, "P.BIN");
        EXPECT_EQ(found[0].bytes, want);
        EXPECT_FALSE(found[0].damaged) << found[0].state;
        EXPECT_NE(found[0].state.find("joined from 3 pieces"), std::string::npos) << found[0].state;
        // Where each part was, in the order of the parts: each after its own Subject line.
        ASSERT_EQ(found[0].places.size(), 3u);
        EXPECT_EQ(found[0].places[0].line, found[0].line);
        for (size_t k = 0; k < 3; ++k) {
            const size_t subject = box.find('(' + std::to_string(k + 1) + "/3)");
            const long at = 1 + static_cast<long>(std::count(box.begin(), box.begin() + static_cast<long>(subject), '\n'));
            EXPECT_EQ(found[0].places[k].line, at + 2) << k;
        }
        const std::string whole = scan(box, box.size());
        EXPECT_NE(whole.find("bytes " + want + "\n"), std::string::npos);
        for (size_t chunk : {size_t(1), size_t(77), size_t(4096)}) EXPECT_EQ(scan(box, chunk), whole);
    }
    // Without its first part, what came is a piece.
    const auto piece = talpix::scan(posting(t, {3, 2}));
    ASSERT_EQ(piece.size(), 1u);
    EXPECT_TRUE(piece[0].damaged);
    EXPECT_NE(piece[0].state.find("no name line"), std::string::npos) << piece[0].state;
}

} // namespace

namespace {


std::string joinwith(const std::vector<std::string>& ls, const std::string& end) {
    std::string s;
    for (const auto& l : ls) s += l + end;
    return s;
}

// What channels do to a text's lines, each read back to the encoder's exact bytes.
TEST(Scanner, ChannelsAreReadThroughToTheExactBytes) {
    for (const std::string& data : {noise(4000, 11), std::string(9000, '\0')}) {
        const std::string t = text("DATA.BIN", data);
        const auto ls = crlf_lines(t);
        auto each = [&](auto f) {
            std::vector<std::string> r;
            for (size_t i = 0; i < ls.size(); ++i) f(r, ls[i], i);
            return r;
        };
        auto prefixed = [&](const std::string& p) {
            return joinwith(each([&](auto& r, const std::string& l, size_t) { r.push_back(p + l); }), "\n");
        };
        // The data re-wrapped at w by a mailer, then quoted with p.
        auto rewrapped = [&](const std::string& p, size_t w) {
            std::string stream, r = p + ls[0] + "\n";
            for (size_t i = 1; i < ls.size(); ++i) stream += ls[i];
            for (size_t i = 0; i < stream.size(); i += w) r += p + stream.substr(i, w) + "\n";
            return r;
        };
        struct Case {
            const char* what;
            std::string input;
            std::string state;
        };
        const std::vector<Case> cases = {
            {"CR alone", joinwith(ls, "\r"), "CR line ends"},
            {"CR CR LF", joinwith(ls, "\r\r\n"), "CR CR LF line ends"},
            {"a mix of line ends",
             joinwith(each([&](auto& r, const std::string& l, size_t i) {
                          r.push_back(l + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\n" : "\r\n"));
                      }),
                      ""),
             "repaired"},
            {"LF CR", joinwith(ls, "\n\r"), "LF CR line ends"},
            // Two saves joined: the line ends change halfway through the text.
            {"half CR LF, half LF",
             joinwith(each([&](auto& r, const std::string& l, size_t i) {
                          r.push_back(l + (i < ls.size() / 2 ? "\r\n" : "\n"));
                      }),
                      ""),
             "LF line ends"},
            {"half LF, half CR",
             joinwith(each([&](auto& r, const std::string& l, size_t i) {
                          r.push_back(l + (i < ls.size() / 2 ? "\n" : "\r"));
                      }),
                      ""),
             "LF line ends, CR line ends"},
            {"'>>' before every line", prefixed(">>"), "prefix \">>\""},
            {"'> > '", prefixed("> > "), "prefix \"> > \""},
            {"' > '", prefixed(" > "), "prefix \" > \""},
            {"'|'", prefixed("|"), "prefix \"|\""},
            {"': '", prefixed(": "), "prefix \": \""},
            {"a tab", prefixed("\t"), "prefix \"\\011\""},
            {"leading blanks", prefixed("    "), "prefix \"    \""},
            {"initials", prefixed("JQH> "), "prefix \"JQH> \""},
            // Comments in scripts, sources and papers.
            {"'# '", prefixed("# "), "prefix \"# \""},
            {"'; '", prefixed("; "), "prefix \"; \""},
            {"';'", prefixed(";"), "prefix \";\""},
            {"';; '", prefixed(";; "), "prefix \";; \""},
            {"'// '", prefixed("// "), "prefix \"// \""},
            {"'-- '", prefixed("-- "), "prefix \"-- \""},
            {"'% '", prefixed("% "), "prefix \"% \""},
            {"'! '", prefixed("! "), "prefix \"! \""},
            {"' * ' in a C comment", "/*\n" + prefixed(" * ") + " */\n", "prefix \" * \""},
            {"'> # '", prefixed("> # "), "prefix \"> # \""},
            // A chat log: every line after the same nick or stamp.
            {"'<bob> '", prefixed("<bob> "), "prefix \"<bob> \""},
            {"'[10:00] <bob> '", prefixed("[10:00] <bob> "), "prefix \"[10:00] <bob> \""},
            {"'bob: '", prefixed("bob: "), "prefix \"bob: \""},
            {"'[bob] '", prefixed("[bob] "), "prefix \"[bob] \""},
            {"'Bob Smith: '", prefixed("Bob Smith: "), "prefix \"Bob Smith: \""},
            // A mark after a quote read by its look alone ("> " of "> # ").
            {"'> # ', re-wrapped at 60", rewrapped("> # ", 60), "prefix \"> # \""},
            {"'>> ; ', re-wrapped at 60", rewrapped(">> ; ", 60), "prefix \">> ; \""},
            {"'> // ', re-wrapped at 64", rewrapped("> // ", 64), "prefix \"> // \""},
            {"name line lower-cased",
             joinwith(each([&](auto& r, std::string l, size_t i) {
                          if (i == 0)
                              for (char& c : l) c = static_cast<char>(std::tolower(c));
                          r.push_back(l);
                      }),
                      "\r\n"),
             "name line lower-cased"},
            {"a blank line and a form feed inside",
             joinwith(each([&](auto& r, const std::string& l, size_t i) {
                          r.push_back(l);
                          if (i == 5 && ls.size() > 8) r.push_back("");
                          if (i == 7 && ls.size() > 8) r.push_back("\f");
                      }),
                      "\r\n"),
             ls.size() > 8 ? "page breaks inside removed" : "intact"},
            {"lines joined by blanks",
             joinwith(each([&](auto& r, const std::string& l, size_t i) {
                          if (i >= 2 && i % 3 != 1 && !r.empty()) r.back() += " " + l;
                          else r.push_back(l);
                      }),
                      "\n"),
             "lines split where blanks joined them"},
            {"quoted and wrapped at 72, the rest without the prefix",
             joinwith(each([&](auto& r, const std::string& l, size_t) {
                          const std::string q = "> " + l;
                          r.push_back(q.substr(0, 72));
                          if (q.size() > 72) r.push_back(q.substr(72));
                      }),
                      "\n"),
             "prefix \"> \""},
            {"format=flowed blanks",
             joinwith(each([&](auto& r, const std::string& l, size_t) {
                          r.push_back(l.starts_with(">") ? " " + l : l);
                      }),
                      "\n"),
             "repaired"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (data[0] == 0 ? ", zeros" : ""));
            const auto found = talpix::scan("Some prose first.\n\n" + c.input + "\n-- \nA. Person\n");
            EXPECT_EQ(found.size(), 1u);
            if (found.size() != 1) continue;
            EXPECT_EQ(found[0].name, "DATA.BIN");
            EXPECT_NE(found[0].state.find(c.state), std::string::npos) << found[0].state;
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_EQ(found[0].bytes, talpix::decode(t).bytes);
        }
    }
}

} // namespace

namespace {

// A seed for tables applied to fresh random data each run; the trace names it, and
// TALPIX_SEED gives it again.
unsigned freshseed() {
    if (const char* s = std::getenv("TALPIX_SEED")) return static_cast<unsigned>(std::stoul(s));
    return std::random_device{}();
}

// A text of random bytes whose last line is not all zeros: such a line alone under a full
// one is a doubt of its own, which tables of other channels leave out.
std::string plaintext(const std::string& name, size_t size, std::mt19937& gen) {
    std::string t;
    do t = text(name, noise(size, gen()));
    while (crlf_lines(t).back().find_first_not_of('~') == std::string::npos);
    return t;
}

// The encoder's output of files that begin with bytes that repeat (a flash image's fill, a
// pattern, a record over and over, at any period) looks like rules and rows of capitals.
// Found wherever it stands, it still gives exactly the bytes decode() gives.
TEST(Scanner, FilesOfRepeatedBytesComeBackExact) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> starts;
    for (const char b : {'\xff', '\x55', '\xaa', '\x12', '\x41'}) starts.push_back(std::string(1, b));
    for (const size_t period : {2u, 3u, 4u, 5u, 7u, 19u, 38u, 57u}) {
        std::string r(period, '\0');
        for (char& c : r) c = static_cast<char>(1 + gen() % 255);
        starts.push_back(r);
    }
    starts.push_back("\x12\x34\x56"); // the record of the report: every line "4SAF" over and over
    for (const auto& unit : starts)
        for (const size_t size : {30u, 57u, 300u, 1000u, 4000u})
            for (const size_t tail : {0u, 1u, 300u}) {
                std::string data;
                while (data.size() < size) data += unit;
                data.resize(size);
                data += noise(tail, gen());
                const std::string t = text("FLASH.BIN", data);
                const std::string want = talpix::decode(t).bytes;
                // Such a text, and only such, may be a doubt that names that line.
                const bool rule = tildeending(t);
                // A text of one line is told from a code or a serial by being all of its
                // file: in a mail among prose it may well be none.
                std::vector<std::string> inputs = {t};
                if (size > 57) {
                    inputs.push_back("From: a@example.org\n\nThe image:\n\n" + t + "\n-- \nA\n");
                    inputs.push_back(quoted(t, "> "));
                }
                for (const std::string& input : inputs) {
                    SCOPED_TRACE(testing::PrintToString(unit) + " x " + std::to_string(size) + " + " +
                                 std::to_string(tail) + " in " + testing::PrintToString(input.substr(0, 20)));
                    const auto found = talpix::scan(input);
                    ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found[0].state);
                    EXPECT_EQ(found[0].name, "FLASH.BIN");
                    if (rule && found[0].damaged) {
                        EXPECT_NE(found[0].state.find("nothing but '~'"), std::string::npos) << found[0].state;
                        continue;
                    }
                    EXPECT_FALSE(found[0].damaged) << found[0].state;
                    EXPECT_EQ(found[0].bytes, want);
                }
            }
}

// What a channel adds that shows as nothing (an editor's soft return 0x8D where it wrapped a
// line for display, no-break spaces a web copy leaves after lines) is removed, and the text
// is repaired, saying so; a no-break space in place of a data character is no such thing.
TEST(Scanner, WhatShowsAsNothingInLinesIsRemoved) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string t = plaintext("FIDO.ARJ", 1000 + gen() % 3000, gen);
    const std::string want = talpix::decode(t).bytes;
    const std::vector<std::string> lines = crlf_lines(t);
    auto each = [&](auto&& f, const std::string& end) {
        std::string r;
        for (const std::string& l : lines) r += f(l) + end;
        return r;
    };
    auto softcr = [&](const std::string& l) {
        std::string r = l;
        for (int i = 0, n = 1 + static_cast<int>(gen() % 3); i < n; ++i) {
            const size_t at = 1 + gen() % r.size(); // after a character, as an editor wraps
            r = r.substr(0, at) + '\x8d' + r.substr(at);
        }
        return r;
    };
    const std::string nbsp = "\xc2\xa0";
    const struct {
        const char* what;
        std::string input;
        const char* state; // nullptr: damaged
    } rows[] = {
        {"soft returns in lines, CR ends", each(softcr, "\r"), "repaired: CR line ends, soft returns removed"},
        {"soft returns in lines, CR LF ends", each(softcr, "\r\n"), "repaired: soft returns removed"},
        {"a no-break space after each line", each([&](const std::string& l) { return l + nbsp; }, "\n"),
         "repaired: LF line ends, no-break spaces removed"},
        {"Latin-1 no-break spaces and blanks after lines",
         each([&](const std::string& l) { return l + (gen() % 2 ? " \xa0" : "\xa0\xa0 "); }, "\r\n"),
         "repaired: no-break spaces removed"},
        {"in a mail's text",
         "From: a@example.org\r\nSubject: f\r\n\r\n" + each([&](const std::string& l) { return softcr(l) + nbsp; }, "\r\n"),
         "repaired: soft returns removed, no-break spaces removed"},
        {"a no-break space for a data character",
         each([&, k = 0](const std::string& l) mutable { return ++k == 3 ? l.substr(0, 30) + nbsp + l.substr(31) : l; },
              "\r\n"),
         nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto found = talpix::scan(r.input);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, "FIDO.ARJ");
        if (r.state == nullptr) {
            EXPECT_TRUE(found[0].damaged) << found[0].state;
            continue;
        }
        EXPECT_EQ(found[0].state, r.state);
        EXPECT_TRUE(found[0].bytes == want);
    }
}

// A word processor that makes '`' a smart quote (U+2018 in UTF-8, 0x91 in the Windows code
// page) changes no other data character: the quotes go back, and the text is repaired.
TEST(Scanner, SmartQuotesForBackquotesGoBack) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string t;
    while (t.find('`') == std::string::npos) t = plaintext("MAIL.EXE", 500 + gen() % 5000, gen);
    const std::string want = talpix::decode(t).bytes;
    auto typed = [&](const std::string& as, const std::string& prefix) {
        std::string r;
        for (const std::string& l : crlf_lines(t)) {
            r += prefix;
            for (const char c : l) r += c == '`' ? as : std::string(1, c);
            r += "\n";
        }
        return r;
    };
    for (const std::string& as : {std::string("\xe2\x80\x98"), std::string("\x91")})
        for (const std::string& prefix : {std::string(), std::string("> ")}) {
            SCOPED_TRACE(testing::PrintToString(as) + " after " + testing::PrintToString(prefix));
            const auto found = talpix::scan("He wrote \xe2\x80\x98this\xe2\x80\x99:\n\n" + typed(as, prefix));
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "MAIL.EXE");
            EXPECT_NE(found[0].state.find("smart quotes undone"), std::string::npos) << found[0].state;
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_TRUE(found[0].bytes == want);
        }
}

// A shell archive unpacks a file by taking a prefix off each line of a here-document (sed
// 's/^X//'): a letter, a mark or several, whatever the archive chose. That prefix is the
// text's, for as far as the here-document goes; a text after it is read as it stands.
TEST(Scanner, ATextInAShellArchiveLosesThePrefixItsUnpackingTakesOff) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string t = plaintext("NEWS.ZIP", 500 + gen() % 5000, gen);
    const std::string after = plaintext("XRAY.BIN", 300, gen);
    const std::string want = talpix::decode(t).bytes;
    const struct {
        std::string prefix, unpack, end;
    } rows[] = {
        {"X", "sed 's/^X//' > tool.txt << 'END-of-tool.txt'", "END-of-tool.txt"},
        {"X", "  sed -e 's/^X//' << 'SHAR_EOF' > 'tool.txt'", "SHAR_EOF"},
        {"-", "sed \"s/^-//\" >tool.txt <<\\!", "!"},
        {"XX", "sed 's/^XX//' <<-EOF >tool.txt", "\tEOF"},
        {"@", "gsed 's/^@//' > tool.txt << EOT", "EOT"},
        {"\\.", "sed 's/^\\.//' > tool.txt << EOT", "EOT"}, // the prefix is "."
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.unpack);
        const std::string prefix = r.prefix == "\\." ? "." : r.prefix;
        std::string shar = "#!/bin/sh\n# This is a shell archive\necho x - tool.txt\n" + r.unpack + "\n";
        for (const std::string& l : crlf_lines(t)) shar += prefix + l + "\n";
        shar += r.end + "\nexit 0\n\n" + after;
        const auto found = talpix::scan(shar);
        std::string said;
        for (const auto& f : found) said += f.name + ": " + f.state + "\n";
        ASSERT_EQ(found.size(), 2u) << said;
        EXPECT_EQ(found[0].name, "NEWS.ZIP");
        EXPECT_EQ(found[0].state, "repaired: LF line ends, prefix \"" + prefix + "\"");
        EXPECT_TRUE(found[0].bytes == want);
        EXPECT_EQ(found[1].name, "XRAY.BIN");
        EXPECT_EQ(found[1].state, "intact");
    }
}

// A channel that double-spaces every line (a CR taken for a line end before each LF, or an
// LF added after each CR LF) puts an empty line after the name line too: the text is found
// whole under its name, the blank lines removed. A key under a heading, double-spaced, is no
// text all the same.
TEST(Scanner, ADoubleSpacedTextKeepsItsName) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    // Of one line or two, and of many.
    for (const size_t size : {20 + gen() % 120, 200 + gen() % 4000}) {
    const std::string t = text("FIDO.ARJ", noise(size, gen()));
    const std::string want = talpix::decode(t).bytes;
    auto spaced = [&](const std::string& s, const std::string& end) {
        std::string r;
        for (const std::string& l : crlf_lines(s)) r += l + end;
        return r;
    };
    const std::string before[] = {"", "Here it is:\n\n", "From: a@example.org\nSubject: f\n\n"};
    for (const std::string& end : {std::string("\n\n"), std::string("\r\n\n"), std::string("\r\n\r\n")})
        for (const std::string& b : before) {
            SCOPED_TRACE(testing::PrintToString(end) + " after " + testing::PrintToString(b));
            const auto found = talpix::scan(b + spaced(t, end));
            // A text of one short line, double-spaced, is no text: a heading over a code or
            // a word of prose over a posting's stray line look the same.
            const std::vector<std::string> lines = crlf_lines(t);
            if (lines.size() == 2 && lines[1].size() < 73) {
                EXPECT_TRUE(found.empty()) << found[0].name;
                continue;
            }
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "FIDO.ARJ");
            // A last line of zeros alone under a full line that may end the data is a doubt
            // (a rule under it?), spaced or not.
            if (lines.back().find_first_not_of('~') == std::string::npos && found[0].damaged) continue;
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_NE(found[0].state.find("blank lines"), std::string::npos) << found[0].state;
            EXPECT_TRUE(found[0].bytes == want) << found[0].state << ": " << found[0].bytes.size() << " of " << want.size();
        }
    }
    EXPECT_TRUE(talpix::scan("KEY\n\nQ0HJ>D@0\n\nMODEL\n\nZ80A\n\n").empty());
    EXPECT_TRUE(talpix::scan("README.TXT\n\nHF9S~2HF9S~2\n\nThat is all.\n").empty());
}

// A line of other text right under a text's short last line (an alphabet, a word), as long
// as the rest of a line broken in two would be: joined, the two make no whole line, so the
// text ended before it, intact.
TEST(Scanner, ALineUnderAShortLastLineThatMakesNoWholeLineIsNotTheText) {
    namespace cl = talpix::detail::engine::classify;
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int tried = 0;
    for (int k = 0; k < 40 && tried < 12; ++k) {
        const std::string t = text("T.BIN", noise(200 + gen() % 3000, gen()));
        const std::vector<std::string> lines = crlf_lines(t);
        const size_t last = lines.back().size();
        // (A last line of zeros alone under a full one is a doubt of its own, and a text of one
        // line with a line under it is none.)
        if (last >= 60 || lines.size() < 3 || lines.back().find_first_not_of('~') == std::string::npos) continue;
        const std::string trailer = letters.substr(gen() % 20).substr(0, (gen() % 2 != 0 ? 76 : 74) - last);
        cl::line j;
        j.raw = lines.back() + trailer;
        j.there = true;
        cl::shape(j);
        if (j.bad == 0 && cl::whole(j, cl::readl(j))) continue; // the two read as one line after all
        ++tried;
        const std::string want = talpix::decode(t).bytes;
        for (const std::string& more : {std::string(), std::string("\r\nnext article\r\n")}) {
            SCOPED_TRACE(trailer + more);
            const auto found = talpix::scan(t + trailer + "\r\n" + more);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].state, "intact");
            EXPECT_TRUE(found[0].bytes == want);
        }
    }
    EXPECT_GT(tried, 0);
}

// A look-alike right under a text's short last line, no blank line between (a rule, a row
// of '~', a hex dump, in any width): the text ends where its data does, intact, and the
// block is no part of it.
TEST(Scanner, ALookAlikeRightAfterATextIsNotSwallowed) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const auto hex = [&](size_t n) {
        std::string h;
        while (h.size() < n) h += "0123456789abcdef"[gen() % 16];
        return h;
    };
    // Lines of base64 (a body, a key) with their '+' and '/'.
    const auto base64 = [&](size_t n) {
        std::string b;
        while (b.size() < n) b += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[gen() % 64];
        if (b.find_first_of("+/") == std::string::npos) b[n / 2] = '/';
        return b;
    };
    for (int round = 0; round < 8; ++round) {
        std::string data(100 + gen() % 3000, '\0');
        for (char& c : data) c = static_cast<char>(gen());
        const std::string t = text("A.BIN", data);
        if (crlf_lines(t).back().size() >= 74) continue;
        const std::string want = talpix::decode(t).bytes;
        for (const std::string& after : {std::string(76, '='), std::string(42, '='), std::string(76, '~'),
                                         std::string(80, '-'), hex(76), hex(74), hex(76) + "\r\n" + hex(76),
                                         base64(76) + "\r\n" + base64(76) + "\r\n" + base64(40) + "==",
                                         base64(64) + "\r\n" + base64(64)}) {
            SCOPED_TRACE(after.substr(0, 20));
            // Together as long as a full line, the two may be one a channel broke in two.
            const size_t last = crlf_lines(t).back().size() + std::min(after.find("\r\n"), after.size());
            if (last == 74 || last == 76) continue;
            const auto found = talpix::scan(t + after + "\r\n\r\nWELCOME\r\n");
            ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found[0].state);
            EXPECT_EQ(found[0].state, "intact");
            EXPECT_EQ(found[0].bytes, want);
        }
    }
}

// The line that ends a text may read as a name line: short, no small letter, whole tokens
// ("W6X0"). A look-alike right under it begins no text, so the line is the text's own. A
// fill's lines under it, or any full line, may begin one that it names: either reading fits,
// and neither text is good.
TEST(Scanner, AShortLastLineThatReadsAsANameIsTheTextsOwnUnlessATextFollows) {
    std::mt19937 gen(7);
    // Full lines of non-zero bytes, the last one ending in a group of one zero (which ends
    // the data as well), then two bytes the encoder ends with its zeros: "W6X0".
    std::string data(570, '\0');
    for (char& c : data) c = static_cast<char>(1 + gen() % 255);
    data[569] = '\0';
    data += "\x9c\x6a";
    const std::string t = text("A.BIN", data);
    ASSERT_EQ(crlf_lines(t).back(), "W6X0");
    const std::string want = talpix::decode(t).bytes;
    std::string hex;
    while (hex.size() < 152) hex += "0123456789abcdef"[gen() % 16];
    for (const std::string& after : {std::string(76, '='), std::string(76, '~'), std::string(76, 'o'), hex.substr(0, 76),
                                     hex.substr(0, 74), hex.substr(0, 76) + "\r\n" + hex.substr(76)}) {
        SCOPED_TRACE(after.substr(0, 20));
        for (const std::string end : {"\r\n\r\nWELCOME\r\n", ""}) {
            const auto found = talpix::scan(t + after + end);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].state, "intact");
            EXPECT_TRUE(found[0].bytes == want);
        }
    }
    const long at = static_cast<long>(crlf_lines(t).size());
    const std::string doubt = "line " + std::to_string(at) + ": this line may end the text before or name the text after";
    for (const std::string& data : {std::string(200, '\xff'), noise(300, 9)}) {
        const std::string next = encode_ref(data);
        const auto found = talpix::scan(t + next);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].state, "damaged: " + doubt);
        EXPECT_TRUE(found[0].bytes == want.substr(0, 570));
        EXPECT_EQ(found[1].name, "W6X0");
        EXPECT_EQ(found[1].state, "damaged: " + doubt);
        EXPECT_TRUE(found[1].bytes == talpix::decode("W6X0\r\n" + next).bytes);
    }
}

// Base64 or quoted-printable right under a text's short last line, no blank line between
// (`cat a.txt b.b64`): the text ends where its data does, and the block is no part of it.
TEST(Scanner, AnEncodedBlockRightAfterATextIsNotSwallowed) {
    std::mt19937 gen(17);
    std::string data(3000, '\0'), bin(900, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    for (char& c : bin) c = static_cast<char>(gen());
    const std::string t = text("A.BIN", data);
    ASSERT_LT(crlf_lines(t).back().size(), 74u);
    const std::string want = talpix::decode(t).bytes;
    std::string english, qp;
    for (int i = 0; i < 30; ++i) english += "The quick brown fox jumps over the lazy dog. ";
    for (size_t i = 0; i < 250; ++i) {
        char esc[4];
        std::snprintf(esc, sizeof esc, "=%02X", static_cast<unsigned char>(bin[i]));
        qp += esc;
        if (i % 25 == 24) qp += "\r\n";
    }
    for (const std::string& after : {base64_ref(bin, 76, "\r\n"), base64_ref(english, 76, "\r\n"), qp}) {
        SCOPED_TRACE(after.substr(0, 20));
        const auto found = talpix::scan(t + after);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].state, "intact");
        EXPECT_TRUE(found[0].bytes == want);
    }
}

// A gateway that maps '[' ']' '^' '\' to 8-bit codes damages most lines of a text alike:
// the text is still found under its name, damaged, naming the lines; never nothing found.
// All four mapped, or as an EBCDIC round trip moves them, more than one in 16 of a line's
// characters are often such codes: the line is the text's still, not a binary one.
TEST(Scanner, AGatewaysEightBitCodesLeaveADamagedTextNotNone) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    using map = std::vector<std::pair<char, char>>;
    const map gateway = {{'[', '\xad'}, {']', '\xbd'}, {'^', '\xac'}, {'\\', '\xe0'}};
    const std::vector<map> maps = {map{gateway[0]}, map{gateway[1]}, map{gateway[2]}, map{gateway[3]}, gateway,
                                   map{{'[', '\xac'}, {']', '\xa8'}, {'|', '\xbb'}, {'^', '\xb0'}}};
    for (int round = 0; round < 6; ++round) {
        std::string data(300 + gen() % 3000, '\0');
        for (char& c : data) c = static_cast<char>(gen());
        const std::string t = text("A.BIN", data);
        const long datalines = static_cast<long>(crlf_lines(t).size()) - 1;
        // Words in UTF-8 right under a whole text, with few blanks: no line of it.
        for (const std::string words : {"Gr\xc3\xbc\xc3\x9f" "e-aus-M\xc3\xbcnchen-und-L\xc3\xbc" "denscheidt-an-alle",
                                        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb2\xd1\x81\xd0\xb5\xd0\xbc "
                                        "\xd0\xb8 \xd0\xb2\xd1\x81\xd0\xb5\xd0\xbc \xd0\xb4\xd1\x80\xd1\x83\xd0\xb7\xd1\x8c\xd1\x8f\xd0\xbc"}) {
            const auto found = talpix::scan(t + words + "\r\n");
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].state, "intact") << words;
            EXPECT_EQ(found[0].bytes, talpix::decode(t).bytes);
        }
        for (const map& m : maps) {
            std::string mapped = t;
            for (const auto& [from, to] : m) std::replace(mapped.begin(), mapped.end(), from, to);
            if (mapped == t) continue;
            std::string from;
            for (const auto& [f, to] : m) from += f;
            long first = 0; // the first line it changed
            for (const auto& l : crlf_lines(t)) {
                ++first;
                if (l.find_first_of(from) != std::string::npos) break;
            }
            for (const std::string& in : {mapped, "From: a@b\n\nHere:\n\n" + mapped + "\nBye\n", quoted(mapped, "> ")}) {
                SCOPED_TRACE(testing::PrintToString(std::string(1, m[0].first)) + " of " + std::to_string(m.size()) +
                             " in " + testing::PrintToString(in.substr(0, 12)));
                const auto found = talpix::scan(in);
                std::string all;
                for (const auto& f : found) all += std::to_string(f.line) + " " + f.name + " " + f.state + "\n";
                ASSERT_EQ(found.size(), 1u) << all;
                EXPECT_TRUE(found[0].damaged) << all;
                EXPECT_EQ(found[0].name, "A.BIN") << all;
                // (A short last line with such a code is another case: too short to tell by its
                // characters, it is told by the full line before it.)
                if (crlf_lines(mapped).back() == crlf_lines(t).back()) {
                    EXPECT_EQ(found[0].lines, datalines) << all;
                    EXPECT_EQ(found[0].bytes.size(), talpix::decode(t).bytes.size()) << all;
                }
                const long shift = found[0].line - 1; // the name line's line
                EXPECT_NE(found[0].state.find("line " + std::to_string(first + shift) + ": characters outside"),
                          std::string::npos)
                    << found[0].state;
            }
        }
    }
}

// Such a code in a short last line, too short to pass for data by its length alone: the
// line is named, and decoded as far as it goes, not taken for a text cut short before it.
TEST(Scanner, AnEightBitCodeInAShortLastLineIsNamedThere) {
    std::mt19937 gen(3);
    const std::pair<char, char> maps[] = {
        {'[', '\xad'}, {']', '\xbd'}, {'^', '\xac'}, {'\\', '\xe0'}};
    for (const auto& [from, to] : maps)
        for (const bool ended : {false, true}) {
            // Random files until one ends in a line of 16 to 73 characters with one such
            // character, after a full line of groups, which ends as the data may or not.
            std::string t;
            for (int tries = 0; tries < 100000 && t.empty(); ++tries) {
                std::string data(300 + gen() % 600, '\0');
                for (char& c : data) c = static_cast<char>(gen());
                t = text("A.BIN", data);
                const auto ls = crlf_lines(t);
                const std::string& last = ls.back();
                const std::string& before = ls[ls.size() - 2];
                const bool ends =
                    before.back() == '0' && (before[before.size() - 2] - '0') % 4 == 0;
                if (last.size() < 16 || last.size() >= 74 ||
                    std::count(last.begin(), last.end(), from) != 1 || before.size() != 76 ||
                    before.find('~') != std::string::npos || ends != ended)
                    t.clear();
            }
            ASSERT_FALSE(t.empty());
            const size_t n = crlf_lines(t).size();
            std::string mapped = t;
            std::replace(mapped.begin() + static_cast<long>(t.rfind("\r\n", t.size() - 3)),
                         mapped.end(), from, to);
            SCOPED_TRACE(testing::PrintToString(crlf_lines(mapped).back()));
            for (const std::string& in :
                 {mapped, "From: a@b\n\nHere:\n\n" + mapped + "\nBye\n", quoted(mapped, "> ")}) {
                const auto found = talpix::scan(in);
                ASSERT_EQ(found.size(), 1u);
                EXPECT_EQ(found[0].state,
                          "damaged: line " +
                              std::to_string(found[0].line - 1 + static_cast<long>(n)) +
                              ": characters outside the alphabet");
                EXPECT_EQ(found[0].bytes.size(), talpix::decode(t).bytes.size());
            }
        }
}

// A text of one line right before or after another text, or another one-line text, with no
// blank line between: each ends where the next name line begins, and every one is found.
TEST(Scanner, OneLineTextsNextToOtherTextsAreEachFound) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const auto bytes = [&](size_t n) {
        std::string d(n, '\0');
        for (char& c : d) c = static_cast<char>(gen());
        return d;
    };
    for (int round = 0; round < 20; ++round) {
        const std::string a = text("A.BIN", bytes(600 + gen() % 2000));
        const std::string d = text("D.BIN", bytes(30 + gen() % 20));
        const std::string e = text("E.BIN", bytes(30 + gen() % 20));
        ASSERT_EQ(crlf_lines(d).size(), 2u);
        const struct {
            const char* what;
            std::vector<std::string> texts;
        } rows[] = {{"one line, then a text", {d, a}},
                    {"a text, then one line", {a, d}},
                    {"one line, then one line", {d, e}},
                    {"one line between texts", {a, d, a}}};
        for (const auto& r : rows)
            for (const std::string between : {"", "\r\n"}) {
                SCOPED_TRACE(std::string(r.what) + (between.empty() ? "" : ", a blank line between"));
                std::string in;
                for (const auto& t : r.texts) in += (in.empty() ? "" : between) + t;
                const auto found = talpix::scan(in);
                std::string all;
                for (const auto& f : found) all += f.name + " " + f.state + "\n";
                ASSERT_EQ(found.size(), r.texts.size()) << all;
                for (size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(found[i].state, "intact") << all;
                    EXPECT_EQ(found[i].bytes, talpix::decode(r.texts[i]).bytes) << all;
                }
            }
    }
}

// A one-line text quoted in a reply under any prefix, a comment mark after '>' among them:
// the name line shows the whole prefix where the quote's look alone stops short of it.
TEST(Scanner, AOneLineTextIsFoundUnderAnyQuote) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int round = 0; round < 10; ++round) {
        std::string data(12 + gen() % 40, '\0');
        for (char& c : data) c = static_cast<char>(gen());
        const std::string t = text("D.BIN", data);
        ASSERT_EQ(crlf_lines(t).size(), 2u);
        for (const std::string prefix : {"> ", "# ", "> # ", ">> ; ", "> // ", "> -- ", "> > % "}) {
            SCOPED_TRACE(prefix);
            const auto found = talpix::scan("Someone wrote:\n\n" + quoted(t, prefix) + "\nThanks\n");
            ASSERT_EQ(found.size(), 1u);
            EXPECT_NE(found[0].state.find("prefix \"" + prefix + "\""), std::string::npos) << found[0].state;
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_EQ(found[0].bytes, talpix::decode(t).bytes);
        }
    }
}

// Where the input undid what a channel did to a text's characters in a file that is no
// container (entities in a plain file or a mail's text, a byte-order mark an editor put
// before the name line, a file saved in UTF-16), the text is repaired, and says so; a page,
// a transfer encoding or JSON that declares its escapes leaves it intact.
TEST(Scanner, ATextWhoseCharactersTheInputUndidIsRepaired) {
    std::string data;
    std::string t;
    for (unsigned seed = 1; t.find('<') == std::string::npos || t.find('>') == std::string::npos; ++seed)
        t = text("D.BIN", data = noise(2000, seed));
    const std::string want = talpix::decode(t).bytes;
    auto escaped = [&](const std::string& s) {
        std::string r;
        for (const char c : s) r += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return r;
    };
    auto qp = [](const std::string& s) {
        std::string r;
        for (const char c : s) r += c == '=' ? std::string("=3D") : std::string(1, c);
        return r;
    };
    auto wide = [](const std::string& s, bool le) {
        std::string r;
        for (const char c : s) r += le ? std::string{c, '\0'} : std::string{'\0', c};
        return r;
    };
    const std::string mail = "From: a@example.org\r\nSubject: d\r\n\r\n";
    const struct {
        const char* what;
        std::string input;
        std::string state;
    } rows[] = {
        {"a byte-order mark before the name line", "\xef\xbb\xbf" + t, "repaired: byte-order mark removed"},
        {"a byte-order mark before prose", "\xef\xbb\xbfSee below.\r\n\r\n" + t, "intact"},
        {"entities in a plain file", escaped(t), "repaired: entities undone"},
        {"entities in a mail's text", mail + escaped(t), "repaired: entities undone"},
        {"UTF-16, little-endian with its mark", "\xff\xfe" + wide(t, true), "repaired: read from UTF-16"},
        {"UTF-16, big-endian without", wide(t, false), "repaired: read from UTF-16"},
        {"UTF-16 and entities", "\xff\xfe" + wide(escaped(t), true), "repaired: read from UTF-16, entities undone"},
        {"a page's own escapes", "<html><body><pre>\r\n" + escaped(t) + "</pre></body></html>\r\n", "intact"},
        {"quoted-printable a mail declares",
         "From: a@example.org\r\nSubject: d\r\nMIME-Version: 1.0\r\nContent-Transfer-Encoding: "
         "quoted-printable\r\n\r\n" + qp(t),
         "intact"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto found = talpix::scan(r.input);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].state, r.state);
        EXPECT_TRUE(found[0].bytes == want);
    }
}

// A text cut by bytes into files given in order (split -b): the cut falls anywhere in a
// line, inside its prefix or its line end, and the line goes on in the next file.
TEST(Scanner, ATextCutByBytesIntoFilesComesBackWhole) {
    const std::string data = noise(5000, 23);
    const std::string want = talpix::decode(text("CUT.BIN", data)).bytes;
    for (const std::string& prefix : {std::string(), std::string("> ")})
        for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
            std::string t;
            for (const auto& l : crlf_lines(text("CUT.BIN", data))) t += prefix + l + end;
            const size_t w = prefix.size() + 76 + end.size(); // a full line, with its end
            const size_t third = t.find(end, t.size() / 3) + end.size(); // where a line begins
            const struct {
                const char* what;
                size_t at;
            } cuts[] = {{"in the middle of a line", third + 30},
                        {"after one character", third + 1},
                        {"right after the prefix", third + prefix.size()},
                        {"before the line end", third + w - end.size()},
                        {"inside CR LF", third + w - 1},
                        {"at a line end", third + w}};
            for (const auto& c : cuts) {
                SCOPED_TRACE(std::string(c.what) + ", prefix '" + prefix + "'" + (end.size() == 1 ? ", LF" : ""));
                record r;
                scanner s(r, [](std::string_view l) { return std::string(l); });
                const size_t second = c.at + 2 * w + 17; // and once more, two lines on
                for (const auto& [from, to] : {std::pair{size_t(0), c.at}, {c.at, second}, {second, t.size()}}) {
                    s.feed(t.data() + from, to - from);
                    s.finish();
                }
                s.end();
                // One text, begun once.
                EXPECT_EQ(r.log.find("begin 1 CUT.BIN\ntext 1 CUT.BIN "), 0u) << r.log;
                EXPECT_EQ(r.log.find("\nbegin "), std::string::npos) << r.log;
                EXPECT_NE(r.log.find("joined from"), std::string::npos) << r.log;
                EXPECT_EQ(r.log.find("damaged"), std::string::npos) << r.log;
                EXPECT_EQ(r.bytes_of_text, want);
            }
        }
}

// A text of one line in a page's <pre> block right under a paragraph: the block's edge on a
// line of its own is the break between paragraphs a browser shows, so the text is one in a
// paragraph of its own, and found.
TEST(Scanner, AOneLineTextInABlockUnderAParagraphIsFound) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string data(30 + gen() % 20, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    const auto escaped = [](const std::string& l) {
        std::string r;
        for (const char c : l) r += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
        return r;
    };
    for (const std::string& d : {data, std::string(1000, '\0')}) {
        const std::string t = text("ONE.BIN", d);
        const auto ls = crlf_lines(t);
        ASSERT_EQ(ls.size(), 2u);
        const std::string body = escaped(ls[0]) + "\n" + escaped(ls[1]) + "\n";
        for (const std::string& page :
             {"<html><body>\n<p>Download below.</p>\n<pre>\n" + body + "</pre>\n</body></html>\n",
              "<html><body>\n<div>Download below.</div>\n<pre>\n" + body + "</pre>\n<p>Bye.</p>\n</body></html>\n",
              "<html><body>\n<h1>Files</h1>\n<p>Below.\n</p>\n<pre>\n" + body + "</pre>\n</body></html>\n"}) {
            SCOPED_TRACE(page.substr(13, 30) + " over " + ls[1].substr(0, 8));
            const auto found = talpix::scan(page);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].name, "ONE.BIN");
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_EQ(found[0].bytes, talpix::decode(t).bytes);
        }
    }
}

// Files joined as DOS joins them (`copy /b a.txt+b.txt`): the end-of-file mark of the
// first, on a line of its own or at the start of the next name line, is no part of the name.
TEST(Scanner, AnEndOfFileMarkBetweenJoinedFilesIsNoPartOfTheNextName) {
    const std::string a = text("A.BIN", noise(600, 41)), b = text("B.BIN", noise(300, 42));
    for (const std::string mark : {"\x1a", "\x1a\x1a", "\x1a\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(mark));
        const auto found = talpix::scan(a + mark + b);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].name, "A.BIN");
        EXPECT_EQ(found[1].name, "B.BIN");
        EXPECT_FALSE(found[1].damaged) << found[1].state;
        EXPECT_EQ(found[1].bytes, talpix::decode(b).bytes);
    }
}

// What those lines look like without a text around them: rules, bars and rows of capitals
// and digits under a heading begin no text, and the text after them is still found.
TEST(Scanner, RulesAndRowsOfCapitalsUnderAHeadingAreNoText) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    auto row = [&](const char* abc, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i) r += abc[gen() % std::strlen(abc)];
        return r;
    };
    std::string after;
    do after = text("AFTER.BIN", noise(500, gen()));
    while (tildeending(after)); // a doubt of its own, not one these rows give
    for (const size_t width : {74u, 76u})
        for (const char* abc : {"=", "-", "o", "0123456789ABCDEF", "0123456789abcdef", "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"}) {
            std::string block = "README.TXT\r\n";
            const int rows = 1 + static_cast<int>(gen() % 4);
            for (int i = 0; i < rows; ++i) block += row(abc, width) + "\r\n";
            for (const std::string& input : {block + "Read this first.\r\n\r\n" + after, block + "\r\n" + after}) {
                SCOPED_TRACE(input.substr(0, 100));
                const auto found = talpix::scan(input);
                ASSERT_EQ(found.size(), 1u) << found[0].name << ": " << found[0].state;
                EXPECT_EQ(found[0].name, "AFTER.BIN");
                EXPECT_EQ(found[0].bytes, talpix::decode(after).bytes) << found[0].state;
            }
        }
}

// A key, a serial or a code of a few characters under a heading passes every rule of the
// format: a text that short is one only as the whole of its message, part or file.
TEST(Scanner, AShortLineIsATextOnlyAsAllOfItsMessage) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int i = 0; i < 40; ++i) {
        const std::string data = noise(1 + gen() % 8, gen());
        const std::string t = text("KEY", data);
        const std::string line = t.substr(5, t.size() - 7);
        if (line.size() >= 16) continue;
        SCOPED_TRACE(line);
        const bool marks = line.find_first_of(":;<>?@[\\]^`abcdefghijklmnopqrstuvwxyz{|}~") != std::string::npos;
        // Within a readme, before or after other paragraphs, or quoted in a reply: no text.
        for (const std::string& input :
             {"KEY\r\n" + line + "\r\n\r\nMODEL\r\nZ80A\r\n", "SETUP\r\n\r\nRun it.\r\n\r\nKEY\r\n" + line + "\r\n",
              "From: a@example.org\n\nMy key is below.\n\n" + t, "Someone wrote:\n\n" + quoted(t, "> ") + "\nThanks\n"})
            EXPECT_TRUE(talpix::scan(input).empty()) << testing::PrintToString(input);
        // Without a mark or a small letter (a word, a number, a serial), under an ini file's
        // section heading: a setting.
        if (!marks) {
            EXPECT_TRUE(talpix::scan("[KEY]\n" + line + "\n").empty()) << line;
        }
        // The whole of a file, or of a message's body, with marks or without, the encoder's
        // CR LF or LF; and the encoder's own output of a file named as a heading is.
        for (const std::string& input : {t, "\r\n" + t + "\r\n\r\n", "From: a@example.org\nSubject: key\n\n" + t,
                                         "SETUP.EXE\n" + line + "\n", "X1\n" + line + "\n\n",
                                         "From: a@example.org\nSubject: key\n\nX1\n" + line + "\n", "[KEY]\r\n" + line + "\r\n"}) {
            const auto found = talpix::scan(input);
            ASSERT_EQ(found.size(), 1u) << testing::PrintToString(input);
            EXPECT_EQ(found[0].bytes, talpix::decode(t).bytes);
            EXPECT_FALSE(found[0].damaged) << found[0].state;
        }
    }
}

} // namespace

namespace {

// One part of a posting in three, as a message from a sender; part 2 from "other" holds other
// bytes of the same shape.
std::string partmail(const std::vector<std::string>& ls, int k, bool other) {
    message m;
    m.subject = "P.BIN [" + std::to_string(k) + "/3]";
    m.from = other ? "other@example.org" : "poster@example.org";
    m.lines = partlines(ls, k, 3);
    if (other)
        for (size_t i = k == 1 ? 1 : 0; i < m.lines.size(); ++i) m.lines[i].replace(0, 8, "HF9SHF9S");
    return mail(m);
}

// The same part twice, from another sender or with other bytes: no one can tell which is the
// poster's. The text is damaged and names both places; neither is joined in silence.
TEST(Scanner, APartThatCameTwiceIsADoubtNamingBoth) {
    // No zero bytes: every data line is groups alone, and the other sender's stay whole.
    std::string data = noise(6000, 21);
    std::replace(data.begin(), data.end(), '\0', '\1');
    const std::string t = text("P.BIN", data);
    std::vector<std::string> ls;
    for (size_t p = 0; p < t.size();) {
        const size_t e = t.find("\r\n", p);
        ls.push_back(t.substr(p, e - p));
        p = e + 2;
    }
    // Each order: the parts by number, negative for the other sender's part.
    for (const auto& order : std::vector<std::vector<int>>{
             {1, -2, 2, 3}, {1, 2, -2, 3}, {1, 3, -3, 2}, {2, -2, 1, 3}, {-2, 2, 3, 1}, {1, -2, 2}}) {
        SCOPED_TRACE(testing::PrintToString(order));
        std::string box;
        std::vector<long> at; // the first data line of each part
        for (const int k : order) {
            const std::string m = partmail(ls, std::abs(k), k < 0);
            at.push_back(1 + static_cast<long>(std::count(box.begin(), box.end(), '\n')) + 4);
            box += m;
        }
        const auto found = talpix::scan(box);
        ASSERT_FALSE(found.empty());
        bool named = false;
        for (const auto& f : found) {
            EXPECT_TRUE(f.damaged) << f.state;
            if (f.name != "P.BIN") continue;
            named = true;
            size_t i = 0, j = 1;
            while (std::abs(order[i]) != std::abs(order[j]))
                if (++j == order.size()) j = ++i + 1;
            const std::string both = "twice, at lines " + std::to_string(at[i]) + " and " + std::to_string(at[j]);
            EXPECT_NE(f.state.find(both), std::string::npos) << f.state;
        }
        EXPECT_TRUE(named);
        for (size_t chunk : {size_t(1), size_t(77)}) EXPECT_EQ(scan(box, chunk), scan(box, box.size()));
    }
}

} // namespace

namespace {

// Each text's bytes as the sink got them, held parts put in their place, beside the count
// the scanner reported for it.
struct counts : scanner::sink {
    std::map<int, long long> held;
    long long got = 0;
    int holding = 0;
    std::vector<std::pair<long long, long long>> texts; // reported, received
    void begin(const opening& o) override {
        holding = o.held;
        if (holding == 0) got = 0;
    }
    void bytes(const char*, size_t n) override { (holding != 0 ? held[holding] : got) += static_cast<long long>(n); }
    void insert(int part) override {
        got += held[part];
        held.erase(part);
    }
    void end(const ending& e, bool kept) override {
        holding = 0;
        if (e.held == 0 && kept) texts.emplace_back(e.bytes, got);
    }
};

// A posting's parts with lines of their own after the data ("-- end part 2 --"), or prose
// before the next marker: the count reported is the count of the bytes written.
TEST(Scanner, TheCountReportedIsTheBytesWritten) {
    std::string data = noise(9000, 31);
    const std::string t = text("P.BIN", data);
    const std::string want = talpix::decode(t).bytes;
    std::vector<std::string> ls;
    for (size_t p = 0; p < t.size();) {
        const size_t e = t.find("\r\n", p);
        ls.push_back(t.substr(p, e - p));
        p = e + 2;
    }
    const std::vector<std::string> trailers = {"", "-- end part # --\r\n", "\r\nProse between the parts.\r\n\r\n",
                                               "end\r\n", "\r\n-- \r\nA. Poster\r\n"};
    for (const auto& order : std::vector<std::vector<int>>{{1, 2, 3}, {2, 3, 1}, {1, 3, 2}})
        for (const auto& trailer : trailers)
            for (const bool mbox : {false, true}) {
                std::string in;
                for (const int k : order) {
                    const std::string n = std::to_string(k);
                    in += mbox ? "From poster Sat Dec 19 10:00:00 2026\r\nSubject: P.BIN [" + n + "/3]\r\n\r\n"
                               : "--- part " + n + " of 3 ---\r\n";
                    for (size_t i = ls.size() * static_cast<size_t>(k - 1) / 3; i < ls.size() * static_cast<size_t>(k) / 3; ++i)
                        in += ls[i] + "\r\n";
                    std::string tr = trailer;
                    if (const size_t at = tr.find('#'); at != std::string::npos) tr.replace(at, 1, n);
                    in += tr;
                }
                SCOPED_TRACE(testing::PrintToString(order) + (mbox ? " mbox, " : " markers, ") + trailer);
                for (const size_t chunk : {size_t(1), size_t(100), in.size()}) {
                    counts c;
                    scanner s(c, [](std::string_view l) { return std::string(l); });
                    for (size_t p = 0; p < in.size(); p += chunk) s.feed(in.data() + p, std::min(chunk, in.size() - p));
                    s.finish();
                    s.end();
                    ASSERT_EQ(c.texts.size(), 1u);
                    EXPECT_EQ(c.texts[0].first, c.texts[0].second);
                    EXPECT_EQ(c.texts[0].second, static_cast<long long>(want.size()));
                }
            }
}

} // namespace

namespace {

// Parts held until the parts before them come are bounded in number and bytes: past the
// bounds, those held longest are reported as the pieces they are, in the order they came,
// and the scan goes on to the texts after them.
TEST(Scanner, HeldPartsStayWithinTheirBounds) {
    const std::string first = text("FIRST.BIN", noise(3000, 41)), last = text("LAST.BIN", noise(3000, 42));
    std::string box = "From a Sat Dec 19 10:00:00 2026\nSubject: first\n\n" + first + "\n";
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        std::string data = noise(300, static_cast<unsigned>(100 + i));
        std::replace(data.begin(), data.end(), '\0', '\1'); // no part of zeros alone, which is no piece
        const std::string t = text("X", data);
        box += "From x Sat Dec 19 10:00:00 2026\nSubject: file" + std::to_string(i) + " [2/3]\n\n" +
               t.substr(t.find('\n') + 1) + "\n";
    }
    box += "From b Sat Dec 19 10:00:00 2026\nSubject: last\n\n" + last + "\n";
    // What was reported, and how many parts the sink held at once, the one coming included.
    struct bounds : scanner::sink {
        std::vector<std::pair<long, std::string>> texts; // line, name and state
        std::map<int, size_t> held;
        size_t most = 0;
        int holding = 0;
        void begin(const opening& o) override {
            holding = o.held;
            if (holding != 0) held[holding] = 0;
            most = std::max(most, held.size());
        }
        void bytes(const char*, size_t n) override {
            if (holding != 0) each = std::max(each, held[holding] += n);
        }
        size_t each = 0; // the bytes of a part
        void insert(int part) override { held.erase(part); }
        void end(const ending& e, bool kept) override {
            holding = 0;
            if (e.held != 0 && !kept) held.erase(e.held);
            if (e.held == 0 && kept) texts.emplace_back(e.places.front().line, e.name + " " + e.state);
        }
    };
    for (const auto& [parts, bytes] : std::vector<std::pair<size_t, long long>>{{8, 1 << 20}, {4096, 2000}}) {
        SCOPED_TRACE(std::to_string(parts) + " parts, " + std::to_string(bytes) + " bytes");
        bounds r;
        scanner s(r, [](std::string_view l) { return std::string(l); });
        s.holdlimits(parts, bytes);
        for (size_t p = 0; p < box.size(); p += 4096) s.feed(box.data() + p, std::min<size_t>(4096, box.size() - p));
        s.finish();
        s.end();
        const size_t bound = std::min<size_t>(parts, static_cast<size_t>(bytes) / r.each);
        EXPECT_LE(r.most, bound + 1);
        // Both texts, and every part as a piece of its own: those past the bounds in the order
        // they came, before the text after them; the rest at the end, as ever.
        ASSERT_EQ(r.texts.size(), static_cast<size_t>(n + 2));
        EXPECT_EQ(r.texts.front(), (std::pair<long, std::string>(4, "FIRST.BIN intact")));
        const size_t at = r.texts.size() - 1 - bound;
        EXPECT_EQ(r.texts[at].second, "LAST.BIN intact");
        EXPECT_TRUE(std::is_sorted(r.texts.begin(), r.texts.begin() + static_cast<long>(at) + 1));
        EXPECT_TRUE(std::is_sorted(r.texts.begin() + static_cast<long>(at) + 1, r.texts.end()));
    }
}

} // namespace

namespace {

// Files of bytes that repeat, posted in parts: the rows of capitals or of one character
// that they give begin a later part as well as the first, in whatever order the parts come;
// so do rows that read as quoted-printable ("=CDe=CDe" for 0x35, "0[=758e=" for a record of
// six bytes) or as any other look-alike.
TEST(Scanner, RepeatedBytesPostedInPartsAreJoinedExact) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string unit(1 + gen() % 7, '\0');
    for (char& c : unit) c = static_cast<char>(1 + gen() % 255);
    for (const std::string& u : {std::string("\xff"), std::string("\x55"), std::string("\x12\x34\x56"),
                                 std::string("5"), std::string("\x14\x8dM\x02\xb3G"), unit})
        for (const int shape : {0, 1, 2}) { // the fill alone, random bytes after it, before it
            std::string fill;
            while (fill.size() < 3000 + gen() % 5000) fill += u;
            const std::string data = shape == 0 ? fill : shape == 1 ? fill + noise(1000, gen()) : noise(1000, gen()) + fill;
            const std::string t = text("FLASH.BIN", data);
            const std::string want = talpix::decode(t).bytes;
            const auto ls = crlf_lines(t);
            for (const auto& order : std::vector<std::vector<int>>{{1, 2}, {2, 1}, {1, 2, 3}, {3, 2, 1}, {2, 3, 1}}) {
                const size_t n = order.size();
                std::vector<message> box;
                box.reserve(n);
                for (const int k : order) box.push_back(part("image", k, static_cast<int>(n), partlines(ls, k, static_cast<int>(n))));
                SCOPED_TRACE(testing::PrintToString(u) + " shape " + std::to_string(shape) + " order " +
                             testing::PrintToString(order));
                const auto found = talpix::scan(mailbox(box));
                ASSERT_EQ(found.size(), 1u) << (found.empty() ? "" : found[0].state);
                EXPECT_EQ(found[0].name, "FLASH.BIN");
                // Random bytes that end in 76 zeros or more after a full line give a last line
                // of '~' alone ("~~"), which reads as a rule under a text as well: a doubt the
                // text names.
                if (ls.back().find_first_not_of('~') == std::string::npos && found[0].damaged) {
                    EXPECT_NE(found[0].state.find("nothing but '~'"), std::string::npos) << found[0].state;
                    continue;
                }
                EXPECT_FALSE(found[0].damaged) << found[0].state;
                EXPECT_EQ(found[0].bytes, want);
            }
        }
}

// A small file of bytes that repeat, posted so that the first part holds the name line and
// one data line (a row of capitals, alone a heading's rule): the next part decides. Without
// it the row is no good text.
TEST(Scanner, AFirstPartOfOneRepeatedRowWaitsForTheNext) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string unit(1 + gen() % 7, '\0');
    for (char& c : unit) c = static_cast<char>(1 + gen() % 255);
    for (const std::string& u : {std::string("\xff"), std::string("\x55"), std::string("\x12\x34\x56"), unit}) {
        std::string data;
        while (data.size() < 100 + gen() % 300) data += u;
        const std::string t = text("PIC1.GIF", data);
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        if (ls.size() < 3) continue; // one line of data: nothing to post in parts
        auto part = [&](int k, size_t from, size_t to) {
            std::string m = "From poster Sat Dec 19 10:00:00 2026\nFrom: poster@example.org\nSubject: pics [" +
                            std::to_string(k) + "/2]\n\n";
            for (size_t i = from; i < to; ++i) m += ls[i] + "\n";
            return m + "\n";
        };
        for (const size_t h : {size_t{2}, size_t{3}}) {
            if (h >= ls.size()) continue;
            SCOPED_TRACE(testing::PrintToString(u) + " " + std::to_string(data.size()) + " bytes, " +
                         std::to_string(h - 1) + " data lines in part 1");
            const std::string one = part(1, 0, h), two = part(2, h, ls.size());
            {
                const auto found = talpix::scan(one + two);
                ASSERT_EQ(found.size(), 1u) << one + two;
                EXPECT_EQ(found[0].name, "PIC1.GIF");
                EXPECT_FALSE(found[0].damaged) << found[0].state;
                EXPECT_EQ(found[0].bytes, want);
            }
            for (const auto& f : talpix::scan(one)) EXPECT_TRUE(f.damaged) << f.state;
        }
    }
}

} // namespace

namespace {

// A part posted again, byte for byte (after a reader asked for it, by its poster or another),
// is no second candidate: the text is joined once, with nothing in doubt. A copy with other
// lines stays a doubt that names the part.
TEST(Scanner, APartPostedAgainByteForByteIsNoDoubt) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string data = noise(4000 + gen() % 6000, gen());
    std::replace(data.begin(), data.end(), '\0', '\1'); // groups alone: a changed group stays whole
    const std::string t = text("P.BIN", data);
    const std::string want = talpix::decode(t).bytes;
    const auto ls = crlf_lines(t);
    // The parts in the order they come; the one at `again` is the copy.
    for (const auto& [order, again] : std::vector<std::pair<std::vector<int>, size_t>>{
             {{1, 2, 2, 3}, 2}, {{1, 1, 2, 3}, 1}, {{2, 2, 1, 3}, 1}, {{1, 3, 3, 2}, 2}, {{3, 2, 3, 1}, 2}})
        for (const bool othersender : {false, true})
            for (const bool changed : {false, true}) {
                std::vector<message> box;
                for (size_t j = 0; j < order.size(); ++j) {
                    const bool copy = j == again;
                    message m;
                    m.subject = "P.BIN [" + std::to_string(order[j]) + "/3]";
                    m.from = copy && othersender ? "other@example.org" : "poster@example.org";
                    m.envelope = false;
                    m.lines = partlines(ls, order[j], 3);
                    if (copy && changed) {
                        std::string& l = m.lines[m.lines.size() / 2];
                        l.replace(0, 4, l.compare(0, 4, "HF9S") == 0 ? "0000" : "HF9S");
                    }
                    box.push_back(m);
                }
                SCOPED_TRACE(testing::PrintToString(order) + (othersender ? " by another" : "") +
                             (changed ? ", changed" : ""));
                const auto found = talpix::scan(mailbox(box));
                if (!changed) {
                    ASSERT_EQ(found.size(), 1u) << found.back().state;
                    EXPECT_EQ(found[0].name, "P.BIN");
                    EXPECT_FALSE(found[0].damaged) << found[0].state;
                    EXPECT_EQ(found[0].bytes, want);
                    continue;
                }
                bool named = false;
                for (const auto& f : found) {
                    EXPECT_TRUE(f.damaged) << f.state;
                    named |= f.state.find(" twice, at lines ") != std::string::npos;
                }
                EXPECT_TRUE(named);
            }
}

} // namespace

namespace {

// A posting cut by a count of lines, so that its last part holds the short last data line
// alone: that line ends the text, joined whole.
TEST(Scanner, ALastPartOfOneShortLineEndsThePosting) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    int ran = 0;
    for (int i = 0; i < 100 && ran < 8; ++i) { // draws until 8 have a short last line to move
        const std::string t = text("F.BIN", noise(60 + gen() % 3000, gen()));
        const std::string want = talpix::decode(t).bytes;
        auto ls = crlf_lines(t);
        if (ls.size() < 3 || ls.back().size() >= 74) continue; // no short last line to move
        if (tildeending(t)) continue;                           // a doubt, whole or in parts
        ++ran;
        const std::string lastline = ls.back();
        ls.pop_back();
        for (const bool markers : {false, true}) {
            std::string box;
            for (const int k : {1, 2}) {
                const std::vector<std::string> lines = k == 1 ? ls : std::vector<std::string>{lastline};
                message m = part("f", k, 2, lines);
                m.envelope = false;
                box += markers ? saved(std::to_string(k) + " of 2", lines) : mail(m);
            }
            SCOPED_TRACE(std::to_string(want.size()) + " bytes, last line of " + std::to_string(lastline.size()) +
                         (markers ? ", marker lines" : ", mail"));
            const auto found = talpix::scan(box);
            ASSERT_EQ(found.size(), 1u) << found.back().state;
            EXPECT_EQ(found[0].name, "F.BIN");
            EXPECT_FALSE(found[0].damaged) << found[0].state;
            EXPECT_EQ(found[0].bytes, want);
        }
    }
    EXPECT_EQ(ran, 8);
}

} // namespace

namespace {

// Other people's posts come between a posting's parts in a newsgroup, some with a text of
// their own or a reply quoting one: the posting is joined all the same, and each of those
// texts is found apart, whole.
TEST(Scanner, TextsBetweenThePartsOfAPostingLeaveItWhole) {
    const unsigned seed = freshseed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    const std::string other = text("OTHER.BIN", noise(200 + gen() % 1500, gen()));
    const std::string otherwant = talpix::decode(other).bytes;
    const auto ols = crlf_lines(other);
    std::vector<std::string> quotedls;
    quotedls.reserve(ols.size());
    for (const auto& l : ols) quotedls.push_back("> " + l);
    // What comes between two parts: a mail with a text, a reply quoting one, prose alone.
    struct between {
        const char* what;
        std::vector<std::string> lines;
        std::string from;
    };
    const std::vector<between> kinds = {{"a text", ols, "x@example.net"},
                                        {"a reply quoting a text", quotedls, "x@example.net"},
                                        {"the poster's own text", ols, "poster@example.org"},
                                        {"prose", {"thanks for posting!"}, "x@example.net"}};
    for (const int n : {2, 3}) {
        const std::string t = text("F.BIN", noise(2000 + gen() % 6000, gen()));
        const std::string want = talpix::decode(t).bytes;
        const auto ls = crlf_lines(t);
        for (const auto& order : std::vector<std::vector<int>>{{1, 2, 3}, {2, 1, 3}, {3, 2, 1}})
            for (const auto& b : kinds) {
                std::vector<message> box;
                for (const int k : order) {
                    if (k > n) continue;
                    if (!box.empty()) {
                        message m;
                        m.subject = "my file";
                        m.lines = b.lines;
                        m.from = b.from;
                        m.before = "here it is\n\n";
                        box.push_back(m);
                    }
                    box.push_back(part("tool f", k, n, partlines(ls, k, n)));
                }
                SCOPED_TRACE(std::to_string(n) + " parts " + testing::PrintToString(order) + ", " + b.what +
                             " between them");
                const std::string input = mailbox(box);
                const auto found = talpix::scan(input);
                for (const size_t chunk : {size_t(1), size_t(77)}) EXPECT_EQ(scan(input, chunk), scan(input, input.size()));
                int whole = 0, others = 0;
                for (const auto& f : found) {
                    EXPECT_FALSE(f.damaged) << f.name << ": " << f.state;
                    whole += f.name == "F.BIN" && f.bytes == want ? 1 : 0;
                    others += f.name == "OTHER.BIN" && f.bytes == otherwant ? 1 : 0;
                }
                EXPECT_EQ(whole, 1);
                const int texts = b.lines.size() > 1 ? n - 1 : 0;
                EXPECT_EQ(others, texts);
                EXPECT_EQ(found.size(), static_cast<size_t>(1 + texts));
            }
    }
}

} // namespace
