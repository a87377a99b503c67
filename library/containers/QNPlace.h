#pragma once
// One row of the QNPlace table, as its table loader fills it.

#include <cstdint>
#include <optional>
#include <string>

#include "QNModel.h"
#include "Value.h"
#include <array>

inline namespace RM31_ {

class QNPlace : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kIsLowestFlag = 0x1000;
    static constexpr uint32_t kUserDefinedFlag = 0x2000;

    std::optional<std::string> defaultName() const { return lockedGet(m_defaultName); }
    platform::Value recordLocator() const { return lockedGet(m_recordLocator); }
    int32_t type() const { return lockedGet(m_type); }
    bool isLowest() const { return modelFlagForFlag(kIsLowestFlag); }
    bool userDefined() const { return modelFlagForFlag(kUserDefinedFlag); }
    double geoVersion() const { return lockedGet(m_geoVersion); }
    std::optional<std::string> centroid() const { return lockedGet(m_centroid); }
    double createDateAsInterval() const { return lockedGet(m_createDate); }
    // Nothing when the stored interval is 0.
    std::optional<platform::Date> createDate() const override {
        const double v = lockedGet(m_createDate);
        return v == 0.0 ? std::nullopt : std::optional<platform::Date>(platform::Date{v});
    }
    double modDateAsInterval() const { return lockedGet(m_modDate); }
    // Nothing when the stored interval is 0.
    std::optional<platform::Date> modDate() const override {
        const double v = lockedGet(m_modDate);
        return v == 0.0 ? std::nullopt : std::optional<platform::Date>(platform::Date{v});
    }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> boundaryData() const { return lazyGet(m_boundaryData, [this] { return dataValueForField("boundaryData"); }); }

    void cacheDefaultName(std::optional<std::string> v) { lockedSet(m_defaultName, std::move(v)); }
    void cacheRecordLocator(platform::Value v) { lockedSet(m_recordLocator, std::move(v)); }
    void cacheType(int32_t v) { lockedSet(m_type, v); }
    void cacheIsLowest(bool v) { setModelFlagToForFlag(v, kIsLowestFlag); }
    void cacheUserDefined(bool v) { setModelFlagToForFlag(v, kUserDefinedFlag); }
    void cacheGeoVersion(double v) { lockedSet(m_geoVersion, v); }
    void cacheCentroid(std::optional<std::string> v) { lockedSet(m_centroid, std::move(v)); }
    void cacheCreateDateAsInterval(double v) { lockedSet(m_createDate, v); }
    void cacheModDateAsInterval(double v) { lockedSet(m_modDate, v); }
    void cacheBoundaryData(std::optional<platform::Data> v) { lazyCache(m_boundaryData, std::move(v)); }


    void cacheMinLongitudeMaxLongitudeMinLatitudeMaxLatitude(double minLongitude, double maxLongitude, double minLatitude, double maxLatitude);
    // What the loader hands over one column at a time, in that order.
    void cacheBound(int index, double value);
    double minLongitude() const { return lockedGet(m_bounds)[0]; }
    double maxLongitude() const { return lockedGet(m_bounds)[1]; }
    double minLatitude() const { return lockedGet(m_bounds)[2]; }
    double maxLatitude() const { return lockedGet(m_bounds)[3]; }

private:
    std::optional<std::string> m_defaultName;
    platform::Value m_recordLocator;
    int32_t m_type = 0;
    double m_geoVersion = 0;
    std::optional<std::string> m_centroid;
    double m_createDate = 0;
    double m_modDate = 0;
    mutable ZbLazy<platform::Data> m_boundaryData;
    std::array<double, 4> m_bounds{};
};

}  // namespace RM31_
