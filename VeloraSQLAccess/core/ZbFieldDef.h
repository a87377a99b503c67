#pragma once
// One declared field of an entity: a table column or a derived select expression.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZbFieldTypes.h"

inline namespace VEMB_PRISMARA_ {

class ZbEntity;
class ZbModel;
class ZbKResultSet;
class ZbRidIndex;
class ZbValueSelector;

// How a loaded column reaches its model: reads column `column` of the current
// row and hands it to the record's cache<Field> setter. Made by the helpers in
// ZbColumnBinding.h.
struct ZbColumnBinding {
    using LoadFn = void (*)(ZbModel& model, ZbKResultSet& rs, int column, ZbEntity& entity);
    LoadFn load = nullptr;
    explicit operator bool() const { return load != nullptr; }
};

class ZbFieldDef {
public:
    // initWithFieldName:type:options:changeMask:
    ZbFieldDef(std::string fieldName, int32_t fieldType, int32_t fieldOptions, uint64_t changeMask);
    ~ZbFieldDef();

    void setFieldName(std::string name) { _fieldName = std::move(name); }
    const std::string& fieldName() const { return _fieldName; }
    void setRidIndex(std::shared_ptr<ZbRidIndex> index) { _ridIndex = std::move(index); }
    const std::shared_ptr<ZbRidIndex>& ridIndex() const { return _ridIndex; }
    void setFieldType(int32_t type) { _fieldType = type; }
    int32_t fieldType() const { return _fieldType; }
    void setFieldOptions(int32_t options) { _fieldOptions = options; }
    int32_t fieldOptions() const { return _fieldOptions; }
    void setChangeMask(uint64_t mask) { _changeMask = mask; }
    uint64_t changeMask() const { return _changeMask; }

    // Introspection: names of the getter, cache setter and setter of the field.
    void setLoadMethod(std::string name) { _loadMethod = std::move(name); }
    const std::string& loadMethod() const { return _loadMethod; }
    void setCacheMethod(std::string name) { _cacheMethod = std::move(name); }
    const std::string& cacheMethod() const { return _cacheMethod; }
    void setSetMethod(std::string name) { _setMethod = std::move(name); }
    const std::string& setMethod() const { return _setMethod; }
    void setupIntrospectionInEntity(const ZbEntity* entity);
    // Compares the accessors named above with the entity's model class: the
    // getter must exist and answer what the field's kind holds; a cache or set
    // method the class registers must take one argument. Answers one line per
    // mismatch; changes nothing.
    std::vector<std::string> checkIntrospectionInEntity(const ZbEntity* entity) const;

    bool hasNullOnlyRidIndex() const { return (_fieldOptions & kNullOnlyRidIndex) != 0; }
    bool hasRidIndex() const { return (_fieldOptions & kRidIndex) != 0; }
    bool isLazyLoaded() const { return (_fieldOptions & kLazyLoad) != 0; }
    bool isIndexed() const { return (_fieldOptions & kCreateIndex) != 0; }

    // The getter of the field's value on a model, made on first use.
    std::shared_ptr<ZbValueSelector> valueSelector() const;

    // The row loader's binding (none for lazily loaded columns and derived fields).
    void setBinding(ZbColumnBinding binding) { _binding = binding; }
    const ZbColumnBinding& binding() const { return _binding; }

private:
    std::string _fieldName;
    std::shared_ptr<ZbRidIndex> _ridIndex;
    int32_t _fieldType;
    int32_t _fieldOptions;
    uint64_t _changeMask;
    mutable std::once_flag _valueSelectorOnce;
    mutable std::shared_ptr<ZbValueSelector> _valueSelector;
    std::string _loadMethod;
    std::string _cacheMethod;
    std::string _setMethod;
    ZbColumnBinding _binding;
};

using ZbFieldDefPtr = std::shared_ptr<ZbFieldDef>;

}  // namespace VEMB_PRISMARA_
