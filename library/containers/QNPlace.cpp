/*
 * Implements place records and the searches over them. A search by point runs in two steps: the
 * R-tree yields the ids of the boxes that hold the point, and the boundary paths decoded from
 * boundaryData then decide which places really contain it. Searches by text go through the place
 * name table to place ids, except for user-defined places, which are matched by their default
 * name. The box is an array in the order min longitude, max longitude, min latitude, max latitude,
 * and code here relies on those positions. In points and rectangles, x is longitude and y is
 * latitude.
 */
#include "QNPlace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "ClassDescriptor.h"
#include "DateTime.h"
#include "Format.h"
#include "KeyedUnarchiver.h"
#include "QNDatabase.h"
#include "QNPlaceEntity.h"
#include "QNPlaceName.h"
#include "QNStrings.h"
#include "RM31_Utilities.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbKPreparedSql.h"
#include "ZbRidList.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

// The relationship key that prefetchRelationshipsForObjects reacts to.
const char* const QNPlacePlaceNames = "placeNames";

const platform::ClassDescriptor& QNPlace::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNPlace>("QNPlace", &QNModel::staticClass())
            .getter<&QNPlace::defaultName>("defaultName")
            .getter<&QNPlace::recordLocator>("recordLocator")
            .getter<&QNPlace::type>("type")
            .getter<&QNPlace::isLowest>("isLowest")
            .getter<&QNPlace::userDefined>("userDefined")
            .getter<&QNPlace::editable>("editable")
            .getter<&QNPlace::geoVersion>("geoVersion")
            .getter<&QNPlace::centroid>("centroid")
            .getter<&QNPlace::latitude>("latitude")
            .getter<&QNPlace::longitude>("longitude")
            .getter<&QNPlace::createDateAsInterval>("createDateAsInterval")
            .getter<&QNPlace::createDate>("createDate")
            .getter<&QNPlace::modDateAsInterval>("modDateAsInterval")
            .getter<&QNPlace::modDate>("modDate")
            .getter<&QNPlace::boundaryData>("boundaryData")
            .getter<&QNPlace::minLongitude>("minLongitude")
            .getter<&QNPlace::maxLongitude>("maxLongitude")
            .getter<&QNPlace::minLatitude>("minLatitude")
            .getter<&QNPlace::maxLatitude>("maxLatitude")
            .getter<&QNPlace::boundingBoxArea>("boundingBoxArea")
            .getter<&QNPlace::placeTypeKey>("placeTypeKey")
            .getter<&QNPlace::localizedPlaceName>("localizedPlaceName")
            .getter<&QNPlace::name>("name")
            .build();
    return d;
}

