#pragma once
// Import groups. So far only the class-side name upgrade stands; the record
// comes with the library tables.

#include <string>
#include <string_view>

inline namespace RM31_ {

class QNImportGroup {
public:
    // The name cut before its first " -"; the whole name when it has none.
    static std::string upgradeImportGroupName(std::string_view name);
};

}  // namespace RM31_
