/*
 * Wraps each message in an entry, decides under the mutex whether it is shown, and passes it to
 * emit(), which prefers the capture to standard error.
 */
#include "VELogger.h"

#include <cstdio>

VELogger& VELogger::sharedLogger() {
    static VELogger* logger = new VELogger;  // outlives threads still logging at exit
    return *logger;
}

void VELogger::VELogDefDefMaskSender(std::string_view message, uint32_t mask, std::string_view sender) {
    VELogEntry entry{std::string(message), mask, -1, std::string(sender)};
    std::lock_guard<std::mutex> lock(m_mutex);
    // One shared bit is enough: mask 6 shows when 4 is enabled. The enabled mask starts at 0,
    // which shows no categorised message.
    emit(entry, (mask & m_enabledMask) != 0);
}

void VELogger::VELogLevel(std::string_view message, int level) {
    VELogEntry entry{std::string(message), 0, level, {}};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lower levels matter more: with the starting level 1, level 1 shows and level 2 does not.
    emit(entry, level <= m_level);
}

void VELogger::emit(const VELogEntry& entry, bool shown) {
    if (m_capture) {
        // Runs with the mutex held, so a capture must not log or call the setters: the mutex is
        // not recursive.
        m_capture(entry);
    } else if (shown) {
        if (entry.sender.empty())
            std::fprintf(stderr, "%s\n", entry.message.c_str());
        else
            std::fprintf(stderr, "[%s] %s\n", entry.sender.c_str(), entry.message.c_str());
    }
}

void VELogger::setEnabledMask(uint32_t mask) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabledMask = mask;
}

void VELogger::setLevel(int level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = level;
}

VELogger::Capture VELogger::setCapture(Capture capture) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves the former capture in the parameter, which goes back to the caller so that it can be
    // restored.
    std::swap(capture, m_capture);
    return capture;
}

void VELogDef(std::string_view message, uint32_t mask, std::string_view sender) {
    VELogger::sharedLogger().VELogDefDefMaskSender(message, mask, sender);
}

void VELog(std::string_view message, int level) { VELogger::sharedLogger().VELogLevel(message, level); }
