// LIKE matching over stored patterns: the first line of the input is the
// pattern, the rest the text. Without escapes the in-memory match must agree
// with SQLite's own LIKE; an escaped text must match itself as a prefix.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZbKPreparedSql.h"
#include "compareUsingLike.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

sqlite3* memoryDatabase() {
    static sqlite3* db = [] {
        sqlite3* made = nullptr;
        sqlite3_open(":memory:", &made);
        return made;
    }();
    return db;
}

// SQLite's answer to "text like pattern"; -1 when it gives none.
int sqliteLike(const std::string& pattern, const std::string& text) {
    static sqlite3_stmt* statement = [] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(memoryDatabase(), "select ?1 like ?2", -1, &st, nullptr);
        return st;
    }();
    sqlite3_reset(statement);
    // c_str: an empty text must bind as '', not as NULL.
    sqlite3_bind_text(statement, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, pattern.c_str(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW) return -1;
    return sqlite3_column_int(statement, 0);
}

std::string_view untilNul(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string_view pattern = untilNul(input.substr(0, newline));
    const std::string_view text = newline == std::string_view::npos ? std::string_view() : untilNul(input.substr(newline + 1));
    const std::string p(pattern), t(text);

    check(compareUsingLike(p.c_str(), t.c_str()) == (likeMatches(pattern, text, true) ? 1 : 0));
    check(compareUsingLike(nullptr, t.c_str()) == 0);
    const bool plain = likeMatches(pattern, text, false);
    if (pattern.size() <= 50000) {
        const int sql = sqliteLike(p, t);
        if (sql >= 0) check(plain == (sql == 1));
    }
    // What the folder and name searches send: the text escaped, then "%".
    const std::string escaped = ZbKPreparedSql::escapeLikeSpecialChars(t);
    // (An ASCII byte between: a stray lead byte at the text's end would take the next byte in.)
    check(likeMatches(escaped + "%", t + "|" + p, true));
    check(likeMatches(escaped, t, true));
    return 0;
}
