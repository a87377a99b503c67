#pragma once
// One row of the QNPlace table: a country, state, city, area or point of
// interest with its box, centre and boundary, names in the preferred
// place-name language, and the class-side look-ups of places by type, box,
// point and name. Coordinates are degrees, x the longitude, y the latitude.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BezierPath.h"
#include "Geometry.h"
#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace VEMB_PRISMARA_ {
class ZbRidList;
}

inline namespace RM31_ {

class QNDatabase;

// The place types; a larger code is more specific, except 44.
enum QNPlaceType : int32_t {
    kQNPlaceTypeCountry = 1,
    kQNPlaceTypeState = 2,
    kQNPlaceTypeCounty = 4,
    kQNPlaceTypeZipCode = 8,
    kQNPlaceTypeCity = 16,
    kQNPlaceTypeNeighborhood = 43,
    kQNPlaceTypeLeastSpecific = 44,
    kQNPlaceTypeAoi = 45,
    kQNPlaceTypePoi = 47,
    kQNPlaceTypeIsland = 48,
};

// The relationship key whose prefetch reads the places' names.
extern const char* const QNPlacePlaceNames;

class QNPlace : public QNModel, public ZbModelQueries<QNPlace> {
public:
    PLATFORM_DECLARE_CLASS()

    static constexpr uint32_t kIsLowestFlag = 0x1000;
    static constexpr uint32_t kUserDefinedFlag = 0x2000;

    // initInDatabase: a new place with a new uuid; nullptr without a place table.
    static std::shared_ptr<QNPlace> initInDatabase(const std::shared_ptr<QNDatabase>& database);

    std::optional<std::string> defaultName() const { return lockedGet(m_defaultName); }
    platform::Value recordLocator() const { return lockedGet(m_recordLocator); }
    int32_t type() const { return lockedGet(m_type); }
    bool isLowest() const { return modelFlagForFlag(kIsLowestFlag); }
    bool userDefined() const { return modelFlagForFlag(kUserDefinedFlag); }
    bool editable() const { return userDefined(); }
    double geoVersion() const { return lockedGet(m_geoVersion); }
    std::optional<std::string> centroid() const { return lockedGet(m_centroid); }
    double latitude() const { return centroidPoint().y; }
    double longitude() const { return centroidPoint().x; }
    double createDateAsInterval() const { return lockedGet(m_createDate); }
    // Nothing when the stored interval is 0.
    std::optional<platform::Date> createDate() const override {
        const double v = lockedGet(m_createDate);
        return v == 0.0 ? std::nullopt : std::optional<platform::Date>(platform::Date{v});
    }
    double modDateAsInterval() const { return lockedGet(m_modDate); }
    std::optional<platform::Date> modDate() const override { return platform::Date{lockedGet(m_modDate)}; }
    // Read on first use and remembered, empty included.
    std::optional<platform::Data> boundaryData() const { return lazyGet(m_boundaryData, [this] { return dataValueForField("boundaryData"); }); }

    double minLongitude() const { return lockedGet(m_bounds)[0]; }
    double maxLongitude() const { return lockedGet(m_bounds)[1]; }
    double minLatitude() const { return lockedGet(m_bounds)[2]; }
    double maxLatitude() const { return lockedGet(m_bounds)[3]; }

    // ---- Geometry ----
    platform::Rect boundingBox() const;
    // In square degrees.
    double boundingBoxArea() const;
    bool boundingBoxContainsRect(const platform::Rect& rect) const;
    // The boundary blob read as an archive of paths; nothing without data
    // or when it does not read (logged). Not cached.
    std::optional<std::vector<platform::BezierPathPtr>> boundaries() const;
    bool boundariesContainsPoint(platform::Point point) const;
    // Inside the box, edges included, and inside a boundary path.
    bool placeContainsPoint(platform::Point point) const;
    // The paths of a boundary blob: a keyed archive whose root is an array of
    // paths. Nothing for anything else.
    static std::optional<std::vector<platform::BezierPathPtr>> boundariesFromData(const platform::Data& data);

    // ---- Types and containment ----
    // Whether `type` is more specific than this place's type.
    bool moreSpecificPlaceType(int32_t type) const;
    // The places whose box reaches beyond this one's on all four sides.
    std::optional<ZbModelSet> placesContainingPlace() const;
    // The places whose box lies within this one's, edges included.
    std::optional<ZbModelSet> placesContainedWithinPlace() const;
    std::shared_ptr<QNPlace> parentPlaceOfType(int32_t type) const;
    std::shared_ptr<QNPlace> parentCity() const { return parentPlaceOfType(kQNPlaceTypeCity); }
    std::shared_ptr<QNPlace> parentState() const { return parentPlaceOfType(kQNPlaceTypeState); }
    std::shared_ptr<QNPlace> parentCountry() const { return parentPlaceOfType(kQNPlaceTypeCountry); }
    std::optional<std::string> placeTypeKey() const;

    // ---- Names ----
    std::optional<std::string> localizedPlaceName() const;
    std::optional<std::string> name() const { return localizedPlaceName(); }
    std::optional<std::string> alternateName() const { return localizedPlaceName(); }
    // The name in that language; the default name when there is none.
    std::optional<std::string> placeNameForLanguage(const std::string& language) const;
    std::optional<ZbModelSet> placeNames() const;
    bool hasCachedLocalizedPlaceName() const { return lockedGet(m_localizedPlaceName).has_value(); }
    void cacheLocalizedPlaceNameIfEmpty(const std::optional<std::string>& name);
    int caseInsensitiveCompareName(const QNPlace& other) const;
    std::string description() const override;

    // ---- Column setters ----
    void cacheDefaultName(std::optional<std::string> v) { lockedSet(m_defaultName, std::move(v)); }
    void cacheRecordLocator(platform::Value v) { lockedSet(m_recordLocator, std::move(v)); }
    void cacheType(int32_t v) { lockedSet(m_type, v); }
    void cacheIsLowest(bool v) { setModelFlagToForFlag(v, kIsLowestFlag); }
    void cacheUserDefined(bool v) { setModelFlagToForFlag(v, kUserDefinedFlag); }
    void cacheGeoVersion(double v) { lockedSet(m_geoVersion, v); }
    void cacheCentroid(std::optional<std::string> v) { lockedSet(m_centroid, std::move(v)); }
    void cacheCreateDateAsInterval(double v) { lockedSet(m_createDate, v); }
    void cacheModDateAsInterval(double v) { lockedSet(m_modDate, v); }
    void cacheCreateDate(std::optional<platform::Date> d) { cacheCreateDateAsInterval(d ? d->seconds : 0.0); }
    void cacheModDate(std::optional<platform::Date> d) override { cacheModDateAsInterval(d ? d->seconds : 0.0); }
    void cacheBoundaryData(std::optional<platform::Data> v) { lazyCache(m_boundaryData, std::move(v)); }
    void cacheMinLongitudeMaxLongitudeMinLatitudeMaxLatitude(double minLongitude, double maxLongitude, double minLatitude, double maxLatitude);
    void cacheMinLongitude(double v) { cacheBound(0, v); }
    void cacheMaxLongitude(double v) { cacheBound(1, v); }
    void cacheMinLatitude(double v) { cacheBound(2, v); }
    void cacheMaxLatitude(double v) { cacheBound(3, v); }
    // What the loader hands over one column at a time, in that order.
    void cacheBound(int index, double value);

    // ---- Class side ----
    // The first place of that type in the order given.
    static std::shared_ptr<QNPlace> placeOfTypeFromPlaces(int32_t type, const ZbModelArray& places);
    // A user-defined place first, else the most specific type, else the smallest box.
    static std::shared_ptr<QNPlace> mostSpecificPlaceFromPlaces(const ZbModelArray& places);
    static std::shared_ptr<QNPlace> smallestPlaceFromPlaces(const ZbModelArray& places);
    static std::optional<ZbModelSet> filterPlacesByPlaceType(const ZbModelArray& places, int32_t type);
    static std::optional<ZbModelSet> filterPlacesWhereContainsPoint(const ZbModelArray& places, platform::Point point);
    // Nil databases are the default one.
    static std::optional<ZbModelSet> placesForLatitudeLongitudeForDatabase(double latitude, double longitude, const std::shared_ptr<QNDatabase>& database);
    static std::optional<ZbModelSet> userDefinedPlacesForLatitudeLongitudeForDatabase(double latitude, double longitude,
                                                                                      const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<ZbRidList> placeIdListForDatabaseWithinMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const std::shared_ptr<QNDatabase>& database,
                                                                                                                double minLatitude, double maxLatitude,
                                                                                                                double minLongitude, double maxLongitude);
    static std::optional<ZbModelSet> allPlacesWithTypeForDatabase(int32_t type, const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<QNPlace> placeForRecordLocatorForDatabase(const platform::Value& recordLocator, const std::shared_ptr<QNDatabase>& database);
    // `format` holds one "%@" for the escaped text; nil means "%%%@%%" (contains).
    static std::shared_ptr<ZbRidList> placeIdsMatchingWithLikeFormatForDatabase(const std::string& text, const std::optional<std::string>& format,
                                                                               const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<ZbRidList> placeIdsMatchingWithLikeFormatWithTypeForDatabase(const std::string& text, const std::optional<std::string>& format,
                                                                                       int32_t type, const std::shared_ptr<QNDatabase>& database);
    static std::optional<ZbModelSet> placesMatchingForDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database);
    static std::optional<ZbModelSet> placesMatchingWithTypeForDatabase(const std::string& text, int32_t type, const std::shared_ptr<QNDatabase>& database);
    static std::optional<ZbModelSet> userDefinedPlacesMatchingForDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database);

    // Made once per process from the plug-in's localizations.
    static const std::string& preferredLanguageCode();
    // The place-name language for a list of localizations ranked by preference.
    static std::string preferredLanguageCodeForLocalizations(const std::vector<std::string>& ranked);
    // With "placeNames" among the keys: one query for the names of the places
    // that have none cached, in the preferred language.
    static void prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const platform::Array& objects);
    // Statute miles along the great circle between two points.
    static double distanceFromLng1Lat2Lng2(double lat1, double lng1, double lat2, double lng2);
    // By type, then by name; nothing for no places.
    static std::optional<ZbModelArray> orderedPlacesByType(const ZbModelArray& places);

private:
    platform::Point centroidPoint() const;
    std::optional<ZbModelSet> placesInBoxQuery(const char* where) const;

    std::optional<std::string> m_defaultName;
    platform::Value m_recordLocator;
    int32_t m_type = 0;
    double m_geoVersion = 0;
    std::optional<std::string> m_centroid;
    double m_createDate = 0;
    double m_modDate = 0;
    mutable ZbLazy<platform::Data> m_boundaryData;
    std::array<double, 4> m_bounds{};
    mutable std::optional<std::string> m_localizedPlaceName;
};

using QNPlacePtr = std::shared_ptr<QNPlace>;

}  // namespace RM31_
