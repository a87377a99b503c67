/*
 * Turns media groups, objects and their property values into JSON, and failures into a message and
 * an exit status. Groups and objects are built field by field; their dictionaries go through
 * propertiesJson, which picks out date and size keys and passes the rest to valueJson, which in
 * turn calls back for nested dictionaries. The output mode and command name are process-wide and
 * unsynchronized, so setBrowseOutput has to run before a failure is to be reported as JSON.
 */
#include "BrowseOutput.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "DateTime.h"
#include "VEHostConstants.h"
#include "VEImage.h"

using platform::Value;

namespace {

struct FailureInfo {
    BrowseFailure kind;
    const char* name;
    const char* meaning;
};

// Both the JSON names and the help text come from this table. A new BrowseFailure needs a row
// here, or it is named "failure" and is absent from the help.
constexpr FailureInfo kFailures[] = {
    {BrowseFailure::Usage, "usage", "usage: an unknown option or command, wrong arguments, a bad media-type mask or delay"},
    {BrowseFailure::CannotLoad, "cannot-load", "the library cannot be loaded (check answers no; a load refused or failed)"},
    {BrowseFailure::NoSuchItem, "no-such-item", "no group or object with the ID given"},
    {BrowseFailure::NotDone, "not-done", "the command could not do it: nothing to open, the pasteboard not written"},
    {BrowseFailure::Preferences, "preferences", "the --prefs file is missing, unreadable or not a property-list dictionary"},
    {BrowseFailure::Host, "host", "the host cannot run: the plug-in module, the temporary folder or its preferences"},
};

bool gJson = false;
std::string gCommand;

}  // namespace

const char* browseFailureName(BrowseFailure kind) {
    for (const FailureInfo& f : kFailures)
        if (f.kind == kind) return f.name;
    return "failure";
}

std::string browseExitStatusHelp() {
    std::string out = "Exit status:\n  0  done\n";
    for (const FailureInfo& f : kFailures) out += "  " + std::to_string(static_cast<int>(f.kind)) + "  " + f.meaning + "\n";
    out += "  ended by a signal: the signal's status, with the temporary folder removed first; a reader that stops\n"
           "  reading (| head) ends the output, not the run\n\n";
    return out;
}

void setBrowseOutput(bool asJson, std::string command) {
    gJson = asJson;
    gCommand = std::move(command);
}

bool browseOutputIsJson() { return gJson; }

// The message on stderr is escaped to stay on one line, while the JSON gets the raw reason, as the
// serializer does its own escaping.
int browseFail(BrowseFailure kind, const std::string& reason) {
    std::cerr << "prismara-browse: " << printable(reason) << "\n";
    if (gJson) {
        // nlohmann reads a braced list as an object when each element is a pair that starts with a
        // string; the ordered type then prints the fields in this order.
        BrowseJson error = {{"kind", browseFailureName(kind)}, {"status", static_cast<int>(kind)}, {"reason", reason}};
        printJson(BrowseJson{{"command", gCommand.empty() ? BrowseJson(nullptr) : BrowseJson(gCommand)}, {"error", error}});
    }
    return static_cast<int>(kind);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for c
        // < 0x20; as unsigned they are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // Escaped too, so that a backslash followed by n in a name can be told from a real
            // newline.
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Four characters and the terminator: 0x1b becomes \x1b.
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

BrowseJson dateJson(platform::Date date) {
    const double s = date.seconds;
    // Ruling out NaN and infinities first also keeps the cast to time_t below defined.
    if (!std::isfinite(s) || s <= platform::kDistantPast.seconds || s >= platform::kDistantFuture.seconds) return nullptr;
    const double unix = platform::unixTimeFromDate(date);
    // Floor rather than truncation keeps the fraction positive before 1970: -0.25 splits into -1
    // and 0.75, which prints as 23:59:59.750 on the last day of 1969.
    const double whole = std::floor(unix);
    const auto t = static_cast<std::time_t>(whole);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) return nullptr;
    char buf[48];
    const long millis = std::lround((unix - whole) * 1000.0);
    if (millis > 0 && millis < 1000)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec, millis);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec);
    return std::string(buf);
}

BrowseJson sizeJson(const Value& size) {
    if (size.isNull()) return nullptr;
    const std::string text = size.isString() ? size.string() : size.description();
    double width = 0, height = 0;
    char end = 0;
    // The trailing %c catches leftover text: "{640, 480}" converts two items and is accepted,
    // "{640, 480}x" converts three and gives null.
    if (std::sscanf(text.c_str(), " {%lf ,%lf }%c", &width, &height, &end) != 2 || !std::isfinite(width) || !std::isfinite(height))
        return nullptr;
    // Whole numbers print without a fraction, 640 rather than 640.0. The bound of 9e15 lies just
    // below 2^53, so the cast is in range and exact.
    auto number = [](double v) { return v == std::floor(v) && std::fabs(v) < 9e15 ? BrowseJson(static_cast<int64_t>(v)) : BrowseJson(v); };
    return {{"width", number(width)}, {"height", number(height)}};
}

