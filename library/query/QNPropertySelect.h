#pragma once
// One criterion on a metadata property table (EXIF, IPTC, other properties,
// statistics): the rows of the property key (and type) that pass the where
// clause yield their version ids.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNSelect.h"

inline namespace RM31_ {

class QNPropertySelect : public QNSelect {
public:
    QNPropertySelect();
    ~QNPropertySelect() override;

    // The criterion (key path, qualifier, first and second value); nothing
    // when it cannot be answered; may answer an invert node.
    static QNSelectPtr selectFromPropertyKeyPathQualifierFirstValueSecondValue(const std::string& keyPath, int64_t qualifier,
                                                                                const platform::Value& firstValue, const platform::Value& secondValue);
    static std::shared_ptr<QNPropertySelect> selectFromPropertyKeyPathWherePredicate(const std::string& keyPath,
                                                                                     const std::shared_ptr<QNWherePredicate>& predicate);
    static std::shared_ptr<QNPropertySelect> selectFromPropertyKeyPathWhere(const std::string& keyPath, std::shared_ptr<QNWhereClause> whereClause);

    const std::string& propertyKeyPath() const { return m_propertyKeyPath; }
    // Also sets the key, the property type and the table.
    void setPropertyKeyPath(const std::string& keyPath);
    const std::string& propertyKey() const { return m_propertyKey; }
    int32_t propertyType() const { return m_propertyType; }
    // "(propertyKey=?)", with "and propertyType=N" for the property types
    // other than 3, 4 and 9; the key is its one value.
    std::string propertyKeyRestriction() const;

    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

private:
    std::string m_propertyKeyPath;
    std::string m_propertyKey;
    int32_t m_propertyType = 0;
};

}  // namespace RM31_
