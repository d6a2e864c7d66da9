// Any text decoded whole, streamed under cuttings the text itself picks, and on every path
// of the engine: the same bytes, the same damage on the same lines; and the bytes are
// those the format's arithmetic gives, read here line by line in the plainest way.
// The input is the whole text, name line first, so that a kept case is also a file that
// untalpix is run on.
#include "oracle.h"

#include "decoder.h"
#include "talpix/talpix.h"

#include <memory>
#include <utility>
#include <string>

using namespace talpix::detail;

namespace {

// The format's reading, character by character: lines end at LF (a CR before it is part
// of the end, as is a CR that ends the text), a line's text ends at a NUL, '~' and a count
// give zeros, four characters give three bytes by arithmetic on signed values, and a group
// cut short gives the whole bytes its characters determine.
std::string reference(std::string_view text) {
    std::string out;
    const auto v = [](char c) { return static_cast<signed char>(c) - 0x30; };
    const auto put = [&](int x) { out += static_cast<char>(x & 0xff); };
    std::size_t at = text.find('\n');
    if (at == std::string_view::npos) return out;
    for (++at; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string_view l = text.substr(at, end == std::string_view::npos ? end : end - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        l = l.substr(0, l.find('\0'));
        for (std::size_t i = 0; i < l.size();) {
            if (l[i] == '~') {
                if (i + 1 < l.size() && v(l[i + 1]) > 0) out.append(static_cast<std::size_t>(v(l[i + 1])), '\0');
                i += 2;
                continue;
            }
            const std::size_t k = l.size() - i < 4 ? l.size() - i : 4;
            if (k >= 2) put(4 * v(l[i]) + v(l[i + 1]) / 16);
            if (k >= 3) put(16 * v(l[i + 1]) + v(l[i + 2]) / 4);
            if (k == 4) put(64 * v(l[i + 2]) + v(l[i + 3]));
            i += 4;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

std::string damage(const talpix::damage& d) {
    return "stray " + std::to_string(d.stray) + ", cut " + std::to_string(d.cut) + ", unended " +
           std::to_string(d.unended) + ", short line " + std::to_string(d.shortline);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    const talpix::decoded whole = talpix::decode(text);
    const std::string want = reference(text);
    fuzz::check(whole.bytes == want, "decode() gives the format's arithmetic",
                "got  " + fuzz::shown(whole.bytes) + "\nwant " + fuzz::shown(want));
    fuzz::check(whole.name == talpix::filename(text.substr(0, text.find('\n'))), "the name is the first line's");

    // Damage is on a line of the text: a data line, or for a missing end the last line that
    // held text, which is the name line when none did.
    long long lines = 1;
    for (const char c : text) lines += c == '\n';
    for (const long long l : {whole.met.stray, whole.met.cut, whole.met.shortline})
        fuzz::check(l == 0 || (l >= 2 && l <= lines), "damage names a data line of the text", damage(whole.met));
    fuzz::check(whole.met.unended >= 0 && whole.met.unended <= lines, "a missing end names a line of the text",
                damage(whole.met));

    const std::size_t nl = text.find('\n');
    const std::string_view body = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const unsigned seed = n == 0 ? 0 : p[n - 1];
    // Every path under one cutting, and the best one also a byte at a time and in small
    // pieces: each engine is large, and fewer of them leave more runs for the inputs.
    const std::pair<cpu::path, std::size_t> runs[] = {
        {cpu::path::single, 300}, {cpu::path::portable, 300}, {cpu::path::ssse3, 300},
        {cpu::path::avx2, 300},   {cpu::path::best, 1},       {cpu::path::best, 7}};
    for (const auto& [way, max] : runs) {
        if (!cpu::has(way)) continue;
        {
            std::string got;
            auto d = std::make_unique<talpix::detail::engine::decoder>([&](std::string_view piece) { got.append(piece); }, way);
            if (max == 1) {
                for (const char c : body) d->write(std::string_view(&c, 1));
            } else {
                fuzz::chunks(seed + static_cast<unsigned>(max), max).cut(body, [&](std::string_view piece) { d->write(piece); });
            }
            d->finish();
            const std::string how = std::string(cpu::name(way)) + ", chunks of up to " + std::to_string(max);
            fuzz::check(got == whole.bytes, "streamed on every path under any chunking, the same bytes", how);
            fuzz::check(damage(d->met()) == damage(whole.met), "streamed on every path under any chunking, the same damage",
                        how + ": " + damage(d->met()) + " where whole " + damage(whole.met));
        }
    }
    // The public streaming decoder too, which reads the name line itself.
    std::string got;
    talpix::decoder d([&](std::string_view piece) { got.append(piece); });
    fuzz::chunks(seed, 64).cut(text, [&](std::string_view piece) { d.write(piece); });
    d.finish();
    fuzz::check(got == whole.bytes && damage(d.met()) == damage(whole.met) && d.name() == whole.name,
                "talpix::decoder gives decode()'s answer");
    return 0;
}
