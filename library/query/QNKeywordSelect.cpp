/*
 * Turns keywords into SQL over the table that links keywords to versions. The factories fill in
 * either a set of keyword strings or a name clause, and the match type then decides which link
 * statements exist: one over all keywords, one for each keyword, or an extra one that excludes
 * other keywords. Rendering looks the keywords up in the evaluating library, widens them to their
 * descendants, joins the statements and collects the bound values in the order of their marks.
 * Both evaluation and the SQL form for a surrounding statement go through that one rendering, and
 * both treat keywords that are not found as matching no version.
 */
#include "QNKeywordSelect.h"

#include "QNDatabase.h"
#include "QNInvertSelect.h"
#include "QNKeyword.h"
#include "QNMultiItemQuery.h"
#include "QNSingleItemQuery.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "Strings.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

constexpr const char* kLinkTable = "QNKeywordForVersion";

// N(t): the versions linked to the keywords of one list, bound by the caller.
QNSelectPtr linkSelect(int32_t predicateType) {
    // The predicate gets no value here. The ids are added to the bound values when the text is
    // rendered, so the same statement can serve several keywords.
    return QNSelect::selectFromTableWherePredicate("versionId", kLinkTable, QNWherePredicate::predicateWithKeyPredicateType("keywordId", predicateType));
}

void addIdsOf(const std::optional<ZbModelSet>& models, platform::ValueSet& ids) {
    if (!models) return;
    for (const ZbModelPtr& m : *models) {
        if (m) ids.insert(m->modelIdAsNumber());
    }
}

// The row ids of the keywords one keyword string names, in the library.
platform::ValueSet resolve(const platform::Value& entry, const std::shared_ptr<QNDatabase>& database) {
    // Text is looked up as a keyword string, a number as a model id and a collection as several
    // ids. Anything else, or a keyword that is not found, gives an empty set, which render treats
    // as unresolved.
    platform::ValueSet ids;
    if (entry.isString()) {
        if (QNKeywordPtr k = QNKeyword::findKeywordWithStringFromDatabase(entry.string(), database)) ids.insert(k->modelIdAsNumber());
    } else if (entry.isNumber()) {
        if (ZbModelPtr k = QNKeyword::modelForIdFromDatabase(entry, database)) ids.insert(k->modelIdAsNumber());
    } else if (entry.kind() == platform::Value::Kind::RidList || entry.isSet() || entry.isArray()) {
        addIdsOf(QNKeyword::modelsForIdsFromDatabase(entry, database), ids);
    }
    return ids;
}

}  // namespace

// The table names the entity that the finished statement is run through; the link statements read
// from the link table instead.
QNKeywordSelect::QNKeywordSelect() { setTable("QNKeyword"); }

QNKeywordSelect::~QNKeywordSelect() = default;

// ---- Factories ----

std::shared_ptr<QNKeywordSelect> QNKeywordSelect::selectFromFilter(const QNMultiItemQuery& group) {
    // A disabled group, or one without enabled criteria, gives no node at all, which differs from
    // a node that matches nothing.
    if (!group.isEnabled()) return nullptr;
    const std::vector<QNQueryPtr> items = group.enabledSubqueries();
    if (items.empty()) return nullptr;
    auto node = std::make_shared<QNKeywordSelect>();
    node->setMatchType(group.matchType());
    for (const QNQueryPtr& item : items) {
        auto criterion = std::dynamic_pointer_cast<QNSingleItemQuery>(item);
        // Criteria of another kind, or without a first value, are left out and do not stop the
        // others.
        if (criterion && !criterion->firstValue().isNull()) node->keywordStrings().insert(criterion->firstValue());
    }
    node->setQueriesForMatchType(group.matchType());
    return node;
}

QNSelectPtr QNKeywordSelect::selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value) {
    std::vector<std::string> names;
    // The text is put into decomposed Unicode form before it is split, so an accented letter has
    // the same form however it was typed.
    if (value.isString()) names = QNKeyword::splitUpMultipleKeywords(platform::nfd(value.string()));
    // These qualifiers search by name and need text, so no usable name means no node. The names
    // are joined with "or": a keyword that matches any one of them counts.
    if ((qualifier >= 23 && qualifier <= 28) || qualifier == 31 || qualifier == 32) {
        if (names.empty()) return nullptr;
        auto clause = std::make_shared<QNWhereClause>(kQNWhereOr);
        for (const std::string& name : names) {
            auto like = QNWherePredicate::predicateWithKeyPredicateType("name", kQNPredicateLike);
            like->addValue(platform::Value(*QNWherePredicate::searchPatternForQualifierText(qualifier, name)));
            clause->addPredicate(like);
        }
        auto node = std::make_shared<QNKeywordSelect>();
        node->setKeywordsLike(clause);
        node->setQueriesForMatchType(0);
        // The negative qualifiers run the positive search and invert its answer. Negating the
        // pattern itself would keep a version that has a second, unrelated keyword, and would miss
        // versions that have no keyword.
        if (qualifier == 24 || qualifier == 26 || qualifier == 31 || qualifier == 32) return QNInvertSelect::invertSelect(node);
        return node;
    }
    if (qualifier == 29 || qualifier == 30) {
        // Without a where clause the statement lists every version that has a link. Qualifier 30
        // answers that list, and 29 inverts it to the versions without keywords.
        QNSelectPtr any = QNSelect::selectFromTableWhere("versionId", kLinkTable, nullptr);
        return qualifier == 29 ? QNSelectPtr(QNInvertSelect::invertSelect(any)) : any;
    }
    return nullptr;
}

