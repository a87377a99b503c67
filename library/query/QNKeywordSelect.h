#pragma once
// Keyword criteria over the keyword links of versions: the keywords asked
// for (or those whose name matches a clause) are resolved to row ids on the
// evaluating library, widened to all their descendants, and bound as lists.

#include <cstdint>
#include <memory>

#include "QNSelect.h"

inline namespace RM31_ {

class QNMultiItemQuery;
class QNWhereClause;

class QNKeywordSelect : public QNSelect {
public:
    // init: table "QNKeyword", no column, an empty keyword set, combine 0.
    QNKeywordSelect();
    ~QNKeywordSelect() override;

    // A keyword group: nothing when it is disabled or has no enabled item.
    static std::shared_ptr<QNKeywordSelect> selectFromFilter(const QNMultiItemQuery& group);
    // The IPTC "Keywords" criterion; may answer an invert node, or nothing.
    static QNSelectPtr selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value);
    static std::shared_ptr<QNKeywordSelect> selectKeywordsLike(const std::shared_ptr<QNWherePredicate>& predicate);

    // Archive strings, keyword row ids, or row-id lists or sets of them.
    platform::ValueSet& keywordStrings() { return m_keywordStrings; }
    const platform::ValueSet& keywordStrings() const { return m_keywordStrings; }
    void setMatchType(int32_t matchType) { m_matchType = matchType; }
    int32_t matchType() const { return m_matchType; }
    void setKeywordsLike(std::shared_ptr<QNWhereClause> clause) { m_keywordsLike = std::move(clause); }
    const std::shared_ptr<QNWhereClause>& keywordsLike() const { return m_keywordsLike; }
    void setForAllKeywords(QNSelectPtr select) { m_forAllKeywords = std::move(select); }
    const QNSelectPtr& forAllKeywords() const { return m_forAllKeywords; }
    void setForEachKeyword(QNSelectPtr select) { m_forEachKeyword = std::move(select); }
    const QNSelectPtr& forEachKeyword() const { return m_forEachKeyword; }
    void setForExactMatchOnly(QNSelectPtr select) { m_exactMatchOnly = std::move(select); }
    const QNSelectPtr& exactMatchOnly() const { return m_exactMatchOnly; }
    void setCombine(int32_t combine) { m_combine = combine; }
    int32_t combine() const { return m_combine; }

    void setQueriesForMatchType(int32_t matchType);

    // The limit is not used in the text.
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    // As a plain node on the keyword table's connection; empty without SQL
    // when no keyword resolves.
    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

private:
    // The text, and in `resolved` whether any keyword id was found.
    std::optional<std::string> render(platform::Array& values, platform::Dictionary& variables, const std::shared_ptr<QNDatabase>& database,
                                      bool* resolved) const;

    platform::ValueSet m_keywordStrings;
    std::shared_ptr<QNWhereClause> m_keywordsLike;
    int32_t m_matchType = 0;
    QNSelectPtr m_forAllKeywords;
    int32_t m_combine = kQNSelectIntersect;
    QNSelectPtr m_forEachKeyword;
    QNSelectPtr m_exactMatchOnly;
};

}  // namespace RM31_
