/*
 * Turns the system clock's time since the Unix epoch into a platform date, in fractional seconds
 * from 2001-01-01.
 */
#include "ZbClock.h"

#include <chrono>

inline namespace VEMB_PRISMARA_ {

platform::Date zbCurrentDate() {
    // Seconds between 1970-01-01 and 2001-01-01.
    constexpr double kUnixToReference = 978307200.0;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return platform::Date{std::chrono::duration<double>(now).count() - kUnixToReference};
}

}  // namespace VEMB_PRISMARA_
