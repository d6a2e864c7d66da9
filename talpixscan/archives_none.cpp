// A build without libarchive: every file is one input, read as it is. A file that begins
// as an archive or a compressed file does is named, with the way to unpack it first.

#include "archives.h"
#include "platform.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace archives {
namespace {

struct kind {
    size_t at;              // where the signature is
    std::string_view sig;
    const char* what;
    const char* unpack; // FILE stands for the file's name
};

const kind kinds[] = {
    {0, "\x1f\x8b", "gzip", "gzip -dc FILE | talpixscan"},
    {0, "\x1f\x9d", "compress", "uncompress -c FILE | talpixscan"},
    {0, "BZh", "bzip2", "bzip2 -dc FILE | talpixscan"},
    {0, "\xfd" "7zXZ", "xz", "xz -dc FILE | talpixscan"},
    {0, "\x28\xb5\x2f\xfd", "zstd", "zstd -dc FILE | talpixscan"},
    {0, "PK\x03\x04", "zip", "unzip -d DIR FILE; talpixscan DIR/*"},
    {0, "7z\xbc\xaf\x27\x1c", "7z", "7z x -oDIR FILE; talpixscan DIR/*"},
    {0, "Rar!\x1a\x07", "rar", "unrar x FILE DIR/; talpixscan DIR/*"},
    {0, "MSCF", "cab", "cabextract -d DIR FILE; talpixscan DIR/*"},
    {2, "-lh", "lha", "lha xw=DIR FILE; talpixscan DIR/*"},
    {257, "ustar", "tar", "tar -xf FILE -C DIR; talpixscan DIR/*"},
    {0, "WARC/", "WARC", "with a WARC reader"},
};

} // namespace

bool read(int fd, const std::string& name, sink& to) {
    std::vector<char> buf(size_t{1} << 18);
    std::string head; // the first bytes, for what the file is
    bool ok = true;
    to.begin(name, talpix::content::any);
    for (;;) {
        const long n = plat::readin(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        if (head.size() < 512) head.append(buf.data(), std::min(static_cast<size_t>(n), 512 - head.size()));
        to.feed(buf.data(), static_cast<size_t>(n));
    }
    to.end();
    for (const auto& k : kinds) {
        if (head.size() < k.at + k.sig.size() || head.compare(k.at, k.sig.size(), k.sig) != 0) continue;
        std::string how = k.unpack;
        for (size_t at; (at = how.find("FILE")) != std::string::npos;) how.replace(at, 4, name);
        to.problem(name, std::string("a ") + k.what +
                             " file, read as it is: this talpixscan was built without archive "
                             "support; unpack it first (" + how + ")");
        break;
    }
    return ok;
}

std::string support() {
    return "Built without archive support: reads every file as it is, archives and compressed "
           "files too.";
}

} // namespace archives
