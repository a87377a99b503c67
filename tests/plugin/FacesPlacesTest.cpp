// The Faces and Places groups over a small library whose people, faces,
// places and links are written here, and a catalogue of chosen versions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <vector>

#include "PluginFixture.h"
#include "QNContainerTables.h"
#include "QNPlace.h"
#include "SystemLog.h"
#include "VEImage.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Versions V1..V8 on masters M1..M8, except V8 (on M1) and V7 (trashed, on M2).
constexpr const char* kLibrarySql = R"(
UPDATE QNMaster SET uuid='M'||modelId;
UPDATE QNVersion SET uuid='V'||modelId, masterUuid='M'||modelId, name='Version '||modelId, isInTrash=0, isOriginal=0;
UPDATE QNVersion SET masterUuid='M1' WHERE modelId=8;
UPDATE QNVersion SET masterUuid='M2', isInTrash=1 WHERE modelId=7;
DELETE FROM QNPlaceForVersion;
INSERT INTO QNPlaceForVersion (modelId, versionId, placeId) VALUES
  (1,1,1),(2,1,2),(3,1,3),
  (4,2,4),(5,2,1),(6,2,2),(7,2,3),
  (8,3,5),(9,3,8),
  (10,4,9),(11,4,7),
  (12,5,99),(13,99,1),
  (14,6,2);
)";

// People by manual order, then name without case: Zed (0), alice (1), Bob
// (1), alice again (2), Nobody (3); key 4 has no name.
constexpr const char* kFacesSql = R"(
DELETE FROM QNFaceName;
DELETE FROM QNDetectedFace;
INSERT INTO QNFaceName (modelId, uuid, faceKey, name, manualOrder, keyVersionUuid) VALUES
  (1,'P-bob',1,'Bob',1,'V3'), (2,'P-alice',2,'alice',1,'V2'), (3,'P-zed',3,'Zed',0,NULL),
  (4,'P-none',4,NULL,0,NULL), (5,'P-alice2',5,'alice',2,NULL), (6,'P-nobody',6,'Nobody',3,NULL);
INSERT INTO QNDetectedFace (modelId, uuid, masterUuid, altMasterUuid, faceKey, faceIndex, ignore) VALUES
  (1,'F1','M3',NULL,1,0,0),
  (2,'F2','M3',NULL,3,1,0),
  (3,'F3','M1','M2',2,0,0),
  (4,'F4','M4',NULL,3,0,1),
  (5,'F5','M5',NULL,4,0,0),
  (6,'F6','M1',NULL,5,7,0),
  (7,'F7','M9',NULL,6,0,0);
)";

// Beside the sample's Paris (1, city), France (2), Ile-de-France (3,
// province), Eiffel Tower (4, point of interest) and Yvelines (5, county):
// a country missing from the flag table, a postal code, and a point of
// interest whose version has no city.
constexpr const char* kPlacesSql = R"(
INSERT INTO QNPlace (modelId, uuid, defaultName, type) VALUES (7,'PL7','Atlantis',1), (8,'PL8','75001',8), (9,'PL9','Lonely Rock',45);
INSERT INTO QNPlaceName (modelId, placeId, language, description) VALUES (101,7,'en','Atlantis'), (102,8,'en','75001'), (103,9,'en','Lonely Rock');
)";

// The open is asserted because nothing can follow without it. The statements are merely expected
// to succeed, so the connection is closed even when they fail, and sqlite3_errmsg is read while it
// is still open.
void runSql(const std::string& file, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

std::vector<std::string> names(const std::vector<VEMediaGroupPtr>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g->name());
    return out;
}

std::vector<std::string> ids(const std::vector<VEMediaObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->ID());
    return out;
}

// The value expected for one face in an object's faces attribute. The index becomes an integer
// Value, so faces with a fractional or missing index are checked field by field instead.
Value faceEntry(const char* name, long long index) {
    return Value(Dictionary{{VENameKey, Value(name)}, {"index", Value(index)}, {"faceTileImagePath", Value("")}});
}

// Builds an expected array in which order counts: place names run from the most specific to the
// country.
Value stringArray(std::initializer_list<const char*> items) {
    Array a;
    for (const char* s : items) a.push_back(Value(s));
    return Value(std::move(a));
}

