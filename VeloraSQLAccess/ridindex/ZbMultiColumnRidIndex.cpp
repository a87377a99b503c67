/*
 * Turns the values of several fields into one text key, so that the base index can file row ids
 * under a combination of columns. Keys come either from a row dictionary or from a model through
 * one selector per field. Both paths join the parts in field order, so they give the same key for
 * the same values.
 */
#include "ZbMultiColumnRidIndex.h"

#include "Strings.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;


ZbMultiColumnRidIndex::ZbMultiColumnRidIndex(const std::vector<std::string>& fields, std::string returnsIdColumn,
                                             std::shared_ptr<ZbRidIndexStore> indexEntity)
    : ZbRidIndex(platform::componentsJoinedByString(fields, "|"), std::move(returnsIdColumn), std::move(indexEntity)), _indexFields(fields) {
    // Selectors stand at the same positions as their field names; key building pairs them by
    // position.
    for (const auto& f : _indexFields) _valueSelectors.push_back(ZbValueSelector::initWithSelectorName(f));
}

ZbMultiColumnRidIndex::ZbMultiColumnRidIndex(const std::vector<std::string>& fields, std::shared_ptr<ZbRidIndexStore> indexEntity)
    : ZbMultiColumnRidIndex(fields, "modelId", std::move(indexEntity)) {}

void ZbMultiColumnRidIndex::updateIndexForIdForValues(uint64_t rid, const platform::Dictionary& values) {
    removeRidFromIndex(rid);
    std::vector<std::string> keys;
    for (const auto& f : _indexFields) keys.push_back(convertValueToIndexKey(values.get(f)));
    const Value key(platform::componentsJoinedByString(keys, "|"));
    lockedFindOrCreate(key, [rid](const std::shared_ptr<ZbRidList>& list) { list->setRid(rid); });
}

Value ZbMultiColumnRidIndex::valueForModel(ZbIndexedModel& model) { return valueForModelReplacingValueForFieldName(model, Value(), std::nullopt); }

Value ZbMultiColumnRidIndex::valueForModelReplacingValueForFieldName(ZbIndexedModel& model, const Value& value, const std::optional<std::string>& fieldName) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < _indexFields.size(); ++i) {
        // The named field takes the given value without reading the model; with no name, the model
        // supplies all parts. For "a" and null the key is "a|<*null*>".
        Value v = fieldName && *fieldName == _indexFields[i] ? value : modelValue(model, _valueSelectors[i]);
        keys.push_back(convertValueToIndexKey(v));
    }
    return Value(platform::componentsJoinedByString(keys, "|"));
}

}  // namespace VEMB_PRISMARA_
