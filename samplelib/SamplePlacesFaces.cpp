/*
 * Builds the place, place name and person rows in vectors the caller owns, and inserts the place
 * links and detected faces straight into their tables. The steps are tied by fixed numbers: the
 * links use the place ids given in addSamplePlaces, and the detected faces use the face keys given
 * in addSampleFaceNames, so a change to one must be made in the other. The generator is drawn on
 * only for uuids, but it is shared, so adding, dropping or reordering rows changes the uuids that
 * come after.
 */
#include "SamplePlacesFaces.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "BezierPath.h"
#include "Geometry.h"
#include "KeyedArchiver.h"
#include "SampleRows.h"
#include "Value.h"

inline namespace RM31_ {

namespace {

using Row = SampleRow;
using Rng = SampleRng;
using UuidList = SampleUuidList;

// ---- Places ----

struct PlaceBox {
    // Aggregate initialisers depend on this order: both longitudes, then both latitudes, not two
    // corners.
    double minLongitude, maxLongitude, minLatitude, maxLatitude;
};

// A boundary archive of rings, each ring one path (or, with `holes`, the
// first ring and the reversed others as one path).
platform::Data boundaryArchive(const std::vector<std::vector<platform::Point>>& rings, bool holes) {
    platform::Array paths;
    std::shared_ptr<platform::BezierPath> path;
    for (size_t r = 0; r < rings.size(); ++r) {
        // Without `holes` every ring starts a new path; with it only the first does, and later
        // rings are added to that one.
        if (!path || !holes) {
            path = std::make_shared<platform::BezierPath>();
            // The array shares ownership of the path, so the points added below still reach the
            // archive.
            paths.push_back(platform::Value(std::static_pointer_cast<platform::Object>(path)));
        }
        // A copy, because the ring may be reversed and `rings` is const.
        std::vector<platform::Point> ring = rings[r];
        // Under the nonzero winding rule a hole must run against the outer ring: inside it the
        // counts 1 and -1 cancel to 0, where two rings of the same direction would give 2 and fill
        // it.
        if (holes && r > 0) std::reverse(ring.begin(), ring.end());
        // Needs a ring with at least one point; boxRing gives four.
        path->moveToPoint(ring.front());
        for (size_t i = 1; i < ring.size(); ++i) path->lineToPoint(ring[i]);
        // Draws the last edge back to the start, so a ring lists each corner just once.
        path->closePath();
    }
    // If archiving fails the result is empty data, not an error.
    return platform::KeyedArchiver::archivedDataWithRootObject(platform::Value(std::move(paths))).value_or(platform::Data{});
}

// Longitude is x and latitude y. The corners run counterclockwise from the lower left for every
// box, which is what lets boundaryArchive make a hole by reversing.
std::vector<platform::Point> boxRing(const PlaceBox& b) {
    return {{b.minLongitude, b.minLatitude}, {b.maxLongitude, b.minLatitude}, {b.maxLongitude, b.maxLatitude}, {b.minLongitude, b.maxLatitude}};
}

Row placeRow(int64_t id, Rng& rng, const std::string& name, int64_t type, const PlaceBox& b, double date, bool userDefined = false) {
    // The middle of the box, not of the boundary: (2.34375, 48.84375) for Home.
    const std::string centroid = platform::stringFromPoint({(b.minLongitude + b.maxLongitude) / 2, (b.minLatitude + b.maxLatitude) / 2});
    // The locator joins id and type, so Paris (1, type 16) gets 1016 and the tower (4, type 47)
    // gets 4047; it stays unique while types are below 1000. Types from 16 up count as lowest,
    // here the city and the tower. Only a user-defined place has a creation date; the others hold
    // 0.
    return Row{{"modelId", id},
               {"uuid", rng.uuid()},
               {"defaultName", name},
               {"recordLocator", id * 1000 + type},
               {"type", type},
               {"isLowest", int64_t{type >= 16}},
               {"userDefined", int64_t{userDefined}},
               {"geoVersion", 1.0},
               {"minLongitude", b.minLongitude},
               {"maxLongitude", b.maxLongitude},
               {"minLatitude", b.minLatitude},
               {"maxLatitude", b.maxLatitude},
               {"centroid", centroid},
               {"createDate", userDefined ? date : 0.0},
               {"modDate", date}};
}

}  // namespace

// A city in a country, a state (with a hole in its boundary) holding the
// city, a point of interest in the city, a county sharing the state's west
// edge, and a user-defined place; names in English and French, boundaries
// for all but the county. The boxes of the last four are exact in the
// R-tree's floats.
void addSamplePlaces(std::vector<Row>& places, std::vector<Row>& names, Rng& rng, double date) {
    const PlaceBox paris{2.22, 2.47, 48.81, 48.90}, france{-5.1, 9.6, 41.3, 51.1};
    const PlaceBox state{1.4375, 3.5625, 48.125, 49.25}, tower{2.29296875, 2.296875, 48.857421875, 48.859375};
    const PlaceBox county{1.4375, 2.0, 48.5, 49.0}, home{2.3125, 2.375, 48.8125, 48.875};
    // Inside the state but east of Paris, so the city is still within the state's boundary. A
    // point such as (3.25, 48.4) is in the state's box and yet outside its boundary, which tells a
    // box test from a path test.
    const PlaceBox hole{3.0, 3.5, 48.25, 48.5};
    places.push_back(placeRow(1, rng, "Paris", 16, paris, date));
    places.push_back(placeRow(2, rng, "France", 1, france, date));
    places.push_back(placeRow(3, rng, "Ile-de-France", 2, state, date));
    places.push_back(placeRow(4, rng, "Eiffel Tower", 47, tower, date));
    places.push_back(placeRow(5, rng, "Yvelines", 4, county, date));
    places.push_back(placeRow(6, rng, "Home", 0, home, date, true));
    // Rows are reached by position, id minus one, so `places` must be empty on entry and the
    // pushes above must keep their order.
    places[0]["boundaryData"] = boundaryArchive({boxRing(paris)}, false);
    places[1]["boundaryData"] = boundaryArchive({boxRing(france)}, false);
    places[2]["boundaryData"] = boundaryArchive({boxRing(state), boxRing(hole)}, true);
    places[3]["boundaryData"] = boundaryArchive({boxRing(tower)}, false);
    places[5]["boundaryData"] = boundaryArchive({boxRing(home)}, false);
    // Home has no entry, so its defaultName is the only name it gets.
    const char* const named[][3] = {{"1", "Paris", "Paris"},         {"2", "France", "France"},      {"3", "Ile-de-France", "Île-de-France"},
                                    {"4", "Eiffel Tower", "Tour Eiffel"}, {"5", "Yvelines", "Yvelines"}};
    // Each place takes two ids, English then French: 1 and 2 for Paris, 9 and 10 for Yvelines.
    int64_t id = 1;
    for (const auto& n : named) {
        names.push_back(Row{{"modelId", id++}, {"placeId", std::stoll(n[0])}, {"language", std::string("en")}, {"description", std::string(n[1])}});
        names.push_back(Row{{"modelId", id++}, {"placeId", std::stoll(n[0])}, {"language", std::string("fr")}, {"description", std::string(n[2])}});
    }
}

// Every fourth version lies in Paris, so in the state and the country too;
// every eighth also at the tower.
void addSamplePlaceLinks(SampleTable& links, uint64_t versions) {
    // Numbers the links without gaps. With 24 versions, six of them (1, 5, 9, 13, 17, 21) get
    // three links each and 1, 9 and 17 a fourth, 21 rows in all. The county and Home are linked to
    // no version.
    int64_t n = 1;
    for (uint64_t i = 0; i < versions; i += 4) {
        const int64_t vid = static_cast<int64_t>(i + 1);
        for (int64_t place : {1, 2, 3}) links.insert(Row{{"modelId", n++}, {"versionId", vid}, {"placeId", place}});
        if (i % 8 == 0) links.insert(Row{{"modelId", n++}, {"versionId", vid}, {"placeId", int64_t{4}}});
    }
}

// ---- Faces ----

// People: Ada (key 10), two named Ben (20, 30), "Ann_a" (40) and "Annka"
// (50) for literal searches.
void addSampleFaceNames(std::vector<Row>& names, Rng& rng, const UuidList& versionUuids) {
    struct Person {
        int64_t key;
        const char* name;
        const char* fullName;
    };
    // In an SQL LIKE pattern "_" matches any one character, so an unescaped search for "Ann_a"
    // would find "Annka" too. A null full name leaves that column out of the row.
    const Person people[] = {{10, "Ada", "Ada Example"}, {20, "Ben", "Ben Example"}, {30, "Ben", "Ben Other"}, {40, "Ann_a", nullptr}, {50, "Annka", nullptr}};
    int64_t id = 1;
    for (const Person& p : people) {
        Row r{{"modelId", id}, {"uuid", rng.uuid()}, {"faceKey", p.key}, {"name", std::string(p.name)}, {"similarFacesCached", int64_t{0}},
              {"similarFacesOpen", int64_t{0}}, {"manualOrder", id}};
        if (p.fullName) r["fullName"] = std::string(p.fullName);
        // Goes round the list when there are fewer versions than people: with three uuids the
        // fourth person gets the first again. The check for an empty list avoids a modulo by zero.
        if (!versionUuids.empty()) r["keyVersionUuid"] = versionUuids[static_cast<size_t>(id - 1) % versionUuids.size()];
        if (p.key == 10) {
            r["email"] = std::string("ada@example.org");
            r["attrs"] = platform::Data{1, 2, 3};
        }
        names.push_back(std::move(r));
        ++id;
    }
}

// Ada on every sixth master; then one face of each Ben, the second on a
// RAW+JPEG pair, an ignored face without a person, and a face of nobody
// with tilted corners.
void addSampleDetectedFaces(SampleTable& detected, SampleTable& contents, Rng& rng, size_t masters, const std::function<std::string(size_t)>& masterUuid) {
    int64_t n = 1;
    // Returns the detected row for the caller to alter and insert, but a face with a key also has
    // its `contents` row inserted here at once, under the same modelId. It reads `n` by reference,
    // so `n` must be raised after each face and before the next call.
    auto face = [&](size_t master, std::optional<int64_t> key) {
        // An upright box with y growing upwards: x from 0.1 to 0.3 and y from 0.5 to 0.75, which
        // agrees with the width 0.2 and height 0.25.
        Row r{{"modelId", n}, {"uuid", rng.uuid()}, {"masterUuid", masterUuid(master)}, {"faceIndex", int64_t{0}}, {"width", 0.2},
              {"height", 0.25}, {"topLeftX", 0.1}, {"topLeftY", 0.75}, {"topRightX", 0.3}, {"topRightY", 0.75}, {"bottomLeftX", 0.1},
              {"bottomLeftY", 0.5}, {"bottomRightX", 0.3}, {"bottomRightY", 0.5}, {"confidence", 0.9}, {"rejected", int64_t{0}},
              {"faceCount", int64_t{1}}, {"ignore", int64_t{0}}, {"hasFaceTile", int64_t{1}}};
        if (key) {
            r["faceKey"] = *key;
            r["correlatedFaceKey"] = *key;
            // One number serves as version id and master id, so the master at index 6 gives 7 for
            // both.
            const int64_t vid = static_cast<int64_t>(master + 1);
            contents.insert(Row{{"modelId", n}, {"versionId", vid}, {"masterId", vid}, {"isNamed", int64_t{1}}, {"faceKey", *key}, {"faceIndex", int64_t{0}}});
        }
        return r;
    };
    for (size_t i = 0; i < masters; i += 6, ++n) detected.insert(face(i, 10));
    // The faces below use master indexes 1 to 5, so they need six masters; with fewer, only Ada's
    // face on the first master is written.
    if (masters < 6) return;
    detected.insert(face(1, 20));
    ++n;
    Row paired = face(2, 30);
    // The second master of the pair is named only here; the `contents` row made by face() refers
    // to the one at index 2.
    paired["altMasterUuid"] = masterUuid(3);
    detected.insert(paired);
    ++n;
    // Without a key face() adds no `contents` row, so this face and the next exist only in the
    // detected table.
    Row ignored = face(4, std::nullopt);
    ignored["ignore"] = int64_t{1};
    ignored["faceIndex"] = int64_t{1};
    detected.insert(ignored);
    ++n;
    Row tilted = face(5, std::nullopt);
    // The corners form a square turned by 45 degrees around (0.5, 0.7). Its bounds, 0.3 to 0.7
    // across and 0.5 to 0.9 up, have to be worked out from all four corners, as no two of them
    // share an edge of the bounds.
    for (const auto& [k, v] : std::map<std::string, double>{{"topLeftX", 0.5}, {"topLeftY", 0.9}, {"topRightX", 0.7}, {"topRightY", 0.7},
                                                             {"bottomRightX", 0.5}, {"bottomRightY", 0.5}, {"bottomLeftX", 0.3}, {"bottomLeftY", 0.7}}) {
        tilted[k] = v;
    }
    tilted["faceIndex"] = int64_t{1};
    detected.insert(tilted);
    ++n;
}

}  // namespace RM31_
