#pragma once
// What a row-id index reads of a model: its row id and the object its value
// selectors read. ZbModel is the implementation; the indexes sit below it.

#include <cstdint>
#include <memory>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbIndexedModel {
public:
    virtual uint64_t indexedModelId() const = 0;
    // nullptr once the model is being destroyed.
    virtual platform::ObjectPtr indexedObject() = 0;

protected:
    ~ZbIndexedModel() = default;
};

}  // namespace VEMB_PRISMARA_
