/*
 * Builds a set of code points from UTF-8 text as a sorted vector and answers membership by binary
 * search.
 */
#include "CharacterSet.h"

#include <algorithm>

#include <unicode/utf8.h>

namespace platform {

CharacterSet CharacterSet::withCharactersInString(std::string_view characters) {
    CharacterSet set;
    const int64_t length = static_cast<int64_t>(characters.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the sequence and leaves c negative when it is ill-formed.
        U8_NEXT(characters.data(), i, length, c);
        set.m_members.push_back(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
    }
    std::sort(set.m_members.begin(), set.m_members.end());
    // std::unique drops only adjacent repeats, so the sort must come first.
    set.m_members.erase(std::unique(set.m_members.begin(), set.m_members.end()), set.m_members.end());
    return set;
}

bool CharacterSet::characterIsMember(char32_t c) const {
    return std::binary_search(m_members.begin(), m_members.end(), c);
}

}  // namespace platform
