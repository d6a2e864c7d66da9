// The public API as another project sees it, through include/talpix/ alone and linked to
// the library itself: the C++ calls' contract, and the C interface giving the same results
// with statuses in place of exceptions.

#include <talpix/talpix.h>
#include <talpix/talpix_c.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string noise(size_t n, unsigned seed, int zeros) {
    std::mt19937 gen(seed);
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<int>(gen() % 100) < zeros ? '\0' : static_cast<char>(gen());
    return s;
}

std::string second() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "line " + std::to_string(i) + " of the second file\n";
    return s;
}

// A mailbox holding two texts in messages, one of them mangled by a channel.
std::string mailbox() {
    std::string crlf = talpix::encode(noise(5000, 3, 20), "first.bin");
    // Quoted in a reply, its line ends turned to LF.
    const std::string text = talpix::encode(second(), "second.txt");
    std::string quoted;
    for (size_t p = 0, e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2)
        quoted += "> " + text.substr(p, e - p) + "\n";
    return "From a@b Mon Dec 21 06:00:00 2026\nSubject: one\n\n" + crlf +
           "\nFrom a@b Mon Dec 21 06:01:00 2026\nSubject: two\n\nYou wrote:\n" + quoted + "-- \nme\n";
}

// ---- C++ ---------------------------------------------------------------------------

TEST(Api, VersionIsTheHeaders) {
    EXPECT_STREQ(talpix::version(), TALPIX_VERSION_STRING);
    EXPECT_STREQ(talpix_version(), TALPIX_VERSION_STRING);
    EXPECT_EQ(TALPIX_VERSION, TALPIX_VERSION_MAJOR * 10000 + TALPIX_VERSION_MINOR * 100 + TALPIX_VERSION_PATCH);
    EXPECT_EQ(std::to_string(TALPIX_VERSION_MAJOR) + "." + std::to_string(TALPIX_VERSION_MINOR) + "." +
                  std::to_string(TALPIX_VERSION_PATCH),
              TALPIX_VERSION_STRING);
}

// The name line's end, however it is written, is no part of the name.
TEST(Api, FilenameEndsAtTheLineEnd) {
    const struct {
        std::string line, name;
    } cases[] = {
        {"X", "X"},         {"X\n", "X"},           {"X\r\n", "X"},    {"X\r\r\n", "X"},
        {"X\r", "X"},       {"X\nMORE\r\n", "X"},   {"A\rB\r\n", "A_B"}, {"DIR/X.BIN\r\n", "X.BIN"},
        {"..\r\n", ""},     {std::string("N\0M\r\n", 5), "N"},
        // An editor's byte-order mark; a part of one is a name's own bytes.
        {"\xEF\xBB\xBFX.BIN\r\n", "X.BIN"}, {"\xEF\xBB\xBF\xEF\xBB\xBFX\r\n", "X"},
        {"D/\xEF\xBB\xBFX\r\n", "X"},   {"\xEF\xBBX\r\n", "\xEF\xBBX"}, {"\xEF\xBB\xBF\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(talpix::filename(c.line), c.name);
        char* name = nullptr;
        size_t len = 0;
        ASSERT_EQ(talpix_filename(c.line.data(), c.line.size(), TALPIX_POSIX, &name, &len), TALPIX_OK);
        EXPECT_EQ(std::string(name, len), c.name);
        talpix_free(name);
    }
}

// The streaming decoder reads its own name line, wherever the chunks cut it.
TEST(Api, DecoderReadsItsNameLine) {
    const std::string data = noise(3000, 5, 30);
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"CR LF", talpix::encode(data, "dir/Some Name.bin")},
        {"LF", "NAME.TXT\nHF9SHF9S\n~5\n"},
        {"only a name line", "NAME\r\n"},
        {"no line end at all", "NAME"},
        {"no usable name", "..\r\nHF9S\r\n"},
        {"a long name line", std::string(10000, 'N') + "\r\nHF9S\r\n"},
        {"a byte-order mark first", "\xEF\xBB\xBFNAME.TXT\r\nHF9S\r\n"},
    };
    for (const auto& [what, text] : texts) {
        const talpix::decoded whole = talpix::decode(text);
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}, text.size() + 1})
        for (const bool copied : {true, false}) {
            SCOPED_TRACE(what + ", chunks of " + std::to_string(chunk) + (copied ? " written" : " read into space()"));
            std::string bytes;
            std::vector<std::string> told; // the names onname() gave, and when
            talpix::decoder d([&](std::string_view piece) {
                if (told.empty()) ADD_FAILURE() << "bytes before the name";
                bytes.append(piece);
            });
            d.onname([&](const std::string& name) { told.push_back(name + (bytes.empty() ? "" : " late")); });
            EXPECT_FALSE(d.named());
            for (size_t p = 0; p < text.size(); p += chunk) {
                const std::string_view piece = std::string_view(text).substr(p, chunk);
                if (copied) {
                    d.write(piece);
                    continue;
                }
                const talpix::room r = d.space();
                ASSERT_GE(r.size, piece.size());
                std::memcpy(r.data, piece.data(), piece.size());
                d.wrote(piece.size());
            }
            d.finish();
            EXPECT_TRUE(d.named());
            EXPECT_EQ(d.name(), whole.name);
            EXPECT_EQ(told, std::vector<std::string>{whole.name});
            EXPECT_TRUE(bytes == whole.bytes);
            EXPECT_EQ(d.met().stray, whole.met.stray);
            EXPECT_EQ(d.met().cut, whole.met.cut);
            EXPECT_EQ(d.met().unended, whole.met.unended);
        }
    }
    EXPECT_EQ(talpix::decode(texts[0].second).name, "SOME NAME.BIN");
    EXPECT_EQ(talpix::decode(texts[0].second).bytes.substr(0, data.size()), data);
    EXPECT_EQ(talpix::decode(texts[5].second).name, ""); // longer than any name may be
    EXPECT_EQ(talpix::decode(texts[6].second).name, "NAME.TXT");
    // The name is there as soon as its line has ended, before the data.
    talpix::decoder d([](std::string_view) {});
    d.write("A.B");
    EXPECT_FALSE(d.named());
    d.write("IN\r\nHF");
    EXPECT_TRUE(d.named());
    EXPECT_EQ(d.name(), "A.BIN");
    d.finish();
    EXPECT_THROW(d.write("HF9S"), std::logic_error);
}