namespace {

using Where = ZbQuery::Where;

// The R-tree keeps each box as 32-bit floats rounded outwards by its own
// rule, so boxes are never compared with it as the place table's doubles: a
// place's own box is taken from the R-tree, and a given box is widened by two
// float steps on each side, more than the R-tree's rounding moves a bound.
double widenedDown(double v) {
    // Infinities and NaN are returned as they are; stepping from them would turn an open bound
    // into a finite one.
    if (!std::isfinite(v)) return v;
    float f = static_cast<float>(v);
    // The conversion to float may land above v, which would narrow the box, so it is first brought
    // back to v or below. For 100.0 nothing is corrected, and the two steps below give about
    // 99.999985.
    if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
    return std::nextafter(std::nextafter(f, -INFINITY), -INFINITY);
}

double widenedUp(double v) {
    if (!std::isfinite(v)) return v;
    float f = static_cast<float>(v);
    // The mirror case: the float nearest to 100.1 is about 100.099998, which is too low. One step
    // makes it about 100.100006, and the two further steps give about 100.100021.
    if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
    return std::nextafter(std::nextafter(f, INFINITY), INFINITY);
}

// Finds the R-tree through the place entity of the given database, or of the default one for
// places if none is given. The result is nullptr when there is no usable database or place entity,
// and callers must be ready for that.
std::shared_ptr<ZbEntity> rTreeOf(const std::shared_ptr<ZbDatabase>& database) {
    std::shared_ptr<ZbDatabase> db = database ? database : ZbDatabase::defaultDatabaseForModelClass(QNPlace::staticClass());
    if (!db || db == ZbDatabase::noDatabase()) return nullptr;
    auto places = std::dynamic_pointer_cast<QNPlaceEntity>(db->entityForClass(&QNPlace::staticClass()));
    return places ? places->rTreeIndexEntity() : nullptr;
}

// Places whose box holds the point (edges included), by the R-tree.
std::shared_ptr<ZbRidList> idsOfBoxesHoldingPoint(const std::shared_ptr<ZbDatabase>& database, double latitude, double longitude) {
    std::shared_ptr<ZbEntity> rTree = rTreeOf(database);
    if (!rTree) return nullptr;
    // The longitude is bound twice, then the latitude twice. The point needs no widening, because
    // the stored boxes are rounded outwards and so still hold a point on the true edge; the few
    // extra hits this lets in are for the boundary test to sort out.
    return rTree->modelIdListWhere(std::string("minLongitude<=? and maxLongitude>=? and minLatitude<=? and maxLatitude>=?"), longitude, longitude,
                                   latitude, latitude);
}

// A missing set becomes an empty array, so the choosing and filtering methods need no case of
// their own for it.
ZbModelArray arrayOf(const std::optional<ZbModelSet>& set) { return set ? ZbModelArray(set->begin(), set->end()) : ZbModelArray(); }

// Without a format the text may stand anywhere in the name: "Rome" becomes "%Rome%". Wildcards in
// the text itself are escaped so that they match literally, which works only together with the
// escape clause in the queries that use this pattern.
std::string likePattern(const std::string& text, const std::optional<std::string>& format) {
    return platform::stringWithFormat(format.value_or("%%%@%%"), platform::Array{platform::Value(ZbKPreparedSql::escapeLikeSpecialChars(text))});
}

// The localizations of the plug-in's string tables, ranked for the
// environment's locale as the platform ranks a bundle's localizations.
std::vector<std::string> rankedLocalizations() {
    std::vector<std::string> available;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty loop instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(QNStrings::resourceDirectory(), error)) {
        const std::filesystem::path& p = entry.path();
        if (p.extension() == ".lproj") available.push_back(p.stem().string());
    }
    // Directory entries come in no fixed order; sorting makes the last fallback below give the
    // same answer on each run.
    std::sort(available.begin(), available.end());
    if (available.empty()) return available;
    const std::string locale = platform::currentLocaleId();
    // "de_DE" is cut to "de"; a locale without a separator is kept whole.
    const std::string language = locale.substr(0, locale.find_first_of("_-@"));
    // The full locale is tried first, then its language, then English under either folder name.
    // With "de" and "en" present, "de_DE" finds no folder of its own and settles on "de".
    for (const std::string& wanted : {locale, language, std::string("en"), std::string("English")}) {
        if (std::find(available.begin(), available.end(), wanted) != available.end()) return {wanted};
    }
    return {available.front()};
}

}  // namespace

// The place starts with a null model id and a fresh uuid, which identifies it from the start.
std::shared_ptr<QNPlace> QNPlace::initInDatabase(const std::shared_ptr<QNDatabase>& database) {
    auto place = ZbModel::makeWithModelIdInDatabase<QNPlace>(platform::Value(), database);
    if (place) place->cacheUuid(ZbUuidCreator::universallyUniqueString());
    return place;
}

void QNPlace::cacheMinLongitudeMaxLongitudeMinLatitudeMaxLatitude(double minLongitude, double maxLongitude, double minLatitude, double maxLatitude) {
    // All four bounds are replaced in one step, so a reader does not get a box mixed from old and
    // new values.
    lockedSet(m_bounds, std::array<double, 4>{minLongitude, maxLongitude, minLatitude, maxLatitude});
}

