#pragma once
// A 64-bit field mask that the change queries OR together per key.

#include <atomic>
#include <cstdint>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbCombinedMask : public platform::Object {
public:
    explicit ZbCombinedMask(uint64_t mask = 0) : _mask(mask) {}
    void setMask(uint64_t mask) { _mask.store(mask); }
    uint64_t mask() const { return _mask.load(); }
    void orMask(uint64_t mask) { _mask.fetch_or(mask); }

private:
    std::atomic<uint64_t> _mask;
};

}  // namespace VEMB_PRISMARA_
