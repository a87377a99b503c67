/*
 * Converts between absolute paths and file URLs. Reading goes through parse(), which checks the
 * characters and splits off the scheme; pathOfFileURL() then cuts query, fragment and host before
 * it decodes the rest. Writing encodes byte by byte and needs no parsing.
 */
#include "FileURL.h"

#include "Strings.h"

namespace platform {

namespace {

bool isSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Characters a URL may hold as they stand (RFC 3986 reserved and unreserved) or as "%".
bool isURLChar(unsigned char c) {
    // Control characters, spaces and non-ASCII bytes are refused here; they have to arrive
    // percent-encoded.
    if (c >= 0x80 || c <= 0x20) return false;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': return false;
        default: return true;
    }
}

struct Parsed {
    std::string scheme;
    std::string rest;  // everything after "scheme:"
};

std::optional<Parsed> parse(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isURLChar(static_cast<unsigned char>(s[i]))) return std::nullopt;
        // A "%" needs two hex digits after it, so "%4" at the end or "%zz" fails the whole text.
        // percentDecoded() relies on this and does not check again.
        if (s[i] == '%' && (i + 2 >= s.size() || hexDigitValue(s[i + 1]) < 0 || hexDigitValue(s[i + 2]) < 0))
            return std::nullopt;
    }
    size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // This also refuses a colon further along: in "a/b:c" the "/" comes before it and cannot be in
    // a scheme.
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(s[i], i == 0)) return std::nullopt;
    return Parsed{std::string(s.substr(0, colon)), std::string(s.substr(colon + 1))};
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            out.push_back(static_cast<char>(hexDigitValue(s[i + 1]) * 16 + hexDigitValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

bool isURLWithScheme(std::string_view urlText) { return parse(urlText).has_value(); }

std::optional<std::string> pathOfFileURL(std::string_view urlText) {
    auto parsed = parse(urlText);
    if (!parsed || !equalsIgnoringAsciiCase(parsed->scheme, "file")) return std::nullopt;
    // A view into parsed, which has to outlive it.
    std::string_view rest = parsed->rest;
    // Query and fragment are not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        // Searching from index 2 skips the host, whatever it is: "//localhost/a" leaves "/a",
        // while "//localhost" leaves nothing and is refused below.
        size_t slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path = percentDecoded(rest);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string fileURLWithPath(std::string_view absolutePath, bool isDirectory) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // The byte must be unsigned, or values from 0x80 up would give negative indexes into hex. A
    // space, 0x20, becomes "%20".
    for (unsigned char c : absolutePath) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    // The root already ends in "/" and gets no second one.
    if (isDirectory && (out.empty() || out.back() != '/')) out.push_back('/');
    return out;
}

}  // namespace platform