// Sets one bound by its position: 0 and 1 are the min and max longitude, 2 and 3 the min and max
// latitude. Other positions are ignored.
void QNPlace::cacheBound(int index, double value) {
    if (index < 0 || index > 3) return;
    // The lock is skipped while the record is being filled, which relies on no other thread using
    // the record yet.
    if (filling()) {
        m_bounds[static_cast<size_t>(index)] = value;
        return;
    }
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_bounds[static_cast<size_t>(index)] = value;
}

platform::Point QNPlace::centroidPoint() const {
    const std::optional<std::string> text = centroid();
    // A place without a centroid gives a default Point, so a caller that must tell the two apart
    // has to ask centroid() itself.
    return text ? platform::pointFromString(*text) : platform::Point{};
}

// ---- Geometry ----

platform::Rect QNPlace::boundingBox() const {
    const std::array<double, 4> b = lockedGet(m_bounds);
    // Taking the min and max of each pair gives a rectangle of positive size even if the bounds
    // are swapped. Bounds 10, 12, 40, 43 give x 10, y 40, width 2 and height 3. The limits of 1000
    // and -1000 have no effect on ordinary degrees.
    const double x = std::min({b[0], b[1], 1000.0});
    const double y = std::min({b[2], b[3], 1000.0});
    return platform::Rect{x, y, std::max({b[0], b[1], -1000.0}) - x, std::max({b[2], b[3], -1000.0}) - y};
}

// The area is in square degrees, which serves for ranking places but is no ground area. Bounds 10,
// 12, 40, 43 give 3 * 2 = 6. Unlike boundingBox(), this does not reorder the bounds, so one
// swapped pair makes it negative.
double QNPlace::boundingBoxArea() const {
    const std::array<double, 4> b = lockedGet(m_bounds);
    return (b[3] - b[2]) * (b[1] - b[0]);
}

bool QNPlace::boundingBoxContainsRect(const platform::Rect& rect) const { return platform::rectContainsRect(boundingBox(), rect); }

std::optional<std::vector<platform::BezierPathPtr>> QNPlace::boundariesFromData(const platform::Data& data) {
    platform::KeyedUnarchiver unarchiver(data);
    // Ties the class name used in the archive to the path decoder; this has to be done before the
    // root is decoded.
    unarchiver.setClassForClassName(&platform::BezierPath::decodeWithCoder, "NSBezierPath");
    std::optional<platform::Value> root = unarchiver.decodeTopLevelObjectForKey("root");
    if (!root || !root->isArray()) return std::nullopt;
    std::vector<platform::BezierPathPtr> paths;
    paths.reserve(root->array().size());
    for (const platform::Value& element : root->array()) {
        auto path = element.objectAs<platform::BezierPath>();
        // One element that is not a path rejects the whole archive, so callers never work with
        // part of a boundary.
        if (!path) return std::nullopt;
        paths.push_back(std::move(path));
    }
    return paths;
}

// Decodes the archive anew on each call, so it pays to rule a place out by its box first. Missing
// data gives nullopt silently, while data that cannot be decoded is logged and then gives nullopt
// too.
std::optional<std::vector<platform::BezierPathPtr>> QNPlace::boundaries() const {
    const std::optional<platform::Data> data = boundaryData();
    if (!data) return std::nullopt;
    std::optional<std::vector<platform::BezierPathPtr>> paths = boundariesFromData(*data);
    if (!paths) {
        platform::systemLog(platform::stringWithFormat("%@ threw exception %@", platform::Array{platform::Value("boundaries"),
                                                                                                 platform::Value("the boundary data is no archive of paths")}));
    }
    return paths;
}

bool QNPlace::boundariesContainsPoint(platform::Point point) const {
    const std::optional<std::vector<platform::BezierPathPtr>> paths = boundaries();
    // A place without readable boundaries contains no point, even one inside its box. Otherwise it
    // is enough that one of the paths holds the point.
    if (!paths) return false;
    return std::any_of(paths->begin(), paths->end(), [&](const platform::BezierPathPtr& p) { return p->containsPoint(point); });
}

