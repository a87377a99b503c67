#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "compareUsingLike.h"

namespace {

TEST(CompareUsingLike, EdgeCases) {
    struct Case {
        const char* pattern;
        const char* text;
        int match;
    } cases[] = {
        {"%", "", 1},
        {"", "", 1},
        {"", "a", 0},
        {"_", "", 0},
        {"_", "\xC3\xA9", 1},          // a multi-byte character is one character
        {"__", "\xC3\xA9", 0},
        {"\\%", "%", 1},
        {"\\%", "a", 0},
        {"\\_", "_", 1},
        {"\\_", "x", 0},
        {"\\\\", "\\", 1},
        {"abc\\", "abc", 1},           // a lone trailing backslash is passed over
        {"abc\\", "abcd", 0},
        {"a_\\", "ab", 1},             // also after "_" alone
        {"%\\", "", 0},                // but never right after a run holding "%"
        {"%\\", "\\", 0},
        {"a%_\\", "abc", 0},
        {"_%\\", "ab", 0},
        {"%b\\", "ab", 1},
        {"%\\%", "50%", 1},
        {"%\\%", "50", 0},
        {"ABC", "abc", 1},             // ASCII letters in either case
        {"abc", "ABC", 1},
        {"Z", "z", 1},                 // the ends of the letter ranges
        {"z", "Z", 1},
        {"A", "a", 1},
        {"a", "A", 1},
        {"@", "`", 0},                 // their neighbours are no letters
        {"[", "{", 0},
        {"\xC3\xA9", "\xC3\x89", 0},   // other letters only in the same case
        {"\xC3\xA9", "\xC3\xA9", 1},
        {"%_%_", "a", 0},              // each "_" of a run takes one character
        {"%_%_", "ab", 1},
        {"a%", "a", 1},
        {"%a%b%", "xxaxxbxx", 1},
        {"%a%b%", "xxbxxaxx", 0},
        {"a%c", "abcbc", 1},
        {"a%c", "abcb", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(compareUsingLike(c.pattern, c.text), c.match);
    }
    EXPECT_EQ(compareUsingLike(nullptr, "a"), 0);
    EXPECT_EQ(compareUsingLike("a", nullptr), 0);
}

TEST(CompareUsingLike, WithoutEscapeTheBackslashIsACharacter) {
    EXPECT_TRUE(likeMatches("a\\_", "a\\x", false));
    EXPECT_FALSE(likeMatches("a\\_", "a_", false));
    EXPECT_TRUE(likeMatches("a\\_", "a_", true));
    EXPECT_TRUE(likeMatches("%\\", "x\\", false));
    EXPECT_FALSE(likeMatches("%\\", "x\\", true));
    // Views stop at their first NUL, as C strings do.
    EXPECT_TRUE(likeMatches(std::string_view("ab\0c", 4), "ab", true));
}

TEST(CompareUsingLike, ManyWildcardsOnLongTextsStayBounded) {
    std::string text(100000, 'a');
    const char* pattern = "%a%a%a%a%a%a%a%a%b";
    EXPECT_EQ(compareUsingLike(pattern, text.c_str()), 0);
    text += 'b';
    EXPECT_EQ(compareUsingLike(pattern, text.c_str()), 1);
    std::string underscores = "%" + std::string(500, '_') + "%b";
    EXPECT_EQ(compareUsingLike(underscores.c_str(), text.c_str()), 1);
    EXPECT_EQ(compareUsingLike((underscores + "c").c_str(), text.c_str()), 0);
}

// SQLite's own LIKE with the backslash as escape. SQLite refuses a pattern
// ending in a lone backslash, which this system passes over: such patterns
// are asked without it, and right after a run holding "%" never match.
class SqliteLike {
public:
    SqliteLike() {
        sqlite3_open(":memory:", &m_db);
        sqlite3_prepare_v2(m_db, "select cast(?1 as text) like cast(?2 as text) escape '\\'", -1, &m_st, nullptr);
    }
    ~SqliteLike() {
        sqlite3_finalize(m_st);
        sqlite3_close(m_db);
    }
    int match(const std::string& pattern, const std::string& text) {
        bool escaped = false, run = false, runHasPercent = false;
        for (char c : pattern) {
            if (escaped) {
                escaped = run = runHasPercent = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '%' || c == '_') {
                run = true;
                runHasPercent |= c == '%';
            } else {
                run = runHasPercent = false;
            }
        }
        if (escaped) {
            if (run && runHasPercent) return 0;
            return raw(pattern.substr(0, pattern.size() - 1), text);
        }
        return raw(pattern, text);
    }

private:
    int raw(const std::string& pattern, const std::string& text) {
        sqlite3_reset(m_st);
        sqlite3_bind_text(m_st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_st, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(m_st), SQLITE_ROW) << sqlite3_errmsg(m_db);
        return sqlite3_column_int(m_st, 0);
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

TEST(CompareUsingLike, AgreesWithSqliteOnSeededCases) {
    // Every ASCII letter and digit, the characters beside the letters' and
    // digits' ranges, the wildcards, the escape, and byte sequences that read
    // oddly: a stray continuation byte, over-long forms, a surrogate, a
    // four-byte character, a five-byte lead, a lone 0xFE.
    std::vector<std::string> pieces = {"%", "_", "\\", "@", "[", "`", "{", "/", ":", "\x7F", "\xC3\xA9", "\xC3\x89", "\x80",
                                       "\xC0\x80", "\xED\xBF\xBF", "\xF0\x9F\x98\x80", "\xF8\x88\x80\x80\x80", "\xFE"};
    for (char c = 'a'; c <= 'z'; ++c) pieces.push_back(std::string(1, c));
    for (char c = 'A'; c <= 'Z'; ++c) pieces.push_back(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) pieces.push_back(std::string(1, c));
    // The wildcards and escape come up often enough to shape most patterns.
    for (int n = 0; n < 6; ++n) pieces.insert(pieces.end(), {"%", "_", "\\"});
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 7);
    auto textPiece = [&] {
        const std::string& p = pieces[piece(rng)];
        return p == "%" || p == "_" || p == "\\" ? std::string("b") : p;
    };
    // An ASCII letter in the other case, now and then.
    auto recased = [&](const std::string& p) {
        if (p.size() != 1 || !std::isalpha(static_cast<unsigned char>(p[0])) || (rng() & 1)) return p;
        char c = p[0];
        return std::string(1, static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c - 'A' + 'a'));
    };
    SqliteLike sqlite;
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::string> parts;
        for (int n = length(rng); n > 0; --n) parts.push_back(pieces[piece(rng)]);
        std::string pattern, text;
        for (const std::string& p : parts) pattern += p;
        if (i % 2) {
            for (int n = length(rng); n > 0; --n) text += pieces[piece(rng)];
        } else {
            // A text the pattern nearly describes: wildcards filled in, letters
            // in either case, now and then one piece changed.
            for (size_t k = 0; k < parts.size(); ++k) {
                const std::string& p = parts[k];
                if (p == "%") {
                    for (int n = static_cast<int>(rng() % 3); n > 0; --n) text += textPiece();
                } else if (p == "_") {
                    text += textPiece();
                } else if (p == "\\") {
                    if (k + 1 < parts.size()) text += parts[++k];
                } else {
                    text += recased(p);
                }
            }
            if (rng() % 4 == 0) text += textPiece();
        }
        int expected = sqlite.match(pattern, text);
        matches += expected;
        ASSERT_EQ(compareUsingLike(pattern.c_str(), text.c_str()), expected) << "pattern '" << pattern << "' text '" << text << "'";
    }
    // The cases exercise both answers.
    EXPECT_GT(matches, 4000);
    EXPECT_LT(matches, 16000);
}

}  // namespace
