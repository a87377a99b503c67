/*
 * Resolves place uuids to row ids while the statement is being built and binds those ids to the
 * same inner select that the place-name criterion uses. A criterion value becomes an array, the
 * array a node, and qualifier 26 wraps that node in an invert node. Uuids and inner select must
 * both be set, otherwise no statement comes out.
 */
#include "QNPlaceUuidSelect.h"

#include "QNDatabase.h"
#include "QNInvertSelect.h"
#include "QNPlace.h"
#include "QNPlaceNameSelect.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNPlaceUuidSelect::QNPlaceUuidSelect() { setTable("QNPlaceForVersion"); }

QNPlaceUuidSelect::~QNPlaceUuidSelect() = default;

QNSelectPtr QNPlaceUuidSelect::selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value) {
    if ((qualifier != 25 && qualifier != 26) || value.isNull()) return nullptr;
    // A single value X is treated as the list {X}. An array is taken as it is; an empty one gives
    // no statement later.
    platform::Array uuids = value.isArray() ? value.array() : platform::Array{value};
    QNSelectPtr node = selectPlacesForPlaceUuids(uuids);
    if (qualifier == 26) return QNInvertSelect::invertSelect(node);
    return node;
}

std::shared_ptr<QNPlaceUuidSelect> QNPlaceUuidSelect::selectPlacesForPlaceUuids(const platform::Array& uuids) {
    auto node = std::make_shared<QNPlaceUuidSelect>();
    node->setPlaceUuids(uuids);
    node->setVersionIdsForPlaceIdsQuery(QNPlaceNameSelect::versionIdsForPlaceIdsSelect());
    return node;
}

std::optional<std::string> QNPlaceUuidSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values,
                                                                                                         platform::Dictionary& variables,
                                                                                                         const ZbRidList*,
                                                                                                         const std::shared_ptr<QNDatabase>& database) const {
    if (m_placeUuids.empty() || !m_versionIdsForPlaceIdsQuery) return std::nullopt;
    const std::shared_ptr<QNDatabase> library = database ? database : QNDatabase::noQNDatabase();
    platform::ValueSet placeIds;
    // The uuids themselves are not bound into the statement. When the lookup gives nothing,
    // placeIds stays empty and is still bound.
    if (std::optional<ZbModelSet> places = QNPlace::modelsForUuidsFromDatabase(platform::Value(m_placeUuids), library)) {
        placeIds = QNPlace::modelIdsForModels(*places);
    }
    std::optional<std::string> sql = m_versionIdsForPlaceIdsQuery->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, library);
    // Must follow the inner build, which may append values first; without a statement nothing is
    // added, so no value is left without a placeholder.
    if (sql) values.push_back(platform::Value(std::move(placeIds)));
    return sql;
}

std::string QNPlaceUuidSelect::descriptionWithIndent(int64_t level) const {
    std::string list;
    for (const platform::Value& v : m_placeUuids) list += (list.empty() ? "" : ", ") + v.description();
    return (m_versionIdsForPlaceIdsQuery ? m_versionIdsForPlaceIdsQuery->descriptionWithIndent(0) : std::string()) +
           QNWherePredicate::indentForLevel(level) + "Places for uuids: (" + list + ")\n";
}

}  // namespace RM31_
