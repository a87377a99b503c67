#pragma once
// A set of yes/no/unknown flags. Only the low 32 bits of a flag mask count.

#include <cstdint>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbTriValueFlags : public platform::Object {
public:
    ZbTriValueFlags() = default;
    bool knowValueForFlag(uint64_t flag) const { return (_flagIsSet & static_cast<uint32_t>(flag)) != 0; }
    void setToUnknownForFlag(uint64_t flag) { _flagIsSet &= ~static_cast<uint32_t>(flag); }
    // Meaningful only when the flag is known.
    bool valueForFlag(uint64_t flag) const { return (_flags & static_cast<uint32_t>(flag)) != 0; }
    void setValueForFlag(bool value, uint64_t flag) {
        uint32_t f = static_cast<uint32_t>(flag);
        if (value) {
            _flags |= f;
        } else {
            _flags &= ~f;
        }
        _flagIsSet |= f;
    }
    // copyWithZone:
    ZbTriValueFlags copy() const { return *this; }

private:
    uint32_t _flagIsSet = 0;
    uint32_t _flags = 0;
};

}  // namespace VEMB_PRISMARA_
