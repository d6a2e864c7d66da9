// The whole-buffer calls and the public engines, over the engines of lib/.
#include "talpix/talpix.h"

#include "decoder.h"
#include "encoder.h"

#include <cstring>

namespace talpix {
namespace {

// Longer than any file name a system here accepts: a longer name from a text names nothing.
constexpr size_t namemax = 4096;

bool issep(char c) { return c == '/' || c == '\\' || c == ':'; }

} // namespace

std::string filename(std::string_view line) {
    if (const size_t z = line.find('\0'); z != std::string_view::npos) line = line.substr(0, z);
    else if (line.ends_with('\r')) line.remove_suffix(1); // the CR of a CR LF line end
    size_t from = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (issep(line[i])) from = i + 1;
    std::string s(line.substr(from));
    if (s.empty() || s == "." || s == ".." || s.size() > namemax) return {};
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return s;
}

std::string encode(std::string_view data, std::string_view name) {
    std::string text;
    text.reserve(name.size() + 2 + (data.size() + 2) / 57 * 78 + 80);
    encoder e([&](std::string_view piece) { text.append(piece); });
    e.name(name);
    e.write(data);
    e.finish();
    return text;
}

decoded decode(std::string_view text) {
    decoded d;
    const size_t nl = text.find('\n');
    d.name = filename(text.substr(0, nl));
    decoder e([&](std::string_view piece) { d.bytes.append(piece); });
    if (nl != std::string_view::npos) e.write(text.substr(nl + 1));
    e.finish();
    d.met = e.met();
    return d;
}

encoder::encoder(sink text) : e(std::make_unique<engine::encoder>(std::move(text))) {}
encoder::~encoder() = default;
void encoder::name(std::string_view source) { e->name(source); }
void encoder::write(std::string_view bytes) { e->write(bytes); }
void encoder::finish() { e->finish(); }
long long encoder::in() const { return e->in(); }
long long encoder::out() const { return e->out(); }

decoder::decoder(sink bytes) : d(std::make_unique<engine::decoder>(std::move(bytes))) {}
decoder::~decoder() = default;
void decoder::write(std::string_view text) { d->write(text); }
void decoder::finish() { d->finish(); }
const damage& decoder::met() const { return d->met(); }

} // namespace talpix
