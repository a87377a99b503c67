#include "QNPlace.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNPlace::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNPlace>("QNPlace", &QNModel::staticClass())
            .getter<&QNPlace::defaultName>("defaultName")
            .getter<&QNPlace::recordLocator>("recordLocator")
            .getter<&QNPlace::type>("type")
            .getter<&QNPlace::isLowest>("isLowest")
            .getter<&QNPlace::userDefined>("userDefined")
            .getter<&QNPlace::geoVersion>("geoVersion")
            .getter<&QNPlace::centroid>("centroid")
            .getter<&QNPlace::createDateAsInterval>("createDateAsInterval")
            .getter<&QNPlace::createDate>("createDate")
            .getter<&QNPlace::modDateAsInterval>("modDateAsInterval")
            .getter<&QNPlace::modDate>("modDate")
            .getter<&QNPlace::boundaryData>("boundaryData")
            .getter<&QNPlace::minLongitude>("minLongitude")
            .getter<&QNPlace::maxLongitude>("maxLongitude")
            .getter<&QNPlace::minLatitude>("minLatitude")
            .getter<&QNPlace::maxLatitude>("maxLatitude")
            .build();
    return d;
}

}  // namespace RM31_

inline namespace RM31_ {

void QNPlace::cacheMinLongitudeMaxLongitudeMinLatitudeMaxLatitude(double minLongitude, double maxLongitude, double minLatitude, double maxLatitude) {
    lockedSet(m_bounds, std::array<double, 4>{minLongitude, maxLongitude, minLatitude, maxLatitude});
}

void QNPlace::cacheBound(int index, double value) {
    if (index < 0 || index > 3) return;
    std::array<double, 4> bounds = lockedGet(m_bounds);
    bounds[static_cast<size_t>(index)] = value;
    lockedSet(m_bounds, bounds);
}

}  // namespace RM31_
