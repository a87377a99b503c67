// The class side of versions: fixed queries against an oracle read straight
// from the file, values over collections, sort descriptors of key paths and
// sorting with missing values, filtering, and batch loading of relationships.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DateTime.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNDatabaseComponent.h"
#include "QNFolder.h"
#include "QNMaster.h"
#include "QNMultiItemQuery.h"
#include "QNVersion.h"
#include "SampleLibrary.h"
#include "library/query/CompilerTestSupport.h"
#include "SystemLog.h"
#include "ZbAddress.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"

using platform::Array;
using platform::Value;
using platform::ValueSet;
using Kind = QNVersionSortDescriptor::Kind;

namespace {

namespace fs = std::filesystem;

// A sample library of 40 versions from a fixed seed, with a second way to read its database
// directly through SQLite. Expected results thus don't depend on the query code under test.
struct Library {
    // `sql` runs on the written Library.rmdb before it opens.
    explicit Library(int64_t minor = 93, const char* sql = nullptr) : env(platform::Date{300000000.0}, "Europe/Paris", "en_US") {
        char tmpl[] = "/tmp/rmqueriesXXXXXX";
        dir = mkdtemp(tmpl);
        SampleLibraryOptions o;
        o.seed = 5;
        o.versions = 40;
        o.minorVersion = minor;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(dir + "/Test.rmlibrary", o, &error);
        // When writing fails, `db` stays null and the constructor returns early. Tests therefore
        // assert `lib.db` before anything else.
        if (!facts) {
            ADD_FAILURE() << error;
            return;
        }
        file = facts->databaseFolder + "/Library.rmdb";
        // The changes go in through a plain connection that is closed again before the library
        // opens, so the library sees the altered rows from its first read.
        if (sql) {
            sqlite3* raw = nullptr;
            sqlite3_open(file.c_str(), &raw);
            if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(raw);
            sqlite3_close(raw);
        }
        installContainerTables();
        db = QNDatabase::make(dir + "/Test.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) ADD_FAILURE() << "the sample does not open";
    }
    ~Library() {
        // Tolerates a library that could not be written. The directory goes after the close, while
        // no file in it is in use.
        if (db) db->closeDatabase();
        fs::remove_all(dir);
    }

    // One text column of the rows the SQL selects, read without the library.
    std::vector<std::string> column(const std::string& sql) const {
        // Opens a read-only connection of its own for each call, so it sees what is in the file
        // and not what the library has cached. An SQL error gives an empty list without a message,
        // which is why tests check that expected sets are not empty.
        std::vector<std::string> out;
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(
            raw, sql.c_str(),
            [](void* o, int, char** values, char**) {
                // Just the first selected column is kept. An SQL NULL arrives as a null pointer
                // and becomes an empty string, since a string can't be built from it.
                static_cast<std::vector<std::string>*>(o)->push_back(values[0] ? values[0] : "");
                // Any other return value would make SQLite stop the query after this row.
                return 0;
            },
            &out, nullptr);
        sqlite3_close(raw);
        return out;
    }
    // Returned as a set because the queries compared with it promise no order.
    std::set<std::string> uuidsWhere(const std::string& where) const {
        std::vector<std::string> v = column("select uuid from QNVersion where " + where);
        return {v.begin(), v.end()};
    }
    Value textList(const std::string& sql) const {
        Array out;
        for (const std::string& s : column(sql)) out.push_back(Value(s));
        return Value(std::move(out));
    }

    // Declared first, so the fixed clock, zone and locale are in force before the library is
    // written and remain until the other members are gone.
    platform::ScopedEnvironment env;
    // A member initializer runs before the constructor body, so the messages from writing and
    // opening the sample are already silenced.
    platform::LogCapture quiet = platform::setSystemLogCapture([](const std::string&) {});
    std::string dir, file;
    std::shared_ptr<QNDatabase> db;
};

// An absent result and an empty one both become an empty set. Tests that care about the difference
// check the optional itself.
std::set<std::string> uuidsOf(const std::optional<ZbModelSet>& models) {
    std::set<std::string> out;
    if (models)
        for (const ZbModelPtr& m : *models) out.insert(m->uuid().value_or(""));
    return out;
}

// Duplicates are already gone and the order is that of the set, so it suits input whose order
// doesn't matter.
ZbModelArray arrayOf(const std::optional<ZbModelSet>& models) { return models ? ZbModelArray(models->begin(), models->end()) : ZbModelArray{}; }

// A version that belongs to no table, with the fields the sorts read.
std::shared_ptr<QNVersion> version(uint64_t id, std::optional<std::string> name = std::nullopt, std::optional<double> date = std::nullopt,
                                   Value width = Value(), std::optional<std::string> project = std::nullopt) {
    auto v = std::make_shared<QNVersion>();
    v->setModelId(id);
    v->cacheName(std::move(name));
    // Without a date nothing is cached, whereas the name, width and project are passed on even
    // when they are empty.
    if (date) v->cacheImageDate(platform::Date{*date});
    v->cacheProcessedWidth(std::move(width));
    v->cacheProjectUuid(std::move(project));
    return v;
}

// Answers 0 for a value that is no array, so a size check fails cleanly instead of reading the
// wrong type.
uint64_t countOfList(const Value& list) { return list.isArray() ? list.array().size() : 0; }

// Keeps the order of the models, which is what the sorting tests compare.
std::vector<uint64_t> idsOf(const std::optional<ZbModelArray>& models) {
    std::vector<uint64_t> out;
    if (models)
        for (const ZbModelPtr& m : *models) out.push_back(m->modelId());
    return out;
}

// Runs each fixed query twice, with the normal and with a lowered limit on bound values, and
// expects the same versions as plain SQL over the file.
TEST(QNVersionQueries, FixedQueriesMatchTheirCriteriaWholeAboveTheBoundValueLimit) {
    Library lib;
    ASSERT_TRUE(lib.db);
    // `at` throws if there is no version 1, so a broken sample shows here and not as a query for
    // an empty project.
    const std::string project = lib.column("select projectUuid from QNVersion where modelId=1").at(0);
    const Value masters = lib.textList("select uuid from QNMaster where modelId <= 12");
    const Value projects = lib.textList("select uuid from QNFolder where folderType=2");
    const Value stacks = lib.textList("select distinct stackUuid from QNVersion where stackUuid is not null");
    // Three masters are the least that exceeds the limit of two bound values set below.
    ASSERT_GE(countOfList(masters), 3u);
    ASSERT_GE(countOfList(stacks), 2u);

    struct Case {
        const char* name;
        std::function<std::optional<ZbModelSet>()> query;
        std::string oracle;
    };
    const std::string master12 = "masterUuid in (select uuid from QNMaster where modelId <= 12)";
    // Master and project queries leave out originals and trashed versions. The stack queries leave
    // out originals alone, so a trashed version of a stack is still expected. The stack list holds
    // every stack in the table, which is why its condition is simply "not null".
    const std::vector<Case> cases = {
        {"master uuids", [&] { return QNVersion::versionsForMasterUuidsFromDatabase(masters, lib.db); },
         master12 + " and isOriginal=0 and isInTrash=0"},
        {"masters",
         [&] {
             ZbModelArray records = arrayOf(QNMaster::modelsForUuidsFromDatabase(masters, lib.db));
             return QNVersion::versionsForMasters(records);
         },
         master12 + " and isOriginal=0 and isInTrash=0"},
        {"project uuid", [&] { return QNVersion::versionsForProjectUuidFromDatabase(project, lib.db); },
         "projectUuid='" + project + "' and isOriginal=0 and isInTrash=0"},
        {"project",
         [&] {
             auto folder = std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForUuidFromDatabase(project, lib.db));
             return QNVersion::versionsForProject(folder);
         },
         "projectUuid='" + project + "' and isOriginal=0 and isInTrash=0"},
        {"project uuids", [&] { return QNVersion::versionsForProjectUuidsFromDatabase(projects, lib.db); },
         "projectUuid in (select uuid from QNFolder where folderType=2) and isOriginal=0 and isInTrash=0"},
        {"stack uuid", [&] { return QNVersion::versionsForStackUuidFromDatabase(stacks.array()[0].string(), lib.db); },
         "stackUuid='" + stacks.array()[0].string() + "' and isOriginal=0"},
        {"stack uuids", [&] { return QNVersion::versionsForStackUuidsFromDatabase(stacks, lib.db); }, "stackUuid is not null and isOriginal=0"},
    };
    // The lowered limit makes every list larger than the statement may bind.
    for (int limit : {-1, 2}) {
        // The first pass, with -1, keeps the connection's own limit. The second lowers it to two,
        // and the queries must still return the whole result without failing or losing a part.
        if (limit > 0) sqlite3_limit(lib.db->databaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, limit);
        for (const Case& c : cases) {
            std::set<std::string> want = lib.uuidsWhere(c.oracle);
            // An empty expectation would also match a query that finds nothing, so each case must
            // select at least one version.
            EXPECT_FALSE(want.empty()) << c.name;
            EXPECT_EQ(uuidsOf(c.query()), want) << c.name << " limit " << limit;
        }
    }
}

// Checks that no input gives an absent result and not an empty collection; the expectations test
// the optional and not its size.
TEST(QNVersionQueries, EmptyInputsAnswerNil) {
    Library lib;
    ASSERT_TRUE(lib.db);
    EXPECT_FALSE(QNVersion::versionsForMasterUuidsFromDatabase(Value(Array{}), lib.db));
    // The uuids may come as a set as well as an array, and an empty one of either kind is treated
    // alike.
    EXPECT_FALSE(QNVersion::versionsForMasterUuidsFromDatabase(Value(ValueSet{}), lib.db));
    EXPECT_FALSE(QNVersion::versionsForMasters({}));
    EXPECT_FALSE(QNVersion::versionsForProjectUuidsFromDatabase(Value(Array{}), lib.db));
    EXPECT_FALSE(QNVersion::versionsForStackUuidsFromDatabase(Value(Array{}), lib.db));
    EXPECT_FALSE(QNVersion::versionsForProject(nullptr));
    EXPECT_FALSE(QNVersion::versionsExternalToProject(nullptr));
    EXPECT_FALSE(QNVersion::sortVersionsByKeyPathAscending({}, "basicProperties.VersionName", true));
    // Masters without versions.
    EXPECT_EQ(QNVersion::maxVersionNumberForMasterUuidsFromDatabase(Value(Array{Value("no such master")}), lib.db), Value(0ULL));
}

TEST(QNVersionQueries, VersionForAddress) {
    Library lib;
    ASSERT_TRUE(lib.db);
    // An address names its library by uuid; the open libraries are found through the database component.
    std::shared_ptr<QNDatabaseComponent> component = QNDatabaseComponent::sharedInstance();
    ASSERT_TRUE(component);
    std::shared_ptr<QNDatabase> db = component->openDatabaseForLibraryPathOptions(lib.dir + "/Test.rmlibrary", 48);
    ASSERT_TRUE(db);
    auto v = std::dynamic_pointer_cast<QNVersion>(QNVersion::modelForIdFromDatabase(Value(3LL), db));
    ASSERT_TRUE(v);
    // Compares pointers: the address has to lead back to the very record loaded above, not to a
    // second copy of it.
    EXPECT_EQ(QNVersion::versionForAddress(v->address()), v);
    EXPECT_EQ(QNVersion::versionForAddress(nullptr), nullptr);
    // The component is shared by the whole process, so the database leaves its list before it is
    // closed. Otherwise a later lookup could reach a closed library.
    component->removeFromOpenDatabases(db);
    db->closeDatabase();
}

// Uses versions built in memory, so the dates and project uuids are exactly those given and no
// library is needed.
TEST(QNVersionQueries, DateRangeAndSameProject) {
    struct Case {
        const char* name;
        ZbModelArray versions;
        std::optional<double> min, max;
        bool sameProject;
    };
    // For "spread" the dates are 50, none, 10 and 90, which gives 10 to 90. For the project,
    // versions without one are skipped until the first project is found. After that a missing
    // project counts as a different one, and no versions at all count as the same project.
    const Case cases[] = {
        {"none", {}, std::nullopt, std::nullopt, true},
        {"one", {version(1, "a", 50.0, Value(), "P")}, 50.0, 50.0, true},
        {"spread, undated skipped",
         {version(1, "a", 50.0, Value(), "P"), version(2, "b", std::nullopt, Value(), "P"), version(3, "c", 10.0, Value(), "P"),
          version(4, "d", 90.0, Value(), "P")},
         10.0, 90.0, true},
        {"leading versions without a project do not count",
         {version(1, "a", 1.0), version(2, "b", 2.0, Value(), "P"), version(3, "c", 3.0, Value(), "P")}, 1.0, 3.0, true},
        {"a later missing project differs", {version(1, "a", 1.0, Value(), "P"), version(2, "b", 2.0)}, 1.0, 2.0, false},
        {"another project", {version(1, "a", 1.0, Value(), "P"), version(2, "b", 2.0, Value(), "Q")}, 1.0, 2.0, false},
    };
    for (const Case& c : cases) {
        // Both results start at -1, so a call that left them untouched would be noticed; with no
        // versions they must come back empty.
        std::optional<platform::Date> min = platform::Date{-1}, max = platform::Date{-1};
        QNVersion::dateRangeOfVersionsMinDateMaxDate(c.versions, &min, &max);
        EXPECT_EQ(min ? std::optional<double>(min->seconds) : std::nullopt, c.min) << c.name;
        EXPECT_EQ(max ? std::optional<double>(max->seconds) : std::nullopt, c.max) << c.name;
        EXPECT_EQ(QNVersion::allInSameProject(c.versions), c.sameProject) << c.name;
    }
}

// An expected descriptor without its direction, which is added when the expectation is compared,
// so one table serves both directions.
struct Want {
    std::string key;
    const char* selector;
    Kind kind;
};

TEST(QNVersionQueries, SortDescriptorsOfKeyPaths) {
    // The row id closes every descriptor list, so versions that are equal in all other keys still
    // have a definite order.
    const Want rowId{"modelIdAsNumber", "compare:", Kind::Plain};
    // Breaks ties by image date unless the image date is the last key asked for. In that case the
    // name, `tailB`, takes its place, since comparing the same date twice would decide nothing.
    const Want tailA{"imageDate", "compare:", Kind::Plain};
    const Want tailB{"name", "caseInsensitiveNumericCompare:", Kind::Plain};
    auto plain = [](std::string k, const char* s = "compare:") { return Want{std::move(k), s, Kind::Plain}; };
    // For keys where versions without a value belong after all others in both directions, unlike
    // `plain`.
    auto last = [](std::string k, const char* s = "compare:") { return Want{std::move(k), s, Kind::NullAtEnd}; };
    const char* numeric = "caseInsensitiveNumericCompare:";
    const char* localized = "localizedCaseInsensitiveCompare:";
    struct Case {
        std::optional<std::string> keyPath;
        std::vector<Want> want;
    };
    // No key path behaves like the image date. Two paths joined by "&" give their keys in that
    // order and share one tail, chosen by the second: project date with image date sorts by
    // projectDate, imageDate, name and row id.
    const Case cases[] = {
        {std::nullopt, {plain("imageDate"), tailB, rowId}},
        {"exifProperties.ImageDate", {plain("imageDate"), tailB, rowId}},
        {"basicProperties.MainRating", {plain("mainRating"), tailA, rowId}},
        {"basicProperties.FileName", {plain("fileName", numeric), tailA, rowId}},
        {"basicProperties.VersionName", {plain("name", numeric), tailA, rowId}},
        {"basicProperties.ImportGroup", {plain("master.importGroupName", localized), tailA, rowId}},
        {"basicProperties.CreateDate", {plain("master.createDate"), tailA, rowId}},
        {"basicProperties.projectDate&exifProperties.ImageDate", {plain("projectDate"), plain("imageDate"), tailB, rowId}},
        {"basicProperties.projectDate&basicProperties.CreateDate", {plain("projectDate"), plain("master.createDate"), tailA, rowId}},
        {"basicProperties.projectDate&iptcProperties.Keywords", {plain("projectDate"), last("keywordNamesAsString", localized), tailA, rowId}},
        {"basicProperties.projectDate&basicProperties.VersionName", {plain("projectDate"), plain("name", numeric), tailA, rowId}},
        {"basicProperties.projectDate&basicProperties.MainRating", {plain("projectDate"), plain("mainRating"), tailA, rowId}},
        {"allBadges",
         {plain("keywords.@count"), plain("hasEnabledAdjustments"), plain("isExternallyEditable"), plain("isMissing"), plain("isNotEditable"), tailA,
          rowId}},
        {"iptcProperties.Keywords", {last("keywordNamesAsString", localized), tailA, rowId}},
        {"basicProperties.ProcessedPixelSize", {last("processedWidth"), last("processedHeight"), tailA, rowId}},
        {"basicProperties.MasterLocation", {plain("basicProperties.MasterLocation", numeric), tailA, rowId}},
        {"basicProperties.ProjectName", {plain("basicProperties.ProjectName", numeric), tailA, rowId}},
        {"basicProperties.ColorLabel", {plain("basicProperties.ColorLabel"), tailA, rowId}},
        // Any other path by its value type: text numerically without case, else the default.
        {"exifProperties.Make", {last("exifProperties.Make", numeric), tailA, rowId}},
        {"statistics.viewed", {last("statistics.viewed"), tailA, rowId}},
    };
    std::vector<std::string> log;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& line) { log.push_back(line); });
    for (bool ascending : {true, false}) {
        for (const Case& c : cases) {
            std::vector<QNVersionSortDescriptor> got = QNVersion::sortDescriptorsForKeyPathAscending(c.keyPath, ascending);
            std::vector<QNVersionSortDescriptor> want;
            // The direction applies to the whole list, so sorting downwards also reverses the
            // tie-breakers and the row id.
            for (const Want& w : c.want) want.emplace_back(w.key, ascending, w.selector, w.kind);
            EXPECT_EQ(got, want) << c.keyPath.value_or("nil") << (ascending ? " up" : " down");
        }
    }
    // The capture refers to the local `log`, so it is taken out before the test can return.
    platform::setSystemLogCapture(previous);
    // Once for each of the two calls with nil.
    EXPECT_EQ(log, std::vector<std::string>(2, "Warning: No sort keyPath provided to sortDescriptorsForKeyPath - using ImageDate"));
}

