// Postings in parts as mail and news save them: a text's lines cut into parts, each part a
// message whose subject carries its marker, from its sender, with what people write around
// the lines; or parts saved one after another in one file under marker lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Part k of n of a text's lines, as a poster cuts them: about as many lines in each.
inline std::vector<std::string> partlines(const std::vector<std::string>& ls, int k, int n) {
    const size_t from = ls.size() * static_cast<size_t>(k - 1) / static_cast<size_t>(n);
    const size_t to = ls.size() * static_cast<size_t>(k) / static_cast<size_t>(n);
    return {ls.begin() + static_cast<long>(from), ls.begin() + static_cast<long>(to)};
}

// One message of a mailbox.
struct message {
    std::string subject;            // "image [2/3]"
    std::vector<std::string> lines; // the lines it carries, each without its line end
    std::string from = "poster@example.org";
    std::string person;             // a name shown with the address ("A Person <...>"), if any
    bool envelope = true;           // an mbox "From " line before the headers
    std::string before;             // what the body says before the lines ("part 2 follows\n\n")
    std::string after = "\n";       // and after them ("\n-- \nsig\n\n")
};

// The message as a mailbox holds it.
inline std::string mail(const message& m) {
    std::string s;
    if (m.envelope) s += "From " + m.from + " Sat Dec 19 10:00:00 2026\n";
    s += "From: " + (m.person.empty() ? m.from : m.person + " <" + m.from + ">") + "\nSubject: " + m.subject +
         "\n\n" + m.before;
    for (const auto& l : m.lines) s += l + "\n";
    return s + m.after;
}

// The messages one after another, as a mailbox or a news spool keeps them.
inline std::string mailbox(const std::vector<message>& ms) {
    std::string box;
    for (const auto& m : ms) box += mail(m);
    return box;
}

// Part k of n of a posting whose subject is stem: "stem [k/n]", its body "part k follows"
// over the lines and a signature under them, as a poster's newsreader writes it.
inline message part(const std::string& stem, int k, int n, std::vector<std::string> lines,
                    const std::string& from = "poster@example.org") {
    message m;
    m.subject = stem + " [" + std::to_string(k) + "/" + std::to_string(n) + "]";
    m.lines = std::move(lines);
    m.from = from;
    m.before = "part " + std::to_string(k) + " follows\n\n";
    m.after = "\n-- \nA Poster\n\n";
    return m;
}

// Parts saved one after another in one file: each after a line that says which it is
// ("--- part 2 of 3 ---"), mark the words between "part" and the dashes.
inline std::string saved(const std::string& mark, const std::vector<std::string>& lines) {
    std::string s = "--- part " + mark + " ---\n";
    for (const auto& l : lines) s += l + "\n";
    return s;
}
