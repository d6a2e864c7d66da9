// Text that passed through a page or a web form on its way: `&lt;`, `&gt;` and `&amp;`
// where the text had `<`, `>` and `&`, in a plain file or a mail body. No data line holds
// '&', so undoing them changes no line the encoder wrote as it stands.
#pragma once

#include "scan/filter.h"

#include <string>

namespace talpix::detail::source::entities {

class filter final : public linefilter {
public:
    using linefilter::linefilter;
    void line(const source::line& l) override;

private:
    std::string out;
};

} // namespace talpix::detail::source::entities
