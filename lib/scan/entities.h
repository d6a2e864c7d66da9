// Text that passed through a page or a web form on its way: `&lt;`, `&gt;` and `&amp;`
// where the text had `<`, `>` and `&`, in a plain file or a mail body. No data line holds
// '&', so undoing them changes no line the encoder wrote as it stands.
#pragma once

#include "scan/filter.h"

#include <string>

namespace talpix::detail::source::entities {

class filter final : public stage {
public:
    explicit filter(input::sink& next) : to(next) {}
    void line(const source::line& l) override;
    void boundary(const source::boundary& b) override { to.boundary(b); }
    void finish() override {}

private:
    input::sink& to;
    std::string out;
};

} // namespace talpix::detail::source::entities
