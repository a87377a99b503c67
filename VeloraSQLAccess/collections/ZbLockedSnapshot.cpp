/*
 * Turns a locked collection into a plain value of the matching kind by testing the object's type
 * and copying its contents. The collection's lock is released before the plain set or dictionary
 * is filled, so its elements are hashed and compared without it.
 */
#include "ZbLockedSnapshot.h"

#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"

inline namespace VEMB_PRISMARA_ {

platform::Value zbLockedSnapshot(const platform::Value& v) {
    // Plain collections have kinds of their own, so they return here without the casts.
    if (v.kind() != platform::Value::Kind::Object) return v;
    const platform::Object* o = v.object().get();
    if (auto* a = dynamic_cast<const ZbLockedArray*>(o)) return platform::Value(a->snapshot());
    if (auto* s = dynamic_cast<const ZbLockedSet*>(o)) {
        // The set's own snapshot array: one locked step, elements hashed outside it.
        std::shared_ptr<const platform::Array> items = s->allObjects();
        platform::ValueSet set;
        for (const platform::Value& e : *items) set.insert(e);
        return platform::Value(std::move(set));
    }
    if (auto* d = dynamic_cast<const ZbLockedDictionary*>(o)) {
        platform::ValueDictionary dict;
        for (auto& [key, object] : d->entries()) dict.set(key, std::move(object));
        return platform::Value(std::move(dict));
    }
    return v;
}

}  // namespace VEMB_PRISMARA_
