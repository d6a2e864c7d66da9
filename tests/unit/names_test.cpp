// Names from a text's name line as each system may use them, and names as messages show them.

#include "names.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace talpix::detail;

namespace {

using names::system;

struct Row {
    std::string line; // the name line, without its line end
    std::string posix;
    std::string windows; // a browser's download names follow the same rules
};

const std::string big(5000, 'A');

const std::vector<Row> rows = {
    {"DATA.BIN", "DATA.BIN", "DATA.BIN"},
    {"C:\\WORK\\A.EXE", "A.EXE", "A.EXE"},
    {"../../x", "x", "x"},
    // A CR in the line is a control byte like any other; CRs that end it are left of a line
    // end (CR CR LF), and no part of the name.
    {"..\r", "", ""},
    {"../X5\r", "X5", "X5"},
    // So are the blanks and the ^Z that channels leave at the end of a line, in any mix;
    // blanks inside, or before the name, are the name's.
    {"..\t", "", ""},
    {"../ ", "", ""},
    {". \t\x1a", "", ""},
    {"A \t\r\x1a ", "A", "A"},
    {" B\tC", " B_C", " B_C"},
    // A C1 control, a bidi control, a character that shows as nothing: kept on POSIX (and
    // shown escaped), one '_' where the name is Unicode.
    {"ES\xc2\x85.TXT", "ES\xc2\x85.TXT", "ES_.TXT"},
    {"INVOICE\u202eFDP.EXE", "INVOICE\u202eFDP.EXE", "INVOICE_FDP.EXE"},
    {"B\ufeffOM\u200b.TXT", "B\ufeffOM\u200b.TXT", "B_OM_.TXT"},
    // Before the name, the same character is an editor's byte-order mark, and goes.
    {"\ufeffBOM\u200b.TXT", "BOM\u200b.TXT", "BOM_.TXT"},
    {"X\r5", "X_5", "X_5"},
    {big + "/OK1", "OK1", "OK1"},
    {big, "", ""},
    {std::string(names::namemax, 'N'), std::string(names::namemax, 'N'),
     std::string(names::namemax, 'N')},
    {std::string("A\0/B", 4), "A", "A"},
    {"A\x01" "B\x7f", "A_B_", "A_B_"},
    {".", "", ""},
    {"..", "", ""},
    {"DIR/", "", ""},
    {"", "", ""},
    // UTF-8 stays as it is, and only a-z were upper-cased when it was written.
    {"GRüßE.BIN", "GRüßE.BIN", "GRüßE.BIN"},
    {"日本.BIN", "日本.BIN", "日本.BIN"},
    // Not UTF-8: POSIX keeps the bytes, Windows reads each byte above 127 as code page 437,
    // the valid UTF-8 among them too.
    {"M\x81LLER.ZIP", "M\x81LLER.ZIP", "MüLLER.ZIP"},
    {"GR\xfc\xdf" "E.BIN", "GR\xfc\xdf" "E.BIN", "GRⁿ▀E.BIN"},
    {"\xc3\xa9\x81", "\xc3\xa9\x81", "├⌐ü"},
    {std::string(3000, '\x81'), std::string(3000, '\x81'), ""}, // too long once decoded
    // What Windows cannot hold.
    {"A<B>C\"D|E?F*G", "A<B>C\"D|E?F*G", "A_B_C_D_E_F_G"},
    {"X.BIN. .", "X.BIN. .", "X.BIN"},
    {"...", "...", ""},
    {"CON", "CON", ""},
    {"nul.txt", "nul.txt", ""},
    {"AUX .DAT", "AUX .DAT", ""},
    {"COM1", "COM1", ""},
    {"LPT9.TAR.GZ", "LPT9.TAR.GZ", ""},
    {"COM\u00b9", "COM\u00b9", ""},
    {"CONOUT$", "CONOUT$", ""},
    {"COM10", "COM10", "COM10"},
    {"CONSOLE.TXT", "CONSOLE.TXT", "CONSOLE.TXT"},
};

TEST(Names, NameLineGivesTheSameNameHoweverItIsFed) {
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.substr(0, 40));
        EXPECT_EQ(names::fromtext(r.line, system::posix), r.posix);
        EXPECT_EQ(names::fromtext(r.line, system::windows), r.windows);
        EXPECT_EQ(names::fromtext(r.line, system::browser), r.windows);
        // A byte at a time, and in two pieces, as a reader streams it.
        names::lineparser bytes, halves;
        for (const char c : r.line) bytes.feed(c);
        halves.feed(std::string_view(r.line).substr(0, r.line.size() / 2));
        halves.feed(std::string_view(r.line).substr(r.line.size() / 2));
        for (const system s : {system::posix, system::windows}) {
            EXPECT_EQ(bytes.name(s), names::fromtext(r.line, s));
            EXPECT_EQ(halves.name(s), names::fromtext(r.line, s));
        }
    }
}

