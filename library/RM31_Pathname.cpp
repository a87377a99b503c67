/*
 * Splits, joins and shortens paths as plain text, and builds the volume-relative path on top of
 * that. pathComponents is the base: the last component, the parent and the "/Volumes" test all
 * work on its list, so repeated and trailing slashes vanish before any decision. Only the volume
 * name and root, and a relative path outside "/Volumes", consult the file system, through
 * volumeNameForPath and volumePathForPath.
 */
#include "RM31_Pathname.h"

#include "RM31_NSFileManager_Search.h"
#include "Strings.h"

inline namespace RM31_ {

namespace path_detail {

// "/a//b/" gives "/", "a", "b"; "a/b" gives "a", "b"; an empty path gives an empty list.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    size_t i = 0;
    if (path[0] == '/') {
        out.emplace_back("/");
        while (i < path.size() && path[i] == '/') ++i;
    }
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j;
        while (i < path.size() && path[i] == '/') ++i;
    }
    return out;
}

std::string appendingPathComponent(std::string_view base, std::string_view component) {
    if (component.empty()) return std::string(base);
    // An empty base returns the component as it stands, even "/". The loops that rebuild a path
    // from an empty string rely on this: "" and "/" give "/", then "a" makes "/a".
    if (base.empty()) return std::string(component);
    std::string out(base);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    size_t skip = 0;
    while (skip < component.size() && component[skip] == '/') ++skip;
    // A base of "/" keeps its slash in the loop above, so no second one is added here.
    if (out.back() != '/') out.push_back('/');
    out.append(component.substr(skip));
    return out;
}

std::string lastPathComponent(std::string_view path) {
    std::vector<std::string> c = pathComponents(path);
    return c.empty() ? std::string() : c.back();
}

std::string deletingLastPathComponent(std::string_view path) {
    std::vector<std::string> c = pathComponents(path);
    // "/" stays "/", and a single relative name such as "a" becomes empty. With more components
    // the last is left out: "/a/b" gives "/a", and "/a" gives "/".
    if (c.size() <= 1) return c.empty() || c[0] != "/" ? std::string() : std::string("/");
    std::string out;
    for (size_t i = 0; i + 1 < c.size(); ++i) out = appendingPathComponent(out, c[i]);
    return out;
}

}  // namespace path_detail

using namespace path_detail;

std::string pathRelativeToPath(std::string_view path, const std::optional<std::string>& base) {
    if (!base || base->empty()) return {};
    const size_t at = path.find(*base);
    if (at == std::string_view::npos) return {};
    size_t start = at + base->size();
    if (start < path.size() && path[start] == '/') ++start;
    if (start >= path.size()) return {};
    return std::string(path.substr(start));
}

std::optional<std::string> volumeName(const std::string& path) { return volumeNameForPath(path); }

std::optional<std::string> volumePath(const std::string& path) { return volumePathForPath(path); }

std::optional<std::string> volumeRelativePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    const std::vector<std::string> c = pathComponents(path);
    // "/Volumes/Disk/a/b" gives "a/b" from the text alone, so the volume need not be mounted.
    if (c.size() >= 3 && c[1] == "Volumes") {
        if (c.size() == 3) return std::string(".");
        std::string out;
        for (size_t i = 3; i < c.size(); ++i) out = appendingPathComponent(out, c[i]);
        return out;
    }
    // For a path on the root volume the base is "/", so "/Users/a" gives "Users/a". When no volume
    // is found the result is an empty string, not nullopt.
    return pathRelativeToPath(path, volumePath(path));
}

std::string parentPathComponent(std::string_view path) { return lastPathComponent(deletingLastPathComponent(path)); }

std::string stringWithHFSUniStr255(const HFSUniStr255& record) {
    // The array holds 255 units; a larger length would make the view read past its end.
    const size_t n = record.length > 255 ? 255 : record.length;
    return platform::fromUtf16(std::u16string_view(record.unicode, n));
}

}  // namespace RM31_