// The plug-in's own resources, with the flag images.
std::string pluginResources() {
    // The path starts from this source file's folder, as the compiler was given it, and goes up
    // two levels: tests/plugin/../../plugin/Resources becomes plugin/Resources. Moving this file
    // to another depth would break it.
    return (std::filesystem::path(__FILE__).parent_path() / "../../plugin/Resources").lexically_normal().string();
}

// Rows written after the ones above, for one test's case.
struct MoreSql {
    // Each script goes to the database of its name and a null one is skipped. They run after the
    // common rows, so they can change those rows but must use fresh modelIds when they insert.
    const char* library = nullptr;
    const char* properties = nullptr;
    // Ignored when open() is told to make no faces database.
    const char* faces = nullptr;
};

// A test calls open() first, which fills m_building with the database and the catalogue and
// creates m_plugin. The plugin's group methods then take m_building, return a tree and set
// attributes on the catalogue's own objects, where object() lets the test read them back.
class FacesPlacesTest : public PluginFixture {
protected:
    // Holds the capture that was installed before SetUp, so that TearDown can put it back.
    platform::LogCapture m_quiet;
    std::vector<std::string> m_log;
    std::shared_ptr<VEPrismara31Plugin> m_plugin;
    // The state that facesGroup and placesGroup work from. Its objects are shared with the groups
    // they return, so a change made through one is seen through the other.
    VEPrismara31LoadSnapshot m_building;

