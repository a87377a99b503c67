#pragma once
// The random draws and uuid lists the sample writer's steps share.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

inline namespace RM31_ {

// Uuids of a whole table's rows, 22 bytes each.
class SampleUuidList {
public:
    void push_back(const std::string& uuid) {
        m_bytes.append(uuid.data(), kLength);
        ++m_count;
    }
    std::string operator[](size_t i) const { return m_bytes.substr(i * kLength, kLength); }
    std::string back() const { return (*this)[m_count - 1]; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    static constexpr size_t kLength = 22;
    std::string m_bytes;
    size_t m_count = 0;
};

class SampleRng {
public:
    explicit SampleRng(uint64_t seed) : m_g(seed) {}
    uint64_t below(uint64_t n) { return n ? m_g() % n : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }
    // 22 characters, some holding "%" and "+", as real uuids do.
    std::string uuid() {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%";
        std::string s(22, 'A');
        for (char& c : s) c = kAlphabet[below(64)];
        return s;
    }

private:
    std::mt19937_64 m_g;
};

}  // namespace RM31_
