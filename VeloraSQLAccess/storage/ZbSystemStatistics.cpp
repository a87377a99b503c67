/*
 * Reads processor, memory and process figures from /proc and hands them out through one shared,
 * replaceable source. Each reading loads a whole file as text and passes it to a static parser,
 * which needs no /proc and can be fed any text. current() and setCurrent() share the source under
 * one mutex.
 */
#include "ZbSystemStatistics.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

#include "Files.h"

inline namespace VEMB_PRISMARA_ {

namespace {

// The kernel's tables are small; a cap keeps a strange machine from feeding more.
constexpr size_t kMaxTableBytes = 4 << 20;

bool readFile(const char* path, std::string& out) {
    std::optional<platform::Data> bytes = platform::readFileBytes(path, kMaxTableBytes);
    if (!bytes) return false;
    out.assign(bytes->begin(), bytes->end());
    return true;
}

// A function-local static is built on first use, so it exists even when another file's static
// initializer asks for the source.
std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

// Answers a reference to the shared pointer itself, so the caller must hold sourceMutex() while
// using it.
std::shared_ptr<ZbSystemStatistics>& source() {
    static std::shared_ptr<ZbSystemStatistics> s = std::make_shared<ZbSystemStatistics>();
    return s;
}

}  // namespace

bool ZbSystemStatistics::parseCPUTicks(std::string_view text, std::vector<CPUTicks>& perProcessor) {
    // Cleared first, so readings do not pile up. When a later line is malformed, the result is
    // false but the processors parsed before it stay in the vector.
    perProcessor.clear();
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        // "cpuN user nice system idle iowait ..."; the plain "cpu" line is the total.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
        // Past the name by whitespace: a line with nothing after it is malformed, not a crash.
        std::istringstream fields(line);
        std::string name;
        uint64_t user, nice, system, idle, iowait = 0;
        if (!(fields >> name >> user >> nice >> system >> idle)) return false;
        // Optional: without this column iowait stays 0. "cpu0 10 2 3 50 7" gives user 10, nice 2,
        // system 3 and idle 57.
        fields >> iowait;
        // The order here is that of the CPUTicks members, not of the columns: nice comes last.
        perProcessor.push_back({user, system, idle + iowait, nice});
    }
    return !perProcessor.empty();
}

bool ZbSystemStatistics::parseMemFree(std::string_view text, uint64_t& bytes) {
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemFree:", 0) != 0) continue;
        // 8 is the length of "MemFree:". The number is in units of 1024 bytes, so 1000 becomes
        // 1024000; bytes is left unchanged on failure.
        std::istringstream fields(line.substr(8));
        uint64_t kb;
        if (!(fields >> kb)) return false;
        bytes = kb * 1024;
        return true;
    }
    return false;
}

bool ZbSystemStatistics::parseStatm(std::string_view text, int64_t pageSize, TaskInfo& info) {
    std::istringstream in{std::string(text)};
    int64_t size, resident;
    // The page size is tested before it divides below, which also catches the -1 sysconf answers
    // on failure.
    if (!(in >> size >> resident) || pageSize <= 0) return false;
    // Page counts that would overflow in bytes are not real readings.
    const int64_t maxPages = std::numeric_limits<int64_t>::max() / pageSize;
    if (size > maxPages || resident > maxPages) return false;
    // With 4096-byte pages, "1000 250" gives a virtual size of 4096000 and a resident size of
    // 1024000.
    info.virtualSize = size * pageSize;
    info.residentSize = resident * pageSize;
    return true;
}

bool ZbSystemStatistics::cpuLoadTicks(std::vector<CPUTicks>& perProcessor) {
    std::string text;
    return readFile("/proc/stat", text) && parseCPUTicks(text, perProcessor);
}

bool ZbSystemStatistics::freeMemory(uint64_t& bytes) {
    std::string text;
    return readFile("/proc/meminfo", text) && parseMemFree(text, bytes);
}

// No reading exists here, so both arguments are left as they were.
bool ZbSystemStatistics::memoryPressure(uint32_t&, uint32_t&) { return false; }

int ZbSystemStatistics::taskInfo(TaskInfo& info) {
    std::string text;
    // ENOENT stands in when errno is 0, so a failed read can never look like success.
    if (!readFile("/proc/self/statm", text)) return errno ? errno : ENOENT;
    return parseStatm(text, sysconf(_SC_PAGESIZE), info) ? 0 : EINVAL;
}

int ZbSystemStatistics::releaseSqliteMemory(int bytes) { return sqlite3_release_memory(bytes); }

std::shared_ptr<ZbSystemStatistics> ZbSystemStatistics::current() {
    // The caller gets its own shared pointer, so a source replaced in the meantime lives on until
    // that reading is finished.
    std::lock_guard<std::mutex> g(sourceMutex());
    return source();
}

std::shared_ptr<ZbSystemStatistics> ZbSystemStatistics::setCurrent(std::shared_ptr<ZbSystemStatistics> s) {
    std::lock_guard<std::mutex> g(sourceMutex());
    // The move leaves the shared pointer empty; it is filled again under the same lock, so
    // current() never sees null.
    auto previous = std::move(source());
    source() = s ? std::move(s) : std::make_shared<ZbSystemStatistics>();
    return previous;
}

}  // namespace VEMB_PRISMARA_
