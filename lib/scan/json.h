// JSON, as chat and mail exports keep messages: a string whose text was several lines holds
// them joined by "\n" or "\r\n" escapes. Every line of the file passes as it is; after it,
// each string on it that holds a line break gives its lines, escapes undone.
#pragma once

#include "scan/filter.h"

#include <string>
#include <string_view>

namespace talpix::detail::source::json {

// Whether a first line may begin JSON: '{' or '[' after blanks, or a string that is the whole
// line and holds a line break escape.
bool bid(std::string_view first);

class filter final : public linefilter {
public:
    using linefilter::linefilter;
    void line(const source::line& l) override;

private:
    std::string out;
    // The string whose opening quote is at s[at]: its lines, if it holds a line break; the
    // index just past its closing quote, or s.size().
    std::size_t string(std::string_view s, std::size_t at, const source::line& l);
};

} // namespace talpix::detail::source::json
