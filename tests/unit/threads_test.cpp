// One engine object per thread and many threads at once, as the library promises: built
// under ThreadSanitizer with the library compiled in, so that any state two engines share
// (a table made on first use, a processor probe) shows as a race; and each thread's result
// is what one thread alone gets.

#include <talpix/talpix.h>
#include <talpix/talpix_c.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += gen() % 3 == 0 ? '\0' : static_cast<char>(gen());
    return s;
}

// Everything one thread does: the streaming engines and the whole-buffer calls, C and C++.
std::string work(const std::string& data, const std::string& name) {
    std::string text, bytes, found;
    talpix::encoder e([&](std::string_view p) { text.append(p); });
    e.name(name);
    for (size_t p = 0; p < data.size(); p += 4093) e.write(std::string_view(data).substr(p, 4093));
    e.finish();
    talpix::decoder d([&](std::string_view p) { bytes.append(p); });
    d.write(text);
    d.finish();
    const std::string mail = "Subject: " + name + "\n\n" + text + "\n-- \nme\n";
    for (const auto& f : talpix::scan(mail)) found += f.name + " " + f.state + " " + std::to_string(f.bytes.size()) + ";";
    talpix_texts* r = nullptr;
    if (talpix_scan(mail.data(), mail.size(), TALPIX_POSIX, &r) != TALPIX_OK) return "C scan failed";
    found += std::to_string(r->count) + (r->count ? r->texts[0].state : "");
    talpix_free(r);
    return d.name() + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes)) +
           " " + found;
}

TEST(Threads, EnginesOfTheirOwnRunInParallel) {
    constexpr int n = 8;
    std::vector<std::string> data, alone(n), together(n);
    for (int i = 0; i < n; ++i) data.push_back(noise(200000 + 1000 * i, i));
    // The threads first, so that whatever is made on first use is made while they race.
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] { together[i] = work(data[i], "file" + std::to_string(i)); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i) alone[i] = work(data[i], "file" + std::to_string(i));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(together[i], alone[i]) << i;
        EXPECT_NE(alone[i].find("intact"), std::string::npos) << alone[i];
    }
}

} // namespace
