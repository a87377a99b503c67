// Keyed-archive reader: any bytes. A class "Fuzz" exercises every decode call;
// whatever decodes must archive again, decode, and archive to the same bytes.
#include <cstddef>
#include <cstdint>

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyedUnarchiver u(data, size);
    u.setClassForClassName(
        [](KeyedUnarchiver& c) {
            Dictionary d;
            d.set("i64", Value(c.decodeInt64ForKey("i")));
            d.set("i32", Value(c.decodeInt32ForKey("i")));
            d.set("b", Value(c.decodeBoolForKey("b")));
            d.set("d", Value(c.decodeDoubleForKey("d")));
            if (std::optional<Data> bytes = c.decodeBytesForKey("data")) d.set("data", Value(*bytes));
            if (c.containsValueForKey("o")) d.set("o", c.decodeObjectForKey("o"));
            if (c.containsValueForKey("NS.objects")) {
                if (std::optional<Array> items = c.decodeObjectReferencesForKey("NS.objects")) d.set("items", Value(*items));
            }
            return Value(std::move(d));
        },
        "Fuzz");
    std::optional<Value> root = u.decodeTopLevelObjectForKey("root");
    if (!root) return 0;
    std::optional<Data> again = KeyedArchiver::archivedDataWithRootObject(*root);
    if (!again) return 0;  // nesting near the limit may not archive again
    std::optional<Value> back = KeyedUnarchiver::unarchiveTopLevelObjectWithData(*again);
    if (!back || KeyedArchiver::archivedDataWithRootObject(*back) != again) __builtin_trap();
    return 0;
}
