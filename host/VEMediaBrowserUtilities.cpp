/*
 * Keeps the script texts in one process-wide list that is appended to, copied out and cleared
 * under a single mutex.
 */
#include "VEMediaBrowserUtilities.h"

#include <mutex>

namespace {
std::mutex& scriptsMutex() {
    // Built on first use, so a call from another file's static initialiser works too.
    static std::mutex m;
    return m;
}
std::vector<std::string>& scripts() {
    static std::vector<std::string> s;
    return s;
}
}  // namespace

void VEMediaBrowserUtilities::executeQuillonScript(const std::string& script) {
    std::lock_guard<std::mutex> lock(scriptsMutex());
    scripts().push_back(script);
}

std::vector<std::string> VEMediaBrowserUtilities::executedScripts() {
    std::lock_guard<std::mutex> lock(scriptsMutex());
    // Copied under the lock, so later calls do not alter the caller's list.
    return scripts();
}

void VEMediaBrowserUtilities::clearExecutedScripts() {
    std::lock_guard<std::mutex> lock(scriptsMutex());
    scripts().clear();
}
