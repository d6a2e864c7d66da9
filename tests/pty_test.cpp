// The dialogue in a real terminal: each prompt must be on the screen before the
// program waits for its answer.

#include "harness.h"

#include <cerrno>
#include <chrono>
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

    void start(const std::string& bin) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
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
    put("enc.txt", "FROM.LINE\r\nHF9S\r\n");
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
    EXPECT_EQ(get("FROM.LINE"), "abc");
}

} // namespace
