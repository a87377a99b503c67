#pragma once
// What a table class writes for a column its record holds as an optional:
// the held value, or null when there is none.

#include <optional>
#include <utility>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

template <class T>
platform::Value zbObjectOrNull(const std::optional<T>& v) {
    return v ? platform::Value(*v) : platform::Value();
}

}  // namespace VEMB_PRISMARA_
