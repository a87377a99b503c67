/*
 * Expands a printf-style format over an array of values. stringWithFormat copies plain text and
 * hands each "%" to readDirective, which parses it into a Directive; convertsArgument then decides
 * whether it takes an argument, and formatted renders the value. Numbers go through snprintf with
 * a directive rebuilt from the parsed parts, so the caller's format string never reaches snprintf
 * itself; text and characters are padded here instead.
 */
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
        // Clamping at each digit keeps n from overflowing however long the run is: 99999 goes 9,
        // 99, 999, then 9999 becomes 4097 and 40979 becomes 4097 again, which convertsArgument
        // refuses.
        if (n > kMaxWidth) {
            n = kMaxWidth + 1;
        }
    }
    return n;
}

template <class T>
std::string printed(const std::string& directive, T value) {
    // A first call without a buffer measures the text; the second needs one byte more for the
    // terminating zero, which the resize drops.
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
        // Continuation bytes of UTF-8 (10xxxxxx) are not counted: "é" is two bytes but one
        // character, so a width of 5 adds four spaces.
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    if (characters < width) {
        text.insert(left ? text.size() : 0, width - characters, ' ');
    }
    return text;
}

// One conversion of a format: "%", position, flags, width, precision,
// length modifiers (skipped) and the conversion character.
struct Directive {
    std::optional<size_t> position;
    std::string flags;
    size_t width = 0;
    std::optional<size_t> precision;
    char conversion = 0;
};

// Reads the directive whose "%" is just before i, leaving i after it; false
// when the format ends before its conversion character.
bool readDirective(std::string_view f, size_t& i, Directive& d) {
    // Position: digits followed by "$".
    {
        size_t j = i;
        const size_t n = readNumber(f, j);
        // Without a "$" the digits are left for the width: "%2$@" sets position 1, while "%12d"
        // leaves i alone and 12 is read again below.
        if (j > i && j < f.size() && f[j] == '$' && n > 0) {
            d.position = n - 1;
            i = j + 1;
        }
    }
    while (i < f.size() && std::strchr("-+ #0'", f[i]) != nullptr) {
        if (f[i] != '\'') {
            d.flags.push_back(f[i]);
        }
        ++i;
    }
    d.width = readNumber(f, i);
    if (i < f.size() && f[i] == '.') {
        ++i;
        d.precision = readNumber(f, i);
    }
    while (i < f.size() && std::strchr("hlqLzjt", f[i]) != nullptr) {
        ++i;
    }
    if (i >= f.size()) {
        return false;
    }
    d.conversion = f[i++];
    return true;
}

// Whether the directive converts an argument and is within the limits.
bool convertsArgument(const Directive& d) {
    return std::strchr("@sdiouxXcfFeEgGaA", d.conversion) != nullptr && d.width <= kMaxWidth && (!d.precision || *d.precision <= kMaxWidth);
}

std::string textOf(const Directive& d, const Value& argument) {
    std::string text = argument.isString() ? argument.string() : argument.description();
    if (d.precision && d.conversion == 's' && text.size() > *d.precision) {
        // Cut at a character boundary.
        size_t cut = *d.precision;
        // text[cut] is the first byte dropped; while it continues a character, cutting there would
        // split that character. "é" cut at 1 byte backs up to 0 and gives empty text.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
    }
    return text;
}

std::string characterOf(const Value& argument) {
    const int64_t code = argument.longLongValue();
    // Zero, negatives, surrogates and codes above the Unicode range give no text; the append below
    // checks nothing and relies on this and on four bytes of room.
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
    }
    char buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(code));
    return std::string(buf, static_cast<size_t>(n));
}

std::string formatted(const Directive& d, const Value& argument) {
    const std::string directive =
        "%" + d.flags + (d.width ? std::to_string(d.width) : std::string()) + (d.precision ? "." + std::to_string(*d.precision) : std::string());
    const bool left = d.flags.find('-') != std::string::npos;
    switch (d.conversion) {
        case '@':
        case 's':
            return padded(textOf(d, argument), d.width, left);
        case 'd':
        case 'i':
            // Length modifiers were skipped, so "ll" is put in to match the 64-bit argument
            // passed; "%hd" and "%ld" print alike.
            return printed(directive + "lld", static_cast<long long>(argument.longLongValue()));
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return printed(directive + "ll" + d.conversion, static_cast<unsigned long long>(argument.unsignedLongLongValue()));
        case 'c':
            return padded(characterOf(argument), d.width, left);
        default:
            return printed(directive + d.conversion, argument.doubleValue());
    }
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
        Directive d;
        if (!readDirective(f, i, d)) {
            // An unfinished directive at the end, such as the one in "50%", is kept as text.
            out.append(f.substr(start));
            break;
        }
        if (d.conversion == '%') {
            out.push_back('%');
            continue;
        }
        if (!convertsArgument(d)) {
            out.append(f.substr(start, i - start));
            continue;
        }
        // A positional directive leaves nextArgument alone: in "%2$@ %@" the second one takes
        // argument 0.
        const size_t index = d.position ? *d.position : nextArgument++;
        if (index < arguments.size()) {
            out.append(formatted(d, arguments[index]));
        }
    }
    return out;
}

}  // namespace platform