std::shared_ptr<QNKeywordSelect> QNKeywordSelect::selectKeywordsLike(const std::shared_ptr<QNWherePredicate>& predicate) {
    auto node = std::make_shared<QNKeywordSelect>();
    node->setKeywordsLike(clauseForPredicate(predicate));
    node->setQueriesForMatchType(0);
    return node;
}

void QNKeywordSelect::setQueriesForMatchType(int32_t matchType) {
    switch (matchType) {
        case 0:
        // One statement over the ids of all keywords together: a version linked to any of them
        // matches.
        case 16: setForAllKeywords(linkSelect(kQNPredicateInList)); break;
        case 1:
        case 17:
            // One statement for each keyword, joined by the combine word. Type 17 sets a union;
            // type 1 leaves the combine setting as it is.
            setForEachKeyword(linkSelect(kQNPredicateInList));
            if (matchType == 17) setCombine(kQNSelectUnion);
            break;
        case 33:
            // Exact match: versions that have every keyword, less those linked to a keyword
            // outside the list. For A and B, a version with A, B and C is dropped, unless C is a
            // descendant of A or B.
            setForExactMatchOnly(linkSelect(kQNPredicateNotInList));
            setForEachKeyword(linkSelect(kQNPredicateInList));
            setCombine(kQNSelectIntersect);
            break;
        default: break;
    }
}

// ---- SQL text ----

std::optional<std::string> QNKeywordSelect::render(platform::Array& values, platform::Dictionary& variables, const std::shared_ptr<QNDatabase>& database,
                                                   bool* resolved) const {
    *resolved = false;
    if (m_keywordStrings.empty() && !m_keywordsLike) return std::nullopt;
    if (!m_forAllKeywords && !m_forEachKeyword && !m_exactMatchOnly) return std::nullopt;
    // Nothing resolves without the evaluating library (never the default one).
    const std::shared_ptr<QNDatabase> library = database ? database : QNDatabase::noQNDatabase();

    std::string sql;
    sql.reserve(200);
    // The wrapper closes off the joined statements, so that a following "except" applies to their
    // combined result and not just to the last of them.
    const bool opened = m_exactMatchOnly || (m_forEachKeyword && m_keywordStrings.size() >= 2);
    if (opened) sql += "select * from (\n";
    platform::ValueSet all;
    // With a name clause the keyword ids are not read first: each link
    // statement selects them, with all their descendants, itself.
    std::string matching;
    platform::Array likeValues;
    if (m_keywordsLike) {
        if (library == QNDatabase::noQNDatabase()) return std::nullopt;
        // The patterns go into an array of their own, because they must be bound wherever the name
        // statement is placed, which can be more than once.
        std::optional<std::string> where = m_keywordsLike->queryWithBindingValuesBindingVariablesFromDatabase(likeValues, variables, library);
        if (!where) return std::nullopt;
        matching = QNKeyword::idsOfKeywordsWhereAndDescendantsSql(*where);
    } else {
        const std::string word = combineAsString(m_combine).value_or("intersect");
        bool first = true;
        for (const platform::Value& entry : m_keywordStrings) {
            platform::ValueSet ids = resolve(entry, library);
            if (ids.empty()) {
                // A keyword not found matches nothing, so neither do all of them together.
                if (m_forEachKeyword && m_combine == kQNSelectIntersect) return std::nullopt;
                // For the other ways of matching, an unknown keyword is simply left out and the
                // rest still count.
                continue;
            }
            // Descendants are added, so a version tagged only with a child keyword also matches
            // its parent.
            QNKeyword::expandSetToIncludeAllChildrenIdsFromDatabase(ids, library);
            for (const platform::Value& id : ids) all.insert(id);
            if (!m_forEachKeyword) continue;
            // The joining word depends on whether a statement has been written, not on the
            // position in the set, because keywords that were not found write none.
            if (!first) sql += word + "\n";
            first = false;
            std::optional<std::string> each = m_forEachKeyword->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, library);
            sql += each.value_or(std::string());
            // Bound right after its statement's text, since the values must follow the order of
            // the "(#?)" marks. The ids may be moved because they were already copied into the
            // full set.
            values.push_back(platform::Value(std::move(ids)));
        }
    }
    if (all.empty() && matching.empty()) return std::nullopt;
    *resolved = true;
    // A link statement over K: the bound list, or the statement selecting it.
    auto overAll = [&](const QNSelectPtr& link) {
        std::string text = link->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, library).value_or(std::string());
        if (matching.empty()) {
            values.push_back(platform::Value(all));
        } else if (const size_t at = text.find("(#?)"); at != std::string::npos) {
            // The four characters of the mark give way to the name statement in parentheses, and
            // its patterns take the place of the id list among the values. They are copied,
            // because this step can run twice.
            text.replace(at, 4, "(" + matching + ")");
            values.insert(values.end(), likeValues.begin(), likeValues.end());
        }
        sql += text;
    };
    if (m_forAllKeywords) overAll(m_forAllKeywords);
    if (m_exactMatchOnly) {
        // With A resolving to 1 and 4 and B to 2, the statements for each bind {1, 4} and {2}. The
        // one after "except" binds {1, 2, 4} and finds the versions linked to any other keyword.
        sql += "except\n";
        overAll(m_exactMatchOnly);
    }
    if (opened) sql += ")\n";
    return sql;
}

