// Real files of this machine across the real text channels the programs exist for:
// mail through a mail server, a terminal screen, and line-end conversions. Each must come
// back as its bytes and the end padding, nothing else.

#include "harness.h"
#include "reference.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

class Channels : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        // An executable, a Debian package, a compressed archive and a zero-heavy disk image.
        std::filesystem::copy_file(talpix_bin, path("tool.exe"));
        ASSERT_EQ(sh("mkdir -p pkg/DEBIAN pkg/usr/share/doc/demo && cp /etc/os-release "
                     "pkg/usr/share/doc/demo/ && printf 'Package: demo\\nVersion: 1.0\\n"
                     "Architecture: all\\nMaintainer: t <t@example.org>\\nDescription: demo\\n' "
                     ">pkg/DEBIAN/control && dpkg-deb -b pkg demo.deb >/dev/null")
                      .status,
                  0);
        ASSERT_EQ(sh("tar czf archive.tar.gz -C /usr/share/common-licenses .").status, 0);
        // A fresh ext2 file system is mostly zero blocks; without mke2fs, a made-up one.
        if (sh("PATH=$PATH:/sbin:/usr/sbin; truncate -s 1M disk.img && mke2fs -q -F disk.img "
               ">/dev/null 2>&1").status != 0) {
            std::mt19937 gen(3);
            std::string img;
            for (int b = 0; b < 64; ++b) {
                std::string block(4096, '\0');
                if (b % 10 >= 7)
                    for (char& c : block) c = static_cast<char>(gen());
                img += block;
            }
            put("disk.img", img);
        }
        for (const std::string& f : files) ASSERT_EQ(talpix({f, f + ".txt"}).status, 0) << f;
    }

    Outcome sh(const std::string& script) const { return run("/bin/sh", {"-c", script}, "", dir); }

    // Decodes what came out of the channel and compares it with the original file.
    void expect_back(const std::string& f, const std::string& text) {
        SCOPED_TRACE(f);
        put(f + ".came", text);
        Outcome r = untalpix({f + ".came", f + ".back"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string in = get(f);
        EXPECT_EQ(get(f + ".back"), in + std::string(padding(in), '\0'));
    }

    const std::vector<std::string> files = {"tool.exe", "demo.deb", "archive.tar.gz", "disk.img"};
};

TEST_F(Channels, DosAndUnixLineEnds) {
    if (sh("command -v dos2unix && command -v unix2dos").status != 0)
        GTEST_SKIP() << "dos2unix not installed";
    for (const std::string& f : files) {
        ASSERT_EQ(sh("cp " + f + ".txt lf && dos2unix -q lf && cp lf crlf && unix2dos -q crlf").status, 0);
        ASSERT_EQ(get("lf").find('\r'), std::string::npos);
        expect_back(f, get("lf"));
        expect_back(f, get("crlf"));
    }
}

TEST_F(Channels, GitWithAndWithoutAutocrlf) {
    if (sh("command -v git").status != 0) GTEST_SKIP() << "git not installed";
    // Committed with autocrlf on (stored with LF), checked out with it off, then on again.
    const std::string git = "git -c user.name=t -c user.email=t@example.org -c init.defaultBranch=main ";
    std::string script = "set -e; " + git + "init -q on; " + git + "-C on config core.autocrlf true; ";
    for (const std::string& f : files) script += "cp " + f + ".txt on/; ";
    script += git + "-C on add -A 2>/dev/null; " + git + "-C on commit -qm e; " + git +
              "-c core.autocrlf=false clone -q on off; " + git + "-c core.autocrlf=true clone -q off back";
    ASSERT_EQ(sh(script).status, 0);
    for (const std::string& f : files) {
        ASSERT_EQ(get("off/" + f + ".txt").find('\r'), std::string::npos);
        expect_back(f, get("off/" + f + ".txt"));
        expect_back(f, get("back/" + f + ".txt"));
    }
}

TEST_F(Channels, EightyColumnTerminalScreen) {
    if (sh("command -v tmux >/dev/null").status != 0) GTEST_SKIP() << "tmux not installed";
    put("tmux.conf", "set -g history-limit 500000\n");
    for (const std::string& f : files) {
        // A server of its own for each file: kill-server returns before the last one has
        // let its socket go, and a new session on that socket may meet the dying server.
        const std::string tmux = "tmux -S " + path("sock-" + f).string() + " -f tmux.conf ";
        std::filesystem::remove(path("shown"));
        const Outcome up =
            sh(tmux + "new-session -d -x 80 -y 24 'cat " + f + ".txt; touch shown; sleep 600'");
        ASSERT_EQ(up.status, 0) << up.err;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exists("shown") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(exists("shown"));
        // What the screen and its history show, copied as a user would copy it.
        Outcome cap = sh(tmux + "capture-pane -p -J -S - -E -");
        sh(tmux + "kill-server");
        ASSERT_EQ(cap.status, 0) << cap.err;
        expect_back(f, cap.out);
    }
}

// A mail server of the test's own (tests/support/mailserver.sh), stopped and removed when it ends:
// the machine's own mail system, users and mailboxes are never touched.
class MailServer {
  public:
    explicit MailServer(const std::filesystem::path& cwd) : cwd(cwd) {
        up = run("/bin/bash", {TESTS_DIR "/mailserver.sh", "start"}, "", cwd);
        std::istringstream lines(up.out);
        std::getline(lines, dir);
        std::getline(lines, port);
        std::getline(lines, box);
    }
    ~MailServer() {
        if (up.status == 0) run("/bin/bash", {TESTS_DIR "/mailserver.sh", "stop", dir}, "", cwd);
    }
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    Outcome up;
    std::string dir, port, box;

  private:
    std::filesystem::path cwd;
};

TEST_F(Channels, MailThroughALocalMailServer) {
    std::string dir_of_server;
    {
        const MailServer mail(dir);
        if (mail.up.status == 77) GTEST_SKIP() << mail.up.out;
        ASSERT_EQ(mail.up.status, 0) << mail.up.out << mail.up.err;
        dir_of_server = mail.dir;
        const std::string to = "talpix@talpix.test";
        for (const std::string& f : files) {
            const std::string subject = "talpix " + f;
            put(f + ".mail", "From: talpix@localhost\r\nTo: " + to + "\r\nSubject: " + subject +
                                 "\r\n\r\n" + get(f + ".txt"));
            Outcome sent = sh("curl -sS smtp://127.0.0.1:" + mail.port +
                              " --mail-from talpix@localhost --mail-rcpt " + to + " -T " + f + ".mail");
            ASSERT_EQ(sent.status, 0) << sent.err;
            // Delivered when the mailbox holds the message and the blank line that ends it.
            std::string body;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (body.empty() && std::chrono::steady_clock::now() < until) {
                std::error_code ec;
                if (std::filesystem::exists(mail.box, ec)) {
                    const std::string mbox = slurp(mail.box);
                    const size_t at = mbox.find("Subject: " + subject + "\n");
                    const size_t start = at == std::string::npos ? at : mbox.find("\n\n", at);
                    const size_t end = start == std::string::npos ? start : mbox.find("\n\nFrom ", start + 2);
                    if (start != std::string::npos && (end != std::string::npos || mbox.ends_with("\n\n")))
                        body = mbox.substr(start + 2, end == std::string::npos ? std::string::npos : end + 1 - start - 2);
                }
                if (body.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_FALSE(body.empty()) << "no mail delivered to " << mail.box;
            expect_back(f, body);
        }
    }
    // Stopped and gone, mailbox and all.
    EXPECT_FALSE(std::filesystem::exists(dir_of_server));
}

} // namespace