bool QNPlace::placeContainsPoint(platform::Point point) const {
    const std::array<double, 4> b = lockedGet(m_bounds);
    // The box test, edges included, is cheap and spares decoding the boundaries for points that
    // lie outside.
    if (!(b[0] <= point.x && point.x <= b[1] && b[2] <= point.y && point.y <= b[3])) return false;
    return boundariesContainsPoint(point);
}

// ---- Types and containment ----

bool QNPlace::moreSpecificPlaceType(int32_t t) const {
    // Tells whether t is more specific than this place's own type. A higher number is more
    // specific, except that kQNPlaceTypeLeastSpecific ranks below the rest whatever its number.
    // With an own type of 2, a t of 4 gives true and a t of 2 gives false.
    if (t == kQNPlaceTypeLeastSpecific) return false;
    const int32_t mine = type();
    if (mine == kQNPlaceTypeLeastSpecific) return true;
    return mine < t;
}

// Shared by the two containment queries. The where text must have four placeholders, in the order
// min longitude, max longitude, min latitude, max latitude, because the bounds are bound in that
// order.
std::optional<ZbModelSet> QNPlace::placesInBoxQuery(const char* where) const {
    std::shared_ptr<ZbDatabase> db = database();
    std::shared_ptr<ZbEntity> rTree = rTreeOf(db);
    if (!rTree) return std::nullopt;
    // The place's box as the R-tree holds it, so that equal edges compare equal.
    const platform::Array rows = rTree->selectObjectsWhere({"minLongitude", "maxLongitude", "minLatitude", "maxLatitude"}, std::string("modelId=?"),
                                                           modelIdAsNumber());
    std::array<double, 4> b = lockedGet(m_bounds);
    // The row is used only if it has the expected four values.
    if (!rows.empty() && rows.front().isArray() && rows.front().array().size() == 4) {
        for (size_t i = 0; i < 4; ++i) b[i] = rows.front().array()[i].doubleValue();
    } else {
        // With no R-tree row for this place, its own doubles are widened in the way a given box
        // is.
        b = {widenedDown(b[0]), widenedUp(b[1]), widenedDown(b[2]), widenedUp(b[3])};
    }
    std::shared_ptr<ZbRidList> ids = rTree->modelIdListWhere(std::string(where), b[0], b[1], b[2], b[3]);
    // The place can match its own box, so its id is taken out before any records are loaded.
    if (ids) ids->clearRid(modelId());
    std::optional<ZbModelSet> places = modelsForIdListFromDatabase(ids.get(), db);
    if (places && places->empty()) return std::nullopt;
    return places;
}

std::optional<ZbModelSet> QNPlace::placesContainingPlace() const {
    // The comparisons are strict, so a containing box must reach beyond this one on all four
    // sides. If this box spans longitudes 10 to 12, one from 10 to 14 does not count, as 10 < 10
    // fails.
    return placesInBoxQuery("minLongitude<? and maxLongitude>? and minLatitude<? and maxLatitude>?");
}

std::optional<ZbModelSet> QNPlace::placesContainedWithinPlace() const {
    // Here shared edges count, so a place with exactly the same box is contained.
    return placesInBoxQuery("minLongitude>=? and maxLongitude<=? and minLatitude>=? and maxLatitude<=?");
}

std::shared_ptr<QNPlace> QNPlace::parentPlaceOfType(int32_t t) const {
    // The place itself is the answer if it already has the type. The cast is needed because this
    // method is const while the result may be changed by the caller.
    if (type() == t) return std::const_pointer_cast<QNPlace>(std::static_pointer_cast<const QNPlace>(shared_from_this()));
    // If several containing places have the type, the first in the order of the set is taken.
    return placeOfTypeFromPlaces(t, arrayOf(placesContainingPlace()));
}