// Bytes read straight into the encoder's space() give the text encode() gives.
TEST(Api, EncoderTakesBytesInItsOwnSpace) {
    const std::string data = noise(300000, 9, 40);
    for (size_t chunk : {size_t{1}, size_t{57}, size_t{65536}, data.size()}) {
        SCOPED_TRACE("reads of up to " + std::to_string(chunk));
        std::string text;
        talpix::encoder e([&](std::string_view piece) { text.append(piece); });
        e.name("dir/x.bin");
        for (size_t p = 0; p < data.size();) {
            const talpix::room r = e.space();
            const size_t n = std::min({chunk, r.size, data.size() - p});
            ASSERT_GT(n, 0u);
            std::memcpy(r.data, data.data() + p, n);
            e.wrote(n);
            p += n;
        }
        e.finish();
        EXPECT_TRUE(text == talpix::encode(data, "dir/x.bin"));
        EXPECT_EQ(e.in(), static_cast<long long>(data.size()));
    }
}

// How the programs show a name: upper-cased as the name line has it, then escaped.
TEST(Api, ShowUpcasesThenEscapes) {
    EXPECT_EQ(talpix::show("dir/a\x1b[0m.b\xc3\xa9n"), "DIR/A\\033[0M.B\xc3\xa9N");
    EXPECT_EQ(talpix::show("\xff.z"), "\\377.Z");
    for (const std::string name : {"dir/a\x1b.b", "\xff.z", ""}) {
        char* s = nullptr;
        size_t len = 0;
        ASSERT_EQ(talpix_show(name.data(), name.size(), &s, &len), TALPIX_OK);
        EXPECT_EQ(std::string(s, len), talpix::show(name));
        talpix_free(s);
    }
}

TEST(Api, CallsOutOfOrderThrow) {
    talpix::encoder fresh([](std::string_view) {});
    EXPECT_THROW(fresh.write("x"), std::logic_error);
    EXPECT_THROW(fresh.wrote(0), std::logic_error);
    EXPECT_THROW(fresh.finish(), std::logic_error);
    fresh.name("a");
    EXPECT_THROW(fresh.name("b"), std::logic_error);
    fresh.write("x");
    fresh.finish();
    EXPECT_THROW(fresh.write("x"), std::logic_error);
    EXPECT_THROW(fresh.finish(), std::logic_error);
}

// A posting in two parts, the second saved first.
std::string partsfirstlast(const std::string& text) {
    const size_t cut = text.find("\r\n", text.size() / 2) + 2;
    const auto message = [](int k, const std::string& body) {
        return "From a@b Mon Dec 21 06:0" + std::to_string(k) + ":00 2026\nSubject: parts.bin [" +
               std::to_string(k) + "/2]\n\n" + body + "\n";
    };
    return message(2, text.substr(cut)) + message(1, text.substr(0, cut));
}

// Holds parts as the default store does, and says what it was asked.
struct logstore final : talpix::store {
    void hold(int part) override { log += "hold " + std::to_string(part) + ";"; parts[part]; }
    void put(int part, std::string_view bytes) override {
        parts[part].append(bytes);
        peak = std::max(peak, now += bytes.size());
    }
    void give(int part, const talpix::sink& to) override {
        log += "give " + std::to_string(part) + ";";
        to(parts[part]);
        forget(part);
    }
    void drop(int part) override { log += "drop " + std::to_string(part) + ";"; forget(part); }
    void forget(int part) {
        now -= parts[part].size();
        parts.erase(part);
    }
    std::string log;
    std::map<int, std::string> parts;
    size_t now = 0, peak = 0; // bytes held, now and at most
};

// The streaming scanner with a store or without: each text's bytes in order, its count,
// and whether each input held a text.
TEST(Api, ScannerHoldsPartsWhereTheCallerSays) {
    const std::string data = noise(20000, 11, 10);
    const std::string mbox = partsfirstlast(talpix::encode(data, "parts.bin"));
    const std::vector<talpix::found> whole = talpix::scan(mbox);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].bytes.substr(0, data.size()), data);
    EXPECT_EQ(whole[0].size, static_cast<long long>(whole[0].bytes.size()));
    EXPECT_EQ(whole[0].places.size(), 2u);
    EXPECT_FALSE(whole[0].damaged) << whole[0].state;

    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "the caller's store" : "the scanner's own");
        logstore store;
        std::string bytes;
        std::vector<talpix::found> ended;
        const talpix::scanner::handlers h{[&](const talpix::found&) { bytes.clear(); },
                                          [&](std::string_view piece) { bytes.append(piece); },
                                          [&](const talpix::found& f, bool kept) {
                                              if (kept) ended.push_back(f);
                                          }};
        auto sc = given ? std::make_unique<talpix::scanner>(h, store) : std::make_unique<talpix::scanner>(h);
        sc->write("no text in here\n");
        EXPECT_FALSE(sc->finish());
        sc->write(mbox);
        EXPECT_TRUE(sc->finish());
        sc->end();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_TRUE(bytes == whole[0].bytes);
        EXPECT_EQ(ended[0].size, static_cast<long long>(bytes.size()));
        EXPECT_EQ(ended[0].state, whole[0].state);
        EXPECT_EQ(store.log, given ? "hold 1;give 1;" : "");
        EXPECT_TRUE(store.parts.empty());
    }
}

