// base64 content across lines, on the processor's fastest path, split into the lines of the
// bytes it holds.
#pragma once

#include "scan/decoded.h"
#include "scan/mime.h"

namespace talpix::detail::source::base64 {

class filter final : public stage {
public:
    void to(input::sink& next) { bytes.to(next); }
    void line(const source::line& l) override {
        bytes.wrote(b64.line(l.text, bytes.room(l.text.size())), l.no);
        last = l.no;
    }
    void boundary(const source::boundary& b) override { (void)b; }
    // A last group cut short gives the bytes it holds.
    void finish() override {
        bytes.wrote(b64.finish(bytes.room(2)), last);
        bytes.finish();
    }
    void reset() {
        bytes.reset();
        b64.reset();
    }

private:
    decoded bytes{mime::unbase64::slack};
    mime::unbase64 b64;
    long last = 0;
};

} // namespace talpix::detail::source::base64
