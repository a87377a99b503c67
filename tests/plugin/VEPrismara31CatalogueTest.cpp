// The media-object catalogue, built from a sample library whose first
// versions are set up one case each.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Geometry.h"
#include "PluginFixture.h"
#include "QNContainerTables.h"
#include "SystemLog.h"
#include "VEImage.h"
#include "VELogger.h"
#include "ZbRidList.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

// A plug-in whose way of reading the qualifying rows a test can pin.
class CataloguePlugin : public VEPrismara31Plugin {
public:
    // Left empty, the choice stays with the base plug-in; true or false pins it for the builds
    // that follow, so one library can be read both ways and the results compared.
    std::optional<bool> readsWholeTables;
    bool catalogueReadsWholeTablesForIds(const ZbRidList& ids) const override {
        return readsWholeTables ? *readsWholeTables : VEPrismara31Plugin::catalogueReadsWholeTablesForIds(ids);
    }
};

// One database file of a written library, changed in place before it opens.
class LibraryFile {
public:
    // The transaction opened here covers every later change through this object, and nothing of it
    // is committed before the destructor runs. Failures are reported with EXPECT, so a bad path
    // shows up in the test output along with the statements that fail after it.
    explicit LibraryFile(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK) << path;
        exec("begin");
    }
    // The commit happens at the end of the object's scope, so that scope must end before the
    // library opens or before another LibraryFile writes to the same file; otherwise the changes
    // are not visible or the second writer meets a lock. A temporary commits at the end of its
    // full statement.
    ~LibraryFile() {
        exec("commit");
        sqlite3_close(m_db);
    }
    void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(m_db); }
    // Adds the id to, or takes it from, one stored row-id list of a side table.
    void setInList(const std::string& table, const std::string& indexName, const std::string& value, uint64_t id, bool member) {
        std::shared_ptr<ZbRidList> list;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, ("select ridIndex from " + table + " where indexName=? and value=?").c_str(), -1, &st, nullptr);
        sqlite3_bind_text(st, 1, indexName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            // The pointer belongs to the statement and is valid only until the statement is
            // finalized, so the bytes are decoded from a copy made while the row is still current.
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            platform::Data data(bytes, bytes + sqlite3_column_bytes(st, 0));
            list = ZbRidList::initWithData(&data);
        }
        sqlite3_finalize(st);
        // With no stored row the change starts from an empty list, so a value that the sample
        // never had gets its first list here.
        if (!list) list = std::make_shared<ZbRidList>();
        if (member) list->setRid(id);
        else list->clearRid(id);
        const platform::Data blob = list->encodeAsData();
        sqlite3_prepare_v2(m_db, ("insert or replace into " + table + " (indexName, value, ridIndex) values (?, ?, ?)").c_str(), -1, &st, nullptr);
        sqlite3_bind_text(st, 1, indexName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(st);
    }

private:
    sqlite3* m_db = nullptr;
};

// The case versions: rows 1 to 15 of the sample.
enum CaseId : uint64_t {
    kImage = 1,
    kRejected = 2,
    kTrashed = 3,
    kBlankMaster = 4,
    kStalePreview = 5,
    kNoPreviewPath = 6,
    kOtherMaster = 7,
    kAudio = 8,
    kMovie = 9,
    kNoProject = 10,
    kKeywordsNoProject = 11,
    kEmptySize = 12,
    kParentInPath = 13,
    kMovieWithoutMaster = 14,
    kIsOriginal = 15,
};
// Must equal the last id above: the setup loops from 1 to this number and clears the keywords and
// properties of all versions up to it. The sample rows after it keep what the generator wrote.
constexpr uint64_t kCases = 15;

// Feeds both the type column of the master and the choice of stored type list, so that the two
// agree for each case. A case not named here is an image.
const char* typeOf(uint64_t id) {
    switch (id) {
        case kOtherMaster: return "OTHT";
        case kAudio: return "AUDT";
        case kMovie:
        case kMovieWithoutMaster: return "VIDT";
        default: return "IMGT";
    }
}

// These four get the project 'caseProject'; all other cases get NULL. Their image dates are 2001,
// 2008, 2009 and 2012, which matters for the project date expected of them.
bool inProject(uint64_t id) { return id == kImage || id == kAudio || id == kMovie || id == kEmptySize; }

