#include "Format.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include <unicode/utf8.h>

namespace platform {

namespace {

// Width and precision beyond this come from a broken format, not from a layout.
constexpr size_t kMaxWidth = 4096;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at i, clamped to kMaxWidth + 1.
size_t readNumber(std::string_view f, size_t& i) {
    size_t n = 0;
    for (; i < f.size() && isDigit(f[i]); ++i) {
        n = n * 10 + static_cast<size_t>(f[i] - '0');
        if (n > kMaxWidth) {
            n = kMaxWidth + 1;
        }
    }
    return n;
}

template <class T>
std::string printed(const std::string& directive, T value) {
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), directive.c_str(), value);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string padded(std::string text, size_t width, bool left) {
    // Width counts characters, not bytes.
    size_t characters = 0;
    for (char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    if (characters < width) {
        text.insert(left ? text.size() : 0, width - characters, ' ');
    }
    return text;
}

}  // namespace

std::string stringWithFormat(std::string_view f, const Array& arguments) {
    std::string out;
    size_t nextArgument = 0;
    for (size_t i = 0; i < f.size();) {
        if (f[i] != '%') {
            out.push_back(f[i++]);
            continue;
        }
        const size_t start = i++;
        // Position: digits followed by "$".
        std::optional<size_t> position;
        {
            size_t j = i;
            const size_t n = readNumber(f, j);
            if (j > i && j < f.size() && f[j] == '$' && n > 0) {
                position = n - 1;
                i = j + 1;
            }
        }
        std::string flags;
        while (i < f.size() && std::strchr("-+ #0'", f[i]) != nullptr) {
            if (f[i] != '\'') {
                flags.push_back(f[i]);
            }
            ++i;
        }
        const size_t width = readNumber(f, i);
        std::optional<size_t> precision;
        if (i < f.size() && f[i] == '.') {
            ++i;
            precision = readNumber(f, i);
        }
        while (i < f.size() && std::strchr("hlqLzjt", f[i]) != nullptr) {
            ++i;
        }
        if (i >= f.size()) {
            out.append(f.substr(start));
            break;
        }
        const char conversion = f[i++];
        if (conversion == '%') {
            out.push_back('%');
            continue;
        }
        if (std::strchr("@sdiouxXcfFeEgGaA", conversion) == nullptr || width > kMaxWidth ||
            (precision && *precision > kMaxWidth)) {
            out.append(f.substr(start, i - start));
            continue;
        }
        const size_t index = position ? *position : nextArgument++;
        if (index >= arguments.size()) {
            continue;
        }
        const Value& argument = arguments[index];
        std::string directive = "%" + flags + (width ? std::to_string(width) : std::string()) +
                           (precision ? "." + std::to_string(*precision) : std::string());
        const bool left = flags.find('-') != std::string::npos;
        switch (conversion) {
            case '@':
            case 's': {
                std::string text = argument.isString() ? argument.string() : argument.description();
                if (precision && conversion == 's' && text.size() > *precision) {
                    // Cut at a character boundary.
                    size_t cut = *precision;
                    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
                        --cut;
                    }
                    text.resize(cut);
                }
                out.append(padded(std::move(text), width, left));
                break;
            }
            case 'd':
            case 'i':
                out.append(printed(directive + "lld", static_cast<long long>(argument.longLongValue())));
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                out.append(printed(directive + "ll" + conversion,
                                   static_cast<unsigned long long>(argument.unsignedLongLongValue())));
                break;
            case 'c': {
                const int64_t code = argument.longLongValue();
                std::string text;
                if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                    char buf[4];
                    int32_t n = 0;
                    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(code));
                    text.assign(buf, static_cast<size_t>(n));
                }
                out.append(padded(std::move(text), width, left));
                break;
            }
            default:
                out.append(printed(directive + conversion, argument.doubleValue()));
                break;
        }
    }
    return out;
}

}  // namespace platform
