// The Windows side of the platform layer. Names are UTF-8 inside the programs, as on
// POSIX, and reach the system as UTF-16 through its wide calls; files are read and written
// as bytes, never as text.

#include "platform.h"

#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string_view>
#include <vector>


namespace plat {
namespace {

// Messages leave byte for byte as elsewhere, lines ending in LF (a console shows them
// alike). Standard input stays text: a typed line ends in LF, and Ctrl-Z at a console
// ends the input.
[[maybe_unused]] const bool binary =
    _setmode(_fileno(stdout), _O_BINARY) != -1 && _setmode(_fileno(stderr), _O_BINARY) != -1;

// A console shows the messages' UTF-8 as characters; the code page it had comes back at the
// end, since it is the console's, not the program's. Output to a file or a pipe is bytes.
UINT oldcp = 0;
void restorecp() {
    if (oldcp != 0) SetConsoleOutputCP(oldcp);
}
bool console(int fd) {
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
[[maybe_unused]] const bool utf8console = [] {
    if (!console(_fileno(stdout)) && !console(_fileno(stderr))) return false;
    const UINT cp = GetConsoleOutputCP();
    if (cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return false;
    oldcp = cp;
    std::atexit(restorecp);
    return true;
}();

// UTF-8 as UTF-16. A surrogate that came alone from the system (a name Windows holds but
// no UTF-16 reader would) went to three bytes of its own and comes back. Bytes that are no
// such UTF-8 were not converted from UTF-16 (a name piped in by an older script): they are
// read in the ANSI code page, as the programs read every name before.
std::wstring wide(const std::string& s) {
    std::wstring w;
    w.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned c = b(0);
        size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) break;
        unsigned u = n == 1 ? c : c & (0x7F >> n);
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            ok = ok && (b(k) & 0xC0) == 0x80;
            u = u << 6 | (b(k) & 0x3F);
        }
        // Shortest forms only, and nothing past U+10FFFF.
        if (!ok || (n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF))) break;
        if (u >= 0x10000) {
            w += static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10));
            w += static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            w += static_cast<wchar_t>(u);
        }
        i += n;
        if (i == s.size()) return w;
    }
    if (s.empty()) return w;
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    w.assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// UTF-16 as UTF-8; a surrogate alone becomes three bytes, which wide() turns back.
std::string narrow(const wchar_t* w, size_t len) {
    std::string s;
    s.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        unsigned u = static_cast<unsigned>(w[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<unsigned>(w[++i]) - 0xDC00);
        if (u < 0x80) {
            s += static_cast<char>(u);
        } else if (u < 0x800) {
            s += static_cast<char>(0xC0 | u >> 6);
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            s += static_cast<char>(0xE0 | u >> 12);
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | u >> 18);
            s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return s;
}

constexpr DWORD shareall = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor that owns h, or -1 (and h closed).
int adopt(HANDLE h) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) CloseHandle(h);
    return fd;
}

