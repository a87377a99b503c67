/*
 * Reads properties by name or dotted path from values of different kinds, and sets them on
 * objects. The free functions choose by kind; an object gets the call through its own methods,
 * which find getters in its class descriptor and hand the rest of a path back to the free
 * functions. Arrays and sets repeat the lookup on their elements, so the recursion follows both
 * the path and the data.
 */
#include "KeyValueCoding.h"

#include <cctype>
#include <string>

#include "ClassDescriptor.h"
#include "Exception.h"

namespace platform {

namespace {

constexpr std::string_view kSelf = "self";

// The lookup of each element of an array (null answers kept, so positions
// are too) or of a set (null answers left out).
template <class Lookup>
Value eachElement(const Value& collection, Lookup lookup) {
    if (collection.isArray()) {
        Array out;
        out.reserve(collection.array().size());
        for (const Value& v : collection.array()) out.push_back(lookup(v));
        return Value(std::move(out));
    }
    ValueSet out;
    for (const Value& v : collection.set()) {
        Value r = lookup(v);
        if (!r.isNull()) out.insert(r);
    }
    return Value(std::move(out));
}

}  // namespace

Value Object::valueForKey(std::string_view key) const {
    if (const Member* getter = classDescriptor().findGetter(key)) return getter->valueFrom(*this);
    return valueForUndefinedKey(key);
}

Value Object::valueForKeyPath(std::string_view path) const {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) return valueForKey(path);
    std::string_view first = path.substr(0, dot), rest = path.substr(dot + 1);
    if (first == kSelf) return valueForKeyPath(rest);
    if (first.empty()) return Value();
    // Qualified because the plain name would find this member function. For "a.b.c" the getter for
    // "a" runs here and "b.c" is looked up on its answer, whatever kind that is.
    return platform::valueForKeyPath(valueForKey(first), rest);
}

Value Object::valueForUndefinedKey(std::string_view) const { return Value(); }

Value valueForKey(const Value& target, std::string_view key) {
    if (key == kSelf) return target;
    switch (target.kind()) {
        case Value::Kind::Object:
        case Value::Kind::RidList: return target.object()->valueForKey(key);
        case Value::Kind::Dictionary: return target.dictionary().get(key);
        case Value::Kind::ValueDictionary: return target.valueDictionary().get(Value(key));
        case Value::Kind::Array:
        case Value::Kind::Set: return eachElement(target, [key](const Value& v) { return valueForKey(v, key); });
        default: return Value();
    }
}

Value valueForKeyPath(const Value& target, std::string_view path) {
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) return valueForKey(target, path);
    std::string_view first = path.substr(0, dot), rest = path.substr(dot + 1);
    if (first.empty()) return Value();
    if (first == kSelf) return valueForKeyPath(target, rest);
    switch (target.kind()) {
        case Value::Kind::Object:
        case Value::Kind::RidList: return target.object()->valueForKeyPath(path);
        case Value::Kind::Array:
        // Elements get the whole path: "a.b" over an array of two dictionaries, the second without
        // "a", gives the first one's value and null.
        case Value::Kind::Set: return eachElement(target, [path](const Value& v) { return valueForKeyPath(v, path); });
        // A null answer goes round again with the rest and stays null, so a missing step needs no
        // check here.
        default: return valueForKeyPath(valueForKey(target, first), rest);
    }
}

void setValueForKey(const Value& target, const Value& value, std::string_view key) {
    if (target.isObject() && !key.empty()) {
        std::string setter = "set" + std::string(key) + ":";
        // Just the first character is raised: "pageCount" gives "setPageCount:". The key is not
        // empty here, so setter[3] belongs to it and is not the colon.
        setter[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(setter[3])));
        const Member* m = target.object()->classDescriptor().findMember(setter);
        // perform is given exactly one value, so a method of another arity does not count as a
        // setter.
        if (m && m->arity() == 1) {
            m->perform(*target.object(), std::span<const Value>(&value, 1));
            return;
        }
    }
    throw Exception(kUnknownKeyException, target.description() + " is not key value coding-compliant for the key " + std::string(key));
}

}  // namespace platform
