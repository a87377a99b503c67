#pragma once
// Small string operations the plug-in's presentation and pasteboard code
// share. Ranges count UTF-16 units.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Range.h"

// From 0 over the whole text.
platform::Range range(std::string_view s);
// The ranges of every occurrence of `text`, from the start on and without
// overlap, each as "{location, length}"; nothing when there is none (or
// `text` is empty).
std::optional<std::vector<std::string>> rangesOfString(std::string_view s, std::string_view text);
// The text with every "*" turned into a black star (U+2605).
std::string changeAsterixToStars(std::string_view s);
