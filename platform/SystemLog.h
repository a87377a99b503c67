#pragma once
// The system log: one line per message to standard error, with a hook that
// tests use to capture what was written.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

void systemLog(std::string_view line);
// printf-style convenience.
void systemLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using LogCapture = std::function<void(const std::string&)>;
// Installs a capture (nullptr removes it); while one is set, nothing goes to stderr.
// Answers the previous capture.
LogCapture setSystemLogCapture(LogCapture capture);

}  // namespace platform
