// Scaffolding until the library's scanner lands: the whole input read as one clean text.
#pragma once

#include <talpix/talpix.h>

#include <string>
#include <string_view>
#include <vector>

namespace talpix {

struct found {
    std::string name;
    std::string bytes;
    long line = 1;
    std::string state;
};

inline std::vector<found> scan(std::string_view text) {
    if (text.empty()) return {};
    auto d = decode(text);
    auto line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return {found{std::string(line), std::move(d.bytes), 1, "intact"}};
}

} // namespace talpix