// Past its hold limits the scanner keeps nothing: the part held is reported as the piece
// it is, and the part that follows it is a text of its own.
TEST(Api, HoldLimitsBoundWhatIsHeld) {
    const std::string mbox = partsfirstlast(talpix::encode(noise(20000, 12, 10), "parts.bin"));
    logstore store;
    std::vector<talpix::found> ended;
    talpix::scanner sc({nullptr, nullptr, [&](const talpix::found& f, bool kept) {
                            if (kept) ended.push_back(f);
                        }},
                       store);
    sc.holdlimits(1, 100);
    sc.write(mbox);
    sc.finish();
    sc.end();
    EXPECT_EQ(ended.size(), 2u);
    for (const auto& f : ended) EXPECT_TRUE(f.damaged) << f.state;
    EXPECT_TRUE(store.parts.empty());
}

// Copies of a part that the posting has already, where no text waits aside for its next
// part, are no part that any text can take: each is reported where it is, naming the part
// it repeats, and none is held. Only the first copy held waits for the part before it.
TEST(Api, CopiesOfAPartHeldAreNotHeld) {
    const std::string data = noise(30000, 13, 10);
    const std::string t = talpix::encode(data, "p.bin");
    std::vector<std::string> part(3);
    for (size_t p = 0, n = 0; p < t.size(); ++n) {
        const size_t e = t.find("\r\n", p) + 2;
        part[n * 3 / static_cast<size_t>(std::count(t.begin(), t.end(), '\n'))] += t.substr(p, e - p);
        p = e;
    }
    const auto message = [&](int k) {
        return "From a@b Mon Dec 21 06:00:00 2026\nSubject: p.bin [" + std::to_string(k) + "/3]\n\n" +
               part[static_cast<size_t>(k - 1)] + "\n";
    };
    // The parts in the order they came; 0 stands for the copies of part 2.
    for (const auto& order : std::vector<std::vector<int>>{{2, 0, 1, 3}, {1, 2, 3, 2, 0}, {3, 2, 0, 1}}) {
        for (const int copies : {1, 4}) {
            SCOPED_TRACE(testing::PrintToString(order) + ", " + std::to_string(copies) + " copies");
            std::string mbox;
            for (const int k : order)
                for (int i = 0; i < (k == 0 ? copies : 1); ++i) mbox += message(k == 0 ? 2 : k);
            logstore store;
            std::string bytes;
            std::vector<std::pair<talpix::found, std::string>> ended;
            talpix::scanner sc({[&](const talpix::found&) { bytes.clear(); },
                                [&](std::string_view piece) { bytes.append(piece); },
                                [&](const talpix::found& f, bool kept) {
                                    if (kept) ended.emplace_back(f, bytes);
                                }},
                               store);
            sc.write(mbox);
            sc.finish();
            sc.end();
            // At most the parts that came before part 1, or once it has gone, the first part 2
            // after it: fewer bytes than their lines' characters, and fewer than one copy more.
            size_t held = 0;
            const bool late = order.front() == 1;
            for (const int k : {2, 3})
                if (late ? k == 2 : std::find(order.begin(), order.end(), k) < std::find(order.begin(), order.end(), 1))
                    held += part[static_cast<size_t>(k - 1)].size();
            EXPECT_LE(store.peak, held);
            // The posting, whole and from its own parts. The copies are part 2 byte for byte,
            // so nothing is in doubt: they are passed over, those that come after the posting
            // was joined whole as well, since it waits for a rival part before it is reported.
            int whole = 0, pieces = 0;
            for (const auto& [f, b] : ended) {
                if (f.name == "P.BIN") whole += b.substr(0, data.size()) == data && !f.damaged ? 1 : 0;
                else pieces += f.damaged && f.state.find("twice") == std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(whole, 1);
            EXPECT_EQ(pieces, 0);
            EXPECT_EQ(ended.size(), static_cast<size_t>(1 + pieces));
            EXPECT_TRUE(store.parts.empty());
        }
    }
}

// Everything the scanner tells of each text, line numbers and notes included, is the same
// however its inputs are cut into chunks: damage right at the chunks' edges, a quoted text
// with LF ends, a posting's parts out of order and one twice, MIME parts, UTF-16.
TEST(Api, ReportsAreTheSameWhateverTheChunks) {
    std::string big = talpix::encode(noise(300000, 15, 10), "big.bin");
    for (const size_t at : {size_t{65536}, size_t{131071}, size_t{262144}, size_t{262150}})
        if (big[at] != '\r' && big[at] != '\n') big[at] = ' ';
    std::string quoted;
    for (size_t p = 0, e; (e = big.find("\r\n", p)) != std::string::npos; p = e + 2)
        quoted += "> " + big.substr(p, e - p) + "\n";
    const std::string posted = talpix::encode(noise(9000, 16, 10), "posted.bin");
    const size_t a = posted.find("\r\n", posted.size() / 3) + 2, b = posted.find("\r\n", posted.size() * 2 / 3) + 2;
    const auto message = [](const std::string& subject, const std::string& head, const std::string& body) {
        return "From a@b Mon Dec 21 06:00:00 2026\nSubject: " + subject + "\n" + head + "\n" + body + "\n";
    };
    const std::string small = talpix::encode(noise(4000, 17, 10), "small.bin");
    std::string b64;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < small.size(); i += 3) {
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (i + k < small.size() ? static_cast<unsigned char>(small[i + k]) : 0u);
        const size_t n = std::min<size_t>(3, small.size() - i); // bytes in this group
        for (size_t k = 0; k < 4; ++k) b64 += k <= n ? digits[v >> (18 - 6 * k) & 63] : '=';
        if (i % 57 == 54) b64 += '\n';
    }
    // A second part 2 with other bytes in a line: a doubt, named in both.
    std::string other = posted.substr(a, b - a);
    const size_t line2 = other.find("\r\n") + 2;
    other.replace(line2, 4, other.compare(line2, 4, "HF9S") == 0 ? "0000" : "HF9S");
    const std::string mbox =
        message("big", "", quoted) + message("posted.bin [2/3]", "", posted.substr(a, b - a)) +
        message("posted.bin [1/3]", "", posted.substr(0, a)) + message("posted.bin [2/3]", "", other) +
        message("posted.bin [3/3]", "", posted.substr(b)) +
        message("attached", "MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n",
                b64);
    std::string utf16 = "\xff\xfe";
    for (const char c : small) utf16 += std::string{c, '\0'};
    const std::vector<std::string> inputs = {mbox, utf16};

    const auto record = [&](size_t chunk) {
        std::string r;
        talpix::scanner s({[&](const talpix::found& f) { r += "begin " + std::to_string(f.line) + "\n"; },
                           nullptr,
                           [&](const talpix::found& f, bool kept) {
                               r += (kept ? "text " : "dropped ") + f.name + " " + std::to_string(f.lines) + " lines " +
                                    std::to_string(f.size) + " bytes, " + f.state + ", at";
                               for (const auto& p : f.places) r.append(" ").append(std::to_string(p.input)).append(":").append(std::to_string(p.line));
                               for (const auto& n : f.notes)
                                   r += "\n  " + std::to_string(n.line) + " " + std::to_string(n.other) + " " + n.words +
                                        " [" + n.detail + "]";
                               r += "\n  " + std::to_string(f.damages) + " damages\n";
                           }});
        for (const std::string& in : inputs) {
            for (size_t p = 0; p < in.size(); p += chunk) s.write(std::string_view(in).substr(p, chunk));
            s.finish();
        }
        s.end();
        return r;
    };
    const std::string whole = record(SIZE_MAX);
    for (const char* has : {"BIG.BIN", "POSTED.BIN", "SMALL.BIN", "twice", "joined from 3 pieces", "prefix"})
        EXPECT_NE(whole.find(has), std::string::npos) << has << "\n" << whole;
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, size_t{262144}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        EXPECT_EQ(record(chunk), whole);
    }
}