std::optional<std::string> QNPlace::placeTypeKey() const {
    switch (type()) {
        case kQNPlaceTypeCountry: return std::string("Country");
        case kQNPlaceTypeState: return std::string("State");
        case kQNPlaceTypeCounty: return std::string("County");
        case kQNPlaceTypeZipCode: return std::string("ZipCode");
        case kQNPlaceTypeCity: return std::string("City");
        case kQNPlaceTypeNeighborhood: return std::string("Neighborhood");
        case kQNPlaceTypeAoi: return std::string("Aoi");
        case kQNPlaceTypePoi: return std::string("Poi");
        default: return std::nullopt;
    }
}

// ---- Names ----

std::optional<std::string> QNPlace::localizedPlaceName() const {
    // User-defined places are not looked up in the name table; their default name is used in every
    // language.
    if (userDefined()) return defaultName();
    if (std::optional<std::string> cached = lockedGet(m_localizedPlaceName)) return cached;
    // The query runs without the spin lock. Two threads may therefore both ask, but the first to
    // store its name wins and both return that one.
    std::optional<std::string> name = placeNameForLanguage(preferredLanguageCode());
    // A missing name is not remembered, so the next call asks again.
    if (!name) return std::nullopt;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!m_localizedPlaceName) m_localizedPlaceName = std::move(name);
    return m_localizedPlaceName;
}

std::optional<std::string> QNPlace::placeNameForLanguage(const std::string& language) const {
    auto name = std::dynamic_pointer_cast<QNPlaceName>(
        QNPlaceName::anyModelFromDatabaseWhere(database(), std::string("placeId=? and language=?"), modelIdAsNumber(), language));
    if (name) return name->placeNameDescription();
    // With no name row for the language the default name stands in, and localizedPlaceName() then
    // caches it like a translated one.
    return defaultName();
}

std::optional<ZbModelSet> QNPlace::placeNames() const { return QNPlaceName::modelsFromDatabaseWhere(database(), std::string("placeId=?"), modelIdAsNumber()); }

void QNPlace::cacheLocalizedPlaceNameIfEmpty(const std::optional<std::string>& name) {
    if (!name) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // A name that is already there is kept, so a prefetch cannot replace what localizedPlaceName()
    // has handed out.
    if (!m_localizedPlaceName) m_localizedPlaceName = name;
}

int QNPlace::caseInsensitiveCompareName(const QNPlace& other) const {
    // A place without a name compares as an empty string and so sorts before the named ones.
    return platform::caseInsensitiveCompare(localizedPlaceName().value_or(std::string()), other.localizedPlaceName().value_or(std::string()));
}

std::string QNPlace::description() const {
    const std::array<double, 4> b = lockedGet(m_bounds);
    // The bounds are printed as north, south, west, east, hence the positions 3, 2, 0, 1.
    return platform::stringWithFormat("%@ - (N:%f, S:%f, W:%f, E:%f) %@",
                                      platform::Array{platform::Value(localizedPlaceName().value_or(std::string())), platform::Value(b[3]),
                                                      platform::Value(b[2]), platform::Value(b[0]), platform::Value(b[1]),
                                                      platform::Value(QNModel::description())});
}

// ---- Class side: choosing ----

std::shared_ptr<QNPlace> QNPlace::placeOfTypeFromPlaces(int32_t t, const ZbModelArray& places) {
    for (const ZbModelPtr& m : places) {
        auto place = std::dynamic_pointer_cast<QNPlace>(m);
        if (place && place->type() == t) return place;
    }
    return nullptr;
}

