/*
 * Answers a place-name criterion in two steps: the name pattern is first run to a set of place
 * ids, and that set is then bound to the inner select over the place links. The factory prepares
 * the text, builds the like predicate and wraps negated qualifiers in an invert node. Clause and
 * inner select must both be set before a statement is asked for; selectPlaceNamesLike sets them
 * together.
 */
#include "QNPlaceNameSelect.h"

#include "QNDatabase.h"
#include "QNInvertSelect.h"
#include "QNPlaceName.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "Strings.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPlaceNameSelect::QNPlaceNameSelect() { setTable("QNPlaceForVersion"); }

QNPlaceNameSelect::~QNPlaceNameSelect() = default;

// The in-list predicate gets no value here, so whoever builds the text must append the id list.
QNSelectPtr QNPlaceNameSelect::versionIdsForPlaceIdsSelect() {
    return QNSelect::selectFromTableWherePredicate("versionId", "QNPlaceForVersion", QNWherePredicate::predicateWithKeyPredicateType("placeId", kQNPredicateInList));
}

QNSelectPtr QNPlaceNameSelect::selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value) {
    if ((qualifier >= 23 && qualifier <= 28) || qualifier == 31 || qualifier == 32) {
        // Decomposing makes é typed as one character and as e plus a combining accent give the
        // same pattern; null becomes empty text.
        const std::string text = value.isString() ? platform::nfd(value.string()) : value.isNull() ? std::string() : value.description();
        auto like = QNWherePredicate::predicateWithKeyPredicateType("description", kQNPredicateLike);
        like->addValue(platform::Value(*QNWherePredicate::searchPatternForQualifierText(qualifier, text)));
        QNSelectPtr node = selectPlaceNamesLike(like);
        // Negation goes round the whole select: a not-like on the names would let a version in
        // through any one name that fails to match.
        if (qualifier == 24 || qualifier == 26 || qualifier == 31 || qualifier == 32) return QNInvertSelect::invertSelect(node);
        return node;
    }
    if (qualifier == 29 || qualifier == 30) {
        QNSelectPtr any = QNSelect::selectFromTableWhere("versionId", "QNPlaceForVersion", nullptr);
        return qualifier == 29 ? QNSelectPtr(QNInvertSelect::invertSelect(any)) : any;
    }
    return nullptr;
}

std::shared_ptr<QNPlaceNameSelect> QNPlaceNameSelect::selectPlaceNamesLike(const std::shared_ptr<QNWherePredicate>& predicate) {
    auto node = std::make_shared<QNPlaceNameSelect>();
    node->setPlacesLike(clauseForPredicate(predicate));
    node->setVersionIdsForPlaceIdsQuery(versionIdsForPlaceIdsSelect());
    return node;
}

std::optional<std::string> QNPlaceNameSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                         platform::Dictionary& variables,
                                                                                                         const ZbRidList*,
                                                                                                         const std::shared_ptr<QNDatabase>& database) const {
    if (!m_placesLike || !m_versionIdsForPlaceIdsQuery) return std::nullopt;
    const std::shared_ptr<QNDatabase> library = database ? database : QNDatabase::noQNDatabase();
    // The pattern values get their own array because the name lookup runs right here; in the outer
    // array they would have no placeholder.
    platform::Array likeValues;
    platform::ValueSet placeIds;
    if (std::optional<std::string> where = m_placesLike->queryWithBindingValuesBindingVariablesFromDatabase(likeValues, variables, library)) {
        if (std::optional<platform::ValueSet> ids = QNPlaceName::selectDistinctFromDatabaseWhereArgs("placeId", library, *where, platform::Value(likeValues))) {
            placeIds = std::move(*ids);
        }
    }
    std::optional<std::string> sql = m_versionIdsForPlaceIdsQuery->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, library);
    // Appended after the inner text is built, so it follows whatever values that added. When no
    // place was found the empty set is bound all the same, which keeps placeholders and values in
    // step.
    if (sql) values.push_back(platform::Value(std::move(placeIds)));
    return sql;
}

std::string QNPlaceNameSelect::descriptionWithIndent(int64_t level) const {
    return (m_versionIdsForPlaceIdsQuery ? m_versionIdsForPlaceIdsQuery->descriptionWithIndent(0) : std::string()) +
           QNWherePredicate::indentForLevel(level) + "Places Like: " + (m_placesLike ? m_placesLike->descriptionWithIndent(0) : std::string("(null)")) +
           "\n";
}

}  // namespace RM31_
