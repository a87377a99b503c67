#pragma once
// A row-id index over several columns: the key is the keys of the field
// values joined by "|", in field order; the index name is the field names
// joined the same way.

#include "Value.h"
#include "ZbRidIndex.h"

inline namespace VEMB_PRISMARA_ {

class ZbMultiColumnRidIndex : public ZbRidIndex {
public:
    // initWithIndexFields:returnsIdColumn:forIndexEntity:
    ZbMultiColumnRidIndex(const std::vector<std::string>& fields, std::string returnsIdColumn, std::shared_ptr<ZbRidIndexStore> indexEntity);
    // initWithIndexFields:forIndexEntity:
    ZbMultiColumnRidIndex(const std::vector<std::string>& fields, std::shared_ptr<ZbRidIndexStore> indexEntity);

    std::vector<std::string> indexFields() const override { return _indexFields; }
    // Field name to value; a missing field is null. The id is first cleared
    // from every list, duplicates allowed or not.
    void updateIndexForIdForValues(uint64_t rid, const platform::Dictionary& values);
    void rebuildIndexForIdFromRow(uint64_t rid, const platform::Dictionary& row, bool) override { updateIndexForIdForValues(rid, row); }
    platform::Value valueForModel(ZbIndexedModel& model) override;
    platform::Value valueForModelReplacingValueForFieldName(ZbIndexedModel& model, const platform::Value& value,
                                                            const std::optional<std::string>& fieldName) override;

protected:
    const char* indexClassName() const override { return "ZbMultiColumnRidIndex"; }

private:
    std::vector<std::string> _indexFields;
    std::vector<std::shared_ptr<ZbValueSelector>> _valueSelectors;
};

}  // namespace VEMB_PRISMARA_