// Any user-defined place beats the others, and among these the smallest box wins. Otherwise the
// most specific type wins, then the smaller box. Take type 2 with area 6, type 4 with area 9, then
// user-defined places with areas 20 and 5: the second replaces the first by type, the third
// replaces it despite its size, and the fourth wins as 20 > 5.
std::shared_ptr<QNPlace> QNPlace::mostSpecificPlaceFromPlaces(const ZbModelArray& places) {
    std::shared_ptr<QNPlace> userDefinedBest, best;
    // Belongs to whichever place currently leads. One variable is enough, since the other places
    // are no longer looked at once a user-defined one is found.
    double area = 0;
    for (const ZbModelPtr& m : places) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        const double pArea = p->boundingBoxArea();
        if (p->userDefined()) {
            if (!userDefinedBest || area > pArea) {
                userDefinedBest = p;
                area = pArea;
            }
        } else if (!userDefinedBest) {
            if (!best || best->moreSpecificPlaceType(p->type()) || (best->type() == p->type() && area > pArea)) {
                best = p;
                area = pArea;
            }
        }
    }
    return userDefinedBest ? userDefinedBest : best;
}

// Type comes before size: type 4 with area 9 beats type 2 with area 6, and the area decides only
// between equal types. Unlike in mostSpecificPlaceFromPlaces, user-defined places get no
// preference.
std::shared_ptr<QNPlace> QNPlace::smallestPlaceFromPlaces(const ZbModelArray& places) {
    std::shared_ptr<QNPlace> best;
    for (const ZbModelPtr& m : places) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        if (!best || best->moreSpecificPlaceType(p->type()) || (best->type() == p->type() && p->boundingBoxArea() < best->boundingBoxArea())) best = p;
    }
    return best;
}

std::optional<ZbModelSet> QNPlace::filterPlacesByPlaceType(const ZbModelArray& places, int32_t t) {
    ZbModelSet out;
    for (const ZbModelPtr& m : places) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (p && p->type() == t) out.insert(m);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<ZbModelSet> QNPlace::filterPlacesWhereContainsPoint(const ZbModelArray& places, platform::Point point) {
    ZbModelSet out;
    for (const ZbModelPtr& m : places) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        // Tests the boundaries only, which are decoded for each place, so the callers here first
        // narrow the list by box.
        if (p && p->boundariesContainsPoint(point)) out.insert(m);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<ZbModelArray> QNPlace::orderedPlacesByType(const ZbModelArray& places) {
    if (places.empty()) return std::nullopt;
    ZbModelArray ordered = places;
    // The sort is stable, so places equal in type and name keep the order they came in.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) {
        auto pa = std::dynamic_pointer_cast<QNPlace>(a);
        auto pb = std::dynamic_pointer_cast<QNPlace>(b);
        // Elements that are not places go to the end. Two such elements compare as equal, which
        // keeps the ordering consistent, as the sort requires.
        if (!pa || !pb) return pa != nullptr;
        if (pa->type() != pb->type()) return pa->type() < pb->type();
        // Comparing names may run a query for each place whose localized name is not cached yet; a
        // prefetch beforehand avoids that.
        return pa->caseInsensitiveCompareName(*pb) < 0;
    });
    return ordered;
}

// ---- Class side: queries ----

std::optional<ZbModelSet> QNPlace::placesForLatitudeLongitudeForDatabase(double latitude, double longitude, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<ZbRidList> ids = idsOfBoxesHoldingPoint(database, latitude, longitude);
    // The arguments come latitude first, but the point takes the longitude as x.
    return filterPlacesWhereContainsPoint(arrayOf(modelsForIdListFromDatabase(ids.get(), database)), platform::Point{longitude, latitude});
}

std::optional<ZbModelSet> QNPlace::userDefinedPlacesForLatitudeLongitudeForDatabase(double latitude, double longitude,
                                                                                    const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<ZbRidList> ids = idsOfBoxesHoldingPoint(database, latitude, longitude);
    // Stops here when no box holds the point, which saves the query on the place table.
    if (!ids || ids->isEmpty()) return std::nullopt;
    std::optional<ZbModelSet> places = modelsFromDatabaseWhere(database, std::string("modelId in (#?) and userDefined=1"), ids);
    return filterPlacesWhereContainsPoint(arrayOf(places), platform::Point{longitude, latitude});
}

