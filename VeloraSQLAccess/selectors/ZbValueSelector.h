#pragma once
// Reads one value from objects through a getter named by a string, looked up
// in the objects' class descriptors. The kind of result is fixed by the first
// target that can be read: an object (strings included), a boolean (answered
// as true or false), a 32- or 64-bit integer (answered as a signed 64-bit
// number) or, for the name "self", the target itself. Getters of any other
// result type (floating point, 16-bit integers) cannot be read: they answer
// nothing.
//
// The getter is looked up once per class and kept in a thread-safe cache, so
// targets of several classes can share one selector: each is read through its
// own class's getter, and a class whose getter has another kind of result
// than the fixed one reads as nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ClassDescriptor.h"
#include "SpinLock.h"
#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbValueSelector : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()

    enum ReturnType : int32_t { kNotSetUp = 0, kObject = 1, kBool = 2, kInteger = 3, kSelf = 4 };

    explicit ZbValueSelector(std::string selectorName) : _selectorName(std::move(selectorName)) {}
    static std::shared_ptr<ZbValueSelector> initWithSelectorName(std::string selectorName) {
        return std::make_shared<ZbValueSelector>(std::move(selectorName));
    }

    const std::string& selectorName() const { return _selectorName; }
    int32_t returnType() const { return _returnType.load(std::memory_order_acquire); }

    // Whether the selector can read from the target; the first success fixes
    // the kind of result, after which every call answers true.
    bool setupForTarget(const platform::Object* target);
    bool setupForTarget(const platform::Value& target) { return setupForTarget(target.isObject() ? target.object().get() : nullptr); }

    // The getter's value; null for a null target, one that cannot be read, or
    // a getter that answers nothing.
    platform::Value valueFromTarget(const platform::Value& target);
    template <class T, std::enable_if_t<std::is_base_of_v<platform::Object, T>, int> = 0>
    platform::Value valueFromTarget(const std::shared_ptr<T>& target) {
        return valueFromObject(target);
    }

    // The distinct non-null values over the collection; nullopt when there are none.
    std::optional<platform::ValueSet> valuesFromObjects(const platform::Array& objects);
    template <class T, std::enable_if_t<std::is_base_of_v<platform::Object, T>, int> = 0>
    std::optional<platform::ValueSet> valuesFromObjects(const std::vector<std::shared_ptr<T>>& objects) {
        platform::ValueSet values;
        for (const auto& o : objects) {
            platform::Value v = valueFromObject(o);
            if (!v.isNull()) values.insert(v);
        }
        if (values.empty()) return std::nullopt;
        return values;
    }

private:
    struct CacheEntry {
        const platform::ClassDescriptor* cls;
        const platform::Member* getter;  // nullptr: the class has no readable getter of that name
        int32_t kind;                    // kObject, kBool or kInteger; kNotSetUp when unreadable
    };

    std::string _selectorName;
    std::atomic<int32_t> _returnType{kNotSetUp};
    // The first class looked up, read without a lock; the others in m_more.
    std::atomic<const CacheEntry*> m_first{nullptr};
    mutable platform::SpinLock m_moreLock;
    std::vector<std::unique_ptr<CacheEntry>> m_more;
    std::unique_ptr<CacheEntry> m_firstStorage;

    platform::Value valueFromObject(const platform::ObjectPtr& target);
    const CacheEntry& entryForClass(const platform::ClassDescriptor& cls);
    platform::Value read(const platform::Object& target, const platform::Value* boxedTarget);
};

}  // namespace VEMB_PRISMARA_
