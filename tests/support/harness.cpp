#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? "" : v;
}

// This build's program, or the one of that name in TALPIX_TEST_BINDIR.
std::string program(const char* built, const std::string& name) {
    const std::string bindir = env("TALPIX_TEST_BINDIR");
    if (bindir.empty()) return built;
    return std::filesystem::absolute(std::filesystem::path(bindir) /
                                     (name + env("TALPIX_TEST_EXE_SUFFIX")))
        .string();
}

// The words as execvp() takes them; they must outlive the result.
std::vector<char*> cargs(const std::vector<std::string>& words) {
    std::vector<char*> v;
    v.reserve(words.size() + 1);
    for (const auto& w : words) v.push_back(const_cast<char*>(w.c_str()));
    v.push_back(nullptr);
    return v;
}

void must(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

const std::string talpix_bin = program(TALPIX_BIN, "talpix");
const std::string untalpix_bin = program(UNTALPIX_BIN, "untalpix");
const std::string talpixscan_bin = program(TALPIXSCAN_BIN, "talpixscan");

const std::vector<std::string>& runner() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        std::istringstream in(env("TALPIX_TEST_RUNNER"));
        for (std::string s; in >> s;) w.push_back(s);
        return w;
    }();
    return words;
}

bool underwine() {
    const std::vector<std::string>& r = runner();
    return !r.empty() && std::filesystem::path(r.front()).filename().string().starts_with("wine");
}

std::vector<std::string> command(const std::string& bin, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    if (std::filesystem::path(bin).parent_path() == std::filesystem::path(talpix_bin).parent_path())
        words = runner();
    words.push_back(bin);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

namespace {

Outcome once(const std::string& bin, const std::vector<std::string>& args, const std::string& input,
        const std::filesystem::path& cwd) {
    int in[2], out[2], err[2];
    must(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
         "pipe");
    const std::vector<std::string> words = command(bin, args);
    std::vector<char*> argv = cargs(words);

    pid_t pid = fork();
    must(pid >= 0, "fork");
    if (pid == 0) {
        // No controlling terminal, as in CI: a question the programs would ask there has
        // no answer, and a developer's own terminal is never read.
        setsid();
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(127);
        execvp(argv[0], argv.data());
        // Said on the child's error stream, which the test shows when it fails.
        const std::string why =
            std::string("cannot start ") + argv[0] + ": " + std::strerror(errno) + "\n";
        (void)!write(2, why.data(), why.size());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The child may stop reading early; its answer still has to be collected.
    std::signal(SIGPIPE, SIG_IGN);

    Outcome r;
    size_t sent = 0;
    int wfd = in[1];
    if (input.empty()) {
        close(wfd);
        wfd = -1;
    }
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {wfd, POLLOUT, 0}};
        if (!out_open) p[0].fd = -1;
        if (!err_open) p[1].fd = -1;
        if (poll(p, 3, -1) < 0) {
            must(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) (i == 0 ? out_open : err_open) = false;
        }
        if (wfd >= 0 && p[2].revents != 0) {
            ssize_t n = write(wfd, input.data() + sent, input.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || sent == input.size()) {
                close(wfd);
                wfd = -1;
            }
        }
    }
    if (wfd >= 0) close(wfd);
    close(out[0]);
    close(err[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) must(errno == EINTR, "waitpid");
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    return r;
}

} // namespace

Outcome run(const std::string& bin, const std::vector<std::string>& args, const std::string& input,
        const std::filesystem::path& cwd) {
    Outcome r = once(bin, args, input, cwd);
    // Every failure of the programs says something. Under wine a program now and then
    // fails to start at all, silently; or, once it has done its work, the process fails in
    // the system's loader as wine's threads end, and what the program's status was is lost.
    // Both are wine's, and worth a second try.
    auto wines = [](const Outcome& o) {
        const bool nothing = o.status > 0 && o.out.empty() && o.err.empty();
        const bool loader =
            o.status == 127 && o.err.find("Inconsistency detected by ld.so: dl-fini.c") != std::string::npos;
        return nothing || loader;
    };
    for (int again = 0; again < 2 && underwine() && wines(r); ++again) {
        std::fprintf(stderr, "wine failed the run itself (status %d); trying again\n", r.status);
        r = once(bin, args, input, cwd);
    }
    return r;
}

pid_t spawn(const std::string& bin, const std::vector<std::string>& args,
            const std::filesystem::path& answers, const std::filesystem::path& cwd) {
    const std::vector<std::string> words = command(bin, args);
    std::vector<char*> argv = cargs(words);
    const pid_t pid = fork();
    if (pid == 0) {
        // Whatever the test runner ignores, the child must meet as a user's shell gives it.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ})
            signal(sig, SIG_DFL);
        setsid();
        // A signal that dumps core must leave no core file among the test's files.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        const int in = open(answers.c_str(), O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0 || dup2(in, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> r;
    size_t p = 0;
    for (size_t e; (e = s.find(sep, p)) != std::string::npos; p = e + sep.size())
        r.push_back(s.substr(p, e - p));
    if (p < s.size()) r.push_back(s.substr(p));
    return r;
}

std::string join(const std::vector<std::string>& ls, const std::string& end) {
    std::string s;
    for (const auto& l : ls) s += l + end;
    return s;
}

::testing::AssertionResult endswhy(const std::string& s, const std::string& msg,
                                   const std::string& prog, const std::string& name, int err) {
    const std::string head = msg + prog + ": " + name + ": ";
    if (!underwine()) {
        const std::string want = head + std::strerror(err) + "\n";
        if (s.ends_with(want)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "does not end with \"" << want << "\":\n" << s;
    }
    // The message, then one line of a reason that is not empty, and nothing after.
    const size_t at = s.rfind(head);
    const bool ok = at != std::string::npos && s.back() == '\n' &&
                    at + head.size() + 1 < s.size() && s.find('\n', at + head.size()) == s.size() - 1;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "does not end with \"" << head << "REASON\":\n" << s;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Scratch::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "talpix-test-XXXXXX").string();
    must(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    dir = tmpl;
}

void Scratch::TearDown() {
    std::error_code ec;
    // Tests take permissions away; give them back so the folder can go.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

void Scratch::put(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + name);
}

std::string Scratch::get(const std::string& name) const { return slurp(path(name)); }

bool Scratch::exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::symlink_status(path(name), ec).type() !=
           std::filesystem::file_type::not_found;
}

Outcome Scratch::talpix(const std::vector<std::string>& args, const std::string& input) const {
    return run(talpix_bin, args, input, dir);
}

Outcome Scratch::untalpix(const std::vector<std::string>& args, const std::string& input) const {
    return run(untalpix_bin, args, input, dir);
}
