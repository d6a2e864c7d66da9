// The scanner engine in-process: what it finds does not depend on how its input is cut
// into chunks, and its states name what a channel did.

#include "reference.h"
#include "scan/texts.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using talpix::scan::ending;
using talpix::scan::opening;
using talpix::scan::scanner;

// Everything the scanner said, as one readable record.
struct record : scanner::sink {
    std::string log;
    std::string bytes_of_text;
    // The buffer is emptied here, not in end(), so bytes of a dropped text cannot run into the
    // record of the next one.
    void begin(const opening& o) override {
        log += "begin " + std::to_string(o.line) + " " + o.name + "\n";
        bytes_of_text.clear();
    }
    void bytes(const char* p, size_t n) override { bytes_of_text.append(p, n); }
    void end(const ending& e, bool kept) override {
        log += (kept ? "text " : "dropped ") + std::to_string(e.line) + " " + e.name + " " +
               std::to_string(e.lines) + " " + std::to_string(e.bytes) + " " + e.state + "\n";
        // A dropped text leaves its state line but not its bytes. The bytes go in raw, so they may
        // hold line feeds of their own.
        if (kept) log += "bytes " + bytes_of_text + "\n";
    }
};

// Feeds the input in pieces, the last one shorter: 7 bytes in chunks of 3 go in as 3, 3 and 1. A
// chunk of 0 would never advance the loop.
std::string scan(const std::string& input, size_t chunk) {
    record r;
    scanner s(r, [](std::string_view l) { return std::string(l); });
    for (size_t p = 0; p < input.size(); p += chunk)
        s.feed(input.data() + p, std::min(chunk, input.size() - p));
    s.finish();
    return r.log;
}

// The same seed gives the same bytes on each run. About one draw in 40 adds a run of 0 to 99 zero
// bytes, to give the encoding runs to shorten; the last run may overshoot n, hence the resize.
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

// t must end in a line feed: without one, e + 1 wraps to 0 and the loop starts over.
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
    // Index 200 is past the 7 bytes of the name line, and a space is neither '~' nor within
    // '0'..'o'.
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
        // A chunk larger than the input makes a single feed, the result the others are held
        // against.
        const std::string whole = scan(inputs[i], inputs[i].size() + 1);
        // Without a kept text in the log, equal logs would prove little.
        EXPECT_NE(whole.find("text "), std::string::npos) << whole;
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(77), size_t(4096)})
            EXPECT_EQ(scan(inputs[i], chunk), whole) << "chunks of " << chunk;
        EXPECT_EQ(scan(inputs[i], 1 + gen() % 300), whole);
    }
}

TEST(Scanner, StatesSayWhatTheTextMet) {
    const std::string data = noise(2000, 3);
    const std::string t = text("D.BIN", data);
    // The search starts before the final CR LF, so it finds the line feed that ends the line
    // before; lastline keeps its own CR LF.
    const std::string lastline = t.substr(t.rfind('\n', t.size() - 3) + 1);
    const std::string cut = t.substr(0, t.size() - lastline.size());
    struct Case {
        const char* what;
        std::string input;
        std::string state; // the state the first text ends with
    };
    // Replaces the first occurrence only: in the LF case just the name line loses its CR. If from
    // is absent, replace() throws.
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
        // The state line precedes the raw bytes, so the first match cannot lie inside them.
        const size_t at = log.find("text ");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string first = log.substr(at, log.find('\n', at) - at);
        // A match from the state's start is enough, so "damaged: line " leaves the number open.
        EXPECT_NE(first.find(" " + c.state), std::string::npos) << first;
        if (c.state == "intact" || c.state.starts_with("repaired")) {
            EXPECT_NE(log.find("bytes " + data), std::string::npos);
        }
    }
}

} // namespace