    void SetUp() override {
        PluginFixture::SetUp();
        // The callback captures this and appends to m_log, so it must not outlive the fixture;
        // TearDown replaces it.
        m_quiet = platform::setSystemLogCapture([this](const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override {
        // The pointer is null if open() was never called or stopped before making the database.
        if (m_building._database) m_building._database->closeDatabase();
        platform::setSystemLogCapture(m_quiet);
        PluginFixture::TearDown();
    }

    // A library with the rows above, opened, and a catalogue of V1..V8
    // (V7 left out, as the trash keeps it out of the real one).
    void open(bool faces = true, const std::string& resources = pluginResources(), const MoreSql& more = {}) {
        SampleLibraryOptions options;
        options.versions = 8;
        options.faces = faces;
        options.blankMaster = false;
        options.minorVersion = 91;  // no row-id index tables, so the rewritten rows are the truth
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(m_dir + "/Lib.rmlibrary", options, &error);
        ASSERT_TRUE(facts) << error;
        // All the rows are written and the writing connections closed before QNDatabase opens the
        // package, so the plugin sees finished tables. The common rows go first and the test's own
        // follow.
        runSql(facts->databaseFolder + "/Library.rmdb", kLibrarySql);
        runSql(facts->databaseFolder + "/Properties.rmdb", kPlacesSql);
        if (faces) runSql(facts->databaseFolder + "/Faces.db", kFacesSql);
        if (more.library) runSql(facts->databaseFolder + "/Library.rmdb", more.library);
        if (more.properties) runSql(facts->databaseFolder + "/Properties.rmdb", more.properties);
        if (faces && more.faces) runSql(facts->databaseFolder + "/Faces.db", more.faces);

        installContainerTables();
        m_building._database = QNDatabase::make(m_dir + "/Lib.rmlibrary");
        ASSERT_TRUE(m_building._database->openDatabaseWithOptions(48));
        for (int64_t id = 1; id <= 8; ++id) {
            if (id == 7) continue;
            const std::string uuid = "V" + std::to_string(id);
            auto object = std::make_shared<VEMediaObject>(2, "Version " + std::to_string(id));
            object->setID(uuid);
            // The two maps work as a chain, from row id to uuid and from uuid to object. A version
            // has to be in both, and V7 is in neither, so its rows lead to no object.
            m_building._versionUuidForId[id] = uuid;
            m_building._masterImageList[uuid] = object;
        }
        m_plugin = std::make_shared<VEPrismara31Plugin>();
        // Flag images are looked up under this folder, so passing another one is how a test makes
        // them go missing.
        m_plugin->setPluginBundle(VEBundle("test.prismara", resources));
    }

    // at() throws for a uuid outside the catalogue, such as V7, so a mistyped uuid fails the test
    // instead of yielding a null object.
    VEMediaObjectPtr object(const std::string& uuid) { return m_building._masterImageList.at(uuid); }
};

TEST_F(FacesPlacesTest, PeopleInManualOrderThenNameWithTheirVersions) {
    open();
    VEMediaGroupPtr faces = m_plugin->facesGroup(m_building);
    ASSERT_TRUE(faces);
    EXPECT_EQ(faces->ID(), "peopleAlbum");
    EXPECT_EQ(faces->name(), "Faces");
    EXPECT_TRUE(faces->mediaObjectsAsync().empty());
    // The count covers the group's own objects and not those of the people below it, hence 0
    // although most of its children have some.
    EXPECT_EQ(faces->attributes().get(VEPrismaraPhotoCountKey), Value(0ULL));
    EXPECT_FALSE(faces->attributes().contains(VEPrismaraKeyListKey));

    // The unnamed person is left out; the ignored face of Zed on V4 brings
    // nothing; alice's RAW+JPEG face brings both masters' versions, but not
    // the trashed V7; Nobody's master has no versions.
    struct Row {
        std::string name, id;
        std::vector<std::string> objects;
        // Without a value, the attribute is expected to be an empty Value.
        std::optional<std::string> keyPhoto;
    };
    // For P-alice, face F3 lies on M1 with M2 as its alternative. M1 gives V1 and V8, M2 gives V2
    // and the absent V7, and the result is V1, V2, V8. Her key photo is the V2 stored in her row.
    // Zed and the second alice have none stored and get their first object, V3 and V1.
    const std::vector<Row> want = {
        {"Zed", "P-zed", {"V3"}, "V3"},
        {"alice", "P-alice", {"V1", "V2", "V8"}, "V2"},
        {"Bob", "P-bob", {"V3"}, "V3"},
        {"alice", "P-alice2", {"V1", "V8"}, "V1"},
        {"Nobody", "P-nobody", {}, std::nullopt},
    };
    const std::vector<VEMediaGroupPtr> people = faces->childGroups();
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(people.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(people[i]->name(), want[i].name);
        EXPECT_EQ(people[i]->ID(), want[i].id);
        EXPECT_EQ(people[i]->parentID(), "peopleAlbum");
        EXPECT_EQ(people[i]->typeIdentifier(), VEPrismaraFacesAlbumTypeIdentifier);
        EXPECT_EQ(ids(people[i]->mediaObjectsAsync()), want[i].objects);
        const Dictionary attributes = people[i]->attributes();
        EXPECT_EQ(attributes.get(VEPrismaraPhotoCountKey), Value(static_cast<unsigned long long>(want[i].objects.size())));
        EXPECT_EQ(attributes.get(VEPrismaraProjectKeyPhotoKey), want[i].keyPhoto ? Value(*want[i].keyPhoto) : Value());
    }
}

TEST_F(FacesPlacesTest, FacesAttributeIsKeyedByPersonName) {
    open();
    // The returned group is dropped: this test is about the attribute the call leaves on the
    // catalogue's objects.
    m_plugin->facesGroup(m_building);
    // V1 gets face F3 (index 0) from the first alice and F6 (index 7) from the second. The second
    // has manual order 2 against 1, so she is handled later and 7 remains. V2 is reached only
    // through F3's alternative master and keeps 0.
    const std::map<std::string, Value> want = {
        // Two people on one object: two entries.
        {"V3", Value(Dictionary{{"Zed", faceEntry("Zed", 1)}, {"Bob", faceEntry("Bob", 0)}})},
        // Two people of one name share one entry; the later person's face wins.
        {"V1", Value(Dictionary{{"alice", faceEntry("alice", 7)}})},
        {"V8", Value(Dictionary{{"alice", faceEntry("alice", 7)}})},
        {"V2", Value(Dictionary{{"alice", faceEntry("alice", 0)}})},
        // Only an ignored face, only a face of nobody, no face at all.
        {"V4", Value()},
        {"V5", Value()},
        {"V6", Value()},
    };
    for (const auto& [uuid, attribute] : want) EXPECT_EQ(object(uuid)->attributeForKey(VEPrismaraFacesAttributeKey), attribute) << uuid;
}

TEST_F(FacesPlacesTest, FaceEntriesKeepTheirIndexWhateverItsKind) {
    // Bob's faces: an integer index on M3, none on M5, a fractional one on M6
    // and, again 0, on M4; alice's RAW+JPEG face has no index.
    open(true, pluginResources(), {.faces = R"(
UPDATE QNDetectedFace SET faceIndex=NULL WHERE modelId=3;
INSERT INTO QNDetectedFace (modelId, uuid, masterUuid, altMasterUuid, faceKey, faceIndex, ignore) VALUES
  (8,'F8','M5',NULL,1,NULL,0), (9,'F9','M6',NULL,1,2.5,0), (10,'F10','M4',NULL,1,0,0);
)"});
    VEMediaGroupPtr faces = m_plugin->facesGroup(m_building);
    // Position 2 is Bob, after Zed and the first alice. His added faces are stored in the order
    // M5, M6, M4, yet the objects come out by version, so the order does not follow the face rows.
    EXPECT_EQ(ids(faces->childGroups()[2]->mediaObjectsAsync()), (std::vector<std::string>{"V3", "V4", "V5", "V6"}));
    struct Row {
        const char* uuid;
        const char* person;
        Value index;
        // Checked besides the value, so that a fractional 0.0 in place of the integer 0 would be
        // noticed even if the two compared equal.
        Value::Kind kind;
    };
    const Row rows[] = {
        {"V3", "Bob", Value(0LL), Value::Kind::Int},   {"V4", "Bob", Value(0LL), Value::Kind::Int},
        {"V5", "Bob", Value(), Value::Kind::Null},     {"V6", "Bob", Value(2.5), Value::Kind::Double},
        {"V2", "alice", Value(), Value::Kind::Null},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uuid);
        // Looking a person up by name gives an empty Value when there is no entry, and the
        // assertion below then stops the test before its fields are read.
        const Value entry = object(row.uuid)->attributeForKey(VEPrismaraFacesAttributeKey).dictionary().get(row.person);
        ASSERT_TRUE(entry.isDictionary());
        EXPECT_EQ(entry.dictionary().get(VENameKey), Value(row.person));
        EXPECT_EQ(entry.dictionary().get("index"), row.index);
        EXPECT_EQ(entry.dictionary().get("index").kind(), row.kind);
        EXPECT_EQ(entry.dictionary().get("faceTileImagePath"), Value(""));
    }
    // Sharing one entry between objects leaves each object's own attribute apart.
    EXPECT_EQ(object("V4")->attributeForKey(VEPrismaraFacesAttributeKey).dictionary().size(), 1u);
    // V3 carries Zed and Bob, but V4 carries Bob alone because Zed's face there is ignored. Bob's
    // entry is the same on both, so if the objects shared the whole dictionary the two counts
    // could not differ.
    EXPECT_EQ(object("V3")->attributeForKey(VEPrismaraFacesAttributeKey).dictionary().size(), 2u);
}

TEST_F(FacesPlacesTest, FaceKeysAndMasterUuidsAreBoundWholeAboveTheLimit) {
    open();
    // The limit belongs to a connection, so it can be set only after open() and must be set before
    // the groups are built. With 2 allowed, a statement with three or more placeholders fails to
    // prepare, while five named people and their masters need more than that.
    sqlite3_limit(m_building._database->facesDatabaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    sqlite3_limit(m_building._database->databaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    VEMediaGroupPtr faces = m_plugin->facesGroup(m_building);
    // The same lists as without a limit are expected, so however the keys are divided, no person
    // may be lost and the overall order must hold.
    EXPECT_EQ(names(faces->childGroups()), (std::vector<std::string>{"Zed", "alice", "Bob", "alice", "Nobody"}));
    EXPECT_EQ(ids(faces->childGroups()[1]->mediaObjectsAsync()), (std::vector<std::string>{"V1", "V2", "V8"}));
    EXPECT_EQ(object("V3")->attributeForKey(VEPrismaraFacesAttributeKey).dictionary().size(), 2u);
}

TEST_F(FacesPlacesTest, WithoutFacesDatabaseTheGroupHasAttributesAndNoChildren) {
    open(false);
    // A missing faces database is no failure here: the caller still gets a group, with its ID,
    // name and a count of 0 in the attributes.
    VEMediaGroupPtr faces = m_plugin->facesGroup(m_building);
    ASSERT_TRUE(faces);
    EXPECT_TRUE(faces->childGroups().empty());
    EXPECT_EQ(faces->attributes().get(VEPrismaraAlbumIDKey), Value("peopleAlbum"));
    EXPECT_EQ(faces->attributes().get(VEPrismaraAlbumNameKey), Value("Faces"));
    EXPECT_EQ(faces->attributes().get(VEPrismaraPhotoCountKey), Value(0ULL));
}

TEST_F(FacesPlacesTest, PlacesTreeByLevelWithNamesMostSpecificFirst) {
    open();
    VEMediaGroupPtr places = m_plugin->placesGroup(m_building);
    ASSERT_TRUE(places);
    EXPECT_EQ(places->ID(), "allPlacedPhotosAlbum");
    EXPECT_EQ(places->name(), "Places");

    // Countries by name; the county, the postal code and the point of
    // interest without a city make no group in the tree.
    const std::vector<VEMediaGroupPtr> countries = places->childGroups();
    // This and the similar assertions below fix the shape of the tree one level at a time, because
    // each next step indexes into the list just checked.
    ASSERT_EQ(names(countries), (std::vector<std::string>{"Atlantis", "France"}));
    EXPECT_TRUE(countries[0]->childGroups().empty());
    const VEMediaGroupPtr& france = countries[1];
    ASSERT_EQ(names(france->childGroups()), (std::vector<std::string>{"Ile-de-France"}));
    const VEMediaGroupPtr province = france->childGroups()[0];
    ASSERT_EQ(names(province->childGroups()), (std::vector<std::string>{"Paris"}));
    const VEMediaGroupPtr city = province->childGroups()[0];
    ASSERT_EQ(names(city->childGroups()), (std::vector<std::string>{"Eiffel Tower"}));
    const VEMediaGroupPtr poi = city->childGroups()[0];
    EXPECT_TRUE(poi->childGroups().empty());

    struct Level {
        VEMediaGroupPtr group;
        const char* type;
        // The ID of the group one level up, which ties the parentID fields to the same tree that
        // childGroups describes.
        std::string parent;
        std::vector<std::string> objects;
    };
    // V6 has a row for France and none lower down, so it appears in the country and not in the
    // province. V2 has a row for each of the four levels and appears in all of them; V1 lacks the
    // point of interest and stops at the city.
    const Level levels[] = {
        {countries[0], VEPrismaraPlacesCountryAlbumTypeIdentifier, "allPlacedPhotosAlbum", {"V4"}},
        {france, VEPrismaraPlacesCountryAlbumTypeIdentifier, "allPlacedPhotosAlbum", {"V1", "V2", "V6"}},
        {province, VEPrismaraPlacesProvinceAlbumTypeIdentifier, france->ID(), {"V1", "V2"}},
        {city, VEPrismaraPlacesCityAlbumTypeIdentifier, province->ID(), {"V1", "V2"}},
        {poi, VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier, city->ID(), {"V2"}},
    };
    for (const Level& l : levels) {
        SCOPED_TRACE(l.group->name());
        EXPECT_EQ(l.group->typeIdentifier(), l.type);
        EXPECT_EQ(l.group->parentID(), l.parent);
        EXPECT_EQ(ids(l.group->mediaObjectsAsync()), l.objects);
        EXPECT_EQ(l.group->attributes().get(VEPrismaraPhotoCountKey), Value(static_cast<unsigned long long>(l.objects.size())));
    }
    // The countries' objects in turn.
    EXPECT_EQ(ids(places->mediaObjectsAsync()), (std::vector<std::string>{"V4", "V1", "V2", "V6"}));
    EXPECT_EQ(places->attributes().get(VEPrismaraPhotoCountKey), Value(4ULL));

    // V4 has places 9 and 7, so both names are listed even though the Atlantis group has no
    // children. V3 has just a county and a postal code, and its attribute is an empty Value, not
    // an empty array.
    const std::map<std::string, Value> want = {
        {"V1", stringArray({"Paris", "Ile-de-France", "France"})},
        {"V2", stringArray({"Eiffel Tower", "Paris", "Ile-de-France", "France"})},
        // The unattached point of interest is still named on its object.
        {"V4", stringArray({"Lonely Rock", "Atlantis"})},
        {"V6", stringArray({"France"})},
        // Only places without a level, a missing place, no place.
        {"V3", Value()},
        {"V5", Value()},
        {"V8", Value()},
    };
    for (const auto& [uuid, attribute] : want) EXPECT_EQ(object(uuid)->attributeForKey(VEPrismaraPlacesAttributeKey), attribute) << uuid;
}

TEST_F(FacesPlacesTest, PlaceWithoutNameIsLeftOutOfTheNames) {
    // A nameless city under Ile-de-France for V6 and V8, and V3 placed as V1 is.
    open(true, pluginResources(), {.library = "INSERT INTO QNPlaceForVersion (modelId, versionId, placeId) VALUES "
                                              "(15,6,3),(16,6,10),(17,8,2),(18,8,3),(19,8,10),(20,3,1),(21,3,2),(22,3,3);",
                                   .properties = "INSERT INTO QNPlace (modelId, uuid, type) VALUES (10,'PL10',16);"});
    // Only the attributes set on the objects matter here, so the returned tree is dropped.
    m_plugin->placesGroup(m_building);
    const Value cityProvinceCountry = stringArray({"Paris", "Ile-de-France", "France"});
    // V6 and V8 both end up with places 2, 3 and 10, and place 10 has neither a default name nor a
    // row in QNPlaceName. It is skipped without leaving a gap, so two names remain. V3 gains
    // places 1, 2 and 3 beside its county and postal code and matches V1.
    const std::map<std::string, Value> want = {
        {"V1", cityProvinceCountry},
        {"V3", cityProvinceCountry},
        {"V6", stringArray({"Ile-de-France", "France"})},
        {"V8", stringArray({"Ile-de-France", "France"})},
    };
    for (const auto& [uuid, attribute] : want) EXPECT_EQ(object(uuid)->attributeForKey(VEPrismaraPlacesAttributeKey), attribute) << uuid;
}

TEST_F(FacesPlacesTest, CountryFlagIcons) {
    open();
    const platform::ValueDictionary& english = m_plugin->englishCountryNames(m_building);
    // The names are keyed by the place's row id and hold countries alone: the provinces, cities
    // and points of interest in the same tables must not appear.
    EXPECT_EQ(english, (platform::ValueDictionary{{Value(2LL), Value("France")}, {Value(7LL), Value("Atlantis")}}));

    // The lookup returns a more general pointer, so it is cast; a model of another class would
    // come back as null.
    auto place = [&](long long id) { return std::dynamic_pointer_cast<QNPlace>(QNPlace::modelForIdFromDatabase(Value(id), m_building._database)); };
    std::shared_ptr<VEImage> france = m_plugin->iconForCountryPlace(m_building, place(2));
    ASSERT_TRUE(france);
    EXPECT_EQ(france->name(), "country_flag_icon_FR");
    // A country missing from the table gets the country-level icon, quietly.
    std::shared_ptr<VEImage> atlantis = m_plugin->iconForCountryPlace(m_building, place(7));
    // No image at all is accepted as well as the country-level icon.
    EXPECT_TRUE(!atlantis || atlantis->name() == "sl-icon-small_places_country");
    // Checked before the tree is built, so it speaks for the two direct calls above and not for
    // placesGroup.
    EXPECT_TRUE(m_log.empty());

    VEMediaGroupPtr places = m_plugin->placesGroup(m_building);
    ASSERT_EQ(places->childGroups().size(), 2u);
    // Index 1 is France, since Atlantis sorts before it. The icon is asserted first because its
    // name is read next.
    ASSERT_TRUE(places->childGroups()[1]->icon());
    EXPECT_EQ(places->childGroups()[1]->icon()->name(), "country_flag_icon_FR");
}

TEST_F(FacesPlacesTest, MissingFlagImageIsLoggedAndReplaced) {
    // The test's own folder stands in for the resources and holds no flag images. France is in the
    // flag table, so its image name is known but cannot be loaded.
    open(true, m_dir);
    auto france = std::dynamic_pointer_cast<QNPlace>(QNPlace::modelForIdFromDatabase(Value(2LL), m_building._database));
    EXPECT_EQ(m_plugin->iconForCountryPlace(m_building, france), nullptr);
    // Exactly one line is expected. A country absent from the table logs nothing, as the test
    // above shows, whereas a known flag without its image does.
    EXPECT_EQ(m_log, (std::vector<std::string>{"Missing icon for name: country_flag_icon_FR"}));
}

TEST(RecursiveSortTest, GroupsAndObjectsByNameDepthFirst) {
    auto group = [](const char* name) {
        auto g = std::make_shared<VEMediaGroup>(nullptr, VEPrismaraPlacesCityAlbumTypeIdentifier);
        g->setName(name);
        return g;
    };
    auto item = [](std::optional<std::string> name) {
        auto o = std::make_shared<VEMediaObject>(2, name);
        o->setID(name.value_or("none"));
        return o;
    };
    VEMediaGroupPtr root = group("root"), b = group("b"), a = group("B"), inner = group("z");
    root->setChildGroups({b, a});
    b->setChildGroups({inner, group("y")});
    // These objects sit two levels below the root, so they come out sorted only if the call goes
    // all the way down. Their IDs repeat their names, with "none" for the nameless one, so that
    // ids() can show the order.
    inner->setMediaObjects({item("b"), item("a"), item(std::nullopt), item("B")});
    // The one descriptor serves for groups and objects alike, as both have a name. The method is
    // static and needs no plugin or database.
    VEPrismara31Plugin::recursiveSortChildGroupsAndMediaObjectsOfGroupUsingDescriptors(root, {platform::SortDescriptor("name", true)});
    // Case-sensitive; an object without a name first.
    EXPECT_EQ(names(root->childGroups()), (std::vector<std::string>{"B", "b"}));
    EXPECT_EQ(names(b->childGroups()), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(ids(inner->mediaObjectsAsync()), (std::vector<std::string>{"none", "B", "a", "b"}));
}

TEST(RecursiveSortTest, EitherDirectionKeepsTiesInOrderAndMissingNamesAtTheStart) {
    // An object sits in two groups, as a placed version does at two levels.
    auto item = [](std::optional<std::string> name, const char* id) {
        auto o = std::make_shared<VEMediaObject>(2, name);
        o->setID(id);
        return o;
    };
    // a1 and a2 share the name "a" and differ in ID, which makes the order of equal names visible.
    const VEMediaObjectPtr b = item("b", "b"), a1 = item("a", "a1"), none = item(std::nullopt, "none"), a2 = item("a", "a2"), upper = item("B", "B");
    // The outer list starts as b, a1, none, a2, B and the inner one as a2, b, a1. Equal names keep
    // the order of their own list, so a1 precedes a2 outside and follows it inside, in both
    // directions. Descending is therefore not the ascending list read backwards. The nameless
    // object counts as lowest: first when ascending, last when descending.
    const struct {
        bool ascending;
        std::vector<std::string> outer, inner;
    } cases[] = {
        {true, {"none", "B", "a1", "a2", "b"}, {"a2", "a1", "b"}},
        {false, {"b", "a1", "a2", "B", "none"}, {"b", "a2", "a1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascending);
        // Sorting changes the groups in place, so each case builds new ones; the objects
        // themselves are reused.
        auto outer = std::make_shared<VEMediaGroup>(nullptr, VEPrismaraPlacesCountryAlbumTypeIdentifier);
        auto inner = std::make_shared<VEMediaGroup>(nullptr, VEPrismaraPlacesCityAlbumTypeIdentifier);
        outer->setChildGroups({inner});
        outer->setMediaObjects({b, a1, none, a2, upper});
        inner->setMediaObjects({a2, b, a1});
        VEPrismara31Plugin::recursiveSortChildGroupsAndMediaObjectsOfGroupUsingDescriptors(outer, {platform::SortDescriptor("name", c.ascending)});
        EXPECT_EQ(ids(outer->mediaObjectsAsync()), c.outer);
        EXPECT_EQ(ids(inner->mediaObjectsAsync()), c.inner);
    }
}

}  // namespace
