// What every input filter is: a stage that takes bytes, or one that takes lines, and passes
// lines and boundaries on to the sink after it in the one way the scanner takes them.
#pragma once

#include "scan/input.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace talpix::detail::source {

// Bytes in: QWK blocks, UTF-16, line ends.
class bytestage {
public:
    virtual void feed(const char* p, std::size_t n) = 0;
    virtual void finish() = 0; // the end of the input: what is held goes on
    virtual ~bytestage() = default;
};

// Lines in: mail, quoted-printable, base64, pages. A boundary passes on unless the stage
// has a use for it.
class stage : public input::sink {
public:
    virtual void finish() = 0;
};

// A stage that changes lines one by one and passes boundaries on as they are.
class linefilter : public stage {
public:
    explicit linefilter(input::sink& next) : to(next) {}
    void boundary(const source::boundary& b) override { to.boundary(b); }
    void finish() override {}

protected:
    input::sink& to;
};

// A line that crosses a chunk, written once for every stage that cuts lines: its first
// linemax bytes, how long it is in all, and the number of the line it is.
class carry {
public:
    bool open() const { return opened; }
    void add(const char* p, std::size_t n, long number) {
        if (!opened) {
            opened = true;
            no = number;
        }
        if (held.size() < linemax) held.append(p, std::min(n, linemax - held.size()));
        total += n;
    }
    // An empty line begins, numbered as the line before it was.
    void reopen() { opened = true; }
    // The line ends here: it goes to f, and nothing is held.
    template <class F> void end(ending e, F&& f) {
        f(line{held, no, e, total > linemax});
        held.clear();
        total = 0;
        opened = false;
    }
    std::string& text() { return held; }

private:
    std::string held;
    std::size_t total = 0;
    long no = 0;
    bool opened = false;
};

} // namespace talpix::detail::source
