// The identity file a volume carries: any bytes give a sane disk uuid or none.
#include <cstddef>
#include <cstdint>

#include "QNVolumeManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<std::string> uuid = QNVolumeManager::diskUuidFromVolumeInfoData(platform::Data(data, data + size));
    if (uuid && (uuid->empty() || uuid->size() > 64)) __builtin_trap();
    for (char c : uuid.value_or(std::string())) {
        if (c <= ' ' || c >= 127) __builtin_trap();
    }
    return 0;
}
