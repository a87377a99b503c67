#pragma once
// The host and process figures the watchers read, behind one replaceable
// source. The default reads /proc: processor ticks from /proc/stat (waiting
// for I/O counts as idle), free memory from MemFree in /proc/meminfo, the
// process's resident and virtual size from /proc/self/statm. The two memory
// pressure values of the original platform do not exist here: that reading
// fails. Tests install a source of their own.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

inline namespace VEMB_PRISMARA_ {

class ZbSystemStatistics {
public:
    struct CPUTicks {
        uint64_t user = 0, system = 0, idle = 0, nice = 0;
    };
    struct TaskInfo {
        int64_t residentSize = 0;  // bytes
        int64_t virtualSize = 0;   // bytes
    };

    virtual ~ZbSystemStatistics() = default;
    // Each reading answers false (or an error number) when it cannot be made.
    virtual bool cpuLoadTicks(std::vector<CPUTicks>& perProcessor);
    virtual bool freeMemory(uint64_t& bytes);
    virtual bool memoryPressure(uint32_t& pressure, uint32_t& pageFreeWanted);
    virtual int taskInfo(TaskInfo& info);  // 0 on success
    // Asks SQLite to give memory back; answers the bytes freed.
    virtual int releaseSqliteMemory(int bytes);

    static std::shared_ptr<ZbSystemStatistics> current();
    // Answers the previous source; nullptr restores the /proc one.
    static std::shared_ptr<ZbSystemStatistics> setCurrent(std::shared_ptr<ZbSystemStatistics> source);

    // Parsers of the /proc texts.
    static bool parseCPUTicks(std::string_view procStat, std::vector<CPUTicks>& perProcessor);
    static bool parseMemFree(std::string_view procMeminfo, uint64_t& bytes);
    static bool parseStatm(std::string_view procStatm, int64_t pageSize, TaskInfo& info);
};

}  // namespace VEMB_PRISMARA_
