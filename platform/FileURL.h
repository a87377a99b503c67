#pragma once
// File URLs: "file://" URLs to paths and back. Other URLs only parse as far
// as needed to tell that they are not file URLs.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The percent-decoded path of a file URL ("file:///a/b", "file://localhost/a/b",
// "file:/a/b"), without a trailing "/" (the root stays "/"). Nothing when the
// text is not a well-formed URL, names another scheme, has no scheme at all,
// or has an empty path.
std::optional<std::string> pathOfFileURL(std::string_view urlText);

// Whether the text is a well-formed URL with a scheme (of any kind).
bool isURLWithScheme(std::string_view urlText);

// "file://" followed by the absolute path, its bytes outside the unreserved
// set and "/" percent-encoded; a folder gets a trailing "/" when asked.
std::string fileURLWithPath(std::string_view absolutePath, bool isDirectory = false);

}  // namespace platform
