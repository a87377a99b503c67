#pragma once
// Temp-file databases built with the raw SQLite API, a sleep recorder and a
// capture of the system log.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <vector>

#include "ZbAssert.h"
#include "ZbKDatabaseManager.h"
#include "Sleep.h"
#include "SystemLog.h"

namespace storage_test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zbstorage.XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        if (made) m_path = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Runs the script on a new file with the raw API.
inline void makeDatabase(const std::string& path, const std::string& script) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline std::shared_ptr<ZbKDatabaseManager> openDatabase(const std::string& path, bool readOnly) {
    auto db = ZbKDatabaseManager::initWithPath(path);
    EXPECT_TRUE(db->openAsReadOnly(readOnly)) << path;
    return db;
}

// Records every wait instead of sleeping.
class SleepRecorder {
public:
    SleepRecorder() {
        m_old = platform::setSleepHook([this](uint64_t us) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_sleeps.push_back(us);
            if (m_onSleep) m_onSleep(m_sleeps.size());
        });
    }
    ~SleepRecorder() { platform::setSleepHook(m_old); }
    std::vector<uint64_t> sleeps() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_sleeps;
    }
    size_t count(uint64_t us) {
        std::lock_guard<std::mutex> guard(m_mutex);
        size_t n = 0;
        for (uint64_t s : m_sleeps) n += s == us;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sleeps.clear();
    }
    // Called (under the recorder's lock) after each recorded wait with the count so far.
    std::function<void(size_t)> m_onSleep;

private:
    platform::SleepHook m_old;
    std::mutex m_mutex;
    std::vector<uint64_t> m_sleeps;
};

// Takes the lines of the system log for its lifetime.
class LogLines {
public:
    LogLines() {
        m_old = platform::setSystemLogCapture([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogLines() { platform::setSystemLogCapture(m_old); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines;
    }
    size_t countContaining(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_mutex);
        size_t n = 0;
        for (const std::string& l : m_lines) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    platform::LogCapture m_old;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Counts failed assertions instead of stopping (debug builds) for its lifetime.
class AssertionRecorder {
public:
    AssertionRecorder() : m_handler([this](const std::string&) { m_count.fetch_add(1); }) {}
    int count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
    ZbScopedAssertionHandler m_handler;
};

}  // namespace storage_test