std::shared_ptr<ZbRidList> QNPlace::placeIdListForDatabaseWithinMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const std::shared_ptr<QNDatabase>& database,
                                                                                                              double minLatitude, double maxLatitude,
                                                                                                              double minLongitude, double maxLongitude) {
    std::shared_ptr<ZbEntity> rTree = rTreeOf(database);
    if (!rTree) return nullptr;
    // Finds boxes that lie wholly within the given one. The given box is widened because a stored
    // edge may lie slightly outside the true one: a min longitude of 100.1 is stored a little
    // lower and would fail against 100.1 itself. The bindings put longitude first, unlike the
    // parameters.
    return rTree->modelIdListWhere(std::string("minLongitude>=? and maxLongitude<=? and minLatitude>=? and maxLatitude<=?"), widenedDown(minLongitude),
                                   widenedUp(maxLongitude), widenedDown(minLatitude), widenedUp(maxLatitude));
}

std::optional<ZbModelSet> QNPlace::allPlacesWithTypeForDatabase(int32_t t, const std::shared_ptr<QNDatabase>& database) {
    return modelsFromDatabaseWhere(database, std::string("type=?"), t);
}

std::shared_ptr<QNPlace> QNPlace::placeForRecordLocatorForDatabase(const platform::Value& recordLocator, const std::shared_ptr<QNDatabase>& database) {
    // In SQL nothing equals null, so such a query could find no place.
    if (recordLocator.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNPlace>(anyModelFromDatabaseWhere(database, std::string("recordLocator=?"), recordLocator));
}

std::shared_ptr<ZbRidList> QNPlace::placeIdsMatchingWithLikeFormatForDatabase(const std::string& text, const std::optional<std::string>& format,
                                                                             const std::shared_ptr<QNDatabase>& database) {
    // Names in all languages are searched, so one place can match several times; distinct keeps
    // its id once.
    return QNPlaceName::selectDistinctListFromDatabaseWhere("placeId", database, std::string("description like ? escape '\\'"), likePattern(text, format));
}

std::shared_ptr<ZbRidList> QNPlace::placeIdsMatchingWithLikeFormatWithTypeForDatabase(const std::string& text, const std::optional<std::string>& format,
                                                                                     int32_t t, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<ZbRidList> ids = placeIdsMatchingWithLikeFormatForDatabase(text, format, database);
    if (!ids || ids->isEmpty()) return ids;
    // The type is a column of the place table and not of the name table, hence this second query
    // over the ids found.
    return modelIdListFromDatabaseWhere(database, std::string("modelId in (#?) and type=?"), ids, t);
}

std::optional<ZbModelSet> QNPlace::placesMatchingForDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database) {
    std::optional<platform::ValueSet> ids =
        QNPlaceName::selectDistinctFromDatabaseWhere("placeId", database, std::string("description like ? escape '\\'"), likePattern(text, std::nullopt));
    if (!ids || ids->empty()) return std::nullopt;
    return modelsForIdsFromDatabase(platform::Value(*ids), database);
}

std::optional<ZbModelSet> QNPlace::placesMatchingWithTypeForDatabase(const std::string& text, int32_t t, const std::shared_ptr<QNDatabase>& database) {
    std::optional<platform::ValueSet> ids =
        QNPlaceName::selectDistinctFromDatabaseWhere("placeId", database, std::string("description like ? escape '\\'"), likePattern(text, std::nullopt));
    if (!ids || ids->empty()) return std::nullopt;
    return modelsFromDatabaseWhere(database, std::string("modelId in (#?) and type=?"), platform::Value(*ids), t);
}

std::optional<ZbModelSet> QNPlace::userDefinedPlacesMatchingForDatabase(const std::string& text, const std::shared_ptr<QNDatabase>& database) {
    // Searches the default name, which is also what localizedPlaceName() shows for these places.
    return modelsFromDatabaseWhere(database, std::string("userDefined=1 and defaultName like ? escape '\\'"), likePattern(text, std::nullopt));
}

