// Runs the real programs as child processes and looks at what they leave behind.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

struct Outcome {
    std::string out;
    std::string err;
    int status = -1; // exit status 0..255, or -1 if a signal ended the child
    int signal = 0;
};

// The words that start bin with args: a program under test, or any other in its folder,
// starts through the runner below.
std::vector<std::string> command(const std::string& bin, const std::vector<std::string>& args);

// Starts command(bin, args) in cwd, feeds input to its standard input and then closes it.
Outcome run(const std::string& bin, const std::vector<std::string>& args, const std::string& input,
        const std::filesystem::path& cwd);

// A fresh folder for each test, removed afterwards.
class Scratch : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path path(const std::string& name) const { return dir / name; }
    void put(const std::string& name, const std::string& bytes) const;
    std::string get(const std::string& name) const;
    bool exists(const std::string& name) const;

    Outcome talpix(const std::vector<std::string>& args, const std::string& input = "") const;
    Outcome untalpix(const std::vector<std::string>& args, const std::string& input = "") const;

    std::filesystem::path dir;
};

// Starts bin with args in cwd, its standard input read from the file answers and its output
// discarded, and returns its process id at once: for what happens while it works.
pid_t spawn(const std::string& bin, const std::vector<std::string>& args,
            const std::filesystem::path& answers, const std::filesystem::path& cwd);

std::string slurp(const std::filesystem::path& p);

// The pieces of s between the separators; a last empty piece is none.
std::vector<std::string> split(const std::string& s, const std::string& sep);
// The lines, each followed by end.
std::string join(const std::vector<std::string>& ls, const std::string& end);

// s ends with the message msg (empty: none), then the line that gives the reason for a
// failure: "PROG: NAME: REASON", the reason strerror(err)'s words. The Windows programs say
// it in Windows' own words: then any reason on one line will do.
::testing::AssertionResult endswhy(const std::string& s, const std::string& msg,
                                   const std::string& prog, const std::string& name, int err);

// The programs under test: this build's, or those in the folder TALPIX_TEST_BINDIR names,
// each name followed by TALPIX_TEST_EXE_SUFFIX (".exe", say).
extern const std::string talpix_bin;
extern const std::string untalpix_bin;
extern const std::string talpixscan_bin;

// What the programs under test start through: TALPIX_TEST_RUNNER split at spaces, e.g.
// "qemu-s390x -L /usr/s390x-linux-gnu" for another processor's build, "wine64" for
// Windows programs. Empty: they start directly.
const std::vector<std::string>& runner();

// The programs under test are Windows programs, started through wine: where a test needs
// what only POSIX systems have (terminals, links, FIFOs, signals, modes), it skips.
bool underwine();
