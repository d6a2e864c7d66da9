// Scaffolding until the library's scanner is merged here: its interface, over the whole
// input read as one clean text.
#pragma once

#include <talpix/talpix.h>

#include <functional>
#include <string>
#include <string_view>

namespace talpix::scan {

// Gathers all the input in memory and reports it as a single text once finish is called; feed
// alone tells the sink nothing. finish then calls begin, bytes and end in that order, with the
// name made by the namer from the first line and the data by talpix::decode.
struct opening {
    long line = 0;
    bool named = false;
    std::string name;
};

struct ending {
    long line = 0;
    bool named = false;
    std::string name;
    long lines = 0;
    long long bytes = 0;
    bool damaged = false;
    std::string state;
};

class scanner {
  public:
    struct sink {
        virtual void begin(const opening& o) = 0;
        virtual void bytes(const char* p, size_t n) = 0;
        virtual void end(const ending& e, bool kept) = 0;
        virtual ~sink() = default;
    };
    using namer = std::function<std::string(std::string_view)>;

    // The sink is held by reference and must outlive the scanner.
    scanner(sink& s, namer n) : to(s), name(std::move(n)) {}
    void feed(const char* p, size_t n) { all.append(p, n); }
    void finish() {
        if (all.empty()) return;
        // With no '\n', find gives npos and the whole input is taken as the name line.
        auto line = std::string_view(all).substr(0, all.find('\n'));
        if (line.ends_with('\r')) line.remove_suffix(1);
        const opening o{1, true, name(line)};
        to.begin(o);
        const auto d = talpix::decode(all);
        // The pointer is into a local, so a sink must copy what it wants to keep.
        to.bytes(d.bytes.data(), d.bytes.size());
        to.end(ending{1, true, o.name, 0, static_cast<long long>(d.bytes.size()), false, "intact"}, true);
        // Lets the next feed start a new text; a second finish straight after reports nothing.
        all.clear();
    }

  private:
    sink& to;
    namer name;
    std::string all;
};

} // namespace talpix::scan
