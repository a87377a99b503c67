// Keyed archives holding addresses: decoding must answer an address or
// nothing, never crash, whatever the bytes.

#include <cstddef>
#include <cstdint>

#include "KeyedUnarchiver.h"
#include "ZbAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (ZbAddress::registerForKeyedUnarchiving(), true);
    (void)registered;
    std::optional<platform::Value> root = platform::KeyedUnarchiver::unarchiveTopLevelObjectWithData(platform::Data(data, data + size));
    if (!root) return 0;
    if (auto address = root->objectAs<ZbAddress>()) {
        (void)address->isEqual(*address);
        (void)address->hash();
        (void)address->description();
        (void)address->modelId();
    }
    return 0;
}
