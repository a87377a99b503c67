#pragma once
// The dictionary held in a stored query blob (an album's query or filter
// data): a keyed archive whose "root" object is the dictionary, or a plain
// property list holding it. Both go through the bounded platform readers;
// the archive may hold only the standard collection and value classes and
// row-id lists.

#include <optional>

#include "Value.h"

inline namespace RM31_ {

// Nothing for no data; nothing, with one line in the system log, for bytes
// that hold no such dictionary.
std::optional<platform::Dictionary> storedQueryDictionaryWithData(const platform::Data* data);

}  // namespace RM31_