// Sorts five versions built in memory, with gaps in name, date and width, to show where missing
// values and ties end up.
TEST(QNVersionQueries, SortedByKeyPathWithMissingValues) {
    const ZbModelArray versions = {
        version(1, "Version 10", 30.0, Value(4000LL)), version(2, std::nullopt, 10.0, Value()),     version(3, "version 9", std::nullopt, Value(3000LL)),
        version(4, "Version 9", 20.0, Value(4000LL)),  version(5, "Version 10", std::nullopt, Value()),
    };
    struct Case {
        const char* keyPath;
        bool ascending;
        std::vector<uint64_t> want;
    };
    // By name upwards, version 2 has no name and leads. Versions 3 and 4 are equal without case,
    // and the undated 3 goes first; 5 precedes 1 for the same reason. By width upwards, 3000 comes
    // before the two at 4000, where the date puts 4 before 1. Versions 5 and 2 have no width and
    // close the list.
    const Case cases[] = {
        // Plain descriptors: a missing value before every value, either way;
        // equal names fall to the image date (missing first), then the row id.
        {"basicProperties.VersionName", true, {2, 3, 4, 5, 1}},
        {"basicProperties.VersionName", false, {2, 5, 1, 3, 4}},
        {"exifProperties.ImageDate", true, {3, 5, 2, 4, 1}},
        {"exifProperties.ImageDate", false, {5, 3, 1, 4, 2}},
        // Null-at-end: a version without a processed width after all others, either way.
        {"basicProperties.ProcessedPixelSize", true, {3, 4, 1, 5, 2}},
        {"basicProperties.ProcessedPixelSize", false, {1, 4, 3, 5, 2}},
    };
    // Names ignore case in the C and POSIX locales too; "" is the process's own locale.
    for (const char* locale : {"en_US", "C", "POSIX", ""}) {
        // Created inside the loop, so one locale is undone before the next is set. For "" the id
        // is taken from the system's own environment.
        platform::ScopedEnvironment env(platform::Date{0}, "Europe/Paris", *locale ? locale : platform::systemEnvironment()->localeId());
        for (const Case& c : cases)
            EXPECT_EQ(idsOf(QNVersion::sortVersionsByKeyPathAscending(versions, c.keyPath, c.ascending)), c.want)
                << locale << ": " << c.keyPath << " " << c.ascending;
    }
}

