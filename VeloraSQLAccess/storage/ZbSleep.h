#pragma once
// Every wait of the SQL layer (busy handler, busy retries, close retries) goes
// through here, so tests can count the waits instead of sleeping.

#include <cstdint>
#include <functional>

inline namespace VEMB_PRISMARA_ {

using ZbSleepFunction = std::function<void(uint64_t microseconds)>;

void zbSleepMicroseconds(uint64_t microseconds);
// nullptr restores the real sleep. Answers the previous function.
ZbSleepFunction zbSetSleepFunction(ZbSleepFunction f);

}  // inline namespace VEMB_PRISMARA_
