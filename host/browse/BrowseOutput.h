#pragma once
// What the command-line host prints: one JSON shape per kind of thing (group,
// media object, date, size), text with its control characters escaped, and
// one exit status per kind of failure.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "VEMediaGroup.h"
#include "VEMediaObject.h"
#include "Value.h"

using BrowseJson = nlohmann::ordered_json;

// The kinds of failure, each with its exit status.
enum class BrowseFailure {
    Usage = 2,        // options, command, arguments or media-type mask
    CannotLoad = 3,   // the plug-in will not or cannot load the library
    NoSuchItem = 4,   // no group or object with the ID given
    NotDone = 5,      // the command ran but could not do it
    Preferences = 6,  // the --prefs file cannot be used
    Host = 7,         // the host cannot run: plug-in module, temporary folder
};

// The kind's name in the JSON error ("usage", "cannot-load", ...).
const char* browseFailureName(BrowseFailure kind);
// The --help lines listing every exit status.
std::string browseExitStatusHelp();

// Where failures go: stderr always, and with --json one error object on
// stdout naming the command.
void setBrowseOutput(bool asJson, std::string command);
bool browseOutputIsJson();
// Reports the failure and answers its exit status.
int browseFail(BrowseFailure kind, const std::string& reason);

// A name or path on one line: control characters, DEL and the backslash as
// escapes (\n, \t, \r, \\, \xHH).
std::string printable(std::string_view text);

// ISO 8601 in UTC ("2010-07-08T19:52:08Z", fractions when there are any);
// null for the distant past and future, which stand for no date.
BrowseJson dateJson(platform::Date date);
// {"width": W, "height": H} for a size ("{W, H}" or a size value); null when
// it holds none.
BrowseJson sizeJson(const platform::Value& size);
// Any value: dates as above, dictionaries through propertiesJson.
BrowseJson valueJson(const platform::Value& value);
// A property or attribute dictionary: the date and size keys the plug-in
// writes as numbers or text become dates and sizes.
BrowseJson propertiesJson(const platform::Dictionary& properties);

// A group: id, name, type, typeCode, parentId, childGroups (how many),
// count (its objects, null until fetched), keyPhoto.
BrowseJson groupJson(const VEMediaGroup& group);
// A media object: versionId (null when unknown), id, mediaType, name, path,
// thumbnailPath, masterPath, icon, modificationDate, resolution,
// mediaSourceType, sourcePlugin, attributes, sourceProperties.
BrowseJson objectJson(const VEMediaObject& object, std::optional<int64_t> versionId);

// Writes JSON pretty-printed with a newline; false once stdout is closed.
bool printJson(const BrowseJson& value);