// A filter without a select of its own lets all given versions through, and a null filter does the
// same. Passing `a` twice counts it once, because the result is a set.
TEST(QNVersionQueries, FilterWithoutSelectAnswersTheMembersAsASet) {
    auto filter = std::make_shared<QNMultiItemQuery>();
    auto a = version(1), b = version(2);
    ZbModelSet passed = QNVersion::versionsPassingFilter({a, b, a}, filter);
    EXPECT_EQ(passed.size(), 2u);
    EXPECT_TRUE(QNVersion::versionsPassingFilter({}, filter).empty());
    EXPECT_EQ(QNVersion::versionsPassingFilter({a}, nullptr).size(), 1u);
}

TEST(QNVersionQueries, FilterThroughItsCompiledSelectWithinTheVersions) {
    Library lib;
    ASSERT_TRUE(lib.db);
    // The first 30 of the 40 versions are given, so a filter that searched the whole table could
    // return versions that were not asked about.
    const ZbModelArray versions = arrayOf(QNVersion::modelsFromDatabaseWhere(lib.db, "modelId <= 30"));
    const std::set<std::string> flagged = lib.uuidsWhere("modelId <= 30 and isFlagged=1");
    ASSERT_FALSE(flagged.empty());
    // The criterion on isFlagged gives the filter a select to run, unlike the empty filter in the
    // test above.
    auto filter = compiler_test::group(1, 0, {compiler_test::criterionValue(22, 5, "isFlagged", Value(1LL))});
    ASSERT_TRUE(filter);
    EXPECT_EQ(uuidsOf(QNVersion::versionsPassingFilter(versions, filter)), flagged);
    // Only the given versions are looked through: none of these is flagged.
    const ZbModelArray unflagged = arrayOf(QNVersion::modelsFromDatabaseWhere(lib.db, "modelId <= 30 and isFlagged=0"));
    // The list must not be empty, or the empty result below would hold for any filter.
    ASSERT_FALSE(unflagged.empty());
    EXPECT_TRUE(QNVersion::versionsPassingFilter(unflagged, filter).empty());
}

