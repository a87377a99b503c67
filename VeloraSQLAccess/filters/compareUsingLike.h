#pragma once
// SQL LIKE matching in memory, by the rules of SQLite's case-insensitive
// LIKE: "%" matches any run of characters, "_" exactly one, letters fold to
// lower case in the ASCII range only, and bytes read as SQLite reads UTF-8
// (stray and malformed sequences included), so that a test in memory and the
// same test in SQL agree.

#include <string_view>

extern "C" {
// 1 when the text matches the pattern, 0 otherwise (also for a null pointer).
// Both are NUL-terminated; the backslash escapes the character after it.
int compareUsingLike(const char* pattern, const char* text);
}

inline namespace VEMB_PRISMARA_ {

// The same on views, each read up to its first NUL byte. Without
// backslashEscapes the backslash is an ordinary character, as in a LIKE
// clause without an escape.
bool likeMatches(std::string_view pattern, std::string_view text, bool backslashEscapes);

}  // namespace VEMB_PRISMARA_
