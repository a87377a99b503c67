#pragma once
// The current date as this library sees it. Forwards to the platform clock so
// that tests pin one time for everything.

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

platform::Date zbCurrentDate();

}  // namespace VEMB_PRISMARA_
