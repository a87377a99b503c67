#pragma once
// The host's logging: messages in categories (a bit mask) or at a level.
// A message goes to standard error when its category is enabled, or its level
// is at most the logger's level; a capture, when set, sees every message and
// takes the place of standard error.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

struct VELogEntry {
    std::string message;
    uint32_t mask = 0;   // 0 for a levelled message
    int level = -1;      // -1 for a categorised message
    std::string sender;  // the sender's class name
};

class VELogger {
public:
    static VELogger& sharedLogger();

    void VELogDefDefMaskSender(std::string_view message, uint32_t mask, std::string_view sender);
    void VELogLevel(std::string_view message, int level);

    void setEnabledMask(uint32_t mask);
    void setLevel(int level);

    using Capture = std::function<void(const VELogEntry&)>;
    // nullptr removes the capture; answers the one before.
    Capture setCapture(Capture capture);

private:
    VELogger() = default;
    void emit(const VELogEntry& entry, bool shown);

    std::mutex m_mutex;
    uint32_t m_enabledMask = 0;
    int m_level = 1;
    Capture m_capture;
};

void VELogDef(std::string_view message, uint32_t mask, std::string_view sender);
void VELog(std::string_view message, int level);
