// The whole-buffer calls and the public engines, over the engines of lib/.
#include "talpix/talpix.h"

#include "encoder.h"
#include "tokens.h"

#include <cstring>

namespace talpix {
namespace {

// Longer than any file name a system here accepts: a longer name from a text names nothing.
constexpr size_t namemax = 4096;

bool issep(char c) { return c == '/' || c == '\\' || c == ':'; }

// The file name a name line (without its LF) gives on a POSIX system: its last component,
// up to a NUL, with control bytes as '_'; empty when nothing usable is left.
std::string textname(std::string_view line) {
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

struct collect : tokens::sink {
    std::string* bytes = nullptr;
};

void drain(tokens::sink& s) {
    static_cast<collect&>(s).bytes->append(reinterpret_cast<const char*>(s.buf), s.len);
    s.len = 0;
}

} // namespace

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
    d.name = textname(text.substr(0, nl));
    if (nl == std::string_view::npos) return d;
    auto s = std::make_unique<collect>();
    s->bytes = &d.bytes;
    s->drain = drain;
    // Lines end at LF, and a CR before it is part of the line end; plain lines go many at once.
    const char* p = text.data() + nl + 1;
    const char* const e = text.data() + text.size();
    while (p < e && (p = tokens::lines(p, e, *s)) < e) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        const char* end = lf == nullptr ? e : (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        tokens::line(p, end, *s);
        p = lf == nullptr ? e : lf + 1;
    }
    drain(*s);
    return d;
}

encoder::encoder(sink text) : e(std::make_unique<enc::encoder>(std::move(text))) {}
encoder::~encoder() = default;
void encoder::name(std::string_view source) { e->name(source); }
void encoder::write(std::string_view bytes) { e->write(bytes); }
void encoder::finish() { e->finish(); }
long long encoder::in() const { return e->in(); }
long long encoder::out() const { return e->out(); }

} // namespace talpix
