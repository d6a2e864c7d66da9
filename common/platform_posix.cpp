// The POSIX side of the platform layer.

#include "platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The new file that a signal or a failure must take away. A plain array, so that the
// signal handler reads nothing that may be half changed.
char pending[PATH_MAX + 1];
volatile sig_atomic_t havepending = 0;

void onsignal(int sig) {
    if (havepending) unlink(pending);
    signal(sig, SIG_DFL);
    raise(sig);
}

void guard() {
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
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

// The file a user's name leads to once its links are followed, even if it does not exist
// yet; empty where the links name open files rather than paths (/dev/stdout), which are
// written in place.
std::string resolve(const std::string& name) {
    std::string p = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        if (inproc(p)) return {};
        std::string to(PATH_MAX, '\0');
        const ssize_t n = readlink(p.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size()) return {};
        to.resize(static_cast<size_t>(n));
        p = to.front() == '/' ? to : folder(p) + "/" + to;
    }
    return {};
}

mode_t newmode() {
    const mode_t m = umask(0);
    umask(m);
    return 0666 & ~m;
}

// The new file beside the target, with the mode (and, for root, the owner) it will have.
bool maketemp(output& o, const struct stat* old) {
    std::string t = folder(o.target) + "/.talpix-XXXXXX";
    if (t.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    guard();
    const int fd = mkostemp(t.data(), O_CLOEXEC);
    if (fd < 0) return false;
    o.temp = t;
    o.fd = fd;
    t.copy(pending, t.size());
    pending[t.size()] = '\0';
    havepending = 1;
    // An old file's set-ID bits are not handed on to bytes it never held.
    const mode_t mode = old ? old->st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID) : newmode();
    if (old && geteuid() == 0 && fchown(fd, old->st_uid, old->st_gid) != 0) return false;
    return fchmod(fd, mode) == 0;
}

// The file itself, written where it stands: a device, a FIFO, or a file in a folder
// where no new file can be made.
bool inplace(output& o, const std::string& name, bool fromtext) {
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

names::system host() { return names::system::posix; }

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

std::FILE* openfile(const std::string& name) { return std::fopen(name.c_str(), "rb"); }

ident identify(std::FILE* f) { return identify(fileno(f)); }

bool create(output& o, const std::string& name, bool fromtext) {
    // A name from the text is a last component: it names itself, never a link's target.
    o.target = fromtext ? name : resolve(name);
    struct stat st;
    const bool there = !o.target.empty() &&
                       (fromtext ? lstat(o.target.c_str(), &st) : stat(o.target.c_str(), &st)) == 0;
    if (there && fromtext && !S_ISREG(st.st_mode)) return false;
    if (o.target.empty() || (there && !S_ISREG(st.st_mode))) return inplace(o, name, fromtext);
    if (there) {
        // A file we may not write is not ours to replace either.
        if (access(o.target.c_str(), W_OK) != 0) return false;
        o.id = fromstat(st);
    }
    if (maketemp(o, there ? &st : nullptr)) return true;
    const int err = errno;
    abandon();
    if (o.fd >= 0) ::close(o.fd);
    o.fd = -1;
    o.temp.clear();
    // A folder that takes no new file may still hold a file we can write.
    if (err == EACCES || err == EPERM || err == EROFS) return inplace(o, name, fromtext);
    return false;
}

bool put(output& o, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n != 0) {
        const ssize_t k = write(o.fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool close(output& o) {
    if (o.temp.empty() && o.id.regular) {
        // In place: what the old file held beyond the new bytes goes. Only a file that
        // held something is cut: on some file systems that makes the close wait for the disk.
        const off_t end = lseek(o.fd, 0, SEEK_CUR);
        struct stat st;
        if (end < 0 || fstat(o.fd, &st) != 0 || (st.st_size > end && ftruncate(o.fd, end) != 0))
            return false;
    }
    const int fd = o.fd;
    o.fd = -1;
    return ::close(fd) == 0;
}

named commit(output& o, bool replace) {
    if (o.temp.empty()) return named::done;
    int r;
    if (replace) {
        r = rename(o.temp.c_str(), o.target.c_str());
    } else {
        // A hard link fails where the name is taken, where rename would replace it.
        r = link(o.temp.c_str(), o.target.c_str());
        if (r != 0 && errno == EEXIST) return named::taken;
        if (r == 0) unlink(o.temp.c_str());
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            // A file system without hard links: look, then rename.
            if (lookup(o.target) != found::nothing) return named::taken;
            r = rename(o.temp.c_str(), o.target.c_str());
        }
    }
    if (r != 0) return named::failed;
    havepending = 0;
    o.temp.clear();
    return named::done;
}

void abandon() {
    if (!havepending) return;
    unlink(pending);
    havepending = 0;
}

} // namespace plat