// Sets every case version up: rated 1, in no trash, on its own master of
// its case's type, with an up-to-date preview at "cases/IMG_<id>.jpg", an
// image date of 2000 + id, and then what its case changes.
void setUpCases(const SampleLibraryFacts& facts) {
    // Each of the three files has its own connection and transaction. All three commit when this
    // function returns, which is before a test's own change opens the same files again.
    LibraryFile library(facts.databaseFolder + "/Library.rmdb");
    LibraryFile proxies(facts.databaseFolder + "/ImageProxies.rmdb");
    LibraryFile properties(facts.databaseFolder + "/Properties.rmdb");
    // The folder's name, 'Cases', turns up later as the last keyword of each object in this
    // project, so changing it changes the expected keyword lists.
    library.exec("insert into QNFolder (modelId, uuid, folderType, name, parentFolderUuid, folderPath, isMagic, isInTrash, isHidden) values "
                 "(90000, 'caseProject', 2, 'Cases', 'LibraryFolder', '1/90000/', 0, 0, 0)");
    // Clears what the generator gave these versions, because the attribute test compares complete
    // property lists and a leftover keyword or caption would add a key to them.
    library.exec("delete from QNKeywordForVersion where versionId <= " + std::to_string(kCases));
    properties.exec("delete from QNIptcProperty where versionId <= " + std::to_string(kCases));
    for (uint64_t id = 1; id <= kCases; ++id) {
        const std::string n = std::to_string(id);
        // The master's uuid is looked up by modelId because the generator chose it. Stack,
        // coordinates and project are set to NULL so that their keys appear just for the cases
        // that set them.
        library.exec("update QNVersion set masterId=" + n + ", masterUuid=(select uuid from QNMaster where modelId=" + n +
                     "), mainRating=1, isInTrash=0, isOriginal=0, imageDate=" + std::to_string(2000 + id) + ", projectUuid=" +
                     (inProject(id) ? "'caseProject'" : "NULL") + ", name='Case " + n + "', fileName='IMG_" + n +
                     ".jpg', stackUuid=NULL, exifLatitude=NULL, exifLongitude=NULL, isFlagged=0, processedWidth=640, processedHeight=480 where modelId=" + n);
        library.exec(std::string("update QNMaster set type='") + typeOf(id) + "', fileIsReference=0, imagePath='m/IMG_" + n + ".mov', duration=12.5 where modelId=" + n);
        // A rating of 1 satisfies both thresholds. The lists are kept in step with the column by
        // hand, since nothing in this setup derives one from the other.
        for (const char* rating : {">=0", ">=1"}) library.setInList("QNVersion_RidIndexes", "mainRating", rating, id, true);
        library.setInList("QNVersion_RidIndexes", "mainRating", "all", id, true);
        library.setInList("QNVersion_RidIndexes", "isInTrash", "1", id, false);
        library.setInList("QNVersion_RidIndexes", "blankMasterVersions", "1", id, false);
        // Goes through all four types and not just the right one, so the id also leaves the list
        // where the generator had put it. Version 8, for example, is set in AUDT and cleared from
        // IMGT, VIDT and OTHT.
        for (const char* type : {"IMGT", "AUDT", "VIDT", "OTHT"}) library.setInList("QNMaster_RidIndexes", "type", type, id, std::string(type) == typeOf(id));
        // The preview date is 1000 + id while the image date is 2000 + id, so a mix-up of the two
        // shows: version 9 must give 1009 as modification date and 2009 as image date.
        proxies.exec("update QNImageProxyState set fullSizePreviewUpToDate=1, fullSizePreviewPath='cases/IMG_" + n +
                     ".jpg', fullSizePreviewChangeDate=" + std::to_string(1000 + id) + " where versionId=" + n);
        proxies.setInList("QNImageProxyState_RidIndexes", "fullSizePreviewUpToDate", "1", id, true);
    }
    // The cases.
    for (const char* rating : {">=0", ">=1"}) library.setInList("QNVersion_RidIndexes", "mainRating", rating, kRejected, false);
    library.exec("update QNVersion set mainRating=-1 where modelId=" + std::to_string(kRejected));
    // Trash and stale preview are changed in the stored lists alone: the isInTrash column still
    // says 0 and fullSizePreviewUpToDate still says 1. Leaving these versions out therefore
    // depends on the lists being consulted.
    library.setInList("QNVersion_RidIndexes", "isInTrash", "1", kTrashed, true);
    library.setInList("QNVersion_RidIndexes", "blankMasterVersions", "1", kBlankMaster, true);
    proxies.setInList("QNImageProxyState_RidIndexes", "fullSizePreviewUpToDate", "1", kStalePreview, false);
    // The version stays in the up-to-date list, so it still qualifies and is read; without a path,
    // though, it gets no media object. The same holds for the path that climbs out of its folder.
    proxies.exec("update QNImageProxyState set fullSizePreviewPath=NULL where versionId=" + std::to_string(kNoPreviewPath));
    proxies.exec("update QNImageProxyState set fullSizePreviewPath='cases/../../secret.jpg' where versionId=" + std::to_string(kParentInPath));
    proxies.exec("update QNImageProxyState set fullSizePreviewChangeDate=NULL where versionId=" + std::to_string(kNoProject));
    // Only the uuid link breaks. The masterId is still 14 and the VIDT list still holds 14, so the
    // version remains a movie whose master record cannot be found by uuid.
    library.exec("update QNVersion set masterUuid='noSuchMaster' where modelId=" + std::to_string(kMovieWithoutMaster));
    library.exec("update QNVersion set processedWidth=NULL, processedHeight=NULL where modelId=" + std::to_string(kEmptySize));
    // The rating of 3 still satisfies the two threshold lists set above, so those need no further
    // change. This is the one case with a stack, coordinates and a flag.
    library.exec("update QNVersion set stackUuid='stackA', exifLatitude=48.5, exifLongitude=2.25, isFlagged=1, mainRating=3 where modelId=" +
                 std::to_string(kImage));
    // Rated and shown, but an original: the rating lists never hold one.
    for (const char* list : {">=0", ">=1", "all"}) library.setInList("QNVersion_RidIndexes", "mainRating", list, kIsOriginal, false);
    // Keywords: two with the movie, one twice and an unknown one without a project.
    library.exec("insert into QNKeywordForVersion (versionId, keywordId) values (9, 1), (9, 2), (11, 3), (11, 4), (11, 3), (11, 9999)");
    // A caption for the image, and one whose text is missing for the audio.
    properties.exec("insert into QNIptcProperty (versionId, propertyKey, stringId) values (1, 'Caption/Abstract', 1000000), (8, 'Caption/Abstract', 999999999)");
}