TEST(QNVersionQueries, VersionsExternalToProject) {
    // The sample's manual albums are all in its first project, and its
    // versions there but for every eighth, in the Driftroll's project; two
    // more move there (no row-id index tables to follow).
    Library lib(91, "UPDATE QNVersion SET projectUuid=(select uuid from QNFolder where folderType=2 order by modelId limit 1 offset 1) "
                    "WHERE modelId in (5, 6)");
    ASSERT_TRUE(lib.db);
    // Ordered by modelId like the subquery in the UPDATE above, so index 1 here is the same
    // project that received versions 5 and 6.
    const std::vector<std::string> projects = lib.column("select uuid from QNFolder where folderType=2 order by modelId");
    ASSERT_GE(projects.size(), 2u);
    auto project = [&](const std::string& uuid) { return std::dynamic_pointer_cast<QNFolder>(QNFolder::modelForUuidFromDatabase(uuid, lib.db)); };

    // Version 5 is a member of a manual album of the first project; 6 of none.
    const std::set<std::string> want = lib.uuidsWhere("projectUuid<>'" + projects[0] + "' and modelId in (select versionId from QNAlbumVersion where albumId in "
                                                      "(select modelId from QNAlbum where albumSubclass=3 and folderUuid='" + projects[0] + "'))");
    // Tests the expectation itself. Both versions lie outside the first project, but only 5 is in
    // one of its manual albums, so membership and not the project alone must decide.
    EXPECT_EQ(want.count(*lib.uuidsWhere("modelId=5").begin()), 1u);
    EXPECT_EQ(want.count(*lib.uuidsWhere("modelId=6").begin()), 0u);
    EXPECT_EQ(uuidsOf(QNVersion::versionsExternalToProject(project(projects[0]))), want);
    // A project without manual albums asks for no versions.
    EXPECT_FALSE(QNVersion::versionsExternalToProject(project(projects[1])));
}