std::optional<std::string> QNKeywordSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                                       const ZbRidList*,
                                                                                                       const std::shared_ptr<QNDatabase>& database) const {
    if (m_keywordStrings.empty() && !m_keywordsLike) return std::nullopt;
    if (!m_forAllKeywords && !m_forEachKeyword && !m_exactMatchOnly) return std::nullopt;
    // Rendering can stop after some values were added, for instance when the second of two
    // keywords is not found. Collecting them apart keeps such leftovers out of the caller's array,
    // where they would shift the later bindings.
    platform::Array own;
    bool resolved = false;
    std::optional<std::string> sql = render(own, variables, database, &resolved);
    if (!sql || !resolved) {
        // No keyword found: a statement that matches no version.
        values.push_back(platform::Value(platform::ValueSet()));
        return linkSelect(kQNPredicateInList)->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, database);
    }
    values.insert(values.end(), own.begin(), own.end());
    return sql;
}

std::shared_ptr<ZbRidList> QNKeywordSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit,
                                                                                    const std::shared_ptr<QNDatabase>& database) const {
    auto answer = std::make_shared<ZbRidList>();
    // An empty limit is answered before any keyword is looked up.
    if (limit && limit->isEmpty()) return answer;
    platform::Array values;
    platform::Dictionary variables;
    bool resolved = false;
    std::optional<std::string> sql = render(values, variables, database, &resolved);
    // A criterion whose keywords resolve to nothing matches no version, without SQL.
    if (!sql || !resolved) return answer;
    runQueryIntoList(*answer, entityForTableInDatabase(table(), database), *sql, values, canceler(), database);
    // The statement itself does not know the limit, so its result is narrowed afterwards.
    if (limit) answer->andRids(limit);
    return answer;
}

// ---- Description ----

std::string QNKeywordSelect::descriptionWithIndent(int64_t level) const {
    const std::string indent = QNWherePredicate::indentForLevel(level);
    const std::string next = QNWherePredicate::indentForLevel(level + 1);
    std::string s;
    // The wrapper is shown for any statement per keyword, while the SQL writes it only from two
    // keywords on or for an exact match. The description shows the node's structure, not the exact
    // SQL.
    const bool opened = m_forEachKeyword || m_exactMatchOnly;
    if (opened) s += indent + "select * from (\n";
    if (m_forAllKeywords) s += m_forAllKeywords->descriptionWithIndent(level + 1);
    if (m_forEachKeyword) s += next + "forEach (" + combineAsString(m_combine).value_or("(null)") + "): " + m_forEachKeyword->descriptionWithIndent(0);
    if (m_exactMatchOnly) s += next + "exactMatch: " + m_exactMatchOnly->descriptionWithIndent(0);
    if (opened) s += indent + ")\n";
    if (m_keywordsLike) {
        s += indent + "Keywords Like: " + m_keywordsLike->descriptionWithIndent(0) + "\n";
    } else {
        std::string list;
        for (const platform::Value& v : m_keywordStrings) list += (list.empty() ? "" : ", ") + v.description();
        s += indent + "Keyword Strings: (" + list + ")\n";
    }
    return s;
}

}  // namespace RM31_
