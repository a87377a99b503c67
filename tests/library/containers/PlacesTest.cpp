/*
 * Checks places in three ways: against the sample library, with places made in memory, and with
 * geometry read from a dictionary. The library tests cover names and name searches, boxes found
 * through the R-tree, points tested against real boundaries, and the links between versions and
 * places. The in-memory tests pin down ranking, distances and language codes without a database.
 * The idsOf overloads reduce models, values and id lists to sets of ids, so one form of
 * expectation serves all of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "GeoType.h"
#include "QNPlace.h"
#include "QNPlaceEntity.h"
#include "QNPlaceForVersion.h"
#include "QNPlaceName.h"
#include "QNVersionEntity.h"
#include "ZbKDatabaseManager.h"
#include "SampleFixture.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

// The sample's places: 1 Paris (city), 2 France (country), 3 Ile-de-France
// (state, a hole in its boundary), 4 Eiffel Tower (point of interest),
// 5 Yvelines (county on the state's west edge, no boundary), 6 Home (user-defined).
namespace {

// Gives null when there is no such place.
QNPlacePtr place(const OpenSample& s, long long id) { return std::dynamic_pointer_cast<QNPlace>(s.db->placeEntity()->modelForId(platform::Value(id))); }

std::set<uint64_t> idsOf(const std::optional<ZbModelSet>& models) {
    std::set<uint64_t> out;
    if (models) {
        for (const ZbModelPtr& m : *models) out.insert(m->modelId());
    }
    return out;
}

std::set<uint64_t> idsOf(const std::optional<platform::ValueSet>& values) {
    std::set<uint64_t> out;
    if (values) {
        for (const platform::Value& v : *values) out.insert(v.unsignedLongLongValue());
    }
    return out;
}

std::set<uint64_t> idsOf(const std::shared_ptr<ZbRidList>& list) {
    std::set<uint64_t> out;
    // An empty list has no first or last id to walk between, so it is answered before the loop.
    if (!list || list->isEmpty()) return out;
    // Tries each id from first to last and keeps those that are set, which skips gaps.
    for (uint64_t id = list->firstRid(); id <= list->lastRid(); ++id) {
        if (list->isSet(id)) out.insert(id);
    }
    return out;
}

// Makes a place that belongs to no database, with its box running from the origin to width in
// longitude and height in latitude. Its area is therefore width times height.
QNPlacePtr madePlace(int32_t type, double width, double height, bool userDefined = false) {
    auto p = std::make_shared<QNPlace>();
    p->cacheType(type);
    p->cacheUserDefined(userDefined);
    p->cacheMinLongitudeMaxLongitudeMinLatitudeMaxLatitude(0, width, 0, height);
    return p;
}

}  // namespace

TEST(QNPlace, NamesInTwoLanguagesAndNameSearches) {
    OpenSample s;
    QNPlacePtr tower = place(s, 4);
    ASSERT_TRUE(tower);
    EXPECT_EQ(tower->placeNameForLanguage("en"), "Eiffel Tower");
    EXPECT_EQ(tower->placeNameForLanguage("fr"), "Tour Eiffel");
    EXPECT_EQ(tower->placeNameForLanguage("de"), "Eiffel Tower");  // the default name
    EXPECT_EQ(idsOf(tower->placeNames()).size(), 2u);
    EXPECT_EQ(place(s, 6)->localizedPlaceName(), "Home");  // user-defined: its own name

    // One query names every place that has no name yet.
    QNPlacePtr state = place(s, 3);
    // Guards the next check: a name cached already would let the prefetch pass without doing
    // anything.
    EXPECT_FALSE(state->hasCachedLocalizedPlaceName());
    QNPlace::prefetchRelationshipsForObjects(platform::ValueSet{platform::Value(QNPlacePlaceNames)},
                                             platform::Array{platform::Value(state), platform::Value(tower)});
    EXPECT_TRUE(state->hasCachedLocalizedPlaceName());
    // Compared with the preferred language's name and not a fixed text, so it holds whichever
    // language is preferred.
    EXPECT_EQ(state->localizedPlaceName(), state->placeNameForLanguage(QNPlace::preferredLanguageCode()));
    auto name = std::dynamic_pointer_cast<QNPlaceName>(QNPlaceName::anyModelFromDatabaseWhere(s.db, std::string("description=?"), "Tour Eiffel"));
    ASSERT_TRUE(name);
    // This compares pointers: the name must lead to the very object fetched earlier, not to a
    // second copy of place 4.
    EXPECT_EQ(name->place(), tower);

    // The memo of name searches keys by language as well as pattern.
    EXPECT_EQ(idsOf(QNPlaceName::placeIdsForLikePatternForLanguageFromDatabase("Tour%", std::string("fr"), s.db)), std::set<uint64_t>{4});
    // If the memo went by pattern alone, the French answer just stored would come back here.
    EXPECT_EQ(idsOf(QNPlaceName::placeIdsForLikePatternForLanguageFromDatabase("Tour%", std::string("en"), s.db)), std::set<uint64_t>{});

    // Search texts are taken literally and matched without regard to ASCII case.
    EXPECT_EQ(idsOf(QNPlace::placesMatchingForDatabase("eiffel", s.db)), (std::set<uint64_t>{4}));
    // The underscore is not a wildcard here, or Paris would match.
    EXPECT_EQ(idsOf(QNPlace::placesMatchingForDatabase("Pa_is", s.db)), std::set<uint64_t>{});
    // The text replaces %@ and the remaining % is the wildcard, so the pattern becomes \"Tour%\".
    EXPECT_EQ(idsOf(QNPlace::placeIdsMatchingWithLikeFormatForDatabase("Tour", std::string("%@%"), s.db)), (std::set<uint64_t>{4}));
    // Without a format the text may stand anywhere in the name, so \"France\" finds Ile-de-France.
    // Type 2 keeps the country out.
    EXPECT_EQ(idsOf(QNPlace::placeIdsMatchingWithLikeFormatWithTypeForDatabase("France", std::nullopt, 2, s.db)), (std::set<uint64_t>{3}));
    EXPECT_EQ(idsOf(QNPlace::placesMatchingWithTypeForDatabase("France", 1, s.db)), (std::set<uint64_t>{2}));
    EXPECT_EQ(idsOf(QNPlace::userDefinedPlacesMatchingForDatabase("om", s.db)), (std::set<uint64_t>{6}));
    EXPECT_EQ(QNPlace::placeForRecordLocatorForDatabase(platform::Value(4047), s.db), tower);
    EXPECT_EQ(idsOf(QNPlace::allPlacesWithTypeForDatabase(47, s.db)), (std::set<uint64_t>{4}));
}

TEST(QNPlace, ContainmentOfBoxesThroughTheRTree) {
    OpenSample s;
    QNPlacePtr paris = place(s, 1), state = place(s, 3), county = place(s, 5);
    // Edges may touch from within, never from beyond.
    EXPECT_EQ(idsOf(state->placesContainedWithinPlace()), (std::set<uint64_t>{1, 4, 5, 6}));
    // The county shares the state's west edge. The state lists it as contained, yet the county
    // does not list the state as a container, so the two queries are not mirror images.
    EXPECT_EQ(idsOf(county->placesContainingPlace()), (std::set<uint64_t>{2}));
    EXPECT_EQ(idsOf(paris->placesContainingPlace()), (std::set<uint64_t>{2, 3}));
    EXPECT_EQ(paris->parentCountry(), place(s, 2));
    EXPECT_EQ(paris->parentState(), state);
    // A city is its own parent city.
    EXPECT_EQ(paris->parentCity(), paris);
    EXPECT_EQ(place(s, 4)->parentCity(), paris);

    // Paris's box is not exact in the R-tree's floats, yet lies within itself.
    EXPECT_TRUE(idsOf(QNPlace::placeIdListForDatabaseWithinMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(
                          s.db, paris->minLatitude(), paris->maxLatitude(), paris->minLongitude(), paris->maxLongitude()))
                    .count(1));
    // France reaches beyond this range and is left out, while the state fits and is included.
    EXPECT_EQ(idsOf(QNPlace::placeIdListForDatabaseWithinMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(s.db, 48.0, 49.5, 1.0, 4.0)),
              (std::set<uint64_t>{1, 3, 4, 5, 6}));
}

TEST(QNPlace, PointsInBoundaries) {
    OpenSample s;
    struct Case {
        const char* what;
        double latitude, longitude;
        std::set<uint64_t> places;
    };
    // The hole and the county are the telling rows. In the hole the state drops out and only
    // France remains. In the county the answer lacks 5, because a place without a boundary holds
    // no point, even one inside its box.
    const Case cases[] = {
        {"at the tower", 48.858, 2.294, {1, 2, 3, 4}},
        {"in the hole of the state", 48.375, 3.25, {2}},
        {"in the county, which has no boundary", 48.75, 1.75, {2, 3}},
        {"at sea", 0.0, -30.0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(QNPlace::placesForLatitudeLongitudeForDatabase(c.latitude, c.longitude, s.db)), c.places) << c.what;
    }
    // Points are given as x, y, so longitude comes first here, the reverse of the searches by
    // latitude and longitude.
    EXPECT_FALSE(place(s, 5)->placeContainsPoint({1.75, 48.75}));
    EXPECT_TRUE(place(s, 3)->placeContainsPoint({1.75, 48.75}));
    EXPECT_FALSE(place(s, 3)->placeContainsPoint({3.25, 48.375}));
    EXPECT_EQ(idsOf(QNPlace::userDefinedPlacesForLatitudeLongitudeForDatabase(48.85, 2.34, s.db)), (std::set<uint64_t>{6}));
}

TEST(QNPlace, BoundaryThatDoesNotReadIsLoggedAndHoldsNoPoint) {
    OpenSample s({}, "Properties.rmdb", "update QNPlace set boundaryData=x'00112233' where modelId=3");
    QNPlacePtr state = place(s, 3);
    EXPECT_FALSE(state->boundaries());
    EXPECT_FALSE(state->placeContainsPoint({1.75, 48.75}));
    // Only the start of the message is matched, which leaves the exception's own text free to
    // vary.
    EXPECT_TRUE(std::any_of(s.log.begin(), s.log.end(), [](const std::string& l) { return l.starts_with("boundaries threw exception"); }));
    // With a readable boundary this point gives 2 and 3. The broken one removes the state alone
    // and the search still finds France.
    EXPECT_EQ(idsOf(QNPlace::placesForLatitudeLongitudeForDatabase(48.75, 1.75, s.db)), (std::set<uint64_t>{2}));
}

TEST(QNPlace, SpecificityAndTheChoiceOfOnePlace) {
    struct Case {
        int32_t mine, other;
        bool moreSpecific;
    };
    // The answer is true when the other type is the more specific one: asked of a city, 16, a
    // point of interest, 47, gives true and a state, 2, gives false. Equal types give false. Type
    // 44 ranks lowest of those tried, since even a country, 1, is more specific.
    const Case cases[] = {{16, 47, true}, {16, 2, false}, {16, 44, false}, {44, 1, true}, {44, 48, true}, {44, 44, false}, {16, 16, false}};
    for (const Case& c : cases) EXPECT_EQ(madePlace(c.mine, 1, 1)->moreSpecificPlaceType(c.other), c.moreSpecific) << c.mine << " " << c.other;

    QNPlacePtr country = madePlace(1, 20, 20), city = madePlace(16, 2, 2), poi = madePlace(47, 1, 1);
    EXPECT_EQ(QNPlace::mostSpecificPlaceFromPlaces({country, city, poi}), poi);
    // The same places in reverse, to show that the order given does not decide between different
    // types.
    EXPECT_EQ(QNPlace::mostSpecificPlaceFromPlaces({poi, city, country}), poi);
    // Larger than both the city and the point of interest, yet it wins, because being user-defined
    // outranks type and size.
    QNPlacePtr mine = madePlace(0, 5, 5, true);
    EXPECT_EQ(QNPlace::mostSpecificPlaceFromPlaces({country, mine, city, poi}), mine);
    // Within one type the smaller area wins: 3 by 3 is 9, against 1 by 2, which is 2. Two places
    // tie at 2, and the next two checks show that the earlier in the list is taken.
    QNPlacePtr big = madePlace(16, 3, 3), small = madePlace(16, 1, 2), same = madePlace(16, 1, 2);
    EXPECT_EQ(QNPlace::mostSpecificPlaceFromPlaces({big, small, same}), small);
    EXPECT_EQ(QNPlace::smallestPlaceFromPlaces({big, same, small}), same);
    EXPECT_EQ(QNPlace::mostSpecificPlaceFromPlaces({}), nullptr);
    // Returns the first place of the type, not the smallest: big comes before small.
    EXPECT_EQ(QNPlace::placeOfTypeFromPlaces(16, {country, big, small}), big);

    // Bounding box with its sentinels, and containment of rectangles.
    EXPECT_EQ(big->boundingBox(), (platform::Rect{0, 0, 3, 3}));
    EXPECT_DOUBLE_EQ(big->boundingBoxArea(), 9.0);
    // This rectangle ends at 3 on both axes, exactly on the edge, and still counts as inside.
    EXPECT_TRUE(big->boundingBoxContainsRect({1, 1, 2, 2}));
    // A rectangle without size is never contained, even though its corner lies inside the box.
    EXPECT_FALSE(big->boundingBoxContainsRect({1, 1, 0, 0}));
    // Starts inside but ends at 4, past the edge at 3.
    EXPECT_FALSE(big->boundingBoxContainsRect({2, 2, 2, 2}));
}

TEST(QNPlace, GreatCircleDistances) {
    struct Case {
        double lat1, lng1, lat2, lng2, miles;
    };
    // One degree of arc is 69.09 miles, so opposite points on the globe are 180 times that, about
    // 12436 miles. The last row has such a pair away from the equator.
    const Case cases[] = {
        {0, 0, 0, 1, 69.09},
        {48.85, 2.35, 48.85, 2.35, 0},
        {37.7749, -122.4194, 37.7749, -122.4194, 0},
        {0, 0, 0, 180, 180 * 69.09},
        {10, 20, -10, -160, 180 * 69.09},
    };
    for (const Case& c : cases) {
        const double d = QNPlace::distanceFromLng1Lat2Lng2(c.lat1, c.lng1, c.lat2, c.lng2);
        // Equal and opposite points are where rounding can push a cosine just past 1 or -1, for
        // which an arc cosine gives NaN.
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.miles, 1e-3) << c.lat1 << "," << c.lng1 << " to " << c.lat2 << "," << c.lng2;
    }
}

TEST(QNPlace, PreferredPlaceNameLanguage) {
    struct Case {
        std::vector<std::string> localizations;
        const char* code;
    };
    // The first entry decides, and may be an English language name or a code. Chinese keeps its
    // region, as \"zh-tw\", while \"pt_PT\" is cut to \"pt\". An unknown entry and an empty list
    // both fall back to \"en\".
    const Case cases[] = {{{"English"}, "en"}, {{"ru"}, "ru"},       {{"zh_TW"}, "zh-tw"}, {{"pt_PT"}, "pt"},
                          {{"Dutch"}, "nl"},   {{"xx"}, "en"},       {{}, "en"},           {{"fr", "en"}, "fr"}};
    for (const Case& c : cases) EXPECT_EQ(QNPlace::preferredLanguageCodeForLocalizations(c.localizations), c.code);
}

TEST(GeoType, GeometryAndNamesFromADictionary) {
    auto pos = [](double x, double y) { return platform::Value(platform::Array{platform::Value(x), platform::Value(y)}); };
    // Longitude comes first in each pair. The ring is left open, with its first corner not
    // repeated, and spans 0 to 10 by 0 to 5.
    platform::Array ring{pos(0, 0), pos(10, 0), pos(10, 5)};
    platform::Dictionary lang{{"code", platform::Value("fr")}, {"label", platform::Value("Lieu")}};
    platform::Dictionary d{
        {"id", platform::Value(7)},
        {"typeid", platform::Value(16)},
        {"catid", platform::Value(3)},
        {"code", platform::Value("en")},
        {"label", platform::Value("Place")},
        {"lang", platform::Value(platform::Array{platform::Value(lang)})},
        {"centroid", platform::Value(platform::Dictionary{{"coordinates", pos(5, 2)}})},
        {"vertices", platform::Value(platform::Dictionary{
                         {"coordinates", platform::Value(platform::Array{platform::Value(platform::Array{platform::Value(ring)})})}})},
        {"ver", platform::Value(1.1)},
        {"cache", platform::Value(true)},
    };
    GeoType g(&d);
    EXPECT_EQ(g.west(), 0);
    EXPECT_EQ(g.east(), 10);
    EXPECT_EQ(g.south(), 0);
    EXPECT_EQ(g.north(), 5);
    EXPECT_EQ(g.boundingBox(), (platform::Rect{0, 0, 10, 5}));
    EXPECT_EQ(g.boundingBoxArea(), 50);
    EXPECT_EQ(g.boundaries().size(), 1u);
    EXPECT_EQ(g.centroid(), (platform::Point{5, 2}));
    // The number passes through a float, so it comes back as 1.1f widened to double, which is not
    // equal to 1.1.
    EXPECT_EQ(g.geoVersion(), static_cast<double>(1.1f));
    EXPECT_TRUE(g.isLowest());
    EXPECT_EQ(g.labelForLanguage("fr"), "Lieu");
    EXPECT_EQ(g.labelForLanguage("en"), "Place");
    // No German label exists, so the dictionary's own label is used.
    EXPECT_EQ(g.labelForLanguage("de"), "Place");

    // Without vertices the limits keep their starting values, set to the opposite extremes so that
    // any real point would replace them. North lies below south here, which marks a box that was
    // never filled.
    platform::Dictionary bare{{"id", platform::Value(1)}};
    GeoType none(&bare);
    EXPECT_EQ(none.north(), -90);
    EXPECT_EQ(none.south(), 90);
    EXPECT_EQ(none.east(), -180);
    EXPECT_EQ(none.west(), 180);
    // With no dictionary at all the limits are plain zeros, not the opposite extremes above.
    GeoType empty(nullptr);
    EXPECT_EQ(empty.north(), 0);
    EXPECT_FALSE(empty.defaultLanguageCode());

    std::vector<std::string> log;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(GeoType::keyForPlaceType(48), "kPPUSIslandType");
    // Type 44 has no key either, but gives no warning, as the single logged line below shows.
    EXPECT_FALSE(GeoType::keyForPlaceType(44));
    EXPECT_FALSE(GeoType::keyForPlaceType(99));
    // Must come before log goes out of scope, since the callback writes to it by reference.
    platform::setSystemLogCapture(previous);
    EXPECT_EQ(log, std::vector<std::string>{"Warning, no key for PlaceType 99"});
}

TEST(QNPlaceForVersion, VersionLinksCachedAndQueried) {
    OpenSample s;
    auto version = [&](long long id) { return s.db->versionEntity()->modelForId(platform::Value(id)); };
    // Every fourth version is in Paris, the state and France; every eighth also at the tower.
    EXPECT_EQ(idsOf(QNPlaceForVersion::placeIdsForVersionIdFromDatabase(platform::Value(1), s.db)), (std::set<uint64_t>{1, 2, 3, 4}));
    // The first lookup filled the cache, so the repeat below checks that the cached answer is the
    // same.
    EXPECT_TRUE(s.db->placeIdsForVersionId()->hasCacheForKey(platform::Value(1)));
    EXPECT_EQ(idsOf(QNPlaceForVersion::placeIdsForVersionIdFromDatabase(platform::Value(1), s.db)), (std::set<uint64_t>{1, 2, 3, 4}));
    // Nothing has looked up version 5 yet, while version 1 is cached, so the two counts cover both
    // situations.
    EXPECT_EQ(QNPlaceForVersion::countOfPlacesForVersionIdFromDatabase(platform::Value(5), s.db), 3u);
    EXPECT_EQ(QNPlaceForVersion::countOfPlacesForVersionIdFromDatabase(platform::Value(1), s.db), 4u);
    EXPECT_EQ(idsOf(QNPlaceForVersion::placeIdsForVersionIdsFromDatabase(platform::Value(platform::Array{platform::Value(5), platform::Value(1)}), s.db)),
              (std::set<uint64_t>{1, 2, 3, 4}));
    // An empty list of versions gives no result at all, not an empty set.
    EXPECT_FALSE(QNPlaceForVersion::placeIdsForVersionIdsFromDatabase(platform::Value(platform::Array{}), s.db));
    EXPECT_EQ(idsOf(QNPlaceForVersion::versionIdsForPlaceIdFromDatabase(platform::Value(4), s.db)), (std::set<uint64_t>{1, 9, 17}));
    EXPECT_EQ(QNPlaceForVersion::countOfVersionsForPlaceIdFromDatabase(platform::Value(1), s.db), 6u);
    EXPECT_EQ(idsOf(QNPlaceForVersion::versionsForPlace(place(s, 4))), (std::set<uint64_t>{1, 9, 17}));

    const platform::Value someVersions(platform::Array{platform::Value(1), platform::Value(2), platform::Value(5)});
    std::optional<platform::ValueDictionary> lookup = QNPlaceForVersion::placeIdLookupForVersionIdsFromDatabase(someVersions, s.db);
    ASSERT_TRUE(lookup);
    // Three versions were asked for, but version 2 has no places and gets no entry.
    EXPECT_EQ(lookup->size(), 2u);
    std::optional<platform::ValueDictionary> places = QNPlaceForVersion::placesForVersionIdsFromDatabase(someVersions, s.db);
    ASSERT_TRUE(places);
    EXPECT_FALSE(places->contains(platform::Value(2)));
    EXPECT_EQ(places->get(platform::Value(1)).set().size(), 4u);
    std::optional<platform::ValueDictionary> byPlace = QNPlaceForVersion::versionIdsForPlaceIdsForVersionIdsFromDatabase(someVersions, s.db);
    ASSERT_TRUE(byPlace);
    // Versions 9 and 17 are at the tower too, but only the versions passed in are counted, which
    // leaves version 1.
    EXPECT_EQ(byPlace->get(platform::Value(4)).set().size(), 1u);

    // The common places of 1 and 5 are Paris, the state and France, and the most specific wins.
    // Versions 1 and 9 also share the tower, so there it is the tower. With nothing in common the
    // answer is null.
    EXPECT_EQ(QNPlaceForVersion::commonPlaceForVersions({version(1), version(5)}), place(s, 1));
    EXPECT_EQ(QNPlaceForVersion::commonPlaceForVersions({version(1), version(9)}), place(s, 4));
    EXPECT_EQ(QNPlaceForVersion::commonPlaceForVersions({version(1), version(2)}), nullptr);

    // Lists longer than a statement takes bound values still bind whole.
    sqlite3_limit(s.db->databaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    sqlite3_limit(s.db->propertyDatabaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    const platform::Value many(platform::Array{platform::Value(1), platform::Value(2), platform::Value(5), platform::Value(9), platform::Value(13)});
    ASSERT_TRUE((lookup = QNPlaceForVersion::placeIdLookupForVersionIdsFromDatabase(many, s.db)));
    // Version 2 is again the one without an entry, so four of the five remain.
    EXPECT_EQ(lookup->size(), 4u);
    platform::Array places4;
    for (long long id = 1; id <= 4; ++id) places4.push_back(platform::Value(place(s, id)));
    QNPlace::prefetchRelationshipsForObjects(platform::ValueSet{platform::Value(QNPlacePlaceNames)}, places4);
    // Each place must have its name, including those beyond the first two, which a list cut at the
    // limit would miss.
    for (const platform::Value& p : places4) EXPECT_TRUE(p.objectAs<QNPlace>()->hasCachedLocalizedPlaceName());
}
