// The dialogue in a real terminal: each prompt must be on the screen before the
// program waits for its answer.

#include "harness.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Terminal : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        // The terminal must be the program's own, with nothing between the two.
        if (!runner().empty()) GTEST_SKIP() << "programs start through TALPIX_TEST_RUNNER";
    }

    // The terminal is the program's controlling one and its output; with data, its
    // standard input is a pipe that holds the data and then ends, as in `cat f | prog`.
    void start(const std::string& bin, const std::vector<std::string>& args = {},
               const std::string* data = nullptr) {
        int in[2] = {-1, -1};
        if (data != nullptr) {
            ASSERT_EQ(pipe(in), 0);
            // The pipe holds it all: nothing is read from it until the question is settled.
            ASSERT_LE(data->size(), size_t(fcntl(in[1], F_GETPIPE_SZ)));
            ASSERT_EQ(write(in[1], data->data(), data->size()), ssize_t(data->size()));
            close(in[1]);
        }
        std::vector<std::string> words{bin};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (data != nullptr && dup2(in[0], 0) < 0) _exit(127);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
        if (data != nullptr) close(in[0]);
    }

    // Reads what the terminal shows until it holds text, or gives up after a while.
    bool wait_for(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.find(text, seen) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return screen.find(text, seen) != std::string::npos;
            screen.append(buf, static_cast<size_t>(n));
        }
        seen = screen.find(text, seen) + text.size();
        return true;
    }

    void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }

    int finish() {
        wait_for("\x04never");  // drain until the program closes the terminal
        int st = 0;
        waitpid(pid, &st, 0);
        close(master);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    pid_t pid = -1;
    int master = -1;
    std::string screen;
    size_t seen = 0;
};

TEST_F(Terminal, EncoderPromptsAndAsksBeforeOverwriting) {
    put("in.bin", "abc");
    put("out.txt", "old");
    start(talpix_bin);
    ASSERT_TRUE(wait_for("Input Filename  : ")) << screen;
    type("in.bin\n");
    ASSERT_TRUE(wait_for("Output FileName : ")) << screen;
    type("out.txt\n");
    ASSERT_TRUE(wait_for("already exists and will be overwritten")) << screen;
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    type("y\n");
    ASSERT_TRUE(wait_for("Done: In: 3, Out: 8, Efficiency: 37.50%")) << screen;
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(get("out.txt"), "IN.BIN\r\nHF9S~2\r\n");
}

} // namespace

namespace {

TEST_F(Terminal, DecoderPromptsAndAsksBeforeOverwriting) {
    put("enc.txt", "FROM.LINE\r\nHF9S~2\r\n");
    put("FROM.LINE", "old");
    start(untalpix_bin);
    ASSERT_TRUE(wait_for("Input Filename  : ")) << screen;
    type("enc.txt\n");
    ASSERT_TRUE(wait_for("Output FileName : ")) << screen;
    type("\n");
    ASSERT_TRUE(wait_for("I will use the default in ENC.TXT")) << screen;
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    type("x\n");
    // The rejected answer and its line feed each bring the question back.
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    type("Y\n");
    ASSERT_TRUE(wait_for("Done ... ")) << screen;
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(get("FROM.LINE"), std::string("abc\0\0", 5));
}

} // namespace

namespace {

// Data on standard input holds letters the question would take for answers: the answer
// comes from the terminal, and every byte of the data still reaches the program.
TEST_F(Terminal, QuestionAboutDataOnStandardInputIsAnsweredAtTheTerminal) {
    std::string data = "nnnNNN yes no\n";
    for (int i = 0; data.size() < 40000; ++i) data += static_cast<char>(i * 7 + (i >> 8));
    put("out.txt", "old");
    start(talpix_bin, {"/dev/stdin", "out.txt"}, &data);
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    type("y\n");
    ASSERT_TRUE(wait_for("Done: In: " + std::to_string(data.size()))) << screen;
    EXPECT_EQ(finish(), 0);
    ASSERT_EQ(untalpix({"out.txt", "back.bin"}).status, 0);
    const std::string back = get("back.bin");
    EXPECT_TRUE(back.starts_with(data) && back.size() - data.size() <= 2) << back.size();

    // A hostile text that would answer yes itself: the user's no keeps the file.
    const std::string hostile = "OLD.BIN\r\nYYYY\r\nyyyy\r\n";
    put("OLD.BIN", "precious");
    start(untalpix_bin, {"/dev/stdin"}, &hostile);
    ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
    type("n\n");
    ASSERT_TRUE(wait_for("Program terminated : output file unchanged")) << screen;
    EXPECT_EQ(finish(), 255);
    EXPECT_EQ(get("OLD.BIN"), "precious");
}

} // namespace

namespace {

// The data typed or pasted at the terminal that is also where the answer would come from:
// no line of it may answer, whatever it holds, and the run says why it takes no for the
// answer. Pasted all at once, as a paste arrives.
TEST_F(Terminal, DataPastedAtTheTerminalNeverAnswersTheQuestion) {
    struct Case {
        const char* what;
        const std::string* bin;
        std::vector<std::string> args;
        std::string paste;
        const char* kept;
    };
    const std::vector<Case> cases = {
        {"untalpix, y", &untalpix_bin, {"/dev/stdin"}, "OLD.BIN\ny\nHF9S~2\n", "OLD.BIN"},
        {"untalpix, Y after a stray line", &untalpix_bin, {"/dev/stdin"}, "OLD.BIN\nx\nY\nHF9S~2\n",
         "OLD.BIN"},
        {"untalpix, yes", &untalpix_bin, {"/dev/stdin"}, "OLD.BIN\nyes\n", "OLD.BIN"},
        {"talpix, y", &talpix_bin, {"/dev/stdin", "out.txt"}, "y\ny\ny\n", "out.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.kept, "precious");
        screen.clear();
        seen = 0;
        start(*c.bin, c.args);
        type(c.paste);
        ASSERT_TRUE(wait_for("Do you wish to procede (Y/N)? ")) << screen;
        ASSERT_TRUE(wait_for("Program terminated : output file unchanged")) << screen;
        EXPECT_TRUE(wait_for("standard input: the data comes from this terminal")) << screen;
        EXPECT_EQ(finish(), 255);
        EXPECT_EQ(get(c.kept), "precious");
    }
}

} // namespace

namespace {

// A terminal named as the output is written, never replaced: no question, even though
// something answers to its name.
TEST_F(Terminal, TerminalAsTheOutputIsNeverAskedAbout) {
    put("in.bin", "abc");
    put("enc.txt", "X\r\nHF9S~2\r\n");
    for (const std::string* bin : {&talpix_bin, &untalpix_bin}) {
        SCOPED_TRACE(*bin);
        screen.clear();
        seen = 0;
        start(*bin, {bin == &talpix_bin ? "in.bin" : "enc.txt", "/dev/tty"});
        ASSERT_TRUE(wait_for(bin == &talpix_bin ? "HF9S~2" : "Done ... ")) << screen;
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(screen.find("(Y/N)"), std::string::npos) << screen;
    }
}

} // namespace
