/*
 * Keeps named instruments in one shared context, each recording values in its own bounded queue
 * under its own mutex.
 */
#include "VEMBPMRContext.h"

void VEMBPMRInstrument::logDouble(std::string_view name, std::string_view detail, double value) {
    Entry entry{std::string(name), std::string(detail), value};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Makes room before adding: with 4096 entries kept, the next one pushes out the oldest and the
    // count stays 4096.
    if (m_entries.size() >= kMaxEntries) m_entries.pop_front();
    m_entries.push_back(std::move(entry));
}

std::vector<VEMBPMRInstrument::Entry> VEMBPMRInstrument::entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::vector<Entry>(m_entries.begin(), m_entries.end());
}

void VEMBPMRInstrument::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

VEMBPMRContext& VEMBPMRContext::sharedInstance() {
    // Never deleted, so threads that still record during exit find it alive.
    static VEMBPMRContext* context = new VEMBPMRContext;
    return *context;
}

std::shared_ptr<VEMBPMRInstrument> VEMBPMRContext::instrument(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new name gets a null slot, filled on the next line; a known name gets the same instrument
    // again.
    auto& slot = m_instruments[name];
    if (!slot) slot = std::make_shared<VEMBPMRInstrument>(name);
    return slot;
}

void vembpmrInstrument_logDouble(VEMBPMRInstrument* instrument, std::string_view name, std::string_view detail,
                                 double value) {
    if (instrument) instrument->logDouble(name, detail, value);
}