// What an open handle reaches. Consoles and pipes have no file identity, and are no
// file's data.
ident fromhandle(HANDLE h, DWORD* attrs = nullptr) {
    ident id;
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return id;
    BY_HANDLE_FILE_INFORMATION fi;
    if (type == FILE_TYPE_DISK) {
        if (!GetFileInformationByHandle(h, &fi)) return id;
        id.vol = fi.dwVolumeSerialNumber;
        id.file = static_cast<unsigned long long>(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
        id.regular = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (attrs) *attrs = fi.dwFileAttributes;
    }
    id.valid = true;
    return id;
}

// A handle opened on a name itself, not on what a link leads to, is a link of its own:
// a symbolic link or a junction, not a file whose data merely sits elsewhere.
bool islink(HANDLE h, DWORD attrs) {
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag;
    return !GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool issep(char c) { return c == '\\' || c == '/' || c == ':'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names Windows keeps for devices in every folder: CON, PRN, AUX, NUL, COM1-9 and LPT1-9,
// in any case, with any extension, and with the spaces it drops before one.
bool device(std::string_view name) {
    size_t from = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (issep(name[i])) from = i + 1;
    std::string_view s = name.substr(from);
    s = s.substr(0, s.find('.'));
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string u;
    for (char c : s) u += upper(c);
    if (u == "CON" || u == "PRN" || u == "AUX" || u == "NUL") return true;
    return u.size() == 4 && (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '1' &&
           u[3] <= '9';
}

// Windows has no /dev: there the name means standard output, as on POSIX, so that
// `talpix tool.exe /dev/stdout | ...` works in a script for either system.
bool namesstdout(const std::string& name) { return name == "/dev/stdout"; }

HANDLE openname(const std::string& name, DWORD access, DWORD how, DWORD flags) {
    return CreateFileW(wide(name).c_str(), access, shareall, nullptr, how, flags, nullptr);
}

// What a name leads to, links followed, opened only to be asked about. Backup semantics
// open folders too, so that they have an identity like any file.
HANDLE reach(const std::string& name) {
    return openname(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

// The registry of new files that Ctrl-C or a failure must take away, each with its
// descriptor while it is open. The console handler runs on a thread of its own: the lock
// keeps it from coming between a file's making and its record.
SRWLOCK lock = SRWLOCK_INIT;
struct newfile {
    wchar_t path[32768];
    int fd = -1;
    bool used = false;
};
constexpr int slots = 2;
newfile pending[slots];

// Closed first, so that the file goes with its name now, not once the process is gone.
// With the lock held.
void unmake(int slot) {
    newfile& n = pending[slot];
    if (n.used) {
        if (n.fd >= 0) _close(n.fd);
        DeleteFileW(n.path);
    }
    n.used = false;
    n.fd = -1;
}

void unmakeall() {
    for (int i = 0; i < slots; ++i) unmake(i);
}

BOOL WINAPI onbreak(DWORD) {
    AcquireSRWLockExclusive(&lock); // for good: no new file comes to be after this
    unmakeall();
    restorecp();
    // Ended at once with the status the system's own handler gives, so that a run broken
    // off never counts as done, and nothing waits for what the main thread holds.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void guard() {
    static bool set = false;
    if (!set) set = SetConsoleCtrlHandler(onbreak, TRUE);
}

// The new file in the target's folder, with the attributes the old one had.
bool maketemp(output::fields& o, DWORD attrs) {
    const size_t cut = o.target.find_last_of("\\/:");
    const std::string dir = cut == std::string::npos ? "" : o.target.substr(0, cut + 1);
    guard();
    DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
    for (int tries = 0; tries < 100; ++tries) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".talpix-%08lx", static_cast<unsigned long>(seed));
        seed = seed * 1664525u + 1013904223u;
        const std::string t = dir + tail;
        const std::wstring wt = wide(t);
        if (wt.size() >= std::size(pending[0].path)) return false;
        AcquireSRWLockExclusive(&lock);
        int slot = 0;
        while (slot < slots && pending[slot].used) ++slot;
        if (slot == slots) {
            ReleaseSRWLockExclusive(&lock);
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        const HANDLE h = CreateFileW(wt.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     attrs, nullptr);
        const DWORD e = GetLastError();
        if (h != INVALID_HANDLE_VALUE) {
            newfile& n = pending[slot];
            wt.copy(n.path, wt.size());
            n.path[wt.size()] = L'\0';
            n.used = true;
            n.fd = adopt(h);
            if (n.fd < 0) unmake(slot);
            else o.slot = slot;
            o.fd = n.fd;
        }
        ReleaseSRWLockExclusive(&lock);
        if (o.fd >= 0) {
            o.temp = t;
            return true;
        }
        if (h != INVALID_HANDLE_VALUE) return false;
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
        SetLastError(e);
        return false;
    }
    return false;
}

// All n bytes, however many writes that takes.
bool writeall(HANDLE h, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n != 0) {
        DWORD k = 0;
        const DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : 1u << 30);
        if (!WriteFile(h, c, want, &k, nullptr) || k == 0) return false;
        c += k;
        n -= k;
    }
    return true;
}

// The file itself, written where it stands: a device, a pipe, or a file in a folder
// where no new file can be made.
bool atplace(output::fields& o, const std::string& name, bool fromtext) {
    const HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS,
                                 fromtext ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD attrs = 0;
    o.id = fromhandle(h, &attrs);
    o.fd = adopt(h);
    return o.fd >= 0 && !(fromtext && (!o.id.regular || islink(h, attrs)));
}

// The file a user's link leads to, as the system names it; empty where there is none.
std::string finalpath(HANDLE h) {
    std::wstring p(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, p.data(), static_cast<DWORD>(p.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        const bool fits = n < p.size();
        p.resize(n);
        if (fits) return narrow(p.data(), p.size());
    }
}

} // namespace

void args(int& argc, char**& argv) {
    int n = 0;
    wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (w == nullptr) return;
    // Kept for the run, as the system's own arguments are.
    static std::vector<std::string> held;
    static std::vector<char*> list;
    for (int i = 0; i < n; ++i) held.push_back(narrow(w[i], wcslen(w[i])));
    LocalFree(w);
    for (std::string& a : held) list.push_back(a.data());
    list.push_back(nullptr);
    argc = n;
    argv = list.data();
}

talpix::namesfor host() { return talpix::namesfor::windows; }

std::string typed(const std::string& line) {
    const std::wstring w = wide(line);
    return narrow(w.data(), w.size());
}

std::filesystem::path topath(const std::string& name) { return wide(name); }

std::string frompath(const std::filesystem::path& p) {
    return narrow(p.native().data(), p.native().size());
}

int getbyte() {
    // A console's own code page cannot hold every name, and its UTF-8 input is unreliable
    // before recent versions of Windows: its lines are read as UTF-16, one whole line at a
    // time, so that whatever reads the console next starts at a line of its own.
    static std::string line;
    static size_t at = 0;
    static bool ended = false;
    // Asked once: a question to the system for every byte of a long name piped in is slow.
    static const bool fromconsole = console(_fileno(stdin));
    if (!fromconsole) return std::getchar();
    std::fflush(stdout);
    while (at == line.size()) {
        if (ended) return EOF;
        line.clear();
        at = 0;
        std::wstring w;
        wchar_t buf[512];
        DWORD n = 0;
        do {
            if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), buf, DWORD(std::size(buf)), &n,
                              nullptr) || n == 0) {
                ended = true;
                break;
            }
            w.append(buf, n);
        } while (w.back() != L'\n');
        // Read as text: CR LF ends the line, and Ctrl-Z ends the input.
        if (const size_t z = w.find(L'\x1a'); z != std::wstring::npos) {
            w.resize(z);
            ended = true;
        }
        if (w.ends_with(L"\r\n")) w.erase(w.size() - 2, 1);
        line = narrow(w.data(), w.size());
    }
    return static_cast<unsigned char>(line[at++]);
}

