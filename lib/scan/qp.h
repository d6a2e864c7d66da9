// Quoted-printable content: each line undone, a soft line break joining it to the next, a
// hard one the source line's own line end.
#pragma once

#include "scan/decoded.h"

namespace talpix::detail::source::qp {

class filter final : public stage {
public:
    void to(input::sink& next) { bytes.to(next); }
    void line(const source::line& l) override;
    void boundary(const source::boundary& b) override { (void)b; }
    void finish() override { bytes.finish(); }
    void reset() { bytes.reset(); }

private:
    decoded bytes{0};
};

} // namespace talpix::detail::source::qp