// The line of the input where `what` is.
long lineof(const std::string& in, const std::string& what, size_t from = 0) {
    const size_t at = in.find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return 1 + static_cast<long>(std::count(in.begin(), in.begin() + static_cast<long>(at), '\n'));
}

// The state line, made again from the notes alone.
std::string stated(const talpix::found& f) {
    std::string s;
    long long named = 0;
    for (const auto& n : f.notes) {
        if (n.damage != f.damaged) continue;
        if (f.damaged) {
            s += (s.empty() ? "line " : "; line ") + std::to_string(n.line) + ": " + n.words;
            ++named;
        } else {
            s += (s.empty() ? "" : ", ") + n.words;
        }
    }
    if (f.damages > named) s += "; and " + std::to_string(f.damages - named) + " more";
    return s.empty() ? "intact" : (f.damaged ? "damaged: " : "repaired: ") + s;
}

// What a text met comes as data beside its state line: each repair and each damage with
// its line, and the state line says no more than they do.
TEST(Api, ScannerNotesAreTheStateAsData) {
    using kind = talpix::note::kind;
    const std::string one = talpix::encode(noise(3000, 21, 10), "one.bin");
    const std::string other = talpix::encode(noise(3000, 22, 10), "one.bin");
    const auto message = [](const std::string& subject, const std::string& body) {
        return "From a@b Mon Dec 21 06:00:00 2026\nSubject: " + subject + "\n\n" + body + "\n";
    };
    // one's lines from line a (0: the name line) up to line b.
    const auto lines = [](const std::string& t, size_t a, size_t b) {
        size_t p = 0, q = 0;
        for (size_t i = 0; i < a; ++i) p = t.find("\r\n", p) + 2;
        q = p;
        for (size_t i = a; i < b && q < t.size(); ++i) q = t.find("\r\n", q) + 2;
        return t.substr(p, q - p);
    };
    struct want {
        kind what;
        std::string at; // the input's line holding this; empty: the text's first line
        std::string detail;
    };
    struct row {
        const char* what;
        std::string in;
        std::vector<want> notes;
    };
    std::string stray = one;
    const size_t fifth = stray.find("\r\n", stray.find("\r\n", stray.find("\r\n") + 2) + 2) + 10;
    stray[fifth] = '#';
    std::string quoted;
    for (size_t p = 0, e; (e = one.find("\r\n", p)) != std::string::npos; p = e + 2)
        quoted += "| " + one.substr(p, e - p) + "\n";
    const std::vector<row> rows = {
        {"intact", one, {}},
        {"quoted, LF", "You wrote:\n" + quoted,
         {{kind::lf_line_ends, "", ""}, {kind::prefix, "", "| "}}},
        {"a stray character", stray, {{kind::stray_characters, stray.substr(fifth, 10), ""}}},
        {"part 2 twice",
         message("one.bin [1/3]", lines(one, 0, 10)) + message("one.bin [2/3]", lines(one, 10, 20)) +
             message("one.bin [2/3]", lines(other, 10, 20)) + message("one.bin [3/3]", lines(one, 20, 1000)),
         {{kind::pieces, lines(one, 10, 11).substr(0, 20), "3"},
          {kind::part_twice, lines(other, 10, 11).substr(0, 20), "2 of 3"}}},
        {"part 2 missing", message("one.bin [1/3]", lines(one, 0, 10)) + message("one.bin [3/3]", lines(one, 20, 1000)),
         {{kind::pieces, lines(one, 20, 21).substr(0, 20), "2"},
          {kind::part_missing, lines(one, 9, 10).substr(0, 20), "2 of 3"}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<talpix::found> got = talpix::scan(r.in);
        ASSERT_FALSE(got.empty());
        const talpix::found& f = got[0];
        EXPECT_EQ(stated(f), f.state);
        size_t seen = 0;
        for (const auto& n : f.notes) {
            EXPECT_EQ(n.damage, n.what >= kind::stray_characters) << n.words;
            const long at = n.line;
            bool found = false;
            for (const want& w : r.notes)
                if (w.what == n.what) {
                    found = true;
                    EXPECT_EQ(at, w.at.empty() ? f.line : lineof(r.in, w.at)) << n.words;
                    EXPECT_EQ(n.detail, w.detail) << n.words;
                }
            EXPECT_TRUE(found) << "unexpected: " << n.words << " at line " << at;
            if (n.what == kind::part_twice) {
                EXPECT_EQ(n.other, lineof(r.in, lines(one, 10, 11).substr(0, 20)));
            }
            ++seen;
        }
        EXPECT_EQ(seen, r.notes.size()) << f.state;
        EXPECT_EQ(f.damages, std::count_if(r.notes.begin(), r.notes.end(), [](const want& w) {
                      return w.what >= kind::stray_characters;
                  }));
    }
}

// The scanner reads an input as it is told it is, where its first line would mislead: a page
// that begins as text, text that begins as a page. Unless told, each input is what its bytes say.
TEST(Api, ScannerReadsAnInputAsItIsToldItIs) {
    const std::string text = talpix::encode(noise(3000, 5, 10), "a.bin");
    const std::string data = talpix::decode(text).bytes;
    ASSERT_NE(text.find('<'), std::string::npos);
    // A page of the text's lines, each escaped and broken with <br>, under a line of prose;
    // and a listing of it quoted in a reply, whose first line is markup.
    std::string page = "Saved from the board:\r\n", markup = "<!-- the listing -->\r\n";
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        for (const char c : line) page += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        page += "<br>\r\n";
        markup += "> " + line + "\r\n";
    }
    struct Case {
        const char* what;
        std::vector<std::pair<talpix::content, std::string>> inputs; // content::any: not told
        std::vector<bool> exact; // for each input: its text's bytes come back whole and intact
    };
    using talpix::content;
    const std::vector<Case> cases = {
        {"a page told", {{content::page, page}}, {true}},
        {"a page not told", {{content::any, page}}, {false}},
        {"text told", {{content::text, markup}}, {true}},
        {"text not told", {{content::any, markup}}, {false}},
        {"told of one input alone", {{content::text, markup}, {content::any, markup}}, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got; // bytes of each text kept intact, by input
        std::vector<long> at;
        std::string bytes;
        talpix::scanner s({[&](const talpix::found&) { bytes.clear(); },
                           [&](std::string_view b) { bytes.append(b); },
                           [&](const talpix::found& f, bool kept) {
                               if (!kept || f.damaged) return;
                               got.push_back(bytes);
                               at.push_back(f.places.front().input);
                           }});
        for (const auto& [told, in] : c.inputs) {
            if (told != content::any) s.expect(told);
            s.write(in);
            s.finish();
        }
        s.end();
        for (size_t k = 0; k < c.exact.size(); ++k) {
            const auto it = std::find(at.begin(), at.end(), static_cast<long>(k));
            const bool whole = it != at.end() && got[static_cast<size_t>(it - at.begin())] == data;
            EXPECT_EQ(whole, c.exact[k]) << "input " << k;
        }
    }
    // Told before an input's first bytes, or not at all.
    talpix::scanner s({});
    s.expect(content::page);
    s.write("");
    s.expect(content::text);
    s.write("<p>x");
    EXPECT_THROW(s.expect(content::any), std::logic_error);
    s.finish();
    EXPECT_NO_THROW(s.expect(content::page));
}

// ---- C -----------------------------------------------------------------------------

// Output into a string; stops once it holds limit bytes.
struct collector {
    std::string got;
    size_t limit = std::string::npos;
    static int put(void* user, const void* p, size_t n) {
        auto* c = static_cast<collector*>(user);
        c->got.append(static_cast<const char*>(p), n);
        return c->got.size() >= c->limit ? 1 : 0;
    }
};

TEST(CApi, WholeBuffersGiveWhatTheCppCallsGive) {
    for (const std::string& data : {std::string(), std::string(1, '\0'), std::string(5000, '\0'), noise(70000, 9, 10)}) {
        SCOPED_TRACE(data.size());
        char* text = nullptr;
        size_t len = 0;
        ASSERT_EQ(talpix_encode(data.data(), data.size(), "f.bin", 5, &text, &len), TALPIX_OK);
        const std::string want = talpix::encode(data, "f.bin");
        ASSERT_TRUE(std::string(text, len) == want);
        EXPECT_EQ(text[len], '\0');

        talpix_decoded* d = nullptr;
        ASSERT_EQ(talpix_decode(text, len, TALPIX_POSIX, &d), TALPIX_OK);
        talpix_free(text);
        EXPECT_STREQ(d->name, "F.BIN");
        EXPECT_EQ(d->name_len, 5u);
        const talpix::decoded back = talpix::decode(want);
        ASSERT_TRUE(std::string(reinterpret_cast<const char*>(d->bytes), d->size) == back.bytes);
        EXPECT_EQ(d->damaged, 0);
        talpix_free(d);
    }
}

TEST(CApi, DecodeReportsDamageAndNamesForEachSystem) {
    const std::string text = "con.txt\r\nHF9S\r\nHF 9S\r\nHF9\r\n";
    const talpix::decoded want = talpix::decode(text);
    talpix_decoded* d = nullptr;
    ASSERT_EQ(talpix_decode(text.data(), text.size(), TALPIX_POSIX, &d), TALPIX_OK);
    EXPECT_EQ(d->damaged, 1);
    EXPECT_EQ(d->damage.stray, want.met.stray);
    EXPECT_EQ(d->damage.cut, want.met.cut);
    EXPECT_EQ(d->damage.unended, want.met.unended);
    EXPECT_NE(d->damage.stray, 0);
    EXPECT_NE(d->damage.unended, 0);
    EXPECT_STREQ(d->name, "con.txt");
    talpix_free(d);
    // Windows keeps its device names for itself.
    ASSERT_EQ(talpix_decode(text.data(), text.size(), TALPIX_WINDOWS, &d), TALPIX_OK);
    EXPECT_STREQ(d->name, "");
    talpix_free(d);
}

TEST(CApi, ScanGivesEveryTextWithItsPlaces) {
    const std::string in = mailbox();
    const std::vector<talpix::found> want = talpix::scan(in);
    ASSERT_EQ(want.size(), 2u);
    talpix_texts* r = nullptr;
    ASSERT_EQ(talpix_scan(in.data(), in.size(), TALPIX_POSIX, &r), TALPIX_OK);
    ASSERT_EQ(r->count, 2u);
    for (size_t i = 0; i < r->count; ++i) {
        const talpix_found& c = r->texts[i];
        const talpix::found& f = want[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(c.named, 1);
        EXPECT_EQ(std::string(c.name, c.name_len), f.name);
        EXPECT_EQ(c.state, f.state);
        EXPECT_EQ(c.line, f.line);
        EXPECT_EQ(c.lines, f.lines);
        EXPECT_EQ(c.damaged, f.damaged ? 1 : 0);
        ASSERT_TRUE(std::string(reinterpret_cast<const char*>(c.bytes), c.size) == f.bytes);
        ASSERT_EQ(c.nplaces, f.places.size());
        EXPECT_EQ(c.places[0].line, f.places[0].line);
        ASSERT_EQ(c.nnotes, f.notes.size());
        EXPECT_EQ(c.damages, f.damages);
        for (size_t k = 0; k < c.nnotes; ++k) {
            EXPECT_EQ(c.notes[k].what, static_cast<int>(f.notes[k].what));
            EXPECT_EQ(c.notes[k].damage, f.notes[k].damage ? 1 : 0);
            EXPECT_EQ(c.notes[k].line, f.notes[k].line);
            EXPECT_STREQ(c.notes[k].detail, f.notes[k].detail.c_str());
            EXPECT_STREQ(c.notes[k].words, f.notes[k].words.c_str());
        }
    }
    // The quoted text's repairs, by name.
    ASSERT_EQ(r->texts[1].nnotes, 2u);
    EXPECT_EQ(r->texts[1].notes[0].what, TALPIX_LF_LINE_ENDS);
    EXPECT_EQ(r->texts[1].notes[1].what, TALPIX_PREFIX);
    EXPECT_STREQ(r->texts[1].notes[1].detail, "> ");
    EXPECT_STREQ(r->texts[0].name, "FIRST.BIN");
    EXPECT_STREQ(r->texts[1].name, "SECOND.TXT");
    EXPECT_STREQ(r->texts[0].state, "intact");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->texts[1].bytes), second().size()), second());
    talpix_free(r);
}

