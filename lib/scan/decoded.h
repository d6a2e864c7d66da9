// A part's content decoded from quoted-printable or base64, not yet split into lines. Bytes
// gather for a while before they are split, so that most lines lie whole in them; each
// source line's bytes are marked with its number, which the lines they make are given.
#pragma once

#include "scan/filter.h"
#include "scan/lines.h"

#include <cstring>
#include <utility>
#include <vector>

namespace talpix::detail::source {

class decoded {
public:
    static constexpr std::size_t batch = 16384; // decoded bytes split into lines at once

    explicit decoded(std::size_t slack) : extra(slack) {}
    void to(input::sink& next) { out = &next; }

    // Room for n bytes more, and then a little, which vector paths write past the last.
    // Its room only grows: a line gives at most as many bytes as it has characters.
    char* room(std::size_t n) {
        if (buf.size() < len + n + extra) buf.resize(len + n + extra);
        return buf.data() + len;
    }
    // n bytes were written at room(): they came from the source line numbered no.
    void wrote(std::size_t n, long no) {
        if (n == 0) return;
        if (!marks.empty() && marks.back().first == len) marks.pop_back();
        marks.emplace_back(len, no);
        len += n;
        if (len >= batch) split();
    }
    void append(std::string_view s, long no) {
        if (s.empty()) return;
        std::memcpy(room(s.size()), s.data(), s.size());
        wrote(s.size(), no);
    }
    void finish() {
        if (len != 0) split();
        cut.finish([this](const line& l) { out->line(l); });
    }
    void reset() {
        len = 0;
        marks.clear();
        cut.reset();
    }

private:
    std::size_t extra;
    std::vector<char> buf;
    std::size_t len = 0;
    std::vector<std::pair<std::size_t, long>> marks; // where each source line's bytes begin
    splitter cut;
    input::sink* out = nullptr;

    void split() {
        std::size_t k = 0;
        const char* base = buf.data();
        const auto number = [this, &k, base](const char* p) {
            const auto off = static_cast<std::size_t>(p - base);
            while (k + 1 < marks.size() && marks[k + 1].first <= off) ++k;
            return marks[k].second;
        };
        cut.feed(buf.data(), len, number, [this](const line& l) { out->line(l); });
        len = 0;
        marks.clear();
    }
};

} // namespace talpix::detail::source
