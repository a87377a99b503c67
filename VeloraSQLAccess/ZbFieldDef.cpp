/*
 * Derives a field's accessor selector names from its name, and makes its value selector on first
 * use.
 */
#include "ZbFieldDef.h"

#include "ZbEntity.h"
#include "ZbRidIndex.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

ZbFieldDef::ZbFieldDef(std::string fieldName, int32_t fieldType, int32_t fieldOptions, uint64_t changeMask)
    : _fieldName(std::move(fieldName)), _fieldType(fieldType), _fieldOptions(fieldOptions), _changeMask(changeMask) {}

ZbFieldDef::~ZbFieldDef() = default;

void ZbFieldDef::setupIntrospectionInEntity(const ZbEntity*) {
    if (_fieldName == ZbModelId) return;
    std::string cap = ZbEntity::capitalizedString(_fieldName);
    _loadMethod = _fieldName;
    _cacheMethod = "cache" + cap + ":";
    // With Title as the capitalized name, the selectors are cacheTitle: and setTitle:. The uuid
    // field gets an empty set name.
    _setMethod = _fieldName == ZbUuid ? std::string() : "set" + cap + ":";
}

std::shared_ptr<ZbValueSelector> ZbFieldDef::valueSelector() const {
    // call_once lets several threads ask first and still share one selector.
    std::call_once(_valueSelectorOnce, [this] { _valueSelector = ZbValueSelector::initWithSelectorName(_fieldName); });
    return _valueSelector;
}

}  // namespace VEMB_PRISMARA_
