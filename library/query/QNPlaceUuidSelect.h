#pragma once
// Place criteria by place uuid: the places' row ids bound as a list over the
// place links of versions.

#include <memory>

#include "QNSelect.h"

inline namespace RM31_ {

class QNPlaceUuidSelect : public QNSelect {
public:
    // Table "QNPlaceForVersion".
    QNPlaceUuidSelect();
    ~QNPlaceUuidSelect() override;

    // Only the qualifiers 25 and 26 with a value; may answer an invert node.
    static QNSelectPtr selectForQualifierFirstValue(int64_t qualifier, const platform::Value& value);
    static std::shared_ptr<QNPlaceUuidSelect> selectPlacesForPlaceUuids(const platform::Array& uuids);

    const platform::Array& placeUuids() const { return m_placeUuids; }
    void setPlaceUuids(platform::Array uuids) { m_placeUuids = std::move(uuids); }
    const QNSelectPtr& versionIdsForPlaceIdsQuery() const { return m_versionIdsForPlaceIdsQuery; }
    void setVersionIdsForPlaceIdsQuery(QNSelectPtr select) { m_versionIdsForPlaceIdsQuery = std::move(select); }

    // The limit is not used in the text.
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

private:
    platform::Array m_placeUuids;
    QNSelectPtr m_versionIdsForPlaceIdsQuery;
};

}  // namespace RM31_
