// Independent readings and writings of the encoded text format, and of the encodings it
// travels in, to check what the programs and engines do.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// base64 as RFC 4648 writes it, wrapped at width characters, each line ended by end: what
// mailers attach files with.
inline std::string base64_ref(const std::string& data, size_t width, const std::string& end) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < data.size(); i += 3) {
        unsigned v = static_cast<unsigned>(static_cast<unsigned char>(data[i])) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(data[i + 1])) << 8;
        if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
        for (size_t k = 0; k < 4; ++k) s += i + k <= data.size() ? abc[(v >> (18 - 6 * k)) & 63] : '=';
    }
    std::string r;
    for (size_t p = 0; p < s.size(); p += width) r += s.substr(p, width) + end;
    return r;
}

// The lines of a text, each without its CR LF (a last line without one is kept as it is).
inline std::vector<std::string> crlf_lines(const std::string& t) {
    std::vector<std::string> r;
    for (size_t p = 0; p < t.size();) {
        const size_t e = std::min(t.find("\r\n", p), t.size());
        r.push_back(t.substr(p, e - p));
        p = e + 2;
    }
    return r;
}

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

// The decoder's whole reading, character arithmetic included: lines end at LF (a CR
// before it is part of the line end, and so is a CR that ends the input), a line's text ends at its first NUL, characters
// are signed bytes less 0x30, divisions truncate, and a group cut short by the end of
// its line gives the bytes its characters determine.
inline std::string decode_loose(const std::string& text) {
    std::string out;
    auto v = [](char c) { return static_cast<signed char>(c) - 0x30; };
    auto b = [&](int x) { out += static_cast<char>(static_cast<unsigned char>(x & 0xFF)); };
    size_t p = text.find('\n');
    if (p == std::string::npos) return out;
    ++p;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        std::string l = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        l = l.substr(0, l.find('\0'));
        for (size_t i = 0; i < l.size();) {
            if (l[i] == '~') {
                if (i + 1 < l.size()) out.append(static_cast<size_t>(std::max(0, v(l[i + 1]))), '\0');
                i += 2;
            } else {
                const size_t k = std::min<size_t>(4, l.size() - i);
                if (k >= 2) b(4 * v(l[i]) + v(l[i + 1]) / 16);
                if (k >= 3) b(16 * v(l[i + 1]) + v(l[i + 2]) / 4);
                if (k == 4) b(64 * v(l[i + 2]) + v(l[i + 3]));
                i += 4;
            }
        }
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return out;
}

// End padding by the state the encoder is in when its input ends: one zero byte if a
// group holds two bytes or 77 zeros are pending, two otherwise.
inline size_t padding(const std::string& in) {
    int otot = 1, rpt = 0;
    for (unsigned char c : in) {
        if (otot == 2) otot = 3;
        else if (otot == 3) otot = 1;
        else if (c == 0) rpt = (rpt + 1) % 78;
        else {
            otot = rpt == 1 ? 3 : 2;
            rpt = 0;
        }
    }
    return (otot == 3 || (otot == 1 && rpt == 77)) ? 1 : 2;
}

// The data lines the encoder writes for in, byte by byte: three bytes led by a non-zero
// byte (or by a single zero) make a group, two or more zeros a run token; a line is handed
// over once it holds 73 characters; the end of the input feeds two zeros and a space.
inline std::string encode_ref(const std::string& in) {
    std::string out, line;
    int otot = 1, rpt = 0;
    unsigned char one = 0, two = 0;
    auto run = [&](int n) {
        line += '~';
        line += static_cast<char>('0' + n);
    };
    auto feed = [&](unsigned char c) {
        if (otot == 2) {
            two = c;
            otot = 3;
        } else if (otot == 3) {
            const unsigned v = unsigned(one) << 16 | unsigned(two) << 8 | c;
            for (int s = 18; s >= 0; s -= 6) line += static_cast<char>('0' + ((v >> s) & 0x3F));
            otot = 1;
        } else if (c == 0) {
            if (++rpt == 78) {
                run(78);
                rpt = 0;
            }
        } else if (rpt == 1) {
            one = 0;
            two = c;
            otot = 3;
            rpt = 0;
        } else {
            if (rpt >= 2) run(rpt);
            rpt = 0;
            one = c;
            otot = 2;
        }
    };
    for (unsigned char c : in) {
        feed(c);
        if (line.size() >= 73) {
            out += line + "\r\n";
            line.clear();
        }
    }
    for (unsigned char c : {0, 0, 0x20}) feed(c);
    if (!line.empty()) out += line + "\r\n";
    return out;
}
