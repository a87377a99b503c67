/*
 * Collects crash texts in one static buffer, each store appending after the last. g_crashInfo is
 * either null, meaning nothing has been stored since the start or the last reset, or points to
 * that buffer. One mutex covers both.
 */
#include "ZbCrashReport.h"

#include <algorithm>
#include <cstring>

#include "ThreadSafety.h"

namespace {

// Cheap, and makes stores from several threads safe.
platform::Mutex g_crashMutex;
char g_crashBuffer[VEMB_PRISMARA_::ZbCrashReport::kCrashInfoSize] GUARDED_BY(g_crashMutex);
char* g_crashInfo GUARDED_BY(g_crashMutex) = nullptr;

constexpr size_t kMaxText = sizeof g_crashBuffer - 1;

// With 1000 bytes stored, a text of 100 gets n = min(100, 1023 - 1000) = 23 bytes copied, and the
// answer is 1000 + 100 = 1100. An answer above 1023 thus tells the caller that text was cut.
size_t store(const char* bytes, size_t length, size_t answerLength) {
    platform::LockGuard<platform::Mutex> g(g_crashMutex);
    size_t used = 0;
    if (!g_crashInfo) {
        g_crashInfo = g_crashBuffer;
    } else {
        used = std::strlen(g_crashInfo);
    }
    const size_t n = std::min(length, kMaxText - used);
    std::memcpy(g_crashBuffer + used, bytes, n);
    g_crashBuffer[used + n] = '\0';
    return used + answerLength;
}

}  // namespace

extern "C" size_t ZBLogCopyCrashInfo(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    return store(text, length, length);
}

extern "C" size_t _ZBLogCopyCrashInfo(const char* bytes, size_t length) {
    // Null bytes count as length zero. The store still sets g_crashInfo, so crashInfo() no longer
    // answers nullptr.
    if (!bytes) length = 0;
    return store(bytes ? bytes : "", length, length);
}

inline namespace VEMB_PRISMARA_ {

void ZbCrashReport::setReportText(const std::string& text) {
    if (text.size() > kMaxText)
        _ZBLogCopyCrashInfo(text.data(), kMaxText);
    else
        ZBLogCopyCrashInfo(text.c_str());
}

const char* ZbCrashReport::crashInfo() {
    platform::LockGuard<platform::Mutex> g(g_crashMutex);
    return g_crashInfo;
}

void ZbCrashReport::resetCrashInfo() {
    platform::LockGuard<platform::Mutex> g(g_crashMutex);
    g_crashInfo = nullptr;
    g_crashBuffer[0] = '\0';
}

}  // namespace VEMB_PRISMARA_
