#include "ZbLockedStorage.h"

inline namespace VEMB_PRISMARA_ {
namespace zb_locked {

using platform::Value;

bool isPlain(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Object:
        case Value::Kind::RidList: return false;
        case Value::Kind::Array:
            for (const Value& x : v.array()) {
                if (!isPlain(x)) return false;
            }
            return true;
        case Value::Kind::Set:
            for (const Value& x : v.set()) {
                if (!isPlain(x)) return false;
            }
            return true;
        case Value::Kind::Dictionary:
            for (const auto& [k, x] : v.dictionary()) {
                if (!isPlain(x)) return false;
            }
            return true;
        case Value::Kind::ValueDictionary:
            for (const auto& [k, x] : v.valueDictionary()) {
                if (!isPlain(k) || !isPlain(x)) return false;
            }
            return true;
        default: return true;
    }
}

std::optional<bool> plainEqual(const Value& a, const Value& b) {
    if (a.isObject() && b.isObject() && a.object() == b.object()) return true;
    // With one side free of objects, every element comparison is between
    // kinds that compare without object code. Sets look up the left side's
    // elements in the right one, so the plain side goes first.
    if (isPlain(a)) return a == b;
    if (isPlain(b)) return b == a;
    return std::nullopt;
}

bool identical(const Value& a, const Value& b) {
    if (a.isObject() || b.isObject()) return a.isObject() && b.isObject() && a.object() == b.object();
    std::optional<bool> r = plainEqual(a, b);
    return r && *r;
}

}  // namespace zb_locked
}  // namespace VEMB_PRISMARA_
