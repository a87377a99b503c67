/*
 * Turns copied-out collection contents into text and moves property lists between values and
 * files. The list and entry writers share one indentation helper, while the strings-file writer
 * quotes and escapes its text instead. URL input is reduced to a plain path before a file is
 * opened. Nothing here keeps state or takes a lock, so callers pass in data they already own.
 */
#include "ZbLockedDescriptions.h"

#include "PropertyList.h"
#include "Strings.h"

inline namespace VEMB_PRISMARA_ {
namespace zb_locked {

using platform::Value;

namespace {

std::string indent(uint64_t level) { return std::string(static_cast<size_t>(level) * 4, ' '); }

// A newline becomes a backslash and an n, so it cannot break an entry over two lines; quotes and
// backslashes gain a leading backslash.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string describeList(const platform::Array& items, uint64_t level, char open, char close) {
    std::string out = indent(level) + open + "\n";
    for (size_t i = 0; i < items.size(); ++i) {
        out += indent(level + 1) + items[i].description();
        // Commas separate rather than terminate, so the last element gets none; an empty list
        // leaves just the two bracket lines.
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    return out + indent(level) + close;
}

std::string describeEntries(const std::vector<std::pair<Value, Value>>& entries, uint64_t level) {
    std::string out = indent(level) + "{\n";
    for (const auto& [k, v] : entries) out += indent(level + 1) + k.description() + " = " + v.description() + ";\n";
    return out + indent(level) + "}";
}

std::string describeStringsFile(const std::vector<std::pair<Value, Value>>& entries) {
    std::string out;
    for (const auto& [k, v] : entries) out += quoted(k.description()) + " = " + quoted(v.description()) + ";\n";
    return out;
}

std::string pathFromURL(const std::string& url) {
    static const std::string scheme = "file://";
    // Text without the scheme returns undecoded, so a % in a plain path stays literal.
    if (url.compare(0, scheme.size(), scheme) != 0) return url;
    std::string rest = url.substr(scheme.size());
    // "file://localhost/..." and "file:///..." both name local paths.
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // An escape needs two hex digits after the %: %20 gives 2 * 16 + 0 = 32, a space.
        // Otherwise the % is kept as an ordinary character.
        if (rest[i] == '%' && i + 2 < rest.size() && platform::hexDigitValue(rest[i + 1]) >= 0 && platform::hexDigitValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(platform::hexDigitValue(rest[i + 1]) * 16 + platform::hexDigitValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// Always through a temporary file: a reader never sees part of a file, and a
// plain write has no advantage worth keeping.
bool writePropertyList(const Value& root, const std::string& path, bool atomically) {
    (void)atomically;
    return platform::writePropertyListToFile(root, path, platform::PropertyListFormat::XML);
}

std::optional<Value> readPropertyList(const std::string& path) {
    Value v = platform::propertyListFromFile(path);
    if (v.isNull()) return std::nullopt;
    return v;
}

}  // namespace zb_locked
}  // namespace VEMB_PRISMARA_
