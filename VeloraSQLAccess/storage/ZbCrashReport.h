#pragma once
// Crash information: one process-wide text of at most 1023 bytes that a crash
// reporter can pick up. Texts are stored one after another, without a
// separator; what does not fit is dropped.

#include <cstddef>
#include <string>

#include "Value.h"

extern "C" {
// Copies the text the first time, appends it afterwards; answers the length
// of the text it tried to make (as bounded string copy and append do).
__attribute__((visibility("default"))) size_t ZBLogCopyCrashInfo(const char* text);
// The same with an explicit length; the bytes are taken as they are.
__attribute__((visibility("default"))) size_t _ZBLogCopyCrashInfo(const char* bytes, size_t length);
}

inline namespace VEMB_PRISMARA_ {

class ZbCrashReport : public platform::Object {
public:
    static constexpr size_t kCrashInfoSize = 1024;

    ZbCrashReport() = default;
    // Stores the text's UTF-8 bytes, the first 1023 of a longer one.
    static void setReportText(const std::string& text);

    // The crash information; nullptr before the first store.
    static const char* crashInfo();
    // For tests: back to no crash information.
    static void resetCrashInfo();
};

}  // namespace VEMB_PRISMARA_
