#pragma once
// Place criteria by name: the ids of the places whose names match are found
// first (properties database) and bound as a list over the place links of
// versions (library database).

#include <memory>

#include "QNSelect.h"

inline namespace RM31_ {

class QNPlaceNameSelect : public QNSelect {
public:
    // Table "QNPlaceForVersion".
    QNPlaceNameSelect();
    ~QNPlaceNameSelect() override;

    // May answer an invert node, or nothing.
    static QNSelectPtr selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value);
    static std::shared_ptr<QNPlaceNameSelect> selectPlaceNamesLike(const std::shared_ptr<QNWherePredicate>& predicate);

    const std::shared_ptr<QNWhereClause>& placesLike() const { return m_placesLike; }
    void setPlacesLike(std::shared_ptr<QNWhereClause> clause) { m_placesLike = std::move(clause); }
    const QNSelectPtr& versionIdsForPlaceIdsQuery() const { return m_versionIdsForPlaceIdsQuery; }
    void setVersionIdsForPlaceIdsQuery(QNSelectPtr select) { m_versionIdsForPlaceIdsQuery = std::move(select); }

    // The limit is not used in the text.
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

    // The inner node: "versionId" from "QNPlaceForVersion" where "placeId" in a list.
    static QNSelectPtr versionIdsForPlaceIdsSelect();

private:
    std::shared_ptr<QNWhereClause> m_placesLike;
    QNSelectPtr m_versionIdsForPlaceIdsQuery;
};

}  // namespace RM31_
