/*
 * Compares two names, or makes one into a key, under the same flags and the current locale.
 */
#include "BrindleFix.h"

#include "DateTime.h"
#include "Strings.h"

inline namespace RM31_ {

int caseInsensitiveNumericCompare(std::string_view a, std::string_view b) {
    return platform::localizedCompare(a, b, platform::kCompareCaseInsensitive | platform::kCompareNumeric, platform::currentLocaleId());
}

std::string caseInsensitiveNumericKey(std::string_view name) {
    // The key depends on the locale at this moment; compare it only with keys made under the same
    // one.
    return platform::collationKey(name, platform::kCompareCaseInsensitive | platform::kCompareNumeric, platform::currentLocaleId());
}

}  // namespace RM31_