// Compares the relationship caches with the link tables in the file after each of two prefetch
// calls with different relationship names.
TEST(QNVersionQueries, PrefetchFillsOnlyWhatTheCachesLack) {
    Library lib;
    ASSERT_TRUE(lib.db);
    const ZbModelArray versions = arrayOf(QNVersion::modelsFromDatabaseWhere(lib.db, "modelId <= 12"));
    ASSERT_EQ(versions.size(), 12u);
    Array objects(versions.begin(), versions.end());
    // The ids come back as text, so they are compared with `std::to_string` of the model id below.
    const std::vector<std::string> placed = lib.column("select distinct versionId from QNPlaceForVersion where versionId <= 12");
    const std::vector<std::string> tagged = lib.column("select distinct versionId from QNKeywordForVersion where versionId <= 12");
    ASSERT_FALSE(placed.empty());
    // Together with the check above, this guarantees versions with places and versions without, so
    // both outcomes are really tested.
    ASSERT_LT(placed.size(), 12u);

    // Asks for places alone; the loop below also checks that the keyword cache is left untouched
    // by it.
    QNVersion::prefetchRelationshipsForObjects(ValueSet{Value("places")}, objects);
    // References to the library's live caches, so they show the effect of the second prefetch too
    // without being fetched again.
    const std::shared_ptr<ZbRelationshipCache>& places = lib.db->placeIdsForVersionId();
    const std::shared_ptr<ZbRelationshipCache>& keywords = lib.db->keywordIdsForVersionId();
    for (const ZbModelPtr& v : versions) {
        const bool hasPlaces = std::count(placed.begin(), placed.end(), std::to_string(v->modelId())) > 0;
        // A version without places stays uncached.
        EXPECT_EQ(places->hasCacheForKey(v->modelIdAsNumber()), hasPlaces) << v->modelId();
        EXPECT_FALSE(keywords->hasCacheForKey(v->modelIdAsNumber())) << v->modelId();
    }

    // Runs after the places prefetch on the same objects and adds the keyword entries the first
    // call left out.
    QNVersion::prefetchRelationshipsForObjects(ValueSet{Value("keywords"), Value("master")}, objects);
    for (const ZbModelPtr& v : versions) {
        // A version without keywords is cached as having none.
        EXPECT_TRUE(keywords->hasCacheForKey(v->modelIdAsNumber())) << v->modelId();
        const bool hasKeywords = std::count(tagged.begin(), tagged.end(), std::to_string(v->modelId())) > 0;
        // The answer may be null, so it is tested before counting. A cached but empty set means
        // that the version has no keywords.
        auto set = keywords->foreignKeysForKey(v->modelIdAsNumber());
        EXPECT_EQ(set && set->count() > 0, hasKeywords) << v->modelId();
    }
}

}  // namespace