class CatalogueTest : public PluginFixture {
protected:
    // Holds the package path of the library opened last through openCases; a second call
    // overwrites it, so a test that needs the first path must use it before that.
    std::string m_package;
    std::string m_resources;
    QNDatabasePtr m_db;
    std::shared_ptr<CataloguePlugin> m_plugin;
    std::vector<VELogEntry> m_log;
    VELogger::Capture m_oldCapture;

    // The base runs first and the paths are built from m_dir after it. The log capture points into
    // this fixture, which is why TearDown has to put the old one back.
    void SetUp() override {
        PluginFixture::SetUp();
        m_oldCapture = VELogger::sharedLogger().setCapture([this](const VELogEntry& e) { m_log.push_back(e); });
        m_resources = m_dir + "/Resources";
        ASSERT_EQ(std::system(("mkdir -p '" + m_resources + "'").c_str()), 0);
        // The contents are placeholders: the tests compare the path of the first file and the name
        // of the second, and look at no pixels.
        std::ofstream(m_resources + "/Audio-512x512.tiff") << "tiff";
        std::ofstream(m_resources + "/audio.tiff") << "tiff";
        m_plugin = std::make_shared<CataloguePlugin>();
        m_plugin->setPluginBundle(VEBundle("test.catalogue", m_resources));
    }
    void TearDown() override {
        // Closes just the library held in m_db. A test that opens another one closes it itself,
        // and one that has already closed m_db sets it to null.
        if (m_db) m_db->closeDatabase();
        VELogger::sharedLogger().setCapture(m_oldCapture);
        PluginFixture::TearDown();
    }

    // `change` runs on the written files before the library opens.
    QNDatabasePtr openCases(const std::string& name, int64_t minor = 93, const std::function<void(const SampleLibraryFacts&)>& change = {}) {
        m_package = m_dir + "/" + name;
        SampleLibraryOptions options;
        // Forty versions leave 25 untouched rows behind the 15 cases, so the builds also meet
        // ordinary data.
        options.versions = 40;
        options.minorVersion = minor;
        // No preview files are written, so the preview paths the tests expect come from the
        // database rows and not from files found on disk.
        options.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(m_package, options, &error);
        EXPECT_TRUE(facts) << error;
        if (facts && minor >= 92) setUpCases(*facts);
        if (facts && change) change(*facts);
        installContainerTables();
        auto db = QNDatabase::make(m_package);
        EXPECT_TRUE(db->openDatabaseWithOptions(48));
        return db;
    }

    // Each call starts from a new, empty snapshot, so comparing two builds compares two full
    // readings. The result of masterImageList is ignored because the snapshot passed in is what
    // gets filled.
    VEPrismara31LoadSnapshot build(const QNDatabasePtr& db) {
        VEPrismara31LoadSnapshot snapshot;
        snapshot._database = db;
        m_plugin->masterImageList(snapshot);
        return snapshot;
    }
};

// Goes from row id to uuid and from uuid to object. Null can mean that the version did not qualify
// or that it qualified but got no object; a test that needs to tell them apart checks
// _versionUuidForId as well.
VEMediaObjectPtr objectOf(const VEPrismara31LoadSnapshot& s, uint64_t id) {
    auto uuid = s._versionUuidForId.find(static_cast<int64_t>(id));
    if (uuid == s._versionUuidForId.end()) return nullptr;
    auto found = s._masterImageList.find(uuid->second);
    return found == s._masterImageList.end() ? nullptr : found->second;
}

// A null list counts as holding nothing, which lets the tests ask about lists that were never
// built or have been unloaded.
bool isIn(const std::shared_ptr<const ZbRidList>& list, uint64_t id) { return list && list->isSet(id); }

TEST_F(CatalogueTest, WhichVersionsBecomeMediaObjects) {
    m_db = openCases("Cases.rmlibrary");
    VEPrismara31LoadSnapshot s = build(m_db);
    ASSERT_TRUE(s._masterImageListBuilt);

    struct Expected {
        uint64_t id;
        // Separate from the media type because the two steps differ: versions 6, 7 and 13 qualify
        // and have their uuid read, yet end without an object.
        bool qualifies;  // in the qualifying list (and so read, with its uuid)
        int mediaType;   // 0: no media object
    };
    const Expected table[] = {
        {kImage, true, 2},        {kRejected, false, 0},          {kTrashed, false, 0},      {kBlankMaster, false, 0},
        {kStalePreview, false, 0}, {kNoPreviewPath, true, 0},      {kOtherMaster, true, 0},   {kAudio, true, 1},
        {kMovie, true, 3},        {kNoProject, true, 2},          {kKeywordsNoProject, true, 2}, {kEmptySize, true, 2},
        {kParentInPath, true, 0}, {kMovieWithoutMaster, true, 3}, {kIsOriginal, false, 0},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE("version " + std::to_string(e.id));
        EXPECT_EQ(isIn(s._versionIdList, e.id), e.qualifies);
        EXPECT_EQ(s._versionUuidForId.count(static_cast<int64_t>(e.id)), e.qualifies ? 1u : 0u);
        VEMediaObjectPtr object = objectOf(s, e.id);
        EXPECT_EQ(object ? object->mediaType() : 0, e.mediaType);
        // The per-type lists hold versions that became objects, not all versions of that type.
        // Version 13 has an image master, but its rejected path keeps it out of the image list.
        EXPECT_EQ(isIn(s._imageVersionIdList, e.id), e.mediaType == 2);
        EXPECT_EQ(isIn(s._audioVersionIdList, e.id), e.mediaType == 1);
        EXPECT_EQ(isIn(s._videoVersionIdList, e.id), e.mediaType == 3);
    }
    // Every object is keyed by its own uuid.
    for (const auto& [uuid, object] : s._masterImageList) EXPECT_EQ(object->ID(), uuid.str());

    // The preview path that climbs out of the previews folder is logged once.
    int skipped = 0;
    // Only version 13 has this file name in its preview path, so other log entries are passed over
    // and the count is about that one row.
    for (const VELogEntry& e : m_log) {
        if (e.message.find("secret.jpg") == std::string::npos) continue;
        ++skipped;
        EXPECT_EQ(e.mask, 256u);
        EXPECT_EQ(e.sender, "VEPrismara31Plugin");
    }
    EXPECT_EQ(skipped, 1);
}

