#pragma once
// The script texts that make the photo application reveal a group or a
// version. Ids come from the library and from pasteboards any program can
// write, so nothing is filled in unchecked: an id must be made of uuid
// characters or be one of the fixed ids, and every value is escaped for a
// quoted script string and must hold no control character.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ids of the library's fixed containers; they may go into a script
// whatever they are made of.
const std::vector<std::string>& prismaraFixedContainerIds();

// Whether the id may go into a script: 1 to 256 characters of
// [A-Za-z0-9%+_-], or one of `fixedIds`.
bool isScriptSafeIdentifier(std::string_view id, const std::vector<std::string>& fixedIds);

// The value as it may stand between double quotes: backslashes and double
// quotes escaped. Nothing when it holds a control character or is not UTF-8.
std::optional<std::string> escapedScriptValue(std::string_view value);

// The group script: launch the application, reveal the item of that kind and
// id unless the type is the root's, bring the window back and activate.
// Nothing when a value is refused; `why` then says which.
std::optional<std::string> prismaraGroupScript(std::string_view typeIdentifier, std::string_view rootTypeIdentifier,
                                               std::string_view kind, std::string_view groupId, std::string* why);
// The object script: launch the application and reveal the version.
std::optional<std::string> prismaraVersionScript(std::string_view versionId, std::string* why);
