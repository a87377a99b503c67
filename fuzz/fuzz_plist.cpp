// Property-list reader: any bytes, either format. Whatever reads must write
// back in binary, and that must read and write again to the same bytes
// (bytes rather than values, since a NaN date is unequal to itself).
#include <cstddef>
#include <cstdint>

#include "PropertyList.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Value v = propertyListFromData(data, size);
    if (v.isNull()) return 0;
    std::optional<Data> bin = dataFromPropertyList(v, PropertyListFormat::Binary);
    if (!bin) __builtin_trap();
    Value again = propertyListFromData(*bin);
    if (again.isNull() || dataFromPropertyList(again, PropertyListFormat::Binary) != bin) __builtin_trap();
    // XML drops fractions of dates; only check that it reads. It is refused
    // only for a text XML 1.0 cannot hold.
    std::optional<Data> xml = dataFromPropertyList(v, PropertyListFormat::XML);
    if (!xml ? propertyListTextsFitXml(v) : propertyListFromData(*xml).isNull()) __builtin_trap();
    return 0;
}
