// An independent reading of the encoded text format, to check what the programs write.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::string upcase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The data lines of an encoded file, after checking its name line and CR LF ends.
inline std::vector<std::string> data_lines(const std::string& file, const std::string& name) {
    std::vector<std::string> lines;
    size_t p = 0;
    bool first = true;
    while (p < file.size()) {
        size_t e = file.find("\r\n", p);
        EXPECT_NE(e, std::string::npos) << "unterminated line at " << p;
        if (e == std::string::npos) break;
        std::string line = file.substr(p, e - p);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (first) EXPECT_EQ(line, name);
        else lines.push_back(line);
        first = false;
        p = e + 2;
    }
    return lines;
}

// Accepts only well-formed tokens: groups of '0'..'o', runs "~2".."~~".
inline bool decode_strict(const std::vector<std::string>& lines, std::string& out) {
    for (const auto& l : lines) {
        for (size_t p = 0; p < l.size();) {
            if (l[p] == '~') {
                if (p + 1 >= l.size() || l[p + 1] < '2' || l[p + 1] > '~') return false;
                out.append(static_cast<size_t>(l[p + 1] - '0'), '\0');
                p += 2;
                continue;
            }
            if (p + 4 > l.size()) return false;
            unsigned v = 0;
            for (int k = 0; k < 4; ++k) {
                const char c = l[p + static_cast<size_t>(k)];
                if (c < '0' || c > 'o') return false;
                v = (v << 6) | static_cast<unsigned>(c - '0');
            }
            out += static_cast<char>(v >> 16);
            out += static_cast<char>((v >> 8) & 0xFF);
            out += static_cast<char>(v & 0xFF);
            p += 4;
        }
    }
    return true;
}