TEST_F(CatalogueTest, AttributesAndSourceProperties) {
    m_db = openCases("Cases.rmlibrary");
    VEPrismara31LoadSnapshot s = build(m_db);
    const std::string previews = m_package + "/Previews/cases/";
    const std::string audioThumbnail = m_resources + "/Audio-512x512.tiff";
    // Keywords 1 and 2 come first in the order of their ids, followed by the project's name. The
    // joined string in the movie's row must follow the same order.
    const Value keywordsOfMovie(Array{Value("Travel"), Value("Paris"), Value("Cases")});

    struct Row {
        uint64_t id;
        std::vector<std::pair<std::string, Value>> properties;  // in their order
        std::string thumbnail;
        double modificationDate;
    };
    // A key is listed only if the object must have it: the audio row has no stack or coordinates
    // because its columns are NULL. The ID value is a blank to be replaced by the uuid, which is
    // known only once the library is written. The project date is 2001 for every member, the image
    // date of version 1 and the earliest in the project.
    const Row rows[] = {
        {kImage,
         {{VEPrismaraMediaTypeKey, Value("Image")},
          {VEPrismaraCommentKey, Value("Sunset over the sea")},
          {VEPrismaraCaptionKey, Value("Case 1")},
          {VENameKey, Value("Case 1")},
          {"fileName", Value("IMG_1.jpg")},
          {"stackUuid", Value("stackA")},
          {VEPrismaraLatitudeKey, Value(48.5)},
          {VEPrismaraLongitudeKey, Value(2.25)},
          {VEPrismaraImagePathKey, Value(previews + "IMG_1.jpg")},
          {VEPrismaraThumbPathKey, Value(previews + "thumb_IMG_1.jpg")},
          {VEPrismaraFlaggedKey, Value(1)},
          {VEPrismaraModDateAsTimerIntervalKey, Value(1001.0)},
          {VEPrismaraDateAsTimerIntervalKey, Value(2001.0)},
          {VEPrismaraRatingKey, Value(3)},
          {"ID", Value()},
          {VEMediaObjectResolutionStringKey, Value("{640, 480}")},
          {"projectDate", Value(Date{2001})},
          {VEMediaObjectKeywordsKey, Value(Array{Value("Cases")})},
          {"keywordNamesAsString", Value("Cases")}},
         previews + "thumb_IMG_1.jpg",
         1001},
        {kAudio,
         {{VEPrismaraMediaTypeKey, Value("Audio")},
          {VEPrismaraCaptionKey, Value("Case 8")},
          {VENameKey, Value("Case 8")},
          {"fileName", Value("IMG_8.jpg")},
          {VEPrismaraImagePathKey, Value(previews + "IMG_8.jpg")},
          {VEPrismaraThumbPathKey, Value(audioThumbnail)},
          {VEPrismaraFlaggedKey, Value(0)},
          {VEPrismaraModDateAsTimerIntervalKey, Value(1008.0)},
          {VEPrismaraDateAsTimerIntervalKey, Value(2008.0)},
          {VEPrismaraRatingKey, Value(1)},
          {"ID", Value()},
          {VEMediaObjectResolutionStringKey, Value("{640, 480}")},
          {"projectDate", Value(Date{2001})},
          {VEMediaObjectKeywordsKey, Value(Array{Value("Cases")})},
          {"keywordNamesAsString", Value("Cases")}},
         audioThumbnail,
         1008},
        {kMovie,
         {{VEPrismaraMediaTypeKey, Value("Movie")},
          {VEMediaObjectDurationKey, Value(12.5)},
          {VEPrismaraCaptionKey, Value("Case 9")},
          {VENameKey, Value("Case 9")},
          {"fileName", Value("IMG_9.jpg")},
          {VEPrismaraImagePathKey, Value(previews + "IMG_9.jpg")},
          {VEPrismaraThumbPathKey, Value(previews + "thumb_IMG_9.jpg")},
          {VEPrismaraOriginalPathKey, Value(m_package + "/Masters/m/IMG_9.mov")},
          {VEPrismaraFlaggedKey, Value(0)},
          {VEPrismaraModDateAsTimerIntervalKey, Value(1009.0)},
          {VEPrismaraDateAsTimerIntervalKey, Value(2009.0)},
          {VEPrismaraRatingKey, Value(1)},
          {"ID", Value()},
          {VEMediaObjectResolutionStringKey, Value("{640, 480}")},
          {"projectDate", Value(Date{2001})},
          {VEMediaObjectKeywordsKey, keywordsOfMovie},
          {"keywordNamesAsString", Value("Travel, Paris, Cases")}},
         previews + "thumb_IMG_9.jpg",
         1009},
        // No project, no keywords, no preview date: the distant past.
        {kNoProject,
         {{VEPrismaraMediaTypeKey, Value("Image")},
          {VEPrismaraCaptionKey, Value("Case 10")},
          {VENameKey, Value("Case 10")},
          {"fileName", Value("IMG_10.jpg")},
          {VEPrismaraImagePathKey, Value(previews + "IMG_10.jpg")},
          {VEPrismaraThumbPathKey, Value(previews + "thumb_IMG_10.jpg")},
          {VEPrismaraFlaggedKey, Value(0)},
          {VEPrismaraModDateAsTimerIntervalKey, Value(platform::kDistantPast.seconds)},
          {VEPrismaraDateAsTimerIntervalKey, Value(2010.0)},
          {VEPrismaraRatingKey, Value(1)},
          {"ID", Value()},
          {VEMediaObjectResolutionStringKey, Value("{640, 480}")}},
         previews + "thumb_IMG_10.jpg",
         platform::kDistantPast.seconds},
        // Keywords without a project: each keyword once, unknown ones left out.
        {kKeywordsNoProject,
         {{VEPrismaraMediaTypeKey, Value("Image")},
          {VEPrismaraCaptionKey, Value("Case 11")},
          {VENameKey, Value("Case 11")},
          {"fileName", Value("IMG_11.jpg")},
          {VEPrismaraImagePathKey, Value(previews + "IMG_11.jpg")},
          {VEPrismaraThumbPathKey, Value(previews + "thumb_IMG_11.jpg")},
          {VEPrismaraFlaggedKey, Value(0)},
          {VEPrismaraModDateAsTimerIntervalKey, Value(1011.0)},
          {VEPrismaraDateAsTimerIntervalKey, Value(2011.0)},
          {VEPrismaraRatingKey, Value(1)},
          {"ID", Value()},
          {VEMediaObjectResolutionStringKey, Value("{640, 480}")},
          {VEMediaObjectKeywordsKey, Value(Array{Value("Family"), Value("Sea")})},
          {"keywordNamesAsString", Value("Family, Sea")}},
         previews + "thumb_IMG_11.jpg",
         1011},
    };
    // A missing object ends the test here, since everything below dereferences it.
    for (const Row& row : rows) {
        SCOPED_TRACE("version " + std::to_string(row.id));
        VEMediaObjectPtr o = objectOf(s, row.id);
        ASSERT_NE(o, nullptr);
        const std::string uuid = s._versionUuidForId.at(static_cast<int64_t>(row.id)).str();
        EXPECT_EQ(o->ID(), uuid);
        EXPECT_EQ(o->name(), std::optional<std::string>("Case " + std::to_string(row.id)));
        EXPECT_EQ(o->mediaSourceType(), 0x102);
        EXPECT_EQ(o->sourcePluginIdentifier(), "test.catalogue");
        // The preview path is the previews folder plus the stored path; the thumbnail sits in the
        // same folder with "thumb_" before the file name, so IMG_9.jpg gives thumb_IMG_9.jpg.
        // Audio uses the picture from the plug-in's resources as thumbnail.
        EXPECT_EQ(o->path(), previews + "IMG_" + std::to_string(row.id) + ".jpg");
        EXPECT_EQ(o->thumbnailPath(), row.thumbnail);
        EXPECT_EQ(o->modificationDate(), std::optional<Date>(Date{row.modificationDate}));
        // The size exists in two forms, a size object as attribute and the text "{640, 480}" as
        // source property, so both have to be checked.
        const Value size = o->attributeForKey(VEMediaObjectResolutionKey);
        ASSERT_NE(size.objectAs<platform::SizeValue>(), nullptr);
        EXPECT_EQ(size.objectAs<platform::SizeValue>()->size(), (platform::Size{640, 480}));
        // Only audio carries an icon, named after audio.tiff without its extension. It is separate
        // from the thumbnail, which comes from Audio-512x512.tiff.
        if (row.id == kAudio) {
            ASSERT_NE(o->icon(), nullptr);
            EXPECT_EQ(o->icon()->name(), "audio");
        } else {
            EXPECT_EQ(o->icon(), nullptr);
        }
        const Dictionary p = o->sourceProperties();
        // The keys are compared as a sequence, so an extra, missing or misplaced key fails even
        // where all values are right. The values follow in the loop below, with the uuid put in
        // for ID.
        std::vector<std::string> keys;
        for (const auto& [k, v] : p) keys.push_back(k);
        std::vector<std::string> expectedKeys;
        for (const auto& [k, v] : row.properties) expectedKeys.push_back(k);
        EXPECT_EQ(keys, expectedKeys);
        for (const auto& [k, v] : row.properties) EXPECT_EQ(p.get(k), k == "ID" ? Value(uuid) : v) << k;
        // The flag is an attribute too, for the badge.
        EXPECT_EQ(o->attributeForKey(VEPrismaraFlaggedKey), p.get(VEPrismaraFlaggedKey));
    }

    // A movie whose master record is missing: no duration, no original path.
    VEMediaObjectPtr orphan = objectOf(s, kMovieWithoutMaster);
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(orphan->sourceProperties().contains(VEMediaObjectDurationKey));
    EXPECT_FALSE(orphan->sourceProperties().contains(VEPrismaraOriginalPathKey));
    EXPECT_EQ(orphan->sourceProperties().get(VEPrismaraMediaTypeKey), Value("Movie"));
    // Empty processed sizes count as 0.
    VEMediaObjectPtr unsized = objectOf(s, kEmptySize);
    ASSERT_NE(unsized, nullptr);
    EXPECT_EQ(unsized->sourceProperties().get(VEMediaObjectResolutionStringKey), Value("{0, 0}"));
    EXPECT_EQ(unsized->attributeForKey(VEMediaObjectResolutionKey).objectAs<platform::SizeValue>()->size(), (platform::Size{0, 0}));
}

