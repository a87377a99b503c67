#pragma once
// The in-memory secondary index of an entity over one column (or several
// joined). This header holds what entities and models ask of an index; the
// index classes themselves build on it.

#include <memory>
#include <string>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbModel;

// The class an index of a field is made of.
enum class ZbRidIndexClass { None, Plain, Bool, NullOnly, MultiColumn };

class ZbRidIndex : public platform::Object {
public:
    virtual const std::string& indexName() const = 0;
    // The columns the index covers.
    virtual std::vector<std::string> indexFields() const = 0;
    virtual void addToIndex(ZbModel& model) = 0;
    virtual void removeFromIndex(ZbModel& model) = 0;
    virtual void updateIndexForValueForFieldName(ZbModel& model, const platform::Value& value, const std::string& fieldName) = 0;

    // Makes an index of a class for the given fields of an entity, stored
    // through the row-id index entity; nullptr when it cannot be made. Set by
    // the index classes when they are linked in.
    using Factory = std::shared_ptr<ZbRidIndex> (*)(ZbRidIndexClass cls, const std::vector<std::string>& fields,
                                                    const std::string& returnsIdColumn, const std::shared_ptr<ZbEntity>& indexEntity);
    static Factory& factory();
};

}  // namespace VEMB_PRISMARA_
