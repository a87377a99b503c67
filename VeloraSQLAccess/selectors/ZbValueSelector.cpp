/*
 * Reads a named getter from objects of mixed classes and answers the result as a Value. Each read
 * first settles the selector's kind of result through setupForTarget, then finds the getter for
 * the target's class in the cache, and answers null if that getter's kind differs from the settled
 * one. The settled kind and the cache are shared between threads: the kind is set once by an
 * atomic exchange, and the cache is filled under a spin lock.
 */
#include "ZbValueSelector.h"

#include <mutex>

#include "ZbFieldTypes.h"

inline namespace VEMB_PRISMARA_ {

using platform::Member;
using platform::ResultKind;
using platform::Value;

namespace {

// A missing getter and one of an unsupported type both give kNotSetUp, so callers need to test for
// one value only.
int32_t kindOf(const Member* getter) {
    if (!getter) return ZbValueSelector::kNotSetUp;
    switch (getter->kind()) {
        case ResultKind::Object:
        case ResultKind::String: return ZbValueSelector::kObject;
        case ResultKind::Bool: return ZbValueSelector::kBool;
        case ResultKind::Int32:
        case ResultKind::UInt32:
        case ResultKind::Int64:
        case ResultKind::UInt64: return ZbValueSelector::kInteger;
        default: return ZbValueSelector::kNotSetUp;
    }
}

}  // namespace

const platform::ClassDescriptor& ZbValueSelector::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbValueSelector>("ZbValueSelector", &platform::Object::staticClass())
                                                    .getter<&ZbValueSelector::selectorName>("selectorName")
                                                    .getter<&ZbValueSelector::returnType>("returnType")
                                                    .build();
    return d;
}

const ZbValueSelector::CacheEntry& ZbValueSelector::entryForClass(const platform::ClassDescriptor& cls) {
    // Fast path for the usual case of a single class: no lock is taken. The acquire load pairs
    // with the release store below, so the entry is seen complete.
    if (const CacheEntry* first = m_first.load(std::memory_order_acquire); first && first->cls == &cls) return *first;
    {
        std::lock_guard<platform::SpinLock> guard(m_moreLock);
        for (const auto& e : m_more) {
            if (e->cls == &cls) return *e;
        }
    }
    // Descriptors are immutable: the lookup runs outside the lock, and two
    // threads that race here store equal entries.
    const Member* getter = cls.findGetter(_selectorName);
    // Each entry has its own heap allocation and is never removed, so references already handed
    // out stay valid when m_more grows.
    auto entry = std::make_unique<CacheEntry>(CacheEntry{&cls, getter, kindOf(getter)});
    std::lock_guard<platform::SpinLock> guard(m_moreLock);
    if (!m_firstStorage) {
        m_firstStorage = std::move(entry);
        m_first.store(m_firstStorage.get(), std::memory_order_release);
        return *m_firstStorage;
    }
    // Another thread may have added this class while the lock was free; looking again keeps one
    // entry per class.
    if (m_firstStorage->cls == &cls) return *m_firstStorage;
    for (const auto& e : m_more) {
        if (e->cls == &cls) return *e;
    }
    m_more.push_back(std::move(entry));
    return *m_more.back();
}

bool ZbValueSelector::setupForTarget(const platform::Object* target) {
    if (_returnType.load(std::memory_order_acquire) != kNotSetUp) return true;
    if (_selectorName == ZbSelf) {
        _returnType.store(kSelf, std::memory_order_release);
        return true;
    }
    if (!target) return false;
    int32_t kind = entryForClass(target->classDescriptor()).kind;
    if (kind == kNotSetUp) return false;
    int32_t expected = kNotSetUp;
    // Only the first thread to get here sets the kind. If an integer getter wins against a string
    // getter, the kind stays kInteger, and read() then answers null for the class with the string
    // getter.
    _returnType.compare_exchange_strong(expected, kind, std::memory_order_acq_rel);
    return true;
}

Value ZbValueSelector::read(const platform::Object& target, const Value* boxedTarget) {
    if (!setupForTarget(&target)) return Value();
    int32_t kind = _returnType.load(std::memory_order_acquire);
    if (kind == kSelf) return boxedTarget ? *boxedTarget : Value();
    const CacheEntry& e = entryForClass(target.classDescriptor());
    // setupForTarget answers true for any target once the kind is settled, so this class's own
    // getter still has to be checked.
    if (!e.getter || e.kind != kind) return Value();
    switch (kind) {
        case kObject: return e.getter->valueFrom(target);
        case kBool: return e.getter->boolFrom(target) ? gKTrue : gKFalse;
        case kInteger: return Value(static_cast<long long>(e.getter->int64From(target)));
        default: return Value();
    }
}

Value ZbValueSelector::valueFromTarget(const Value& target) {
    if (target.isNull()) return Value();
    if (!target.isObject()) {
        // Plain values have no getters; only "self" reads them.
        return setupForTarget(nullptr) && returnType() == kSelf ? target : Value();
    }
    return read(*target.object(), &target);
}

Value ZbValueSelector::valueFromObject(const platform::ObjectPtr& target) {
    if (!target) return Value();
    // The name is compared too, because before the first read the kind is still kNotSetUp. Other
    // getters don't need the target boxed.
    if (_returnType.load(std::memory_order_acquire) == kSelf || _selectorName == ZbSelf) {
        Value boxed(target);
        return read(*target, &boxed);
    }
    return read(*target, nullptr);
}

std::optional<platform::ValueSet> ZbValueSelector::valuesFromObjects(const platform::Array& objects) {
    platform::ValueSet values;
    for (const Value& o : objects) {
        Value v = valueFromTarget(o);
        // Null elements and unreadable ones both come back as null and are left out here.
        if (!v.isNull()) values.insert(v);
    }
    if (values.empty()) return std::nullopt;
    return values;
}

}  // namespace VEMB_PRISMARA_
