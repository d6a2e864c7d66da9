// The POSIX side of the platform layer.

#include "platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>


namespace plat {
namespace {

ident fromstat(const struct stat& st) {
    ident id;
    id.vol = static_cast<unsigned long long>(st.st_dev);
    id.file = static_cast<unsigned long long>(st.st_ino);
    id.regular = S_ISREG(st.st_mode);
    id.valid = true;
    return id;
}

// The registry of new files that a signal or a failure must take away. Plain arrays, so
// that the signal handler reads nothing that may be half changed: a slot's path is whole
// before the slot is marked used.
constexpr int slots = 4;
char pending[slots][PATH_MAX + 1];
volatile sig_atomic_t used[slots] = {};

int enlist(const std::string& path) {
    for (int i = 0; i < slots; ++i) {
        if (used[i]) continue;
        path.copy(pending[i], path.size());
        pending[i][path.size()] = '\0';
        used[i] = 1;
        return i;
    }
    return -1;
}

void unlist(int& slot) {
    if (slot >= 0) used[slot] = 0;
    slot = -1;
}

void onsignal(int sig) {
    for (int i = 0; i < slots; ++i)
        if (used[i]) unlink(pending[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal whose default ends the process and that a user or the system may send
// while we write; SIGKILL and SIGSTOP cannot be caught.
constexpr int guarded[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// Holds those signals back while a new file is made and listed: one that came between the
// two would find the file unlisted and leave it behind. They are delivered at the end.
class held {
  public:
    held() {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : guarded) sigaddset(&s, sig);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    held(const held&) = delete;
    held& operator=(const held&) = delete;

  private:
    sigset_t old;
};

void guard() {
    // A write past the file-size limit then fails with EFBIG, and the write-error path
    // takes the new file away, instead of the signal leaving it behind.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : guarded) {
        struct sigaction old {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &sa, nullptr);
    }
}

std::string folder(const std::string& path) {
    const size_t s = path.rfind('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

bool inproc(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(folder(path).c_str(), buf) == nullptr) return false;
    const std::string d = buf;
    return d == "/proc" || d.starts_with("/proc/");
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The rule a kernel's protected_symlinks applies, kept here so that it holds where that
// setting is off: in a sticky folder that anyone may write, another user may have planted
// the link, so it is followed only if it is the caller's or the folder's owner's.
bool mayfollow(const std::string& dir, const struct stat& link) {
    struct stat d;
    if (stat(dir.empty() ? "." : dir.c_str(), &d) != 0) return false;
    const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == d.st_uid;
}

// The file a user's name leads to once its links are followed, even if it does not exist
// yet, walked one component at a time so that every link on the way meets the rule above;
// false (EACCES) where one does not. target is empty where the links name open files rather
// than paths (/dev/stdout), which are written in place. With make, each component that does
// not exist is made a folder as the walk reaches it.
bool resolve(const std::string& name, std::string& target, bool make = false) {
    target.clear();
    // What is still to walk, last component first; done holds no link.
    std::vector<std::string> rest;
    const auto push = [&rest](const std::string& path) {
        for (size_t e = path.size(); e != 0;) {
            const size_t b = path.rfind('/', e - 1);
            const size_t from = b == std::string::npos ? 0 : b + 1;
            if (e > from) rest.push_back(path.substr(from, e - from));
            if (b == std::string::npos) break;
            e = b;
        }
    };
    std::string done = name.starts_with('/') ? "/" : "";
    push(name);
    int hops = 0;
    while (!rest.empty()) {
        const std::string c = rest.back();
        rest.pop_back();
        if (c == ".") continue;
        const std::string p = join(done, c);
        struct stat st;
        bool there = c == ".." || lstat(p.c_str(), &st) == 0;
        if (!there && make) {
            if (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) return false;
            // Made, or made meanwhile by someone else: what is there now is what counts.
            there = lstat(p.c_str(), &st) == 0;
            if (!there) return false;
        }
        if (c == ".." || !there || !S_ISLNK(st.st_mode)) {
            done = p;
            continue;
        }
        if (inproc(p)) return true;
        if (!mayfollow(done, st)) {
            errno = EACCES;
            return false;
        }
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(p.c_str(), to.data(), to.size());
        if (++hops > 40 || n <= 0 || static_cast<size_t>(n) >= to.size()) {
            errno = ELOOP;
            return false;
        }
        to.resize(static_cast<size_t>(n));
        if (to.front() == '/') done.assign(1, '/');
        push(to);
    }
    // A name that ends in a separator names a folder, and must still fail as one.
    if (name.ends_with('/') && !done.ends_with('/')) done += '/';
    target = done.empty() ? "." : done;
    return true;
}

mode_t newmode() {
    const mode_t m = umask(0);
    umask(m);
    return 0666 & ~m;
}

// The access ACL, as the kernel keeps it: copied bytes for bytes, without a library the
// static builds could not link.
constexpr const char* aclname = "system.posix_acl_access";

// The new file grants what the old one granted, to no one else: its ACL if it has one, and
// none inherited from the folder if it has not.
bool copyacl(const std::string& from, int fd) {
    std::vector<char> acl(256);
    for (;;) {
        const ssize_t n = getxattr(from.c_str(), aclname, acl.data(), acl.size());
        if (n >= 0) {
            acl.resize(static_cast<size_t>(n));
            break;
        }
        if (errno == ENODATA || errno == ENOTSUP)
            return fremovexattr(fd, aclname) == 0 || errno == ENODATA || errno == ENOTSUP;
        if (errno != ERANGE) return false;
        const ssize_t need = getxattr(from.c_str(), aclname, nullptr, 0);
        if (need < 0) return false;
        acl.resize(static_cast<size_t>(need) + 1);
    }
    return fsetxattr(fd, aclname, acl.data(), acl.size(), 0) == 0;
}

// The new file beside the target, with the mode, the group, the ACL (and, for root, the
// owner) it will have.
bool maketemp(output::fields& o, const struct stat* old) {
    std::string t = folder(o.target) + "/.talpix-XXXXXX";
    if (t.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    {
        const held quiet;
        o.fd = mkostemp(t.data(), O_CLOEXEC);
        if (o.fd < 0) return false;
        o.temp = t;
        o.slot = enlist(t);
    }
    const int fd = o.fd;
    if (o.slot < 0) {
        errno = EMFILE;
        return false;
    }
    if (!old) return fchmod(fd, newmode()) == 0;
    // An old file's set-ID bits are not handed on to bytes it never held.
    mode_t mode = old->st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    if (geteuid() == 0) {
        if (fchown(fd, old->st_uid, old->st_gid) != 0) return false;
    } else {
        // The old group where the user may give it; where not, the group the file now has
        // gets nothing, since the old one may have been chosen to keep this one out.
        struct stat now;
        if (fstat(fd, &now) != 0) return false;
        if (now.st_gid != old->st_gid && fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    // The mode after the ACL: with one, its group bits are the ACL's mask.
    return copyacl(o.target, fd) && fchmod(fd, mode) == 0;
}

// All n bytes, however many writes that takes.
bool writeall(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n != 0) {
        const ssize_t k = write(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The file itself, written where it stands: a device, a FIFO, or a file in a folder
// where no new file can be made.
bool atplace(output::fields& o, const std::string& name, bool fromtext) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // Not blocking keeps a FIFO of a name from the text from stalling the open.
    if (fromtext) flags |= O_NOFOLLOW | O_NONBLOCK;
    o.fd = open(name.c_str(), flags, 0666);
    if (o.fd < 0) return false;
    struct stat st;
    if (fstat(o.fd, &st) != 0 || (fromtext && !S_ISREG(st.st_mode))) return false;
    if (fromtext && fcntl(o.fd, F_SETFL, fcntl(o.fd, F_GETFL) & ~O_NONBLOCK) != 0) return false;
    o.id = fromstat(st);
    return true;
}

} // namespace

ident identify(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? fromstat(st) : ident{};
}

ident identify(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? fromstat(st) : ident{};
}

bool same(const ident& a, const ident& b) {
    return a.valid && b.valid && b.regular && a.vol == b.vol && a.file == b.file;
}

bool isstdin(const ident& input) {
    // Pipes count too: a pipe is the very stream a question would read its answer from.
    const ident in = identify(0);
    return input.valid && in.valid && input.vol == in.vol && input.file == in.file;
}

bool stdinterm() { return isatty(0) != 0; }

std::FILE* openterm() {
    const int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "r");
    if (f == nullptr) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool isstdout(const std::string& name) {
    const ident a = identify(name), out = identify(1);
    return a.valid && out.valid && a.vol == out.vol && a.file == out.file;
}

std::string reason() { return std::strerror(errno); }

bool exists(const std::string& name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

found lookup(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return found::nothing;
    return S_ISREG(st.st_mode) ? found::file : found::other;
}

void args(int&, char**&) {}

talpix::namesfor host() { return talpix::namesfor::posix; }

int getbyte() { return std::getchar(); }

std::string typed(const std::string& line) { return line; }

std::filesystem::path topath(const std::string& name) { return name; }

std::string frompath(const std::filesystem::path& p) { return p.string(); }

int openin(const std::string& name) { return open(name.c_str(), O_RDONLY | O_CLOEXEC); }

long readin(int fd, void* p, size_t n) {
    for (;;) {
        const ssize_t k = read(fd, p, n);
        if (k >= 0 || errno != EINTR) return static_cast<long>(k);
    }
}

bool closein(int fd) { return ::close(fd) == 0; }

long long seekin(int fd, long long at, int whence) {
    return static_cast<long long>(lseek(fd, static_cast<off_t>(at), whence));
}

std::FILE* openfile(const std::string& name) { return std::fopen(name.c_str(), "rb"); }

ident identify(std::FILE* f) { return identify(fileno(f)); }

bool output::create(const std::string& name, from how) {
    guard();
    output::fields& o = f;
    const bool fromtext = how != from::user;
    // A name from the text is a last component: it names itself, never a link's target.
    // The folder it goes in was named by the user, and its links meet the same rule.
    if (fromtext) {
        std::string dir;
        if (!resolve(folder(name), dir)) return false;
        o.target = name;
    } else if (!resolve(name, o.target)) {
        return false;
    }
    struct stat st;
    const bool there = !o.target.empty() &&
                       (fromtext ? lstat(o.target.c_str(), &st) : stat(o.target.c_str(), &st)) == 0;
    if (there && fromtext && !S_ISREG(st.st_mode)) return false;
    // In place, the path just walked is opened: it has no link left for the kernel to follow.
    const std::string& at = o.target.empty() ? name : o.target;
    if (o.target.empty() || (there && !S_ISREG(st.st_mode)))
        return how != from::newonly && atplace(o, at, fromtext);
    if (there) {
        // A file we may not write is not ours to replace either.
        if (access(o.target.c_str(), W_OK) != 0) return false;
        o.id = fromstat(st);
    }
    if (maketemp(o, there ? &st : nullptr)) return true;
    const int err = errno;
    abandon();
    // A folder that takes no new file may still hold a file we can write.
    if (how != from::newonly && (err == EACCES || err == EPERM || err == EROFS))
        return atplace(o, at, fromtext);
    return false;
}

bool output::put(const void* p, size_t n) { return writeall(f.fd, p, n); }

bool output::close() {
    if (f.fd < 0) return true;
    if (f.temp.empty() && f.id.regular) {
        // In place: what the old file held beyond the new bytes goes. Only a file that
        // held something is cut: on some file systems that makes the close wait for the disk.
        const off_t end = lseek(f.fd, 0, SEEK_CUR);
        struct stat st;
        if (end < 0 || fstat(f.fd, &st) != 0 || (st.st_size > end && ftruncate(f.fd, end) != 0))
            return false;
    }
    const int fd = f.fd;
    f.fd = -1;
    return ::close(fd) == 0;
}

named output::commit(bool replace) {
    if (f.temp.empty()) return named::done;
    int r;
    if (replace) {
        r = rename(f.temp.c_str(), f.target.c_str());
    } else {
        // A hard link fails where the name is taken, where rename would replace it.
        r = link(f.temp.c_str(), f.target.c_str());
        if (r != 0 && errno == EEXIST) return named::taken;
        if (r == 0) unlink(f.temp.c_str());
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            // A file system without hard links: look, then rename.
            if (lookup(f.target) != found::nothing) return named::taken;
            r = rename(f.temp.c_str(), f.target.c_str());
        }
    }
    if (r != 0) return named::failed;
    unlist(f.slot);
    f.temp.clear();
    return named::done;
}

named output::commitas(const std::string& name) {
    f.target = name;
    return commit(false);
}

void output::abandon() {
    if (!f.temp.empty()) {
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
        unlink(f.temp.c_str());
    }
    unlist(f.slot);
    f.temp.clear();
}

bool scratch::create(const std::string& dir) {
    close();
    guard();
    const std::string at = dir.empty() ? "." : dir;
    // Unnamed from the start where the file system can: no one can ever open it by a name.
    // O_EXCL: nor can it be given one later through /proc.
#ifdef O_TMPFILE
    fd = ::open(at.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
#else
    errno = EOPNOTSUPP;
#endif
    if (fd < 0) {
        // A file system or a kernel without unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        // Else a name no one else holds (mkostemp makes it new, mode 0600, never through a
        // link), taken away at once.
        std::string t = join(at, ".talpix-XXXXXX");
        if (t.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        // No signal comes between the making and the unlinking, so no registry entry is needed.
        const held quiet;
        fd = mkostemp(t.data(), O_CLOEXEC);
        if (fd < 0) return false;
        if (unlink(t.c_str()) != 0) {
            close();
            return false;
        }
    }
    // Private whatever the umask or the folder's default ACL would grant.
    if (fchmod(fd, 0600) != 0 ||
        (fremovexattr(fd, aclname) != 0 && errno != ENODATA && errno != ENOTSUP)) {
        close();
        return false;
    }
    return true;
}

bool scratch::put(const void* p, size_t n) { return writeall(fd, p, n); }

bool scratch::getat(long long at, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    while (n != 0) {
        const ssize_t k = pread(fd, c, n, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        at += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

void scratch::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool makedirs(const std::string& dir) {
    std::string at;
    if (!resolve(dir, at, true)) return false;
    // The walk made what was missing; what is there at the end must be a folder.
    struct stat st;
    if (stat(at.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

void abandonall() {
    for (int i = 0; i < slots; ++i)
        if (used[i]) {
            unlink(pending[i]);
            used[i] = 0;
        }
}

} // namespace plat