// The three engines in chunks give what the whole-buffer calls give.
TEST(CApi, StreamingEnginesGiveTheWholeBufferResults) {
    const std::string data = noise(300000, 11, 25);
    for (size_t chunk : {size_t{1000}, size_t{65536}, data.size()}) {
        SCOPED_TRACE(chunk);
        collector text;
        talpix_encoder* e = nullptr;
        ASSERT_EQ(talpix_encoder_new(collector::put, &text, &e), TALPIX_OK);
        ASSERT_EQ(talpix_encoder_name(e, "s.bin", 5), TALPIX_OK);
        for (size_t p = 0; p < data.size(); p += chunk)
            ASSERT_EQ(talpix_encoder_write(e, data.data() + p, std::min(chunk, data.size() - p)), TALPIX_OK);
        ASSERT_EQ(talpix_encoder_finish(e), TALPIX_OK);
        long long in = 0, out = 0;
        ASSERT_EQ(talpix_encoder_counts(e, &in, &out), TALPIX_OK);
        talpix_encoder_free(e);
        ASSERT_TRUE(text.got == talpix::encode(data, "s.bin"));
        EXPECT_EQ(in, static_cast<long long>(data.size()));
        EXPECT_EQ(out, static_cast<long long>(text.got.size() - 7)); // the name line is not counted

        collector bytes;
        talpix_decoder* d = nullptr;
        ASSERT_EQ(talpix_decoder_new(collector::put, &bytes, TALPIX_POSIX, &d), TALPIX_OK);
        for (size_t p = 0; p < text.got.size(); p += chunk)
            ASSERT_EQ(talpix_decoder_write(d, text.got.data() + p, std::min(chunk, text.got.size() - p)), TALPIX_OK);
        ASSERT_EQ(talpix_decoder_finish(d), TALPIX_OK);
        int named = 0;
        const char* name = nullptr;
        size_t len = 0;
        ASSERT_EQ(talpix_decoder_name(d, &named, &name, &len), TALPIX_OK);
        EXPECT_EQ(named, 1);
        EXPECT_EQ(std::string(name, len), "S.BIN");
        talpix_damage met{};
        ASSERT_EQ(talpix_decoder_damage(d, &met), TALPIX_OK);
        EXPECT_EQ(met.stray + met.cut + met.unended, 0);
        talpix_decoder_free(d);
        ASSERT_TRUE(bytes.got == talpix::decode(text.got).bytes);
    }
}

