#pragma once
// Counters the benchmarks report beside their times: user-space instructions
// and the heap in use.

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(reason)
#endif

#include <cstddef>
#include <cstdint>

// User-space instructions of this thread while running, a figure that other
// work on the machine does not move; 0 where perf events are not allowed.
// Under callgrind each section is counted from zero and dumped on its own
// ("timed section" parts); what runs between sections is left out. Its call
// counts are the section's own: with collection toggled instead, calls made
// while collection was off were counted too, so one load looked like three.
class Instructions {
public:
    Instructions() {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.disabled = 1;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        m_fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    }
    ~Instructions() {
        if (m_fd >= 0) close(m_fd);
    }
    Instructions(const Instructions&) = delete;
    Instructions& operator=(const Instructions&) = delete;
    void start() {
        CALLGRIND_ZERO_STATS;
        if (m_fd >= 0) ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    void stop() {
        if (m_fd >= 0) ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        CALLGRIND_DUMP_STATS_AT("timed section");
    }
    // Per iteration and per unit (row, object); 0 for no units.
    double perUnit(const benchmark::State& state, double units) const {
        uint64_t n = 0;
        if (units <= 0 || m_fd < 0 || read(m_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return 0;
        return static_cast<double>(n) / static_cast<double>(state.iterations()) / units;
    }

private:
    int m_fd = -1;
};

// Mapped blocks too: a large reserved vector may be one, depending on how the
// allocator's mapping threshold has moved.
inline size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}