TEST(Names, CodePage437GivesOneCharacterForEachByte) {
    std::set<std::string> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string c = names::cp437(std::string(1, static_cast<char>(b)));
        // One character of two or three bytes, shown as it is: valid UTF-8, no control.
        EXPECT_TRUE(c.size() == 2 || c.size() == 3) << b;
        EXPECT_EQ(names::escape(c), c) << b;
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 128u);
    EXPECT_EQ(names::cp437("\x80\x81\xe1\xb0\xff" "A~"), "Çüß░\u00a0A~");
}

// Every byte of the upper half against the C library's own table, read through iconv(1):
// a second opinion, not a copy of ours.
TEST(Names, CodePage437AgreesWithIconvOnEveryByte) {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    const std::string in = ::testing::TempDir() + "cp437-high.bin";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(high.data(), 1, high.size(), f), high.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    std::FILE* p = popen(("iconv -f CP437 -t UTF-8 '" + in + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string want;
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) != 0;) want.append(buf, n);
    const int st = pclose(p);
    std::remove(in.c_str());
    if (st != 0 || want.empty()) GTEST_SKIP() << "iconv(1) without CP437";
    // Byte by byte, so that a failure names the entry.
    size_t at = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string ours = names::cp437(std::string(1, static_cast<char>(b)));
        ASSERT_LE(at + ours.size(), want.size()) << b;
        EXPECT_EQ(ours, want.substr(at, ours.size())) << "byte 0x" << std::hex << b;
        at += ours.size();
    }
    EXPECT_EQ(at, want.size());
    EXPECT_EQ(names::cp437(high), want);
}

TEST(Names, MessagesEscapeWhatShowsAsOtherThanItIs) {
    EXPECT_EQ(names::escape("INVOICE\u202eFDP.EXE"), "INVOICE\\342\\200\\256FDP.EXE");
    for (const char* c : {"\u00ad", "\u061c", "\u180e", "\u200b", "\u200f", "\u2028", "\u2029",
                          "\u202a", "\u2060", "\u2066", "\u206f", "\ufeff", "\ufff9", "\ufffb"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c)));
        const std::string e = names::escape(std::string("A") + c + "B");
        EXPECT_EQ(e.find_first_not_of("AB\\01234567"), std::string::npos) << e;
    }
    // Their neighbours are shown as they are.
    for (const char* c : {"\u00ae", "\u200a", "\u2030", "\u2065", "\ufffc", "é", "日"})
        EXPECT_EQ(names::escape(c), c);
}

TEST(Names, MessagesEscapeWhatATerminalWouldActOn) {
    EXPECT_EQ(names::escape("a\x1b]0;x\x07 é\xc2\x85\x81"), "a\\033]0;x\\007 é\\302\\205\\201");
    EXPECT_EQ(names::show("a\x1b]0;x\x07 é\xc2\x85\x81"), "A\\033]0;X\\007 é\\302\\205\\201");
}

} // namespace
