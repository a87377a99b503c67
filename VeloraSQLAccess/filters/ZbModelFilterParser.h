#pragma once
// Reads a restricted where clause into a model filter: field tests with "=",
// "<>" (or "!="), "like" and "not like", "in" and "not in" over a list
// argument or a literal list, "is null" and "is not null", joined at each
// level by only one of "and" and "or", with parenthesised levels. A clause
// outside that grammar gives no filter; it is then answered by SQL.
//
// Keywords are recognised in lower case only. A text constant is a text in
// single quotes; a text in double quotes is a name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Value.h"
#include "ZbEntity.h"
#include "ZbModelFilter.h"
#include "ZbModelPredicate.h"

inline namespace VEMB_PRISMARA_ {

struct ZbFilterToken {
    enum Kind { kName, kNumber, kQuoted, kDoubleQuoted, kOperator };
    Kind kind = kName;
    std::string text;    // a name, an operator, a single-quoted text with its quotes, a double-quoted one without
    int64_t number = 0;  // kNumber

    bool isName(std::string_view word) const { return kind == kName && text == word; }
    bool isOperator(std::string_view op) const { return kind == kOperator && text == op; }
    bool isString() const { return kind != kNumber; }
    bool operator==(const ZbFilterToken&) const = default;
};

class ZbModelFilterParser : public platform::Object {
public:
    // initWithSql:forEntity: tokenizes at once (unless there is no clause).
    ZbModelFilterParser(std::optional<std::string> sql, std::shared_ptr<ZbEntity> entity);

    // The clause's tokens; nullopt when a character starts no token or a
    // quoted text is not closed.
    static std::optional<std::vector<ZbFilterToken>> sqlTokensForString(std::string_view sql);

    // The whole clause as a filter (a single test comes back in an "and"
    // filter); nullptr outside the grammar.
    ZbModelFilterPtr parseModelFilter();
    // One level: a filter, a lone test, or nullptr.
    ZbModelFilterTermPtr parseFilterOrPredicate();
    // One term: a test or a parenthesised level.
    ZbModelFilterTermPtr parsePredicate();
    // "(" literals ")": numbers and single-quoted texts, separated by commas or blanks.
    std::optional<platform::ValueSet> parseSetOfLiterals();

    // The token cursor: the current token (nullptr at the end); moving on by
    // one and answering the new current token; answering the current one and
    // moving on.
    const ZbFilterToken* peekToken() const;
    const ZbFilterToken* nextToken();
    const ZbFilterToken* getToken();
    bool atEof() const;

    const std::optional<std::string>& sql() const { return _sql; }
    const std::shared_ptr<ZbEntity>& entity() const { return _entity; }
    const std::optional<std::vector<ZbFilterToken>>& tokens() const { return _tokens; }
    int64_t nextTokenIndex() const { return _nextTokenIndex; }
    uint64_t nextArgIndex() const { return _nextArgIndex; }

private:
    // The token as predicateTypeForString reads it: names and operators as texts.
    static platform::Value tokenValue(const ZbFilterToken* token);

    std::optional<std::string> _sql;
    std::shared_ptr<ZbEntity> _entity;
    std::optional<std::vector<ZbFilterToken>> _tokens;
    int64_t _nextTokenIndex = 0;
    uint64_t _nextArgIndex = 0;
};

}  // namespace VEMB_PRISMARA_
