// A fuzz target without libFuzzer: runs it once on each file given, and on every file in
// each folder given (its subfolders too), so that the sanitizer builds and the tests replay
// the corpus and the kept cases, and a case another developer saves can be tried alone.
//   TARGET_replay FILE|FOLDER...
#include "oracle.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The file being run, named when a check or a sanitizer stops the run.
std::string current;

void named() {
    if (!current.empty()) std::fprintf(stderr, "replay: failed on %s\n", current.c_str());
}

extern "C" void onabort(int) {
    named();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

} // namespace

// A sanitizer's report ends the run without an abort: it names the file through a callback.
#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_DEATH_CALLBACK 1
#endif
#endif
#ifdef REPLAY_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE|FOLDER...\n";
        return 2;
    }
    std::signal(SIGABRT, onabort);
#ifdef REPLAY_DEATH_CALLBACK
    __sanitizer_set_death_callback(named);
#endif
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p = argv[i];
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        } else {
            std::cerr << argv[0] << ": " << p.string() << ": no such file or folder\n";
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        current = f.string();
        std::ifstream in(f, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in || in.bad()) {
            std::cerr << argv[0] << ": " << current << ": cannot be read\n";
            return 2;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    current.clear();
    std::cout << files.size() << " inputs replayed cleanly\n";
    return files.empty() ? 1 : 0;
}
