#pragma once
// The class side of metadata properties: property types and their key-path
// prefixes, key paths to and from (key, type), interned keys, value types by
// key path, the basic-property keys, values normalised for storage, and the
// clean-up of unique strings no property row uses. Never instantiated; its
// caches are process-wide, filled on first use and never emptied.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QNPropertyMgr.h"
#include "Value.h"

inline namespace RM31_ {

class QNDatabase;

class QNSearchableProperty {
public:
    QNSearchableProperty() = delete;

    // 0 for nil and for any prefix not in the table ("allBadges" is 6 too).
    static QNPropertyType propertyTypeFromString(const std::optional<std::string_view>& prefix);
    // Nothing outside 2 to 10.
    static std::optional<std::string> stringFromPropertyType(int32_t type);
    // The first component (the whole text without "."); nothing for "".
    static std::optional<std::string> prefixForKeyPath(std::string_view keyPath);
    static QNPropertyType propertyTypeForKeyPath(std::string_view keyPath);

    // "prefix.key"; nothing for a nil key or a type outside 2 to 10.
    static std::optional<std::string> keyPathForKeyPropertyType(const std::optional<std::string>& key, int32_t type);
    // The last component and the type of the first; nothing and type 0 when
    // the path has one component or an unknown prefix.
    static std::optional<std::string> convertKeyPathToKeyAndType(std::string_view keyPath, QNPropertyType* type);
    // The equal key stored first, else the key itself, now stored.
    static std::optional<std::string> reusablePropertyKey(const std::optional<std::string>& key);

    static QNPropertyValueType propertyValueTypeForKeyPath(std::string_view keyPath);
    static QNPropertyValueType propertyValueTypeFromKeyPropertyType(const std::optional<std::string>& key, int32_t type);
    static bool isBasicPropertyKey(std::string_view key);

    // What a value of that value type is stored as: a number, or a
    // decomposed text; null when it has none.
    static platform::Value numberPropertyForValueWithValueType(const platform::Value& value, int32_t valueType);
    static std::optional<std::string> stringPropertyForValueWithValueType(const platform::Value& value, int32_t valueType);

    // Deletes the unique strings no IPTC, EXIF-text or other-property row
    // refers to (nothing on a read-only library). Nil is the default database.
    static void deleteUnusedStringsForDatabase(const std::shared_ptr<QNDatabase>& database);
};

}  // namespace RM31_
