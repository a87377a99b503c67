/*
 * Formats messages and hands each one to an installed capture or, when there is none, to stderr.
 * One mutex guards both the capture slot and the output, so messages from several threads don't
 * interleave here.
 */
#include "SystemLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
LogCapture& capture() {
    static LogCapture c;
    return c;
}
}  // namespace

void systemLog(std::string_view line) {
    // The capture runs with this non-recursive mutex held, so it must not log or replace the
    // capture itself.
    std::lock_guard<std::mutex> guard(logMutex());
    if (capture()) {
        capture()(std::string(line));
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void systemLogf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it gets a copy. For "%d" with 42, n is 2
    // and the buffer holds 3 bytes.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buf(n > 0 ? static_cast<size_t>(n) + 1 : 1);
    std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    systemLog(std::string_view(buf.data(), n > 0 ? static_cast<size_t>(n) : 0));
}

LogCapture setSystemLogCapture(LogCapture c) {
    std::lock_guard<std::mutex> guard(logMutex());
    LogCapture old = std::move(capture());
    capture() = std::move(c);
    return old;
}

}  // namespace platform
