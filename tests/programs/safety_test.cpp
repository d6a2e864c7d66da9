// What a stranger's file or a failed run can do to the user: nothing.

#include "harness.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

using Safety = Scratch;

// Output a terminal can show as it stands: no control byte but LF, and UTF-8 without C1
// controls. Written without the programs' own code, as a second opinion.
bool plain(const std::string& s, std::string& why) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
            ++i;
            continue;
        }
        int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        uint32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        if (n == 0 || i + n > s.size()) {
            why = "byte " + std::to_string(c) + " at " + std::to_string(i);
            return false;
        }
        for (int k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                why = "broken sequence at " + std::to_string(i);
                return false;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF ||
            (cp >= 0x80 && cp < 0xA0)) {
            why = "code point " + std::to_string(cp) + " at " + std::to_string(i);
            return false;
        }
        i += static_cast<size_t>(n);
    }
    return true;
}

// Every file in the folder but the ones named: a failed run must leave no stray file.
std::vector<std::string> others(const std::filesystem::path& dir, std::vector<std::string> keep) {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) left.push_back(n);
    }
    return left;
}

TEST_F(Safety, HostileNameLinesNeitherDriveTheTerminalNorNameOddFiles) {
    if (underwine()) GTEST_SKIP() << "its names hold bytes that Windows names cannot";
    struct Case {
        const char* what;
        std::string line, file, shown;
    };
    const std::vector<Case> cases = {
        // Messages show the name the file gets: its control bytes are '_' by then.
        {"title, clear screen", "\x1b]0;PWNED\x07\x1b[2JX.BIN", "_]0;PWNED__[2JX.BIN",
         "_]0;PWNED__[2JX.BIN"},
        {"clipboard", "\x1b]52;c;SGVsbG8=\x07" "C.BIN", "_]52;c;SGVsbG8=_C.BIN",
         "_]52;C;SGVSBG8=_C.BIN"},
        {"unterminated title", "T.BIN\x1b]2;", "T.BIN_]2;", "T.BIN_]2;"},
        {"CR inside", "SAFE.TXT\rEVIL.SH", "SAFE.TXT_EVIL.SH", "SAFE.TXT_EVIL.SH"},
        {"backspaces", "EVIL.SH\b\b\b\b\b\b\bSAFE.TXT", "EVIL.SH_______SAFE.TXT",
         "EVIL.SH_______SAFE.TXT"},
        {"tab, bell, DEL", "A\tB\x07" "c\x7f", "A_B_c_", "A_B_C_"},
        {"old code page", "M\x81LLER.ZIP", "M\x81LLER.ZIP", "M\\201LLER.ZIP"},
        {"UTF-8 C1 control", "C1\xC2\x9B" "2J", "C1\xC2\x9B" "2J", "C1\\302\\2332J"},
        {"cut UTF-8", "CUT\xC3", "CUT\xC3", "CUT\\303"},
        {"overlong slash", "O\xC0\xAF" "K", "O\xC0\xAF" "K", "O\\300\\257K"},
        {"valid UTF-8", "M\xC3\x9CLLER.zip", "M\xC3\x9CLLER.zip", "M\xC3\x9CLLER.ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("enc.txt", c.line + "\r\nHF9S~2\r\n");
        Outcome r = untalpix({"enc.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(get(c.file), std::string("abc\0\0", 5));
        EXPECT_NE(r.out.find("Converting ENC.TXT into " + c.shown + "\n"), std::string::npos)
            << r.out;
        // Asked about, the same name shows the same way.
        Outcome q = untalpix({"enc.txt"}, "y\n");
        ASSERT_EQ(q.status, 0) << q.err;
        EXPECT_NE(q.out.find("WARNING: Output file " + c.shown + " already exists"),
                  std::string::npos)
            << q.out;
        std::string why;
        for (const std::string* s : {&r.out, &r.err, &q.out, &q.err}) EXPECT_TRUE(plain(*s, why)) << why;
        EXPECT_EQ(others(dir, {"enc.txt", c.file}), std::vector<std::string>{});
        std::filesystem::remove(path(c.file));
    }

    // Names the user gives keep their bytes, and show them escaped.
    const std::string odd = "in\x1b[2J\x1b]0;T\x07\xC2\x9B.bin";
    put(odd, "abc");
    Outcome r = talpix({odd, "out\r.txt"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Converting IN\\033[2J\\033]0;T\\007\\302\\233.BIN to OUT\\015.TXT \n"),
              std::string::npos)
        << r.out;
    std::string why;
    EXPECT_TRUE(plain(r.out, why)) << why;
    EXPECT_TRUE(exists("out\r.txt"));
    r = untalpix({odd, "x"});
    EXPECT_TRUE(plain(r.out + r.err, why)) << why;
}

// One reader of name lines, one answer: untalpix and talpixscan give each hostile name line
// the same file name, or both find nothing usable in it.
TEST_F(Safety, BothProgramsGiveANameLineOneName) {
    if (underwine()) GTEST_SKIP() << "its names hold bytes that Windows names cannot";
    std::string data(400, '\0');
    std::mt19937 bits(5);
    for (char& c : data) c = static_cast<char>(bits());
    put("data.bin", data);
    ASSERT_EQ(talpix({"data.bin", "enc.txt"}).status, 0);
    const std::string enc = get("enc.txt");
    const std::string body = enc.substr(enc.find('\n') + 1);
    const std::vector<std::string> lines = {
        "..\t", "../ ", "..", ". ", ".. ", ". \t", "..\t\t", "..\x1a", "X:..\t", "A\\..\t",
        "A ", "A\t", "A \t ", "A\x1a", "A\x1a\x1a", "A \x1a", "A\x1a ", "A \r", "A\t\r", "A\r",
        "X/ ", "X\\\t", "C:\\ ", "\tB", " B", "> A", "|A", ": A", "A\x0c", std::string("A\0B", 3),
        "...", "A.", "A ..", "A\x1b[2J", "NAME\xc2\x85", "ABC.TXT", "\357\273\277ABC.TXT",
        "\357\273C",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        for (const char* d : {"u", "s"}) {
            std::filesystem::remove_all(path(d));
            std::filesystem::create_directories(path(d));
        }
        put("u/enc.txt", line + "\r\n" + body);
        const Outcome u = run(untalpix_bin, {"enc.txt"}, "", path("u"));
        const Outcome s = run(talpixscan_bin, {"-d", "s", "u/enc.txt"}, "", dir);
        ASSERT_LE(s.status, 1) << s.out << s.err;
        std::filesystem::remove(path("u/enc.txt"));
        const std::vector<std::string> byu = others(path("u"), {}), bys = others(path("s"), {});
        if (u.status != 0) {
            // Nothing usable: untalpix refuses, talpixscan falls back.
            EXPECT_NE(u.err.find("holds no usable output file name"), std::string::npos) << u.err;
            EXPECT_EQ(bys, std::vector<std::string>{"TEXT.1"});
            EXPECT_NE(s.out.find("(no usable name)"), std::string::npos) << s.out;
        } else {
            EXPECT_EQ(byu, bys);
            ASSERT_EQ(byu.size(), 1u);
            EXPECT_EQ(get("u/" + byu[0]), get("s/" + bys[0]));
        }
    }
}

// A child left running, for what happens while it works.
struct Child {
    pid_t pid = -1;
    int wait() const {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        return st;
    }
};

Child start(const std::string& bin, const std::vector<std::string>& args,
            const std::filesystem::path& answers, const std::filesystem::path& cwd) {
    return Child{spawn(bin, args, answers, cwd)};
}

// Waits until a file other than the named ones shows in dir: the new output, being written.
bool appears(const std::filesystem::path& dir, const std::vector<std::string>& known) {
    for (int i = 0; i < 2000; ++i) {
        if (!others(dir, known).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(Safety, SignalInTheMiddleLeavesTheOldOutputAndNoStrayFile) {
    if (!runner().empty())
        GTEST_SKIP() << "the signals would reach TALPIX_TEST_RUNNER, not the program";
    std::string data;
    for (int i = 0; i < 1000; ++i) data += "HF9S";
    struct Case {
        const char* what;
        const std::string* bin;
        std::vector<std::string> args;
        std::string head; // what the FIFO carries before the signal
        int sig;
    };
    const std::vector<Case> cases = {
        {"talpix, TERM", &talpix_bin, {"in.fifo", "out"}, std::string(100000, 'q'), SIGTERM},
        {"talpix, INT", &talpix_bin, {"in.fifo", "out"}, std::string(100000, 'q'), SIGINT},
        {"talpix, HUP", &talpix_bin, {"in.fifo", "out"}, std::string(100000, 'q'), SIGHUP},
        {"untalpix, TERM", &untalpix_bin, {"in.fifo"}, "out\r\n" + data, SIGTERM},
        {"untalpix, INT", &untalpix_bin, {"in.fifo", "out"}, "X\r\n" + data, SIGINT},
        {"talpix, QUIT", &talpix_bin, {"in.fifo", "out"}, std::string(100000, 'q'), SIGQUIT},
        {"talpix, USR1", &talpix_bin, {"in.fifo", "out"}, std::string(100000, 'q'), SIGUSR1},
        {"untalpix, USR2", &untalpix_bin, {"in.fifo", "out"}, "X\r\n" + data, SIGUSR2},
        {"untalpix, ALRM", &untalpix_bin, {"in.fifo"}, "out\r\n" + data, SIGALRM},
    };
    put("yes", "y\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("out", "old output\n");
        ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
        Child child = start(*c.bin, c.args, path("yes"), dir);
        const int w = open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, c.head.data(), c.head.size()), ssize_t(c.head.size()));
        EXPECT_TRUE(appears(dir, {"in.fifo", "out", "yes"}));
        kill(child.pid, c.sig);
        const int st = child.wait();
        close(w);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << st;
        EXPECT_EQ(get("out"), "old output\n");
        EXPECT_EQ(others(dir, {"in.fifo", "out", "yes"}), std::vector<std::string>{});
        std::filesystem::remove(path("in.fifo"));
    }
}

TEST_F(Safety, FileThatAppearsWhileWorkingIsAskedAboutFirst) {
    if (underwine()) GTEST_SKIP() << "needs a FIFO";
    put("no", "n\n");
    put("yes", "y\n");
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove(path("out"));
        ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
        Child child = start(talpix_bin, {"in.fifo", "out"}, path(answer), dir);
        const int w = open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, "abc", 3), 3);
        EXPECT_TRUE(appears(dir, {"in.fifo", "no", "yes"}));
        put("out", "appeared meanwhile");
        close(w);
        const int st = child.wait();
        ASSERT_TRUE(WIFEXITED(st));
        if (answer == std::string("no")) {
            EXPECT_EQ(WEXITSTATUS(st), 255);
            EXPECT_EQ(get("out"), "appeared meanwhile");
        } else {
            EXPECT_EQ(WEXITSTATUS(st), 0);
            EXPECT_EQ(get("out"), "IN.FIFO\r\nHF9S~2\r\n");
        }
        EXPECT_EQ(others(dir, {"in.fifo", "out", "no", "yes"}), std::vector<std::string>{});
        std::filesystem::remove(path("in.fifo"));
    }
}

TEST_F(Safety, FailedRunsLeaveTheOldOutputAndNoStrayFile) {
    // An input that opens but cannot be read.
    std::filesystem::create_directories(path("folder"));
    put("out", "old output\n");
    Outcome r = talpix({"folder", "out"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error reading file \"FOLDER\"\n")) << r.out;
    EXPECT_EQ(get("out"), "old output\n");
    EXPECT_EQ(others(dir, {"folder", "out"}), std::vector<std::string>{});

    // A write past the file-size limit fails as a full disk does, and takes the new file
    // away; the signal the limit raises must not end the run half-way instead.
    if (!underwine()) {
        std::string big(200000, '\0');
        std::mt19937 bits(5);
        for (char& c : big) c = static_cast<char>(bits());
        put("big.bin", big);
        put("big.txt", "OUT\r\n" + std::string(200000, '0') + "\r\n");
        std::vector<std::string> limited = {"-c", "ulimit -f 50; exec \"$@\"", "sh"};
        struct Limited {
            std::vector<std::string> words;
            std::string Outcome::*stream;
            std::string says;
        };
        for (const auto& c :
             {Limited{command(talpix_bin, {"big.bin", "out"}), &Outcome::out,
                      "\n Error writing file \"OUT\"\n"},
              Limited{command(untalpix_bin, {"big.txt", "out"}), &Outcome::err,
                      "Error : Unable to write output file OUT\nuntalpix: out: File too large\n"}}) {
            SCOPED_TRACE(c.words.back());
            std::vector<std::string> args = limited;
            args.insert(args.end(), c.words.begin(), c.words.end());
            r = run("/bin/sh", args, "y\n", dir);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE((r.*c.stream).ends_with(c.says)) << r.out << r.err;
            EXPECT_EQ(get("out"), "old output\n");
            EXPECT_EQ(others(dir, {"folder", "out", "big.bin", "big.txt"}),
                      std::vector<std::string>{});
        }
        // The new file that holds a part saved before the parts it follows.
        ASSERT_EQ(talpix({"big.bin", "enc.txt"}).status, 0);
        const std::string enc = get("enc.txt");
        std::filesystem::remove(path("enc.txt"));
        const size_t third = enc.find("\r\n", enc.size() * 2 / 3) + 2;
        auto part = [](int k, const std::string& body) {
            return "From poster Sat Dec 19 10:00:00 2026\nSubject: BIG.BIN (" + std::to_string(k) +
                   "/2)\n\n" + body + "\n";
        };
        put("posting.mbox", part(2, enc.substr(third)) + part(1, enc.substr(0, third)));
        std::vector<std::string> args = limited;
        const auto words = command(talpixscan_bin, {"-x", "posting.mbox"});
        args.insert(args.end(), words.begin(), words.end());
        r = run("/bin/sh", args, "", dir);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        // The first part is too big for a file as well, and is said after it.
        EXPECT_TRUE(r.err.starts_with("talpixscan: the current folder: cannot make a file there "
                                      "to hold a part of a posting: File too large\n"))
            << r.err;
        EXPECT_EQ(others(dir, {"folder", "out", "big.bin", "big.txt", "posting.mbox"}),
                  std::vector<std::string>{});
    }

    // A full disk: a small file system of our own, where we may make one.
    std::filesystem::create_directories(path("small"));
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::filesystem::path p;
        ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
    } unmount{path("small")};
    std::mt19937 gen(3);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(gen());
    put("in.bin", noise);
    ASSERT_EQ(talpix({"in.bin", "enc.txt"}).status, 0);
    put("small/out", "old output\n");
    r = talpix({"in.bin", "small/out"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("\n Error writing file \"SMALL/OUT\"\n")) << r.out;
    EXPECT_EQ(get("small/out"), "old output\n");
    EXPECT_EQ(others(path("small"), {"out"}), std::vector<std::string>{});

    put("big.txt", "OUT\r\n" + std::string(200000, '0') + "\r\n");
    r = run(untalpix_bin, {"../big.txt"}, "y\n", path("small"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(endswhy(r.err, "Error : Unable to write output file OUT\n", "untalpix", "OUT", ENOSPC));
    EXPECT_EQ(get("small/out"), "old output\n");
    EXPECT_EQ(others(path("small"), {"out"}), std::vector<std::string>{});
}

TEST_F(Safety, ReplacedFileKeepsItsModeLessSetIdAndTheUsersLinkStays) {
    if (underwine()) GTEST_SKIP() << "POSIX modes, owners and symbolic links";
    put("in.bin", "abc");
    const std::string enc = "IN.BIN\r\nHF9S~2\r\n";
    struct Case {
        mode_t before, after;
    };
    for (const Case& c : {Case{0600, 0600}, Case{04755, 0755}, Case{02750, 0750}, Case{0640, 0640}}) {
        SCOPED_TRACE(c.before);
        put("out", "old");
        ASSERT_EQ(chmod(path("out").c_str(), c.before), 0);
        ASSERT_EQ(talpix({"in.bin", "out"}, "y\n").status, 0);
        struct stat st;
        ASSERT_EQ(stat(path("out").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(get("out"), enc);
    }
    // A new file gets 0666 less the umask, as any new file does.
    std::vector<std::string> sh = {"-c", "umask 027 && exec \"$@\"", "sh"};
    for (const auto& w : command(talpix_bin, {"in.bin", "new"})) sh.push_back(w);
    Outcome r = run("/bin/sh", sh, "", dir);
    ASSERT_EQ(r.status, 0) << r.out;
    struct stat st;
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (geteuid() == 0) {
        // Root replaces a file without taking it from its owner.
        put("owned", "old");
        ASSERT_EQ(chown(path("owned").c_str(), 1234, 5678), 0);
        ASSERT_EQ(talpix({"in.bin", "owned"}, "y\n").status, 0);
        ASSERT_EQ(stat(path("owned").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }

    // Links the user names stay links; the files they lead to take the new bytes.
    std::filesystem::create_directories(path("sub"));
    put("victim", "old");
    ASSERT_EQ(symlink("../victim", path("sub/link").c_str()), 0);
    ASSERT_EQ(symlink("sub/link", path("chain").c_str()), 0);
    ASSERT_EQ(symlink("fresh", path("dangling").c_str()), 0);
    for (const char* name : {"sub/link", "chain", "dangling"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(talpix({"in.bin", name}, "y\n").status, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(path(name)));
    }
    EXPECT_EQ(get("victim"), enc);
    EXPECT_EQ(get("fresh"), enc);
    put("enc.txt", "X\r\nHF9S~2\r\n");
    ASSERT_EQ(untalpix({"enc.txt", "chain"}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path("chain")));
    EXPECT_EQ(get("victim"), std::string("abc\0\0", 5));
}

// An ACL as the kernel keeps it in its attribute: a version, then (tag, permissions, id)
// entries in the order of their tags.
std::string acl(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string a;
    const auto le = [&a](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) a += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    le(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        le(tag, 2);
        le(perm, 2);
        le(id, 4);
    }
    return a;
}

std::string getacl(const std::filesystem::path& p) {
    char buf[1024];
    const ssize_t n = getxattr(p.c_str(), "system.posix_acl_access", buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

// The replaced file grants no one access the old one did not: its ACL comes along, none
// comes from the folder, and a group the user may not give is not replaced by one that
// would have more.
TEST_F(Safety, ReplacedFileGrantsNoOneMoreThanTheOldOne) {
    if (underwine()) GTEST_SKIP() << "POSIX owners, groups and ACLs";
    if (geteuid() != 0) GTEST_SKIP() << "files of other users and groups need root to set up";
    constexpr uint32_t none = 0xffffffff, user_obj = 1, user = 2, group_obj = 4, mask = 16, other = 32;
    const std::string acl_in = acl({{user_obj, 6, none}, {user, 6, 4324}, {group_obj, 0, none},
                                    {mask, 6, none}, {other, 0, none}});
    const std::string inherited = acl({{user_obj, 7, none}, {user, 7, 4324}, {group_obj, 7, none},
                                       {mask, 7, none}, {other, 7, none}});
    struct Case {
        std::string what;
        bool asuser; // run as uid 4321, in groups 4321 and 4322
        gid_t group; // of the old file, owned by 4321
        std::string oldacl, folderacl;
        gid_t wantgroup;
        mode_t wantmode;
        std::string wantacl;
    };
    const std::vector<Case> cases = {
        {"ACL: group::---, mask::rw-", false, 4322, acl_in, "", 4322, 0660, acl_in},
        {"no ACL, the folder's default one", false, 4322, "", inherited, 4322, 0660, ""},
        {"a group of the user's", true, 4322, "", "", 4322, 0660, ""},
        {"a group the user is not in", true, 4323, "", "", 4321, 0600, ""},
    };
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    put("in.bin", "abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("f"));
        std::filesystem::create_directories(path("f"));
        ASSERT_EQ(chown(path("f").c_str(), 4321, 4321), 0);
        put("f/out", "old");
        ASSERT_EQ(chown(path("f/out").c_str(), 4321, c.group), 0);
        ASSERT_EQ(chmod(path("f/out").c_str(), 0660), 0);
        if (!c.oldacl.empty()) {
            ASSERT_EQ(setxattr(path("f/out").c_str(), "system.posix_acl_access", c.oldacl.data(),
                               c.oldacl.size(), 0), 0) << std::strerror(errno);
        }
        if (!c.folderacl.empty()) {
            ASSERT_EQ(setxattr(path("f").c_str(), "system.posix_acl_default", c.folderacl.data(),
                               c.folderacl.size(), 0), 0) << std::strerror(errno);
        }
        std::vector<std::string> words = {"--reuid=4321", "--regid=4321", "--groups=4321,4322", "--"};
        for (const auto& w : command(talpix_bin, {"../in.bin", "out"})) words.push_back(w);
        const Outcome r = c.asuser ? run("/usr/bin/setpriv", words, "y\n", path("f"))
                                   : run(talpix_bin, {"../in.bin", "out"}, "y\n", path("f"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(get("f/out"), "../IN.BIN\r\nHF9S~2\r\n");
        struct stat st;
        ASSERT_EQ(stat(path("f/out").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, c.wantgroup);
        EXPECT_EQ(st.st_mode & 07777, c.wantmode);
        EXPECT_EQ(getacl(path("f/out")), c.wantacl);
    }
}

// In a sticky folder that anyone may write, a link leads the output only if it is the user's
// or the folder owner's, wherever on the way it is: another user may have planted it there.
// The descriptor through which the process holds a file of no name in folder, as /proc
// names it; empty until there is one.
std::string heldfile(pid_t pid, const std::filesystem::path& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
        const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && to.starts_with(folder.string() + "/") && to.ends_with(" (deleted)"))
            return e.path().string();
    }
    return {};
}

TEST_F(Safety, HeldPartsAreInAFileNoOtherUserCanOpenAndNoNameInTheFolderIsUsed) {
    if (underwine()) GTEST_SKIP() << "POSIX owners and FIFOs; Windows in windows_test.cpp";
    if (!runner().empty()) GTEST_SKIP() << "the runner's process, not the program's, holds the file";
    const uid_t other = 4321;
    const bool root = geteuid() == 0;
    // The other user reaches the shared folder as they would in /tmp.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    std::string data(9000, '\0');
    std::mt19937 bits(11);
    for (char& c : data) c = static_cast<char>(bits());
    put("tool.bin", data);
    ASSERT_EQ(talpix({"tool.bin", "enc.txt"}).status, 0);
    const std::string enc = get("enc.txt");
    const size_t a = enc.find("\r\n", enc.size() / 3) + 2, b = enc.find("\r\n", enc.size() * 2 / 3) + 2;
    auto part = [](int k, const std::string& body) {
        return "From poster Sat Dec 19 10:00:00 2026\nSubject: TOOL.BIN (" + std::to_string(k) +
               "/3)\n\n" + body + "\n";
    };
    const std::string late = part(2, enc.substr(a, b - a)) + part(3, enc.substr(b));
    const std::string first = part(1, enc.substr(0, a));
    ASSERT_EQ(untalpix({"enc.txt", "mine.bin"}).status, 0);
    const std::string mine = get("mine.bin");

    // What another user put in a shared folder under the name the held parts once took.
    struct Planted {
        const char* what;
        bool folder;
    };
    for (const Planted& c : {Planted{"a file anyone may write", false}, Planted{"a folder", true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path("shared"));
        std::filesystem::create_directories(path("shared"));
        ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
        const std::filesystem::path planted = path("shared/.talpix-parts");
        if (c.folder) {
            std::filesystem::create_directories(planted);
        } else {
            put("shared/.talpix-parts", "theirs");
            ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
        }
        if (root) {
            ASSERT_EQ(chown(planted.c_str(), other, other), 0);
        }

        ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
        put("none", "");
        Child child = start(talpixscan_bin, {"-d", "shared", "in.fifo"}, path("none"), dir);
        const int w = open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, late.data(), late.size()), ssize_t(late.size()));
        // Parts 2 and 3 are held now, until part 1 comes.
        std::string held;
        for (int i = 0; i < 2000 && held.empty(); ++i) {
            held = heldfile(child.pid, path("shared"));
            if (held.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(held.empty()) << "no file of no name held in the output folder";
        struct stat st {};
        if (!held.empty() && stat(held.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
            EXPECT_EQ(st.st_nlink, 0u);
            EXPECT_EQ(st.st_uid, geteuid());
        }
        EXPECT_EQ(others(path("shared"), {".talpix-parts"}), std::vector<std::string>{});
        if (root) {
            // The other user tries every way in: the held file itself, and each name in the
            // folder, writing into whatever opens.
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(path("shared")))
                names.push_back(e.path().string());
            const pid_t pid = fork();
            if (pid == 0) {
                if (setgid(other) != 0 || setuid(other) != 0) _exit(100);
                int got = 0;
                for (int how : {O_RDONLY, O_WRONLY})
                    if (!held.empty() && open(held.c_str(), how) >= 0) got |= 1 << how;
                for (const std::string& n : names) {
                    const int fd = open(n.c_str(), O_WRONLY | O_TRUNC);
                    if (fd >= 0 && (write(fd, "XXXX", 4) != 4 || !n.ends_with("/.talpix-parts")))
                        got |= 4;
                }
                _exit(got);
            }
            int ost = 0;
            waitpid(pid, &ost, 0);
            EXPECT_TRUE(WIFEXITED(ost) && WEXITSTATUS(ost) == 0) << ost;
        }
        ASSERT_EQ(write(w, first.data(), first.size()), ssize_t(first.size()));
        close(w);
        const int st2 = child.wait();
        EXPECT_TRUE(WIFEXITED(st2) && WEXITSTATUS(st2) == 0) << st2;
        EXPECT_EQ(get("shared/TOOL.BIN"), mine);
        EXPECT_EQ(std::filesystem::is_directory(planted), c.folder);
        if (!c.folder) {
            EXPECT_EQ(get("shared/.talpix-parts"), root ? "XXXX" : "theirs");
        }
        EXPECT_EQ(others(path("shared"), {".talpix-parts", "TOOL.BIN"}), std::vector<std::string>{});
        std::filesystem::remove(path("in.fifo"));
    }
}

TEST_F(Safety, LinksInASharedStickyFolderAreFollowedOnlyFromTheirOwners) {
    if (underwine()) GTEST_SKIP() << "POSIX owners and symbolic links";
    if (geteuid() != 0) GTEST_SKIP() << "giving a link another owner needs root";
    const uid_t other = 4321, owner = 4322;
    put("in.bin", "abc");
    const std::string enc = "IN.BIN\r\nHF9S~2\r\n";
    for (const char* d : {"shared", "owned", "open", "real", "others", "group"})
        std::filesystem::create_directories(path(d));
    ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod(path("owned").c_str(), 01777), 0);
    ASSERT_EQ(chown(path("owned").c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path("open").c_str(), 0777), 0);
    // Sticky, and writable by others but not the group, or by the group but not others:
    // only others' write makes a folder anyone may plant in.
    ASSERT_EQ(chmod(path("others").c_str(), 01757), 0);
    ASSERT_EQ(chmod(path("group").c_str(), 01775), 0);
    const auto link = [&](const std::string& to, const std::string& at, uid_t uid) {
        ASSERT_EQ(symlink(to.c_str(), path(at).c_str()), 0) << at;
        ASSERT_EQ(lchown(path(at).c_str(), uid, uid), 0) << at;
    };
    struct Case {
        std::string name; // the output named, each a link planted as set up below
        bool followed;
    };
    link("../victim", "shared/planted", other);
    link("../victim", "shared/mine", 0);
    link("../victim", "owned/theirs", owner);
    link("../victim", "open/planted", other);
    link("../victim", "others/planted", other);
    link("../victim", "group/planted", other);
    link("../real", "shared/folder", other);
    link("shared/planted", "chain", 0);
    link("shared/new", "shared/dangling", other);
    const std::vector<Case> cases = {
        {"shared/planted", false}, {"shared/mine", true},   {"owned/theirs", true},
        {"open/planted", true},    {"shared/folder/out", false}, {"chain", false},
        {"shared/dangling", false}, {"others/planted", false}, {"group/planted", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("victim", "old");
        Outcome r = talpix({"in.bin", c.name}, "y\n");
        EXPECT_EQ(r.status, c.followed ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(get("victim"), c.followed ? enc : "old");
        EXPECT_TRUE(std::filesystem::is_symlink(path(c.name)) || !c.followed);
        put("enc.txt", enc);
        r = untalpix({"enc.txt", c.name});
        EXPECT_EQ(r.status, c.followed ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(get("victim"), c.followed ? std::string("abc\0\0", 5) : "old");
    }
    EXPECT_FALSE(exists("real/out"));
    EXPECT_FALSE(exists("shared/new"));
    // The scanner's folder is the user's name too, and so is each folder it makes on the
    // way: none is made through a planted link.
    link("../real", "shared/ours", 0);
    link("../real", "owned/folder", owner);
    struct Folder {
        std::string d;    // -d
        std::string made; // where the text would land through the link, from dir
        bool followed;
    };
    const std::vector<Folder> folders = {
        {"shared/folder", "real/IN.BIN", false},
        {"shared/folder/new", "real/new/IN.BIN", false},
        {"shared/folder/a/b", "real/a", false},
        {"shared/dangling/d", "shared/new", false},
        {"shared/ours/e/f", "real/e/f/IN.BIN", true},
        {"owned/folder/g", "real/g/IN.BIN", true},
        {"open/h/i", "open/h/i/IN.BIN", true},
    };
    put("enc.txt", enc);
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.d);
        Outcome r = run(talpixscan_bin, {"-d", f.d, "enc.txt"}, "", dir);
        EXPECT_EQ(r.status, f.followed ? 0 : 2) << r.out << r.err;
        EXPECT_EQ(exists(f.made), f.followed);
        if (!f.followed) {
            EXPECT_TRUE(endswhy(r.err, "", "talpixscan", f.d, EACCES));
        }
    }
}

TEST_F(Safety, OutputsThatAreNoRegularFileAreWrittenInPlace) {
    if (underwine()) GTEST_SKIP() << "POSIX devices; Windows ones are in windows_test.cpp";
    put("in.bin", "abc");
    put("enc.txt", "X\r\nHF9S~2\r\n");
    EXPECT_EQ(talpix({"in.bin", "/dev/null"}, "y\n").status, 0);
    EXPECT_EQ(untalpix({"enc.txt", "/dev/null"}).status, 0);
    // Standard output, named as a file: the bytes join the messages there.
    Outcome r = untalpix({"enc.txt", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("abc"), std::string::npos) << r.out;
    EXPECT_EQ(others(dir, {"in.bin", "enc.txt"}), std::vector<std::string>{});

    // A folder that takes no new file, holding a file that can be written.
    if (geteuid() != 0) {
        std::filesystem::create_directories(path("ro"));
        put("ro/out", "old output");
        ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
        EXPECT_EQ(talpix({"in.bin", "ro/out"}, "y\n").status, 0);
        EXPECT_EQ(get("ro/out"), "IN.BIN\r\nHF9S~2\r\n");
    }
}

TEST_F(Safety, TypedNamesEndAtANulLongOnesAreRefusedAndCrLfAnswersCountOnce) {
    put("abc", "abc");
    Outcome r = talpix({}, std::string("abc\0junk\nout.txt\n", 17));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(get("out.txt"), "ABC\r\nHF9S~2\r\n");

    // A typed name that names nothing is shown with its control bytes and DEL escaped.
    for (const auto& [name, shown] : {std::pair{std::string("no\x7f" "pe"), std::string("NO\\177PE")},
                                      std::pair{std::string("\x1b]0;x\x07"), std::string("\\033]0;X\\007")}}) {
        r = talpix({}, name + "\nnew.txt\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with("\n Error opening file \"" + shown + "\"\n")) << r.out;
    }

    // A typed name is never cut to fit: one longer than any name is refused, however long.
    struct Typed {
        std::string program, input;
        int status;
        bool refused;
    };
    const std::string refusal = "Error : A typed name may hold at most 4096 bytes\n";
    std::vector<Typed> typed = {
        {talpix_bin, std::string(4096, 'x') + "\nout.txt\n", 1, false},
        {talpix_bin, std::string(4097, 'x') + "\r\nout.txt\n", 1, true},
        {talpix_bin, std::string(4097, 'x') + "\n", 1, true},
        {untalpix_bin, "in.txt\n" + std::string(64 << 20, '/') + "\n", 1, true},
    };
    if (!underwine()) {
        // The longest path this system opens, ./././.../abc, with a CR LF after it.
        std::string deep;
        while (deep.size() + 5 < 4096) deep += "./";
        typed.push_back({talpix_bin, deep + "abc\r\nout.txt\r\n", 0, false});
    }
    put("in.txt", "ABC\r\nHF9S~2\r\n");
    for (const auto& t : typed) {
        SCOPED_TRACE(t.input.substr(0, 10) + "... of " + std::to_string(t.input.size()));
        std::filesystem::remove(path("out.txt"));
        r = run(t.program, {}, t.input, dir);
        EXPECT_EQ(r.status, t.status) << r.out << r.err;
        EXPECT_EQ(r.err.ends_with(refusal), t.refused) << r.err;
        EXPECT_EQ(exists("out.txt") && get("out.txt").ends_with("\r\nHF9S~2\r\n"), t.status == 0);
    }

    // x, CR LF, y, CR LF: asked at first, after the x and after the line end.
    put("out.txt", "old");
    const std::string q = "\nDo you wish to procede (Y/N)? ";
    r = talpix({"abc", "out.txt"}, "x\r\ny\r\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("overwritten\n" + q + q + q + "\nConverting"), std::string::npos) << r.out;
}

} // namespace
