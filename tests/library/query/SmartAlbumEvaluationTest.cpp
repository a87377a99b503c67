// Every smart album of the sample library evaluated through the album, each
// answer checked against the same versions selected by hand-written SQL.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "CompilerTestSupport.h"
#include "DateTime.h"
#include "QNAlbum.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNMultiItemQuery.h"
#include "QNRatingIndex.h"
#include "QNSelect.h"
#include "QNSingleItemQuery.h"
#include "QNVersion.h"
#include "SampleSmartAlbums.h"
#include "SelectTestSupport.h"
#include "Strings.h"
#include "ZbKCanceler.h"
#include "ZbRidList.h"

using namespace select_test;

namespace {

SampleLibraryOptions smartOptions() {
    SampleLibraryOptions o;
    o.seed = 7;
    o.versions = 150;
    o.previewFiles = false;
    // The tests look albums up by the names in sampleSmartAlbumNames(), so the library has to be
    // written with them.
    o.smartAlbums = true;
    return o;
}

// Month names are read in English; the image dates are the sample's own.
class SmartAlbums : public ::testing::Test {
protected:
    // Declared before lib because members are built in order: the clock, zone and locale are in
    // place while the library is written and opened, and are restored only after it has closed.
    // The fixed time is noon UTC on 15 June 2010.
    platform::ScopedEnvironment m_environment{platform::dateFromUnixTime(1276603200), "America/New_York", "en_US"};
    SampleLib lib{smartOptions()};

    // Answers null when no row has the name or the model found is not a QNAlbum, so callers assert
    // on the result first.
    std::shared_ptr<QNAlbum> album(const std::string& name) {
        return std::dynamic_pointer_cast<QNAlbum>(QNAlbum::anyModelFromDatabaseWhere(lib.db, "name=?", platform::Value(name)));
    }
    // Hand-written SQL over the three files (Faces.db, with lib and props attached).
    Ids handWritten(const std::string& sql) const { return lib.query(sql, "Faces.db"); }
    std::shared_ptr<ZbRidList> allVersions() const { return lib.db->ratingIndex()->allVersionIds()->copy(); }
    // Compares one album's answer with its hand-written test. The expected set must be neither
    // empty nor as large as the whole library, since an album that showed nothing or everything
    // could otherwise pass. A failed ASSERT leaves only this helper, so a calling loop goes on to
    // the next album.
    void expectShown(const std::string& name, const std::map<std::string, std::string>& where) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(where.count(name));
        std::shared_ptr<QNAlbum> a = album(name);
        ASSERT_TRUE(a);
        // The test is appended after "and" without parentheses of its own. One that joins
        // alternatives with "or" must bring them, or originals would come in through the second
        // alternative.
        const Ids expected = handWritten("select modelId from QNVersion where isOriginal=0 and " + where.at(name));
        EXPECT_FALSE(expected.empty());
        EXPECT_LT(expected.size(), lib.all().size());
        EXPECT_EQ(idsOf(a->versionIdsViaSqlRestrictedToIds(allVersions()).get()), expected);
    }
    std::map<std::string, std::string> expectations() const;
};

// The versions of the keywords with these names, and of all their descendants.
std::string keywordVersions(const std::string& nameTest) {
    // Walks down from the matching keywords through parentId. For a keyword K with child C and
    // grandchild G, a version tagged only with G is listed when K matches. "union" rather than
    // "union all" drops ids already found, so the walk ends even if parents form a loop. nameTest
    // is a whole condition and may test other columns, such as parentId.
    return "select versionId from QNKeywordForVersion where keywordId in (with recursive k(id) as (select modelId from QNKeyword where " + nameTest +
           " union select c.modelId from QNKeyword c join k on c.parentId=k.id) select id from k)";
}