ident identify(const std::string& name) {
    if (namesstdout(name)) return fromhandle(GetStdHandle(STD_OUTPUT_HANDLE));
    const HANDLE h = reach(name);
    if (h == INVALID_HANDLE_VALUE) return {};
    const ident id = fromhandle(h);
    CloseHandle(h);
    return id;
}

ident identify(int fd) { return fromhandle(handle(fd)); }

bool same(const ident& a, const ident& b) {
    return a.valid && b.valid && a.regular && b.regular && a.vol == b.vol && a.file == b.file;
}

bool isstdin(const ident& input) {
    // Pipes and consoles have no identity here; a file redirected in has one (though not
    // under wine, where it cannot be told from the input).
    return same(input, fromhandle(GetStdHandle(STD_INPUT_HANDLE)));
}

bool stdinterm() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::FILE* openterm() {
    const HANDLE h = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = adopt(h);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "r");
    if (f == nullptr) {
        _close(fd);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool isstdout(const std::string& name) {
    return namesstdout(name) || same(identify(name), fromhandle(GetStdHandle(STD_OUTPUT_HANDLE)));
}

std::string reason() {
    // What the C library failed at sets errno only; what Windows failed at, its last error.
    const DWORD e = GetLastError();
    if (e == NO_ERROR) return std::strerror(errno);
    wchar_t* w = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, e, 0, reinterpret_cast<wchar_t*>(&w), 0, nullptr);
    std::string r = n == 0 ? "error " + std::to_string(e) : narrow(w, n);
    LocalFree(w);
    // One line, without the full stop Windows ends it with.
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ' || r.back() == '.'))
        r.pop_back();
    return r;
}