// Everything an object shows, as one text, for comparing builds.
std::map<std::string, std::string> describe(const VEPrismara31LoadSnapshot& s) {
    std::map<std::string, std::string> out;
    for (const auto& [key, o] : s._masterImageList) {
        const std::string& uuid = key.str();
        std::string text = std::to_string(o->mediaType()) + "|" + o->path() + "|" + o->thumbnailPath() + "|" +
                           Value(o->modificationDate().value_or(Date{})).description() + "|" + o->attributeForKey(VEMediaObjectResolutionKey).description();
        for (const auto& [k, v] : o->sourceProperties()) text += "|" + k + "=" + v.description();
        out[uuid] = text;
    }
    return out;
}

TEST_F(CatalogueTest, BoundListsAndWholeTablesAgree) {
    m_db = openCases("Cases.rmlibrary");
    // The same plug-in and the same open library serve all the builds, so the pinned way of
    // reading is the only thing that changes between the first two.
    m_plugin->readsWholeTables = true;
    VEPrismara31LoadSnapshot whole = build(m_db);
    m_plugin->readsWholeTables = false;
    VEPrismara31LoadSnapshot bound = build(m_db);
    // Lists longer than the statements take go whole through the list table.
    for (const auto& connection : {m_db->databaseManager(), m_db->propertyDatabaseManager(), m_db->imageProxyDatabaseManager()})
        sqlite3_limit(connection->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    // The pin is still false here, so this build takes the route by ids. With room for two
    // variables per statement, any list of three or more ids can no longer be bound one by one.
    VEPrismara31LoadSnapshot beyondLimit = build(m_db);

    // The cases alone give seven objects: four images, one audio and two movies. More than eight
    // therefore proves that ordinary sample rows take part, and that the comparisons below are not
    // between empty maps.
    ASSERT_GT(whole._masterImageList.size(), 8u);
    EXPECT_EQ(describe(bound), describe(whole));
    EXPECT_EQ(describe(beyondLimit), describe(whole));
    EXPECT_EQ(bound._versionUuidForId, whole._versionUuidForId);
    EXPECT_EQ(beyondLimit._versionUuidForId, whole._versionUuidForId);
    // The texts above do not include the per-type lists, so these are compared on their own.
    for (const auto* s : {&bound, &beyondLimit}) {
        EXPECT_TRUE(s->_imageVersionIdList->isEqual(*whole._imageVersionIdList));
        EXPECT_TRUE(s->_audioVersionIdList->isEqual(*whole._audioVersionIdList));
        EXPECT_TRUE(s->_videoVersionIdList->isEqual(*whole._videoVersionIdList));
    }
}

TEST_F(CatalogueTest, ASecondCallBuildsNothingAndARebuildStartsAfresh) {
    m_db = openCases("Cases.rmlibrary");
    VEPrismara31LoadSnapshot s = build(m_db);
    // Keeps the address of the returned map, so that the later call can be shown to return the
    // very same map and not an equal copy.
    const auto* first = &m_plugin->masterImageList(s);
    VEMediaObjectPtr image = objectOf(s, kImage);
    ASSERT_NE(image, nullptr);
    // Answered as it stands: the same objects, even after the library changed.
    {
        // The inner scope ends before the next call, so the new name is already committed when the
        // catalogue is asked again. Getting the old name then means that the row was not read
        // again.
        LibraryFile library(m_package + "/Database/Library.rmdb");
        library.exec("update QNVersion set name='Renamed' where modelId=1");
    }
    EXPECT_EQ(&m_plugin->masterImageList(s), first);
    EXPECT_EQ(objectOf(s, kImage), image);
    EXPECT_EQ(image->name(), std::optional<std::string>("Case 1"));

    // A rebuild over a library where the image no longer qualifies drops it
    // from every list, the per-type ones included.
    QNDatabasePtr second = openCases("Second.rmlibrary", 93, [](const SampleLibraryFacts& facts) {
        // Runs after the case setup, which had put the image into both threshold lists; taking it
        // out here makes it fail to qualify in the second library only.
        LibraryFile library(facts.databaseFolder + "/Library.rmdb");
        for (const char* rating : {">=0", ">=1"}) library.setInList("QNVersion_RidIndexes", "mainRating", rating, kImage, false);
    });
    // Unloading has to come before the rebuild: while the snapshot is marked as built,
    // masterImageList answers with what it holds and would ignore the new database.
    m_plugin->unloadMasterImageList(s);
    EXPECT_FALSE(s._masterImageListBuilt);
    EXPECT_TRUE(s._masterImageList.empty());
    EXPECT_EQ(s._versionIdList, nullptr);
    EXPECT_TRUE(s._versionUuidForId.empty());
    s._database = second;
    m_plugin->masterImageList(s);
    EXPECT_EQ(objectOf(s, kImage), nullptr);
    EXPECT_FALSE(isIn(s._versionIdList, kImage));
    EXPECT_FALSE(isIn(s._imageVersionIdList, kImage));
    // Shows that the image list was filled again. Without this check, a list that was left empty
    // would also pass the line above.
    EXPECT_TRUE(isIn(s._imageVersionIdList, kNoProject));
    // TearDown closes only m_db, which is still the first library.
    second->closeDatabase();
}

TEST_F(CatalogueTest, AMovieOnAnUnknownVolumeHasItsDurationButNoMasterPath) {
    m_db = openCases("Referenced.rmlibrary", 93, [](const SampleLibraryFacts& facts) {
        // The temporary commits and closes at the end of this statement, so the change is in the
        // file before openCases goes on to open the library.
        LibraryFile(facts.databaseFolder + "/Library.rmdb")
            .exec("update QNMaster set fileIsReference=1, fileVolumeUuid='noSuchVolume' where modelId=" + std::to_string(kMovie));
    });
    VEPrismara31LoadSnapshot s = build(m_db);
    VEMediaObjectPtr movie = objectOf(s, kMovie);
    ASSERT_NE(movie, nullptr);
    // The duration comes straight from the master row, while the original path also needs the
    // volume to be resolved. Losing the second must not cost the first.
    EXPECT_EQ(movie->sourcePropertyForKey(VEMediaObjectDurationKey), Value(12.5));
    EXPECT_TRUE(movie->sourcePropertyForKey(VEPrismaraOriginalPathKey).isNull());
}

TEST_F(CatalogueTest, MinorVersion89ReadsThirteenColumnsAndKindsByMasterUuid) {
    // At this minor version openCases sets up no cases, so nothing is known in advance about
    // single rows. The expected kinds and durations are read from the file itself.
    m_db = openCases("Old.rmlibrary", 89);
    VEPrismara31LoadSnapshot s = build(m_db);
    ASSERT_FALSE(s._masterImageList.empty());
    // Each object's kind is its master's type, found by the version's master uuid.
    sqlite3* raw = nullptr;
    // A separate connection with a plain join on the master's uuid gives the expected values,
    // independent of the plug-in's own queries.
    ASSERT_EQ(sqlite3_open((m_package + "/Database/Library.rmdb").c_str(), &raw), SQLITE_OK);
    std::map<std::string, std::string> typeOfVersion;
    std::map<std::string, double> durationOfVersion;
    sqlite3_stmt* st = nullptr;
    // A master without a duration counts as 0 here, and the movie check below then expects 0 for
    // it as well.
    sqlite3_prepare_v2(raw, "select v.uuid, m.type, ifnull(m.duration, 0) from QNVersion v join QNMaster m on m.uuid = v.masterUuid", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const std::string uuid = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        typeOfVersion[uuid] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        durationOfVersion[uuid] = sqlite3_column_double(st, 2);
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    // There is deliberately no entry for other types: if a version with such a master became an
    // object, at() would throw and the test would fail.
    const std::map<std::string, int> kinds{{"IMGT", 2}, {"AUDT", 1}, {"VIDT", 3}};
    for (const auto& [key, o] : s._masterImageList) {
        const std::string& uuid = key.str();
        // Checked first because operator[] on the next line would quietly insert an empty type for
        // an unknown uuid.
        ASSERT_TRUE(typeOfVersion.count(uuid));
        EXPECT_EQ(o->mediaType(), kinds.at(typeOfVersion[uuid])) << uuid;
        // No project below minor 90: no project date, no project name among the keywords.
        const Dictionary p = o->sourceProperties();
        EXPECT_FALSE(p.contains("projectDate"));
        // A search backwards from position 0 can match only at the start, so this tests for the
        // prefix "Project " and lets the word pass further inside a keyword.
        for (const Value& k : p.get(VEMediaObjectKeywordsKey).array()) EXPECT_EQ(k.string().rfind("Project ", 0), std::string::npos) << k.string();
    }
    // Movies find their masters by uuid as well: each has its master's duration.
    size_t movies = 0;
    for (const auto& [key, o] : s._masterImageList) {
        const std::string& uuid = key.str();
        if (o->mediaType() != 3) continue;
        ++movies;
        EXPECT_EQ(o->sourcePropertyForKey(VEMediaObjectDurationKey), Value(durationOfVersion.at(uuid))) << uuid;
        EXPECT_TRUE(o->sourcePropertyForKey(VEPrismaraOriginalPathKey).isString()) << uuid;
    }
    // Without this, a catalogue with no movies would pass the loop without checking anything.
    EXPECT_GT(movies, 0u);
}

TEST_F(CatalogueTest, ALoadBuildsTheCatalogueIntoItsSnapshot) {
    makeSampleLibrary("Loaded.rmlibrary", 30);
    // Uses the plug-in itself and not the pinned test class, and goes through performLoadData, so
    // the catalogue is built as part of a load and not by a direct call.
    auto plugin = std::make_shared<VEPrismara31Plugin>();
    ASSERT_NE(plugin->performLoadData(), nullptr);
    VEPrismara31LoadSnapshotPtr snapshot = plugin->loadSnapshot();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_TRUE(snapshot->_masterImageListBuilt);
    EXPECT_FALSE(snapshot->_masterImageList.empty());
    // The three per-type counts add up to the number of objects, so no object is missing from the
    // lists and none is counted in two of them.
    EXPECT_EQ(snapshot->_masterImageList.size(),
              snapshot->_imageVersionIdList->count() + snapshot->_audioVersionIdList->count() + snapshot->_videoVersionIdList->count());
    // Holding on to the old snapshot keeps it alive through the second load. The new one then
    // cannot be given the same address, which makes the pointer comparison meaningful.
    VEPrismara31LoadSnapshotPtr before = snapshot;
    ASSERT_NE(plugin->performLoadData(), nullptr);
    EXPECT_NE(plugin->loadSnapshot(), before);
    EXPECT_EQ(describe(*plugin->loadSnapshot()), describe(*before));
}

// Overwrites the header of the last leaf page of a table of two levels, so
// that a read meets the damage after the rows of the first leaves.
void damageLastPageOf(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("select rootpage, (select page_size from pragma_page_size) from sqlite_master where name='" + table + "'").c_str(), -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t root = sqlite3_column_int64(st, 0), pageSize = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[12];
    // Pages are numbered from 1, so page 7 with a page size of 4096 starts at byte 6 * 4096 =
    // 24576.
    f.seekg((root - 1) * pageSize);
    f.read(reinterpret_cast<char*>(header), sizeof header);
    // 0x05 marks an inner page of a table tree, whose header ends with the number of its rightmost
    // child. A table that fits one page has a leaf as root and no such field, so the sample must
    // be large enough.
    ASSERT_EQ(header[0], 0x05) << "the table fits one page";
    // The four bytes are stored with the highest first: 0, 0, 1, 2 gives page 258. The first byte
    // is widened before its shift so that a value from 128 up cannot run into the sign bit of an
    // int.
    const int64_t last = (int64_t{header[8]} << 24) | (header[9] << 16) | (header[10] << 8) | header[11];
    f.seekp((last - 1) * pageSize);
    // Overwrites the page type with a value that is not valid, so SQLite reports corruption when
    // it reaches the page. The length of 4 leaves out the string's closing zero.
    f.write("\xff\xff\xff\xff", 4);
}

// Damage met while the catalogue reads gives what can be read and is said
// once per table in the log; a side table that is missing costs nothing.
TEST_F(CatalogueTest, DamageMetWhileReadingIsSaidOncePerTable) {
    std::vector<std::string> lines;
    // Collects the system log and not the plug-in's log that the fixture captures. The capture
    // refers to a local vector, so the previous one is put back before the test ends.
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    // The plain sample, whose side tables agree with its rows.
    auto open = [&](const std::string& name, const std::function<void(const SampleLibraryFacts&)>& damage) {
        SampleLibraryOptions options;
        options.versions = 40;
        options.previewFiles = false;
        std::string error;
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(m_dir + "/" + name, options, &error);
        EXPECT_TRUE(facts) << error;
        // The damage is done after the files are written and before the database object exists, so
        // opening already meets the damaged file.
        if (facts && damage) damage(*facts);
        auto db = QNDatabase::make(m_dir + "/" + name);
        EXPECT_TRUE(db->openDatabaseWithOptions(48));
        return db;
    };
    m_db = open("Intact.rmlibrary", {});
    // The undamaged count is the yardstick for the cases below; they use the same options, so any
    // difference in number comes from the damage.
    const size_t intact = build(m_db)._masterImageList.size();
    m_db->closeDatabase();
    ASSERT_GT(intact, 10u);
    struct Case {
        const char* name;
        std::function<void(const SampleLibraryFacts&)> damage;
        const char* said;  // the one line the damage gives
        // True if every object must survive the damage, false if the count must drop below that of
        // the intact library.
        bool whole;
    } cases[] = {
        {"Page.rmlibrary", [](const SampleLibraryFacts& f) { damageLastPageOf(f.databaseFolder + "/Library.rmdb", "QNVersion"); },
         "WARNING: reading table QNVersion of Library.rmdb stopped at an error: database disk image is malformed", false},
        {"Blob.rmlibrary",
         [](const SampleLibraryFacts& f) {
             // Replaces all stored lists of the rating index at once, so no threshold list is left
             // to read, while the table and its other indexes stay in place.
             LibraryFile(f.databaseFolder + "/Library.rmdb").exec("update QNVersion_RidIndexes set ridIndex=x'0102030405' where indexName='mainRating'");
         },
         "row-id index list(s) of index mainRating in table QNVersion_RidIndexes of Library.rmdb cannot be decoded", false},
        {"Side.rmlibrary", [](const SampleLibraryFacts& f) { LibraryFile(f.databaseFolder + "/Library.rmdb").exec("drop table QNVersion_RidIndexes"); },
         "the row-id indexes of table QNVersion of Library.rmdb cannot be read", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the library opens, so a line written during opening counts towards the
        // single one allowed.
        lines.clear();
        m_db = open(c.name, c.damage);
        const size_t objects = build(m_db)._masterImageList.size();
        // Reading again says nothing more.
        EXPECT_EQ(build(m_db)._masterImageList.size(), objects);
        m_db->closeDatabase();
        EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        // With no line captured this compares npos with npos and fails, which avoids reading the
        // first element of an empty vector.
        EXPECT_NE(lines.empty() ? std::string::npos : lines[0].find(c.said), std::string::npos) << ::testing::PrintToString(lines);
        if (c.whole) {
            EXPECT_EQ(objects, intact);
        } else {
            EXPECT_LT(objects, intact);
        }
    }
    // The library was closed in the loop; with m_db set to null, TearDown does not close it a
    // second time.
    m_db = nullptr;
    platform::setSystemLogCapture(previous);
}

}  // namespace