BrowseJson valueJson(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return nullptr;
        case Value::Kind::Bool: return v.boolValue();
        case Value::Kind::Int: return v.longLongValue();
        case Value::Kind::UInt: return v.unsignedLongLongValue();
        // JSON has no NaN or infinity, so these become null.
        case Value::Kind::Double: return std::isfinite(v.doubleValue()) ? BrowseJson(v.doubleValue()) : BrowseJson(nullptr);
        case Value::Kind::String: return v.string();
        case Value::Kind::Date: return dateJson(v.date());
        case Value::Kind::Array: {
            BrowseJson a = BrowseJson::array();
            for (const Value& e : v.array()) a.push_back(valueJson(e));
            return a;
        }
        // Going through propertiesJson means date and size keys are recognized at any depth, also
        // in dictionaries inside arrays.
        case Value::Kind::Dictionary: return propertiesJson(v.dictionary());
        default: return v.description();
    }
}

BrowseJson propertiesJson(const platform::Dictionary& properties) {
    BrowseJson d = BrowseJson::object();
    for (const auto& [key, value] : properties) {
        // Seconds since 2001 under these keys.
        if ((key == VEPrismaraDateAsTimerIntervalKey || key == VEPrismaraModDateAsTimerIntervalKey) && value.isNumber())
            d[key] = dateJson(platform::Date{value.doubleValue()});
        else if (key == VEMediaObjectResolutionKey)
            d[key] = sizeJson(value);
        else
            d[key] = valueJson(value);
    }
    return d;
}

BrowseJson groupJson(const VEMediaGroup& group) {
    // Held in a local because `count` and `keyPhoto` are references into it.
    const platform::Dictionary attributes = group.attributes();
    const Value& count = attributes.get(VEPrismaraPhotoCountKey);
    const Value& keyPhoto = attributes.get(VEPrismaraProjectKeyPhotoKey);
    BrowseJson g = {{"id", group.ID()},
                    {"name", group.name()},
                    {"type", group.typeIdentifier()},
                    {"typeCode", VEMediaGroup::mediaGroupTypeForIdentifier(group.typeIdentifier())},
                    {"parentId", group.parentID()},
                    {"childGroups", group.childGroups().size()}};
    // A group whose objects wait until asked has no count yet.
    g["count"] = count.isNumber() ? BrowseJson(count.unsignedLongLongValue()) : BrowseJson(nullptr);
    g["keyPhoto"] = keyPhoto.isString() ? BrowseJson(keyPhoto.string()) : BrowseJson(nullptr);
    return g;
}

// Fields without a value are written as null rather than left out, so each object has the same
// top-level keys.
BrowseJson objectJson(const VEMediaObject& o, std::optional<int64_t> versionId) {
    BrowseJson out = {{"versionId", versionId ? BrowseJson(*versionId) : BrowseJson(nullptr)}, {"id", o.ID()}, {"mediaType", o.mediaType()}};
    const std::optional<std::string> name = o.name();
    out["name"] = name ? BrowseJson(*name) : BrowseJson(nullptr);
    out["path"] = o.path();
    out["thumbnailPath"] = o.thumbnailPath();
    // Read from the source properties, unlike the resolution below, which comes from the
    // attributes. Anything but a string gives null.
    const Value master = o.sourcePropertyForKey(VEPrismaraOriginalPathKey);
    out["masterPath"] = master.isString() ? BrowseJson(master.string()) : BrowseJson(nullptr);
    out["icon"] = o.icon() ? BrowseJson(o.icon()->name()) : BrowseJson(nullptr);
    const std::optional<platform::Date> modified = o.modificationDate();
    out["modificationDate"] = modified ? dateJson(*modified) : BrowseJson(nullptr);
    out["resolution"] = sizeJson(o.attributeForKey(VEMediaObjectResolutionKey));
    out["mediaSourceType"] = o.mediaSourceType();
    out["sourcePlugin"] = o.sourcePluginIdentifier();
    out["attributes"] = propertiesJson(o.attributes());
    out["sourceProperties"] = propertiesJson(o.sourceProperties());
    return out;
}

bool printJson(const BrowseJson& value) {
    // Names and paths may hold bytes that are not valid UTF-8. The default handler would throw on
    // them; `replace` writes U+FFFD instead, so one bad name does not lose the whole output.
    std::cout << value.dump(2, ' ', false, BrowseJson::error_handler_t::replace) << "\n";
    return static_cast<bool>(std::cout);
}
