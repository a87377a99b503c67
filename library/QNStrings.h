#pragma once
// Localized texts of the plug-in: the "Localizable" table of its resources,
// an XML property list (a dictionary of strings) at
// <resource directory>/<language>.lproj/Localizable.plist. The language is
// the environment's locale ("fr_CA"), its language ("fr"), else "en".

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Value.h"

inline namespace RM31_ {

class QNStrings {
public:
    // The text of the key; the key itself when the table has no entry.
    static std::string localizedString(std::string_view key);
    static std::optional<std::string> localizedStringIfExists(std::string_view key);
    static bool hasLocalizedString(std::string_view key);
    // localizedString of the key, used as a format (Format.h) for the arguments.
    template <class... Arguments>
    static std::string localizedStringWithFormat(std::string_view key, Arguments&&... arguments) {
        return localizedStringWithFormatArguments(key, platform::Array{platform::Value(std::forward<Arguments>(arguments))...});
    }
    static std::string localizedStringWithFormatArguments(std::string_view key, const platform::Array& arguments);

    // The folder holding the ".lproj" folders. The plug-in sets it to its
    // bundle's resources; tests point it at a fixture.
    static void setResourceDirectory(std::string path);
    static std::string resourceDirectory();
};

}  // namespace RM31_
