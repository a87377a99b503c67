// Place boundary blobs (keyed archives of an array of paths), read as a
// place reads them and then used as a place uses them: any bytes must give
// sound paths or nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "BezierPath.h"
#include "QNPlace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Data bytes(data, data + size);
    std::optional<std::vector<platform::BezierPathPtr>> paths = QNPlace::boundariesFromData(bytes);
    if (!paths) return 0;
    for (const platform::BezierPathPtr& path : *paths) {
        if (!path || path->elementCount() > platform::BezierPath::kMaxElements) __builtin_trap();
        const platform::Rect b = path->bounds();
        if (b.width < 0 || b.height < 0) __builtin_trap();
        const platform::Point centre{b.x + b.width / 2, b.y + b.height / 2};
        path->containsPoint(centre);
        // Away from overflow, nothing left of the bounds is inside.
        const bool modest = std::fabs(b.x) < 1e6 && std::fabs(b.y) < 1e6 && b.width < 1e6 && b.height < 1e6;
        if (modest && !path->isEmpty() && path->containsPoint({b.x - 1, centre.y})) __builtin_trap();
    }
    return 0;
}