// ---- Class side: names and distances ----

std::string QNPlace::preferredLanguageCodeForLocalizations(const std::vector<std::string>& ranked) {
    if (ranked.empty()) return "en";
    static const std::pair<const char*, const char*> mapped[] = {{"English", "en"}, {"German", "de"}, {"French", "fr"}, {"Japanese", "ja"},
                                                                 {"Spanish", "es"}, {"Dutch", "nl"},  {"Italian", "it"}, {"pt_PT", "pt"},
                                                                 {"zh_CN", "zh"},   {"zh_TW", "zh-tw"}};
    // Only the first entry counts. "zh_TW" is mapped to "zh-tw" and accepted, "sv" is accepted
    // without mapping, and a code such as "cs", found in neither list, ends as "en".
    std::string code = ranked.front();
    for (const auto& [from, to] : mapped) {
        if (code == from) {
            code = to;
            break;
        }
    }
    static const char* const accepted[] = {"da", "fi", "ko", "pt", "zh", "de", "fr", "nl", "pt-br", "zh-tw", "en", "it", "no", "ru", "es", "ja", "pl", "sv"};
    for (const char* a : accepted) {
        if (code == a) return code;
    }
    return "en";
}

const std::string& QNPlace::preferredLanguageCode() {
    // Worked out once per process, so a later change of locale has no effect and cached names stay
    // in one language.
    static const std::string code = preferredLanguageCodeForLocalizations(rankedLocalizations());
    return code;
}

// Loads the localized names of many places with one query instead of one for each place. Places
// that have no row in the preferred language stay uncached and look their name up later by
// themselves.
void QNPlace::prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const platform::Array& objects) {
    if (relationships.empty() || objects.empty() || !relationships.contains(platform::Value(QNPlacePlaceNames))) return;
    auto ids = std::make_shared<ZbRidList>();
    std::shared_ptr<ZbDatabase> db;
    for (const platform::Value& v : objects) {
        auto place = v.objectAs<QNPlace>();
        if (!place || place->hasCachedLocalizedPlaceName()) continue;
        // The first place that needs a name supplies the database for the whole batch, so the
        // objects should all come from the same one.
        if (!db) db = place->database();
        ids->setRid(place->modelId());
    }
    if (ids->isEmpty() || !db) return;
    std::optional<ZbModelSet> names =
        QNPlaceName::modelsFromDatabaseWhere(db, std::string("placeId in (#?) and language=?"), ids, preferredLanguageCode());
    if (!names) return;
    for (const ZbModelPtr& m : *names) {
        auto name = std::dynamic_pointer_cast<QNPlaceName>(m);
        if (!name) continue;
        // The name goes to the record that this lookup returns for the id, so the given objects
        // profit only if they are those same records.
        if (auto place = std::dynamic_pointer_cast<QNPlace>(modelForIdFromDatabase(name->placeId(), db))) {
            place->cacheLocalizedPlaceNameIfEmpty(name->placeNameDescription());
        }
    }
}

double QNPlace::distanceFromLng1Lat2Lng2(double lat1, double lng1, double lat2, double lng2) {
    // Degrees to radians. The angle between the points comes from the spherical law of cosines, is
    // turned back into degrees and multiplied by 69.09. From 0, 0 to latitude 0, longitude 90 the
    // cosine is 0, the angle 90 degrees and the result about 6218.1. The arguments are latitude
    // first, whatever order the method name suggests.
    constexpr double r = 0.017453292519943295;
    const double c = std::sin(lat1 * r) * std::sin(lat2 * r) + std::cos(lat1 * r) * std::cos(lat2 * r) * std::cos(lng1 * r - lng2 * r);
    // Rounding can carry the cosine of equal or opposite points past 1.
    return std::acos(std::clamp(c, -1.0, 1.0)) * 57.29577951308232 * 69.09;
}

}  // namespace RM31_
