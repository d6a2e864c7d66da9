#include "scan/qp.h"

#include "scan/mime.h"

namespace talpix::detail::source::qp {

namespace {

std::string_view endbytes(ending e) {
    switch (e) {
    case ending::lf: return "\n";
    case ending::crlf: return "\r\n";
    case ending::cr: return "\r";
    case ending::crcrlf: return "\r\r\n";
    case ending::lfcr: return "\n\r";
    case ending::none:
    case ending::qwk: break;
    }
    return {};
}

} // namespace

void filter::line(const source::line& l) {
    std::size_t n = 0;
    const bool hard = mime::unqp(l.text, bytes.room(l.text.size()), n);
    const std::string_view end = hard ? endbytes(l.end) : std::string_view();
    // The line's end goes with its bytes, so that the two are marked as one.
    if (!end.empty()) std::memcpy(bytes.room(n + end.size()) + n, end.data(), end.size());
    bytes.wrote(n + end.size(), l.no);
}

} // namespace talpix::detail::source::qp
