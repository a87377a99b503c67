#pragma once
// The host's performance instrument: named instruments that record values.
// An instrument keeps the latest values only, so that a long-running host
// does not grow with every load.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class VEMBPMRInstrument {
public:
    struct Entry {
        std::string name;
        std::string detail;
        double value = 0;
    };

    explicit VEMBPMRInstrument(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

    // The most entries kept: many loads' timers, and their fetches.
    static constexpr size_t kMaxEntries = 4096;

    // Drops the oldest entry when kMaxEntries are kept.
    void logDouble(std::string_view name, std::string_view detail, double value);
    // What was recorded and is still kept, oldest first.
    std::vector<Entry> entries() const;
    void clear();

private:
    const std::string m_name;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

class VEMBPMRContext {
public:
    static VEMBPMRContext& sharedInstance();
    // One instrument per name, made on first use.
    std::shared_ptr<VEMBPMRInstrument> instrument(const std::string& name);

private:
    VEMBPMRContext() = default;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<VEMBPMRInstrument>, std::less<>> m_instruments;
};

void vembpmrInstrument_logDouble(VEMBPMRInstrument* instrument, std::string_view name, std::string_view detail,
                                 double value);
