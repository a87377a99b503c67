#pragma once
// Splits dotted key paths at "." and remembers the answers per path.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClassDescriptor.h"
#include "ZbLockedDictionary.h"

inline namespace VEMB_PRISMARA_ {

class ZbKeyPathSplitter : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()

    ZbKeyPathSplitter();

    // The text before the first "." (the whole path without one, "" when it
    // begins with "."); nullopt for an empty path.
    std::optional<std::string> firstComponentForKeyPath(std::string_view keyPath);
    // The text after the last "." ("" when it ends with "."); nullopt for a
    // path without "." and for an empty path.
    std::optional<std::string> lastComponentForKeyPath(std::string_view keyPath);

private:
    std::shared_ptr<ZbLockedDictionary> _keyPathToFirstComponent;
    std::shared_ptr<ZbLockedDictionary> _keyPathToLastComponent;
};

}  // namespace VEMB_PRISMARA_
