/*
 * Cuts a dotted path at its first or last dot and keeps the answer in a dictionary keyed by the
 * whole path, one dictionary for each question, so a repeated path costs a lookup instead of a
 * search. For "a.b.c" the answers are "a" and "c". Entries are added on a miss and not removed
 * here.
 */
#include "ZbKeyPathSplitter.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

// Stands in the last-component cache for "the path has no ".""; anything that
// is not a string would do.
const Value& noLastComponent() {
    static const Value marker{false};
    return marker;
}

}  // namespace

const platform::ClassDescriptor& ZbKeyPathSplitter::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbKeyPathSplitter>("ZbKeyPathSplitter", &platform::Object::staticClass()).build();
    return d;
}

ZbKeyPathSplitter::ZbKeyPathSplitter()
    : _keyPathToFirstComponent(ZbLockedDictionary::dictionaryWithCapacity(100)),
      _keyPathToLastComponent(ZbLockedDictionary::dictionaryWithCapacity(100)) {}

std::optional<std::string> ZbKeyPathSplitter::firstComponentForKeyPath(std::string_view keyPath) {
    if (keyPath.empty()) return std::nullopt;
    Value key(keyPath);
    Value cached = _keyPathToFirstComponent->objectForKey(key);
    if (cached.isString()) return cached.string();
    // Without a dot find gives npos, and substr then takes the whole path.
    std::string first(keyPath.substr(0, keyPath.find('.')));
    _keyPathToFirstComponent->setObjectForKey(Value(first), key);
    return first;
}

std::optional<std::string> ZbKeyPathSplitter::lastComponentForKeyPath(std::string_view keyPath) {
    if (keyPath.empty()) return std::nullopt;
    Value key(keyPath);
    Value cached = _keyPathToLastComponent->objectForKey(key);
    // Null means this path has no entry yet; the marker for a path without a dot is not null, so
    // such a path is not searched again.
    if (cached.isNull()) {
        size_t dot = keyPath.rfind('.');
        cached = dot == std::string_view::npos ? noLastComponent() : Value(keyPath.substr(dot + 1));
        _keyPathToLastComponent->setObjectForKey(cached, key);
    }
    if (!cached.isString()) return std::nullopt;
    return cached.string();
}

}  // namespace VEMB_PRISMARA_
