#pragma once
// How a locked array, set or dictionary enters code that takes a plain
// collection (list bindings, row-id list conversions, the heap, the unique
// queue): as its contents, read in one locked step, in the plain Value of its
// kind. Take the snapshot before any other lock: it takes the collection's.

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

// A locked array gives an array, a locked set a set, a locked dictionary a
// dictionary keyed by values (its keys stay what they are); any other value
// is answered as it is.
platform::Value zbLockedSnapshot(const platform::Value& v);

}  // namespace VEMB_PRISMARA_