// The versions any text search finds for a LIKE pattern.
std::string anyText(const std::string& p) {
    // The pattern is pasted into a quoted literal, so it must hold no single quote. SQLite's like
    // ignores case for ASCII letters by default: '%paris%' finds "Paris", but accented letters
    // have to match exactly.
    const std::string like = " like '" + p + "'";
    const std::string strings = "(select modelId from QNUniqueString where stringProperty" + like + ")";
    // Each select yields one column of version ids, so the whole union fits inside "in (...)" or
    // "not in (...)". Faces are tied to masters, not versions, so a matching face name brings in
    // every version of that master.
    return keywordVersions("name" + like) +
           " union select versionId from QNPlaceForVersion where placeId in (select placeId from QNPlaceName where description" + like + ")" +
           " union select modelId from QNVersion where masterUuid in (select masterUuid from QNDetectedFace where faceKey in "
           "(select faceKey from QNFaceName where name" + like + " or fullName" + like + " or email" + like + "))" +
           " union select versionId from QNOtherProperty where stringId in " + strings +
           " union select versionId from QNIptcProperty where stringId in " + strings +
           " union select versionId from QNExifStringProperty where stringId in " + strings;
}

// Each row holds one property of one version. Two conditions on different keys, such as month and
// day, can't be met by one row and need two of these selects, intersected by version id.
std::string component(const char* key, const std::string& test) {
    return "select versionId from QNExifNumberProperty where propertyKey='" + std::string(key) + "' and " + test;
}

// A test on a master selects all versions made from it. A negated test goes inside the subselect,
// so a version whose master row doesn't exist, or whose master has a null import group, matches
// neither "Smart Import Group" nor "Smart Not Import Group".
std::string masters(const std::string& test) { return "masterUuid in (select uuid from QNMaster where " + test + ")"; }

