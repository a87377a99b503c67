/*
 * Derives the accessor names of a declared field and checks them against the entity's model class.
 * setupIntrospectionInEntity fills in the names that checkIntrospectionInEntity later looks up, so
 * it has to run first unless the names were set by hand; an empty name is skipped. The value
 * selector is separate from both and is made from the field name on first use.
 */
#include "ZbFieldDef.h"

#include "ZbEntity.h"
#include "ZbRidIndex.h"
#include "ZbValueSelector.h"

inline namespace VEMB_PRISMARA_ {

ZbFieldDef::ZbFieldDef(std::string fieldName, int32_t fieldType, int32_t fieldOptions, uint64_t changeMask)
    : _fieldName(std::move(fieldName)), _fieldType(fieldType), _fieldOptions(fieldOptions), _changeMask(changeMask) {}

ZbFieldDef::~ZbFieldDef() = default;

// If capitalizedString turns title into Title, the names are title, cacheTitle: and setTitle:. The
// model id returns early and keeps the names it had.
void ZbFieldDef::setupIntrospectionInEntity(const ZbEntity*) {
    if (_fieldName == ZbModelId) return;
    std::string cap = ZbEntity::capitalizedString(_fieldName);
    _loadMethod = _fieldName;
    _cacheMethod = "cache" + cap + ":";
    // The uuid gets no setter name, so the check passes over it.
    _setMethod = _fieldName == ZbUuid ? std::string() : "set" + cap + ":";
}

namespace {

using platform::ResultKind;

// What a getter of a field of this kind answers.
bool getterKindFits(int32_t fieldType, ResultKind kind) {
    switch (fieldType) {
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kDecimalAsNumber:
        case kTimestamp:
        case kDataBlob:
            return kind == ResultKind::Object;
        case kInteger:
            return platform::isIntegerKind(kind);
        case kBool:
            return kind == ResultKind::Bool;
        case kDecimal:
        case kTimestampAsTimeInterval:
            return kind == ResultKind::Double;
        default:  // text, and kinds read as text
            return kind == ResultKind::String || kind == ResultKind::Object;
    }
}

}  // namespace

std::vector<std::string> ZbFieldDef::checkIntrospectionInEntity(const ZbEntity* entity) const {
    std::vector<std::string> problems;
    const ZbModelClass* cls = entity ? entity->modelClass() : nullptr;
    // An entity without a model class gives the same empty answer as one without mismatches.
    if (!cls) return problems;
    const std::string prefix = cls->name() + " " + _fieldName + ": ";
    if (!_loadMethod.empty()) {
        const platform::Member* getter = cls->findGetter(_loadMethod);
        if (!getter) {
            problems.push_back(prefix + "no getter " + _loadMethod);
        } else if (!getterKindFits(_fieldType, getter->kind())) {
            problems.push_back(prefix + "getter " + _loadMethod + " answers " + platform::resultKindName(getter->kind()) + ", kind " +
                               std::to_string(_fieldType) + " holds another");
        }
    }
    for (const std::string* name : {&_cacheMethod, &_setMethod}) {
        if (name->empty()) continue;
        const platform::Member* m = cls->findMember(*name);
        // A missing cache or set method is accepted here, while a missing getter is reported
        // above.
        if (m && m->arity() != 1) problems.push_back(prefix + *name + " takes " + std::to_string(m->arity()) + " arguments");
    }
    return problems;
}

std::shared_ptr<ZbValueSelector> ZbFieldDef::valueSelector() const {
    // Runs once even with several threads; a later setFieldName doesn't change the selector.
    std::call_once(_valueSelectorOnce, [this] { _valueSelector = ZbValueSelector::initWithSelectorName(_fieldName); });
    return _valueSelector;
}

}  // namespace VEMB_PRISMARA_
