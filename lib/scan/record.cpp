/*
 * Gathers what was repaired and what was damaged in a text, and puts it into words. Repairs are
 * kept one to a kind, sorted by kind; damage is kept in the order reported, up to a fixed number,
 * with a separate count of it all. Records can be merged, and the summary names repairs only where
 * there is no damage.
 */
#include "scan/record.h"

#include "names.h"

#include <utility>

namespace talpix::detail::engine {

std::string met::words() const {
    if (!damage) {
        switch (fixed()) {
        case repair::lowercased: return "name line lower-cased";
        case repair::lf: return "LF line ends";
        case repair::cr: return "CR line ends";
        case repair::crcrlf: return "CR CR LF line ends";
        case repair::lfcr: return "LF CR line ends";
        case repair::unended: return "no line end at the end";
        case repair::blanks: return "trailing blanks";
        case repair::eofmark: return "end-of-file mark";
        case repair::prefix: return "prefix \"" + names::escape(detail) + "\"";
        case repair::rewrapped: return "lines joined (re-wrapped at " + detail + ")";
        case repair::unjoined: return "lines split where blanks joined them";
        case repair::unstuffed: return "format=flowed blanks removed";
        case repair::pieces: return "joined from " + detail + " pieces";
        case repair::pages: return "blank lines or page breaks inside removed";
        case repair::recoded: return detail;
        }
        return {};
    }
    switch (hurt()) {
    case harm::stray: return "characters outside the alphabet";
    case harm::invalid: return "an invalid token";
    case harm::cutinside: return "cut short inside a token";
    case harm::unended: return "cut short: no end-of-input token";
    case harm::shorttoken: return "a token cut short (" + detail + " characters)";
    case harm::shortline: return "a short line (" + detail + " characters)";
    case harm::unnamed: return "no name line: a piece of a text";
    case harm::missing: return "part " + detail + " missing";
    case harm::twice:
        return "part " + detail + " twice, at lines " + std::to_string(other) + " and " + std::to_string(line);
    case harm::recut: return "lines that do not join into the encoder's lines";
    case harm::untoken: return "a token the encoder never writes";
    case harm::between: return "joined across a gap: a piece read apart may go between its pieces";
    case harm::broken: return "joined across " + detail + " lines between its lines: the data may end before them";
    case harm::either: return "this line may end the text before or name the text after";
    case harm::unordered: return "a piece of it ends the data here, as its last does: the pieces may be in another order";
    case harm::tilderule: return "a line of nothing but '~' after it: a rule, or zeros that end it (not taken)";
    case harm::cutoff: return "no line end at the end, and its data may end at many places: perhaps cut short";
    }
    return {};
}

// The pointer leads into done, so use it before the next fix() or add(), which may insert there.
const record::done_t* record::find(repair r) const {
    for (const done_t& d : done)
        if (d.kind == r) return &d;
    return nullptr;
}

// A kind met again keeps the line it was first recorded with, while a new detail that is not empty
// replaces the old one, except for recoded, which gathers them.
void record::fix(repair r, long line, std::string detail) {
    auto it = done.begin();
    while (it != done.end() && it->kind < r) ++it;
    if (it == done.end() || it->kind != r) it = done.insert(it, done_t{r, line, {}});
    done_t& d = *it;
    if (detail.empty()) return;
    // What was undone is named once for each kind of it.
    if (r == repair::recoded && !d.detail.empty()) {
        // Commas on both sides make only whole names match: with "one, two" recorded, "two" is
        // found and dropped, but "tw" is not found and is appended. The first search finds a name
        // at the front, the second one after a comma and a blank.
        if (("," + d.detail + ",").find("," + detail + ",") == std::string::npos &&
            (", " + d.detail + ", ").find(", " + detail + ", ") == std::string::npos)
            d.detail += ", " + detail;
        return;
    }
    d.detail = std::move(detail);
}

// Past the cap the line and detail are dropped and only the counts grow, which is how describe()
// knows how many more there were.
void record::hurt(harm h, long line, std::string detail, long other) {
    if (damage.size() < shown)
        damage.push_back(met{true, static_cast<unsigned char>(h), line, std::move(detail), other});
    ++hurts;
    if (h == harm::twice) ++doubts;
}

// The counts are added whole, not by what was copied. If shown were 5, records with 4 and 3 hurts
// would keep 5 and count 7, and describe() would end in "and 2 more". Do not pass the record
// itself, as damage would grow under the loop that walks it.
void record::add(const record& o) {
    for (const done_t& d : o.done) fix(d.kind, d.line, d.detail);
    for (const met& m : o.damage)
        if (damage.size() < shown) damage.push_back(m);
    hurts += o.hurts;
    doubts += o.doubts;
}

std::vector<met> record::all() const {
    std::vector<met> v;
    for (const done_t& d : done) v.push_back(met{false, static_cast<unsigned char>(d.kind), d.line, d.detail, 0});
    v.insert(v.end(), damage.begin(), damage.end());
    return v;
}

std::string record::describe() const {
    std::string s;
    if (hurts != 0) {
        for (const met& m : damage) s += (s.empty() ? "line " : "; line ") + std::to_string(m.line) + ": " + m.words();
        if (hurts > damage.size()) s += "; and " + std::to_string(hurts - damage.size()) + " more";
        return "damaged: " + s;
    }
    for (const done_t& d : done)
        s += (s.empty() ? "" : ", ") + met{false, static_cast<unsigned char>(d.kind), 0, d.detail, 0}.words();
    return s.empty() ? "intact" : "repaired: " + s;
}

} // namespace talpix::detail::engine
