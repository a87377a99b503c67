#pragma once
// An immutable set of Unicode code points.

#include <string_view>
#include <vector>

namespace platform {

class CharacterSet {
public:
    // The empty set.
    CharacterSet() = default;
    // Every code point of the text (UTF-8; an ill-formed sequence adds U+FFFD).
    static CharacterSet withCharactersInString(std::string_view characters);

    bool characterIsMember(char32_t c) const;
    bool isEmpty() const { return m_members.empty(); }

private:
    std::vector<char32_t> m_members;  // sorted, unique
};

}  // namespace platform