struct events {
    std::string log;
    std::string bytes;
    static int begin(void* u, const talpix_found* f) {
        static_cast<events*>(u)->log += "begin " + std::string(f->name) + " " + std::to_string(f->line) + "\n";
        EXPECT_EQ(f->bytes, nullptr);
        return 0;
    }
    static int piece(void* u, const void* p, size_t n) {
        static_cast<events*>(u)->bytes.append(static_cast<const char*>(p), n);
        return 0;
    }
    static int end(void* u, const talpix_found* f, int kept) {
        auto* e = static_cast<events*>(u);
        for (size_t k = 0; k < f->nnotes; ++k)
            e->log += std::to_string(f->notes[k].line) + " " + f->notes[k].words + "; ";
        e->log += std::string(kept ? "kept " : "dropped ") + f->name + " " + f->state + " " +
                  std::to_string(e->bytes.size()) + "/" + std::to_string(f->size) + " at " +
                  std::to_string(f->places[0].input) + ":" +
                  std::to_string(f->places[0].line) + "\n";
        e->bytes.clear();
        return 0;
    }
};

// message/partial pieces wait in memory, within a limit the caller may set, until their
// message is whole: under it the text inside comes out whole; past it the pieces are read as
// they are, and the text comes out in pieces.
TEST(Api, PieceLimitBoundsTheMessagePartialPiecesHeld) {
    const std::string data = noise(6000, 14, 10);
    const std::string t = talpix::encode(data, "inner.bin");
    const std::string inner = "Subject: inner\n\n" + t;
    const size_t a = inner.find('\n', inner.size() / 3) + 1, b = inner.find('\n', inner.size() * 2 / 3) + 1;
    const auto piece = [](int k, const std::string& body) {
        return "From x Sat Jan  1 00:00:00 2000\nSubject: big\nContent-Type: message/partial; id=\"p@x\"; number=" +
               std::to_string(k) + "; total=3\n\n" + body;
    };
    // The second piece first: it waits for the first.
    const std::string box = piece(2, inner.substr(a, b - a)) + piece(1, inner.substr(0, a)) + piece(3, inner.substr(b));
    struct row {
        bool c;            // through the C interface
        size_t limit;      // 0: the default
        bool whole;        // the text comes out whole
    };
    for (const row r : {row{false, 0, true}, row{false, 100000, true}, row{false, 1000, false}, row{true, 0, true},
                        row{true, 100000, true}, row{true, 1000, false}}) {
        SCOPED_TRACE(std::string(r.c ? "C" : "C++") + ", limit " + std::to_string(r.limit));
        std::vector<std::pair<bool, std::string>> texts; // damaged, bytes
        if (r.c) {
            events ev;
            const talpix_scan_handlers h = {nullptr, events::piece, events::end, &ev};
            talpix_scanner* s = nullptr;
            ASSERT_EQ(talpix_scanner_new(&h, TALPIX_POSIX, &s), TALPIX_OK);
            if (r.limit != 0) {
                ASSERT_EQ(talpix_scanner_piecelimit(s, r.limit), TALPIX_OK);
            }
            ASSERT_EQ(talpix_scanner_write(s, box.data(), box.size()), TALPIX_OK);
            ASSERT_EQ(talpix_scanner_finish(s), TALPIX_OK);
            ASSERT_EQ(talpix_scanner_end(s), TALPIX_OK);
            talpix_scanner_free(s);
            // One text intact, whatever its bytes: those the C++ rows check.
            for (size_t p = 0; (p = ev.log.find("kept ", p)) != std::string::npos; ++p)
                texts.emplace_back(ev.log.compare(ev.log.find(' ', p + 5) + 1, 7, "damaged") == 0, "");
        } else {
            std::string bytes;
            talpix::scanner s({[&](const talpix::found&) { bytes.clear(); },
                               [&](std::string_view piece) { bytes.append(piece); },
                               [&](const talpix::found& f, bool kept) {
                                   if (kept) texts.emplace_back(f.damaged, bytes);
                               }});
            if (r.limit != 0) s.piecelimit(r.limit);
            s.write(box);
            s.finish();
            s.end();
        }
        if (r.whole) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_FALSE(texts[0].first);
            if (!r.c) {
                EXPECT_TRUE(texts[0].second.substr(0, data.size()) == data);
            }
        } else {
            EXPECT_TRUE(texts.size() > 1 || (texts.size() == 1 && texts[0].first));
        }
    }
    EXPECT_EQ(talpix_scanner_piecelimit(nullptr, 1), TALPIX_INVALID);
}