bool exists(const std::string& name) {
    if (namesstdout(name)) return true;
    const DWORD a = GetFileAttributesW(wide(name).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // A link counts where what it leads to is there.
    const HANDLE h = reach(name);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

found lookup(const std::string& name) {
    if (device(name)) return found::other;
    const HANDLE h = openname(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        const bool none = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
        return none ? found::nothing : found::other;
    }
    DWORD attrs = 0;
    const ident id = fromhandle(h, &attrs);
    const bool file = id.regular && !islink(h, attrs);
    CloseHandle(h);
    return file ? found::file : found::other;
}

int openin(const std::string& name) {
    // Backup semantics open a folder as well, whose reading then fails as elsewhere.
    const HANDLE h = openname(name, GENERIC_READ, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
    return h == INVALID_HANDLE_VALUE ? -1 : adopt(h);
}

long readin(int fd, void* p, size_t n) {
    DWORD k = 0;
    if (ReadFile(handle(fd), p, static_cast<DWORD>(n < (1u << 30) ? n : 1u << 30), &k, nullptr))
        return static_cast<long>(k);
    // A pipe whose writer has gone has simply ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool closein(int fd) { return _close(fd) == 0; }

long long seekin(int fd, long long at, int whence) {
    // A pipe or a console does not move: Windows would answer with a position all the same.
    if (GetFileType(handle(fd)) != FILE_TYPE_DISK) return -1;
    return _lseeki64(fd, at, whence);
}

std::FILE* openfile(const std::string& name) {
    const int fd = openin(name);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) _close(fd);
    return f;
}

ident identify(std::FILE* f) { return identify(_fileno(f)); }

bool output::create(const std::string& name, from how) {
    output::fields& o = f;
    const bool fromtext = how != from::user;
    if (!fromtext && namesstdout(name)) {
        // Written in place, through a handle of its own that shares standard output's place.
        const HANDLE p = GetCurrentProcess();
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!DuplicateHandle(p, GetStdHandle(STD_OUTPUT_HANDLE), p, &h, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return false;
        o.id = fromhandle(h);
        o.fd = adopt(h);
        return o.fd >= 0;
    }
    // A name from the text that Windows keeps for a device is nobody's file.
    if (fromtext && device(name)) return false;
    // Opened for writing only to see what is there and that we may write it: a read-only
    // file is not ours to replace either.
    const HANDLE h = openname(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                              fromtext ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        o.target = name;
        return maketemp(o, FILE_ATTRIBUTE_NORMAL);
    }
    DWORD attrs = 0;
    o.id = fromhandle(h, &attrs);
    // Checked as well as the open: an administrator may open it all the same.
    if (attrs & FILE_ATTRIBUTE_READONLY) {
        CloseHandle(h);
        return false;
    }
    if (!o.id.regular || islink(h, attrs)) {
        if (fromtext) {
            CloseHandle(h);
            return false;
        }
        o.fd = adopt(h);
        return o.fd >= 0;
    }
    // A user's link stays: the new file replaces the file it leads to.
    const DWORD named = GetFileAttributesW(wide(name).c_str());
    const bool link = named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT);
    o.target = !fromtext && link ? finalpath(h) : name;
    CloseHandle(h);
    const DWORD keep = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (!o.target.empty() && maketemp(o, (attrs & keep) ? attrs & keep : FILE_ATTRIBUTE_NORMAL))
        return true;
    const DWORD err = GetLastError();
    // A folder that takes no new file may still hold a file we can write.
    return how != from::newonly &&
           (o.target.empty() || err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT) &&
           atplace(o, name, fromtext);
}

bool output::put(const void* p, size_t n) { return writeall(handle(f.fd), p, n); }

bool output::close() {
    if (f.fd < 0) return true;
    if (f.temp.empty() && f.id.regular) {
        // In place: what the old file held beyond the new bytes goes.
        const HANDLE h = handle(f.fd);
        LARGE_INTEGER end{}, size{};
        if (!SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_CURRENT) || !GetFileSizeEx(h, &size) ||
            (size.QuadPart > end.QuadPart && !SetEndOfFile(h)))
            return false;
    }
    AcquireSRWLockExclusive(&lock);
    if (f.slot >= 0) pending[f.slot].fd = -1;
    const bool closed = _close(f.fd) == 0;
    f.fd = -1;
    ReleaseSRWLockExclusive(&lock);
    return closed;
}

named output::commit(bool replace) {
    if (f.temp.empty()) return named::done;
    AcquireSRWLockExclusive(&lock);
    const bool moved =
        MoveFileExW(wide(f.temp).c_str(), wide(f.target).c_str(),
                    replace ? MOVEFILE_REPLACE_EXISTING : 0);
    const DWORD e = GetLastError();
    if (moved && f.slot >= 0) {
        pending[f.slot].used = false;
        pending[f.slot].fd = -1;
        f.slot = -1;
    }
    ReleaseSRWLockExclusive(&lock);
    if (!moved) {
        if (!replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)) return named::taken;
        return named::failed;
    }
    f.temp.clear();
    return named::done;
}

named output::commitas(const std::string& name) {
    f.target = name;
    return commit(false);
}

void output::abandon() {
    AcquireSRWLockExclusive(&lock);
    if (f.slot >= 0) {
        unmake(f.slot);
        f.fd = -1;
    }
    f.slot = -1;
    ReleaseSRWLockExclusive(&lock);
    f.temp.clear();
}

bool scratch::create(const std::string& dir) {
    close();
    std::string at = dir;
    if (!at.empty() && !issep(at.back())) at += '\\';
    DWORD seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ 0x5a5a5a5au;
    for (int tries = 0; tries < 100; ++tries) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".talpix-%08lx", static_cast<unsigned long>(seed));
        seed = seed * 1664525u + 1013904223u;
        // No sharing: while it is open, no one else opens it, for reading, writing or
        // removing; and it goes with the last handle, however the process ends.
        const HANDLE h = CreateFileW(wide(at + tail).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            fd = adopt(h);
            return fd >= 0;
        }
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool scratch::put(const void* p, size_t n) { return writeall(handle(fd), p, n); }

bool scratch::getat(long long at, void* p, size_t n) {
    // A read at an offset moves the file pointer: it goes back, so that put appends still.
    const HANDLE h = handle(fd);
    LARGE_INTEGER was{};
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &was, FILE_CURRENT)) return false;
    char* c = static_cast<char*>(p);
    bool ok = true;
    while (ok && n != 0) {
        OVERLAPPED o{};
        o.Offset = static_cast<DWORD>(at);
        o.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD k = 0;
        const DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : 1u << 30);
        ok = ReadFile(h, c, want, &k, &o) && k != 0;
        c += k;
        at += k;
        n -= k;
    }
    return SetFilePointerEx(h, was, nullptr, FILE_BEGIN) && ok;
}

void scratch::close() {
    if (fd >= 0) _close(fd);
    fd = -1;
}

bool makedirs(const std::string& dir) {
    // No sticky folders here: every missing folder on the way is made as it stands.
    std::error_code ec;
    std::filesystem::create_directories(topath(dir), ec);
    if (!ec) return true;
    SetLastError(NO_ERROR);
    errno = ec.value();
    return false;
}

void abandonall() {
    AcquireSRWLockExclusive(&lock);
    unmakeall();
    ReleaseSRWLockExclusive(&lock);
}

} // namespace plat