// The hand-written test of every album, by name.
std::map<std::string, std::string> SmartAlbums::expectations() const {
    // The earliest image date of the sample, from which the date range below is measured. It is
    // read over a separate connection because lib.query() converts its column to unsigned integers
    // and would lose any fraction.
    double first = 0;
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(lib.file("Library.rmdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "select min(imageDate) from QNVersion", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) first = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    // The range covers the sixth to the twelfth hour after the earliest date, both ends included.
    // With a first date of 1000 the bounds are 22600 and 44200, which std::to_string writes with
    // six decimals.
    const std::string from = std::to_string(first + 6 * 3600.0), to = std::to_string(first + 12 * 3600.0);
    // A bare condition rather than a select, so that "not " can be put in front of it. In SQL
    // "not" binds more loosely than "in" and therefore negates the whole membership test.
    const std::string importGroup = "importGroupUuid in (select uuid from QNImportGroup where modelId=(select min(modelId) from QNImportGroup))";
    // The folder of type 2 with the lowest row id. Without the limit and the order the choice of
    // project would not be fixed.
    const std::string project = "(select uuid from QNFolder where folderType=2 order by modelId limit 1)";
    // The project folder and those whose path begins with its path. If that path were "1/4/", the
    // pattern "1/4/%" would match "1/4/9/" and also "1/4/" itself, because % matches an empty
    // rest.
    const std::string subtree = "(select uuid from QNFolder where folderPath like (select folderPath from QNFolder where uuid=" + project + ")||'%')";
    // The keys must be the exact album names, since expectShown looks them up. "Smart Captured
    // After May 15" shows how a date is split into parts: 2 June passes on its month alone, 20 May
    // passes on month and day together, and 15 May passes on neither. The year plays no part.
    return {
        {"Smart Rated 3 Or More", "mainRating>=3"},
        {"Smart Rated 2 To 4", "mainRating between 2 and 4"},
        {"Smart Flagged", "isFlagged=1"},
        {"Smart Hidden", "isHidden=1"},
        {"Smart Not Rated 4 Nor Flagged", "not (mainRating>=4 or isFlagged=1)"},
        {"Smart Color Label 3", "colorLabelIndex=3"},
        {"Smart Travel Or Europe", "modelId in (" + keywordVersions("name in ('Travel', 'Europe') and parentId is null") + ")"},
        {"Smart Keyword Eu", "modelId in (" + keywordVersions("name like 'Eu%'") + ")"},
        {"Smart Text Sea", "modelId in (" + anyText("%sea%") + ")"},
        {"Smart Text Not Paris", "modelId not in (" + anyText("%paris%") + ")"},
        {"Smart Image Date Range", "imageDate>=" + from + " and imageDate<=" + to},
        {"Smart Captured In May", "modelId in (" + component("CaptureMonthOfYear", "numberProperty=5") + ")"},
        {"Smart Captured March To May", "modelId in (" + component("CaptureMonthOfYear", "numberProperty between 3 and 5") + ")"},
        {"Smart Captured After May 15", "(modelId in (" + component("CaptureMonthOfYear", "numberProperty>5") + ") or (modelId in (" +
                                            component("CaptureMonthOfYear", "numberProperty=5") + ") and modelId in (" +
                                            component("CaptureDayOfMonth", "numberProperty>15") + ")))"},
        {"Smart Large Files", masters("fileSize>=3000000")},
        {"Smart Files About 1 MB", masters("fileSize between 990000 and 1100000")},
        {"Smart Referenced", masters("fileIsReference=1")},
        {"Smart Missing", masters("isMissing=1")},
        {"Smart Note Beach", "uuid in (select attachedToUuid from QNNote where note like '%beach%')"},
        {"Smart Cropped", "uuid in (select versionUuid from QNImageAdjustment where name='RKCropOperation' and isEnabled=1)"},
        {"Smart Without Audio", "masterUuid not in (select attachedToUuid from QNAttachment where propertyKey='Audio')"},
        {"Smart Project 1", "projectUuid in (select uuid from QNFolder where folderType=2 and isHidden=0 and name='Project 1')"},
        {"Smart Projects By Row Id", "projectUuid in (select uuid from QNFolder where modelId in (2, 3))"},
        {"Smart In Album 1", "modelId in (select versionId from QNAlbumVersion where albumId=1)"},
        {"Smart Import Group", masters(importGroup)},
        {"Smart Not Import Group", masters("not " + importGroup)},
        {"Smart Place Paris", "modelId in (select versionId from QNPlaceForVersion where placeId in (select placeId from QNPlaceName where description like '%Paris%'))"},
        {"Smart Face Ada", "masterUuid in (select masterUuid from QNDetectedFace where faceKey in (select faceKey from QNFaceName where name='Ada') and rejected=0 and "
                           "ignore=0)"},
        {"Smart Brightness 0.5", "modelId in (select versionId from QNStatistic where propertyKey='Brightness' and abs(numberProperty-0.5)<=0.005)"},
        {"Smart Rated Or Captured In May", "(mainRating<=0 or modelId in (" + component("CaptureMonthOfYear", "numberProperty=5") + "))"},
        {kSampleSmartProjectAlbum, "isFlagged=1 and isInTrash=0 and (projectUuid=" + project +
                                       " or modelId in (select versionId from QNAlbumVersion where albumId in (select modelId from QNAlbum where albumSubclass=3 and "
                                       "isInTrash=0 and folderUuid in " + subtree + ")))"},
    };
}

TEST_F(SmartAlbums, EveryKindAnswersWhatHandWrittenSqlSelects) {
    ASSERT_TRUE(lib.db);
    const std::map<std::string, std::string> where = expectations();
    // Equal sizes, together with the lookup of each name in expectShown, pair the two lists up as
    // long as no name repeats. An album without a test and a test without an album both fail here
    // or there.
    ASSERT_EQ(where.size(), sampleSmartAlbumNames().size());
    for (const std::string& name : sampleSmartAlbumNames()) expectShown(name, where);
}

// Once the limit is 4, SQLite refuses to compile a statement with more parameters on these
// connections, so binding a long list one parameter per entry would fail. The expected answers are
// not affected: lib.query() opens its own connection each time and its SQL holds literals.
TEST_F(SmartAlbums, ListsAboveTheBoundValueLimitAreBoundWhole) {
    ASSERT_TRUE(lib.db);
    // Above the plain values of any one statement, below its lists.
    for (const auto& connection : lib.db->databaseManagers()) setVariableLimit(connection, 4);
    const std::map<std::string, std::string> where = expectations();
    for (const char* name : {"Smart Face Ada", "Smart Projects By Row Id", "Smart Travel Or Europe", "Smart Text Sea", "Smart Text Not Paris", "Smart Place Paris",
                             "Smart Not Import Group"}) {
        expectShown(name, where);
    }
    // Version ids and color labels given as lists.
    platform::Array ids;
    // The odd ids from 1 to 119, sixty values against a limit of four. The SQL below selects the
    // same ids as modelId<=120 and modelId%2=1.
    for (uint64_t id = 1; id <= 120; id += 2) ids.push_back(platform::Value(static_cast<unsigned long long>(id)));
    const platform::Value versionIds(ids);
    const platform::Dictionary criterion{{"queryIsEnabled", platform::Value(true)}, {"queryType", platform::Value(57)}, {"queryQualifier", platform::Value(5)},
                                         {"queryFirstValue", versionIds}};
    auto item = QNSingleItemQuery::initWithInfoDictionary(&criterion);
    QNSelectPtr select = QNSelect::selectFromSingleItemQueryFromDatabase(*item, lib.db);
    ASSERT_TRUE(select);
    // No limiting list is passed, so originals count too and the expected SQL does not test
    // isOriginal.
    EXPECT_EQ(idsOf(select->matchingVersionIdsLimitedToFromDatabase(nullptr, lib.db).get()),
              lib.query("select modelId from QNVersion where modelId<=120 and modelId%2=1"));
}

TEST_F(SmartAlbums, RestrictionsCancelersAndTheAlbumsOwnList) {
    ASSERT_TRUE(lib.db);
    std::shared_ptr<QNAlbum> flagged = album("Smart Flagged");
    ASSERT_TRUE(flagged);
    const Ids expected = lib.query("select modelId from QNVersion where isOriginal=0 and isFlagged=1");
    // Within a restriction only.
    Ids odd;
    // Odd ids cut across the flagged versions, so the restricted answer has to be the intersection
    // of the two, not either set alone.
    for (uint64_t id : lib.all()) {
        if (id % 2) odd.insert(id);
    }
    Ids expectedOdd;
    for (uint64_t id : expected) {
        if (id % 2) expectedOdd.insert(id);
    }
    EXPECT_EQ(idsOf(flagged->versionIdsViaSqlRestrictedToIds(listOf(odd)).get()), expectedOdd);
    // Without a restriction the leaf answers the flag's whole list, originals included.
    EXPECT_EQ(idsOf(flagged->versionIdsViaSqlRestrictedToIds(nullptr).get()), lib.query("select modelId from QNVersion where isFlagged=1"));

    // A cancelled query stops its statements, inverted criteria too.
    auto canceler = std::make_shared<ZbKCanceler>();
    // Cancelled before the queries start, so no partial result can appear and the expected answers
    // are exact.
    canceler->setCanceled(true);
    std::shared_ptr<QNAlbum> notes = album("Smart Note Beach");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(idsOf(notes->versionIdsViaSqlRestrictedToIdsCanceler(allVersions(), canceler).get()).empty());
    std::shared_ptr<QNAlbum> notParis = album("Smart Text Not Paris");
    ASSERT_TRUE(notParis);
    // The inverted criterion answers the whole restriction: a text search stopped with nothing
    // found leaves nothing to exclude. The result of a cancelled query is therefore no real
    // answer, and callers have to look at the canceler.
    EXPECT_EQ(idsOf(notParis->versionIdsViaSqlRestrictedToIdsCanceler(allVersions(), canceler).get()), lib.all());

    // A version passes the album's query as a filter exactly when the album shows it.
    std::shared_ptr<QNMultiItemQuery> query = album("Smart Rated 3 Or More")->userQuery();
    ASSERT_TRUE(query);
    // The same condition as the album's entry in expectations(). The loop below visits only
    // non-originals, so both sides of the comparison leave originals out.
    const Ids rated = lib.query("select modelId from QNVersion where isOriginal=0 and mainRating>=3");
    int checked = 0;
    for (uint64_t id : lib.all()) {
        auto version = std::dynamic_pointer_cast<QNVersion>(QNVersion::modelForIdFromDatabase(platform::Value(static_cast<unsigned long long>(id)), lib.db));
        ASSERT_TRUE(version);
        EXPECT_EQ(version->evaluateFilter(query), rated.count(id) == 1) << id;
        // Each version is loaded and tested by itself, so the check stops after forty. The set is
        // ordered, which makes these the lowest ids.
        if (++checked == 40) break;
    }
    EXPECT_TRUE(album("Smart Flagged")->versionIdList());
}

// Stored queries hold decomposed text, the sample's strings are precomposed:
// a search in either form finds the text written in the other.
TEST_F(SmartAlbums, AccentedSearchesFindEitherUnicodeForm) {
    ASSERT_TRUE(lib.db);
    const std::string composed = platform::nfc("Crème"), decomposed = platform::nfd("Crème");
    // Were the two forms equal, the cases below would repeat each other and prove nothing about
    // normalization.
    ASSERT_NE(composed, decomposed);
    const std::string caption = "select versionId from QNIptcProperty where propertyKey='Caption/Abstract' and stringId in "
                                "(select modelId from QNUniqueString where stringProperty like '%" + composed + "%')";
    // query() attaches only the library and properties files, so SQL that reads the face tables
    // has to start on Faces.db.
    const Ids anywhere = lib.query("select modelId from QNVersion where isOriginal=0 and modelId in (" + anyText("%" + composed + "%") + ")", "Faces.db");
    const Ids captioned = lib.query("select modelId from QNVersion where isOriginal=0 and modelId in (" + caption + ")", "Properties.rmdb");
    ASSERT_FALSE(anywhere.empty());
    ASSERT_FALSE(captioned.empty());
    // The complement of the versions found anywhere, expected for the case with qualifier 24.
    Ids elsewhere;
    for (uint64_t id : lib.all())
        if (!anywhere.count(id)) elsewhere.insert(id);
    struct Case {
        int64_t type, qualifier;
        const char* key;
        std::string value;
        Ids expected;
    };
    // Each search is tried in both forms against one expected set, built from the composed text
    // because that is how the sample stores it. The last two cases look at a single property and
    // name its key; the others have none.
    const Case cases[] = {
        {11, 23, nullptr, decomposed, anywhere}, {11, 23, nullptr, composed, anywhere},   {11, 24, nullptr, decomposed, elsewhere},
        {10, 23, "Caption/Abstract", decomposed, captioned}, {10, 23, "Caption/Abstract", composed, captioned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.qualifier) + (c.value == composed ? " composed" : " decomposed"));
        const platform::Value stored = compiler_test::groupValue(2, 1, platform::Array{compiler_test::criterionValue(c.type, c.qualifier, c.key, platform::Value(c.value))});
        auto query = QNMultiItemQuery::initWithInfoDictionary(&stored.dictionary());
        ASSERT_TRUE(query);
        QNSelectPtr node = QNSelect::selectFromFilterFromDatabase(*query, lib.db);
        ASSERT_TRUE(node);
        // The list of all versions keeps originals out, as isOriginal=0 does in the expected SQL.
        // The temporary list lives until the end of the full expression, so the raw pointer stays
        // valid during the call.
        EXPECT_EQ(idsOf(node->matchingVersionIdsLimitedToFromDatabase(allVersions().get(), lib.db).get()), c.expected);
    }
}

// The statements run read their rows into sets, without "distinct"; a
// searched text made of the engine's own SQL words is bound, never rewritten.
TEST_F(SmartAlbums, SearchedTextsThatReadAsSqlAreOnlyValues) {
    ASSERT_TRUE(lib.db);
    // If the compiler edited its finished SQL as text, the first two searches would be changed
    // along with it and look for something else. "Europe" is an ordinary word put through the same
    // check.
    for (const char* text : {"select distinct ", " in (select distinct ", "Europe"}) {
        SCOPED_TRACE(text);
        const platform::Value stored =
            compiler_test::groupValue(2, 1, platform::Array{compiler_test::criterionValue(11, 24, nullptr, platform::Value(std::string(text)))});
        auto query = QNMultiItemQuery::initWithInfoDictionary(&stored.dictionary());
        ASSERT_TRUE(query);
        QNSelectPtr node = QNSelect::selectFromFilterFromDatabase(*query, lib.db);
        ASSERT_TRUE(node);
        // Here the searched text is part of a quoted literal, which works because none of the
        // three holds a single quote.
        const Ids found = handWritten("select modelId from QNVersion where isOriginal=0 and modelId not in (" + anyText("%" + std::string(text) + "%") + ")");
        EXPECT_EQ(idsOf(node->matchingVersionIdsLimitedToFromDatabase(allVersions().get(), lib.db).get()), found);
    }
}

// Folder row ids name projects by their uuids, read from the cached folders
// or from the table; ids of folders that are gone name nothing, and a
// criterion naming only those is left out.
TEST_F(SmartAlbums, ProjectRowIdsOfFoldersCachedUncachedAndGone) {
    ASSERT_TRUE(lib.db);
    // The three cases are all folders present, one of two gone, and all gone. Only the ids in
    // existing go into the expected SQL, so 999999 must add nothing to what folder 3 selects.
    struct Case {
        Ids folders;
        const char* existing;  // nullptr: the criterion compiles to nothing
    } cases[] = {{{2, 3}, "2, 3"}, {{3, 999999}, "3"}, {{999998, 999999}, nullptr}};
    // Declared outside the loops so that the loaded folders stay alive through the whole cached
    // pass. The uncached pass has to come first, before anything here loads them all.
    std::optional<ZbModelSet> held;
    for (bool cached : {false, true}) {
        if (cached) held = QNFolder::allFoldersFromDatabase(lib.db);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cached ? "cached " : "read ") + (c.existing ? c.existing : "gone"));
            auto item = compiler_test::criterion(56, 25, nullptr, platform::Value(listOf(c.folders)));
            QNSelectPtr select = QNSelect::selectFromSingleItemQueryFromDatabase(*item, lib.db);
            if (!c.existing) {
                // A null select means the criterion is left out, which differs from a select that
                // matches no version.
                EXPECT_FALSE(select);
                continue;
            }
            ASSERT_TRUE(select);
            const Ids expected = lib.query(std::string("select modelId from QNVersion where projectUuid in (select uuid from QNFolder where modelId in (") + c.existing + "))");
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(idsOf(select->matchingVersionIdsLimitedToFromDatabase(nullptr, lib.db).get()), expected);
        }
    }
    // Confirms that the second pass really had the folders loaded and did not just repeat the
    // first.
    ASSERT_TRUE(held);
}

TEST_F(SmartAlbums, CriteriaThatNameRowsResolveOnTheEvaluatingLibrary) {
    ASSERT_TRUE(lib.db);
    // No default database is set: the album, import-group and project-id
    // criteria are resolved on the library the album belongs to.
    ASSERT_FALSE(QNDatabase::database());
    for (const char* name : {"Smart In Album 1", "Smart Import Group", "Smart Projects By Row Id"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<QNAlbum> a = album(name);
        ASSERT_TRUE(a);
        // The library is passed in explicitly here, while the call through the album below has to
        // find it by itself.
        QNSelectPtr onLibrary = QNSelect::selectFromFilterFromDatabase(*a->userQuery(), lib.db);
        ASSERT_TRUE(onLibrary);
        const Ids shown = idsOf(a->versionIdsViaSqlRestrictedToIds(allVersions()).get());
        EXPECT_FALSE(shown.empty());
        // Only a non-empty, proper part of the library is asked for. The exact versions of these
        // three albums are compared in EveryKindAnswersWhatHandWrittenSqlSelects.
        EXPECT_LT(shown.size(), lib.all().size());
    }
}

}  // namespace