TEST(CApi, ScannerTellsEachTextAsItIsRead) {
    const std::string in = mailbox();
    std::string want;
    for (const auto& f : talpix::scan(in)) {
        want += "begin " + f.name + " " + std::to_string(f.line) + "\n";
        for (const auto& n : f.notes) want += std::to_string(n.line) + " " + n.words + "; ";
        want += "kept " + f.name + " " + f.state + " " +
                std::to_string(f.bytes.size()) + "/" + std::to_string(f.bytes.size()) + " at 0:" +
                std::to_string(f.line) + "\n";
    }
    EXPECT_NE(want.find("LF line ends; "), std::string::npos) << want;
    for (size_t chunk : {size_t{1}, size_t{100}, in.size()}) {
        SCOPED_TRACE(chunk);
        events ev;
        const talpix_scan_handlers h = {events::begin, events::piece, events::end, &ev};
        talpix_scanner* s = nullptr;
        ASSERT_EQ(talpix_scanner_new(&h, TALPIX_POSIX, &s), TALPIX_OK);
        for (size_t p = 0; p < in.size(); p += chunk)
            ASSERT_EQ(talpix_scanner_write(s, in.data() + p, std::min(chunk, in.size() - p)), TALPIX_OK);
        ASSERT_EQ(talpix_scanner_finish(s), TALPIX_OK);
        ASSERT_EQ(talpix_scanner_end(s), TALPIX_OK);
        talpix_scanner_free(s);
        EXPECT_EQ(ev.log, want);
    }
    // Hold limits: a part held past them is reported as the piece it is.
    const std::string parts = partsfirstlast(talpix::encode(noise(20000, 12, 10), "parts.bin"));
    for (const bool limited : {false, true}) {
        events ev;
        const talpix_scan_handlers h = {nullptr, events::piece, events::end, &ev};
        talpix_scanner* s = nullptr;
        ASSERT_EQ(talpix_scanner_new(&h, TALPIX_POSIX, &s), TALPIX_OK);
        if (limited) {
            ASSERT_EQ(talpix_scanner_holdlimits(s, 1, 100), TALPIX_OK);
        }
        EXPECT_EQ(talpix_scanner_holdlimits(s, 1, -1), TALPIX_INVALID);
        ASSERT_EQ(talpix_scanner_write(s, parts.data(), parts.size()), TALPIX_OK);
        ASSERT_EQ(talpix_scanner_finish(s), TALPIX_OK);
        ASSERT_EQ(talpix_scanner_end(s), TALPIX_OK);
        talpix_scanner_free(s);
        size_t kept = 0;
        for (size_t p = 0; (p = ev.log.find("kept ", p)) != std::string::npos; ++p) ++kept;
        EXPECT_EQ(kept, limited ? 2u : 1u) << ev.log;
    }
}

// The C decoder has its name before its first bytes, however the text is cut.
TEST(CApi, DecoderIsNamedBeforeItsFirstBytes) {
    const std::string text = talpix::encode(noise(1000, 4, 20), "first.bin");
    struct seen {
        talpix_decoder* d = nullptr;
        std::string names; // the name at each output call
        static int out(void* u, const void*, size_t) {
            auto* s = static_cast<seen*>(u);
            int named = 0;
            const char* name = nullptr;
            talpix_decoder_name(s->d, &named, &name, nullptr);
            s->names += (named != 0 ? std::string(name) : "(none)") + ";";
            return 0;
        }
    };
    for (size_t chunk : {size_t{1}, size_t{12}, text.size()}) {
        SCOPED_TRACE(chunk);
        seen s;
        ASSERT_EQ(talpix_decoder_new(seen::out, &s, TALPIX_POSIX, &s.d), TALPIX_OK);
        for (size_t p = 0; p < text.size(); p += chunk)
            ASSERT_EQ(talpix_decoder_write(s.d, text.data() + p, std::min(chunk, text.size() - p)), TALPIX_OK);
        ASSERT_EQ(talpix_decoder_finish(s.d), TALPIX_OK);
        talpix_decoder_free(s.d);
        EXPECT_FALSE(s.names.empty());
        EXPECT_EQ(s.names.find("(none)"), std::string::npos) << s.names;
        EXPECT_EQ(s.names.substr(0, 10), "FIRST.BIN;");
    }
}

TEST(CApi, StatusesInPlaceOfExceptions) {
    char* text = nullptr;
    size_t len = 0;
    talpix_decoded* d = nullptr;
    talpix_texts* t = nullptr;
    EXPECT_EQ(talpix_encode(nullptr, 1, "a", 1, &text, &len), TALPIX_INVALID);
    EXPECT_EQ(talpix_encode("x", 1, "a", 1, nullptr, &len), TALPIX_INVALID);
    EXPECT_EQ(talpix_encode(nullptr, 0, nullptr, 0, &text, &len), TALPIX_OK); // nothing, no name
    EXPECT_EQ(std::string(text, len), talpix::encode("", ""));
    talpix_free(text);
    EXPECT_EQ(talpix_decode("A\r\n", 3, 3, &d), TALPIX_INVALID);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(talpix_scan("x", 1, -1, &t), TALPIX_INVALID);
    EXPECT_EQ(talpix_decoder_new(nullptr, nullptr, 7, nullptr), TALPIX_INVALID);
    talpix_free(nullptr);

    // Out of order: refused, and the encoder goes on as if the call had not been made.
    collector out;
    talpix_encoder* e = nullptr;
    ASSERT_EQ(talpix_encoder_new(collector::put, &out, &e), TALPIX_OK);
    EXPECT_EQ(talpix_encoder_write(e, "x", 1), TALPIX_ORDER);
    EXPECT_EQ(talpix_encoder_finish(e), TALPIX_ORDER);
    ASSERT_EQ(talpix_encoder_name(e, "n", 1), TALPIX_OK);
    ASSERT_EQ(talpix_encoder_write(e, "x", 1), TALPIX_OK);
    ASSERT_EQ(talpix_encoder_finish(e), TALPIX_OK);
    EXPECT_EQ(out.got, talpix::encode("x", "n"));
    EXPECT_EQ(talpix_encoder_write(e, "x", 1), TALPIX_ORDER);
    talpix_encoder_free(e);

    // A callback that stops: the call says so, and the engine takes nothing more.
    collector some;
    some.limit = 1;
    talpix_decoder* dec = nullptr;
    ASSERT_EQ(talpix_decoder_new(collector::put, &some, TALPIX_POSIX, &dec), TALPIX_OK);
    const std::string big = talpix::encode(std::string(600000, 'x'), "big");
    EXPECT_EQ(talpix_decoder_write(dec, big.data(), big.size()), TALPIX_STOPPED);
    EXPECT_EQ(talpix_decoder_finish(dec), TALPIX_ORDER);
    talpix_decoder_free(dec);

    for (int s : {TALPIX_OK, TALPIX_NOMEM, TALPIX_INVALID, TALPIX_ORDER, TALPIX_STOPPED, TALPIX_INTERNAL})
        EXPECT_STRNE(talpix_strerror(s), talpix_strerror(99)) << s;
}

} // namespace
