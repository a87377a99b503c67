/*
 * Writes a complete sample photo library to disk: the package folders, the version files, the
 * SQLite databases with their rows and, on request, small preview JPEGs. One Writer does the work:
 * it lays out the folders, creates the tables through the reader's own entity classes, and then
 * streams rows through one SampleTable for each table until commit() ends the transactions. Later
 * steps depend on what earlier ones leave in the members, such as uuids, version counts and row-id
 * lists. A step that fails records its reason and run() returns nothing.
 */
#include "SampleLibrary.h"
#include "SampleMetadata.h"
#include "SamplePlacesFaces.h"
#include "SampleRandom.h"
#include "SampleRows.h"
#include "SampleSmartAlbums.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <variant>
#include <vector>

#include "BezierPath.h"
#include "FileAlias.h"
#include "Files.h"
#include "Geometry.h"
#include "KeyedArchiver.h"
#include "PropertyList.h"
#include "QNAlbumEntity.h"
#include "QNAlbumVersionEntity.h"
#include "QNCharIndexEntity.h"
#include "QNCustomSortEntryEntity.h"
#include "QNDetectedFaceEntity.h"
#include "QNExifNumberPropertyEntity.h"
#include "QNExifStringPropertyEntity.h"
#include "QNFaceNameEntity.h"
#include "QNFolderEntity.h"
#include "QNImageProxyStateEntity.h"
#include "QNImportGroupEntity.h"
#include "QNIptcPropertyEntity.h"
#include "QNKeywordEntity.h"
#include "QNKeywordForVersionEntity.h"
#include "QNMasterEntity.h"
#include "QNNoteEntity.h"
#include "QNOtherPropertyEntity.h"
#include "QNPlaceEntity.h"
#include "QNPlaceForVersionEntity.h"
#include "QNPlaceNameEntity.h"
#include "QNSchemaVersions.h"
#include "QNStackEntryEntity.h"
#include "QNStackStateEntity.h"
#include "QNStatisticEntity.h"
#include "QNUniqueStringEntity.h"
#include "QNVersionEntity.h"
#include "QNVersionFaceContentEntity.h"
#include "QNVolumeEntity.h"
#include "SNImageProxyStateEntity.h"
#include "SampleAlbums.h"
#include "Strings.h"
#include "KeyedArchiver.h"
#include "ZbAdminDataEntity.h"
#include "ZbDatabase.h"
#include "ZbFieldDef.h"
#include "ZbFieldTypes.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

using Cell = SampleCell;
using Row = SampleRow;
using Rng = SampleRng;
using UuidList = SampleUuidList;

// One table with its schema class, the name of the database file it lives in and its row writer.
// The writer is null from declareTables until openWriters fills it in.
struct Table {
    std::shared_ptr<ZbEntity> entity;
    std::string file;
    std::unique_ptr<SampleTable> writer;
};


// The database the reader's table classes are declared against: it only
// carries the schema minor version the gates read.
class SchemaDatabase : public ZbDatabase {
public:
    SchemaDatabase(std::string dir, int64_t minor) : ZbDatabase(std::move(dir)) { setSchemaMinorVersion(minor); }
};


std::string text(int64_t v) { return std::to_string(v); }

// The folder row id of project p: from 2 on, and past the fixed ids of the
// folder tree (5001 and up) once there are that many projects.
int64_t projectFolderId(uint64_t p) {
    constexpr int64_t kFirstFixed = 5001, kPastFixed = 100000;
    const auto id = static_cast<int64_t>(p + 2);
    // Project 4998 gets id 5000; project 4999 would get 5001 and gets 100000 instead. The jump
    // also clears the ids 7000 to 7101 and 70001 to 70003 that addFolderTree uses.
    return id < kFirstFixed ? id : kPastFixed + (id - kFirstFixed);
}

// The import group of project p: imported on 12 May 2010 at 10:10:(10+p),
// named as the import-session format writes it.
Row importGroupRow(uint64_t p, const std::string& uuid) {
    // The remainder keeps the seconds at two digits, from 10 to 59. Project 50 therefore repeats
    // the time and name of project 0, and only the uuid tells their groups apart.
    const std::string seconds = text(10 + static_cast<int64_t>(p % 50));
    return Row{{"modelId", static_cast<int64_t>(p + 1)}, {"uuid", uuid}, {"importYear", std::string("2010")}, {"importMonth", std::string("05")},
               {"importDay", std::string("12")}, {"importTime", "1010" + seconds}, {"name", "2010-05-12 @ 10:10:" + seconds + " AM"}};
}

// Must use the same seconds as importGroupRow, so that the folder agrees with the group's import
// time: project 3 gives "20100512-101013" here and "101013" there.
std::string importGroupRelativePath(uint64_t p) { return "2010/05/12/20100512-1010" + text(10 + static_cast<int64_t>(p % 50)); }

// Where master i keeps its file: inside the library below its import
// group's folder, relative to the volume root when referenced, now and then
// an absolute path, and once none at all.
std::string masterImagePath(uint64_t i, uint64_t project, bool referenced, const std::string& name) {
    // The order of the tests matters. Index 7 gets an empty path whether or not it is referenced,
    // and indexes 5, 22, 39 and so on get the absolute path even when the master is referenced.
    if (i == 7) return {};
    if (i % 17 == 5) return "/srv/photos/" + name;
    if (referenced) return "DCIM/" + name;
    return importGroupRelativePath(project) + "/" + name;
}

// A baseline JPEG of the given pixel size: start of image, one quantization
// table, the frame header and end of image. Enough for any header reader,
// and a few dozen bytes.
platform::Data tinyJpeg(uint16_t width, uint16_t height) {
    // Sized up front: growing it by insertion trips a false array-bounds
    // warning of GCC 12 in optimised builds.
    platform::Data d(7 + 64, 0x01);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    // The head overwrites the first seven of the 71 bytes; the 64 left over, each 1, are the
    // entries of the quantization table.
    std::copy(std::begin(head), std::end(head), d.begin());
    // Room for the 19 bytes of the frame header and the two of the end marker, which makes 92
    // bytes in all.
    d.reserve(d.size() + 19 + 2);
    // Height comes before width, and each is stored high byte first: 768 becomes 3, 0 and 1024
    // becomes 4, 0.
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                           static_cast<uint8_t>(width), 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00};
    d.insert(d.end(), std::begin(sof), std::end(sof));
    d.push_back(0xFF);
    d.push_back(0xD9);
    return d;
}

bool writeFile(const std::string& path, const platform::Data& bytes) {
    std::error_code ec;
    // An error in making the folder is not reported on its own. The stream then cannot open, the
    // write does nothing, and the returned stream state is false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The preview row's file under Previews (a relative path) and its thumbnail
// beside it, both JPEGs whose headers hold the given size.
bool writePreviewFiles(const std::string& library, const std::string& previewPath, uint16_t width, uint16_t height) {
    const std::string preview = library + "/Previews/" + previewPath;
    const size_t slash = previewPath.rfind('/');
    // The folder keeps its trailing slash, so its length is also where the file name starts.
    // "a/b/IMG_5.jpg" splits into "a/b/" and "IMG_5.jpg", and the thumbnail becomes
    // "a/b/thumb_IMG_5.jpg". A path without a slash gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : previewPath.substr(0, slash + 1);
    std::string name = previewPath.substr(folder.size());
    name = "thumb_" + name.substr(0, name.rfind('.')) + ".jpg";
    // The thumbnail has a quarter of each side: 1024 by 768 gives 256 by 192.
    return writeFile(preview, tinyJpeg(width, height)) && writeFile(library + "/Previews/" + folder + name, tinyJpeg(width / 4, height / 4));
}

bool writePlist(const std::string& path, const platform::Dictionary& d) {
    return platform::writePropertyListToFile(platform::Value(d), path, platform::PropertyListFormat::XML);
}

// Volume rows only when asked for: a loading reader matches them against the
// machine's disks and may write an identity file on one. "Card" has a
// file-system uuid, "Stick" the uuid of an identity file, and "Legacy" none,
// so it is found by its name.
void addVolumeRows(std::vector<Row>& volumes, const std::string& cardUuid, uint64_t seed, double date) {
    // A generator of its own, derived from the seed, so that asking for volumes takes no draws
    // from the writer's main generator and leaves the rest of the library as it would be without
    // them.
    Rng rng(seed ^ 0x766f6c756d6573ULL);
    // The card takes the uuid that writeVersions stores as the volume of referenced masters; the
    // other two volumes get uuids that no master names.
    volumes.push_back(Row{{"modelId", int64_t{1}}, {"uuid", cardUuid}, {"name", std::string("Card")}, {"diskUuid", std::string(kSampleCardDiskUuid)},
                          {"label", std::string("Card")}, {"isOffline", int64_t{0}}, {"createDate", date}, {"modDate", date}});
    volumes.push_back(Row{{"modelId", int64_t{2}}, {"uuid", rng.uuid()}, {"name", std::string(kSampleStickName)}, {"diskUuid", std::string(kSampleStickDiskUuid)},
                          {"isOffline", int64_t{1}}, {"createDate", date}, {"modDate", date}});
    volumes.push_back(Row{{"modelId", int64_t{3}}, {"uuid", rng.uuid()}, {"name", std::string(kSampleLegacyName)}, {"isOffline", int64_t{1}},
                          {"createDate", date}, {"modDate", date}});
}

// Every eleventh version (from the sixth) goes on the placeholder master,
// which gets a master row of its own after the real ones.
bool isOnBlankMaster(uint64_t i) { return i >= 5 && (i - 5) % 11 == 0; }

Row blankMasterRow(int64_t blankId, double date) {
    return Row{{"modelId", blankId}, {"uuid", std::string("blankMaster")}, {"name", std::string("blankMaster")}, {"type", std::string("OTHT")},
               {"subtype", std::string("OTHST")}, {"fileIsReference", int64_t{0}}, {"isExternallyEditable", int64_t{0}},
               {"isTrulyRaw", int64_t{0}}, {"isMissing", int64_t{0}}, {"hasAttachments", int64_t{0}}, {"hasNotes", int64_t{0}},
               {"fileSize", int64_t{0}}, {"isInTrash", int64_t{0}}, {"createDate", date}};
}

// The rating lists of the versions: cumulative by minimum rating, originals
// left out, a negative rating in "all" only; and the placeholder master's.
struct RatingLists {
    // Entry k of atLeast holds the versions rated k or more. As ratings end at 5, entry 5 is also
    // the list of those rated exactly 5.
    ZbRidList all, atLeast[6], blank;
};

// The row must already hold these columns with exactly these types, since std::get throws on
// another type and at() on a missing column. Trashed and hidden versions are listed like the
// others.
void addToRatingLists(RatingLists& lists, const Row& v) {
    if (std::get<int64_t>(v.at("isOriginal"))) return;
    const uint64_t id = static_cast<uint64_t>(std::get<int64_t>(v.at("modelId")));
    const int64_t rating = std::get<int64_t>(v.at("mainRating"));
    lists.all.setRid(id);
    // A rating of 3 enters the lists 0 to 3; a rating of -1 ends the loop at once and leaves the
    // version in "all" alone.
    for (int64_t k = 0; k <= 5 && k <= rating; ++k) lists.atLeast[k].setRid(id);
    // Reads the master from the finished row, so writeVersions has to put the placeholder master
    // in before it calls this.
    if (std::get<std::string>(v.at("masterUuid")) == "blankMaster") lists.blank.setRid(id);
}

// From the row-id index gate: rows of the version table's row-id index table.
std::vector<Row> ratingIndexRows(const RatingLists& lists) {
    // The keys stand in the order of the atLeast lists. The last one is "=5" because no rating
    // goes higher.
    static const char* const kKeys[] = {">=0", ">=1", ">=2", ">=3", ">=4", "=5"};
    std::vector<Row> rows{Row{{"indexName", std::string("mainRating")}, {"value", std::string("all")}, {"ridIndex", lists.all.encodeAsData()}}};
    for (int k = 0; k < 6; ++k) rows.push_back(Row{{"indexName", std::string("mainRating")}, {"value", std::string(kKeys[k])}, {"ridIndex", lists.atLeast[k].encodeAsData()}});
    // The placeholder's row appears only when some version uses it, whereas the blob form in
    // addLegacyRatingBlobs is written even for an empty list.
    if (!lists.blank.isEmpty()) {
        rows.push_back(Row{{"indexName", std::string("blankMasterVersions")}, {"value", std::string("1")}, {"ridIndex", lists.blank.encodeAsData()}});
    }
    return rows;
}

// Before it: blobs of the admin data.
void addLegacyRatingBlobs(const std::function<void(const char*, Cell)>& blob, const RatingLists& lists) {
    static const char* const kNames[] = {"rl0OrMore", "rl1OrMore", "rl2OrMore", "rl3OrMore", "rl4OrMore", "rl5OrMore"};
    blob("allVersionIds", lists.all.encodeAsData());
    for (int k = 0; k < 6; ++k) blob(kNames[k], lists.atLeast[k].encodeAsData());
    blob("blankVersionIds", lists.blank.encodeAsData());
}

// The stored version counts of the projects, as the application keeps them.
void fillProjectVersionCounts(std::vector<Row>& folders, const std::map<std::string, int64_t>& counts) {
    for (Row& f : folders) {
        // Only rows that already have the column are filled in, which are the numbered projects
        // and the Driftroll's project. The other folders have no such column and stay without a
        // count.
        if (!f.count("versionCount")) continue;
        auto found = counts.find(std::get<std::string>(f.at("uuid")));
        // A project whose versions are all originals or trashed has no entry in the map and gets
        // 0.
        f["versionCount"] = found == counts.end() ? int64_t{0} : found->second;
    }
}

// The Driftroll's project and the implicit albums of the two.
constexpr const char* kDriftrollProjectUuid = "sampleDriftrollProject";
constexpr const char* kDriftrollImplicitAlbumUuid = "sampleDriftrollImplicit";
constexpr const char* kDriftrollProjectImplicitAlbumUuid = "sampleDriftrollProjectImplicit";

// ---- The folder tree beside the projects ----
// Built-in folders, a few levels of folders, projects and project subfolders
// whose paths have no trailing "/" (so "1/7000" is a text prefix of the
// separate subtree "1/70001"), a hidden and a trashed folder, a project
// without versions, names holding "%" and "_", albums and hand-made orders
// in two folders (one descending), and two folders that are each other's parent.

Row folderRow(int64_t id, const std::string& uuid, int64_t type, const std::string& name, const std::optional<std::string>& parent, const std::string& path,
              double created) {
    Row r{{"modelId", id}, {"uuid", uuid}, {"folderType", type}, {"name", name}, {"folderPath", path}, {"isMagic", int64_t{0}},
          {"isInTrash", int64_t{0}}, {"isHidden", int64_t{0}}, {"sortAscending", int64_t{1}}, {"createDate", created}};
    // Without a parent the column is left out of the row, not stored as an empty text.
    if (parent) r["parentFolderUuid"] = *parent;
    return r;
}

// An album row of the writer's own, sorted by image date.
Row albumRow(int64_t id, const std::string& uuid, int64_t subclass, const std::string& name, const std::string& folderUuid, double date) {
    return Row{{"modelId", id}, {"uuid", uuid}, {"albumType", int64_t{1}}, {"albumSubclass", subclass}, {"name", name}, {"folderUuid", folderUuid},
               {"sortKeyPath", std::string("exifProperties.ImageDate")}, {"sortAscending", int64_t{1}}, {"customSortAvailable", int64_t{0}},
               {"versionCount", int64_t{0}}, {"createDate", date}, {"isFavorite", int64_t{0}}, {"isInTrash", int64_t{0}}, {"isHidden", int64_t{0}},
               {"isMagic", int64_t{0}}, {"publishSyncNeeded", int64_t{0}}};
}

void addBuiltinFolders(std::vector<Row>& folders, double baseDate) {
    struct Builtin {
        int64_t id;
        const char* uuid;
        const char* name;
    };
    static const Builtin kBuiltins[] = {{5001, "AllProjectsItem", "All Projects"},
                                        {5002, "TrashFolder", "Trash"},
                                        {5003, "BuiltinSmartAlbums", "Library Albums"},
                                        {5004, "QNDriftrollFolder", "Driftroll"},
                                        {5005, "Vaults", "Vaults"},
                                        {5006, "SNQPublishServiceNimbo", "SNQPublishServiceNimbo"}};
    for (const Builtin& b : kBuiltins) {
        // Built-in paths end with a slash, as in "1/5004/", while the Driftroll project below it
        // has "1/5004/5007". Code that compares paths meets both forms in one library.
        Row r = folderRow(b.id, b.uuid, 1, b.name, std::string("LibraryFolder"), "1/" + text(b.id) + "/", baseDate);
        r["isMagic"] = int64_t{1};
        // Only the uuid is set here; the album row itself follows in addFolderTree.
        if (b.id == 5004) r["implicitAlbumUuid"] = std::string(kDriftrollImplicitAlbumUuid);
        folders.push_back(std::move(r));
    }
    // The Driftroll keeps its versions in projects of its own.
    Row project = folderRow(5007, kDriftrollProjectUuid, 2, "Driftroll May 2010", std::string("QNDriftrollFolder"), "1/5004/5007", baseDate);
    project["sortKeyPath"] = std::string("exifProperties.ImageDate");
    // The column has to exist here, since fillProjectVersionCounts passes over rows without it.
    // The real number arrives once the versions are counted.
    project["versionCount"] = int64_t{0};
    project["implicitAlbumUuid"] = std::string(kDriftrollProjectImplicitAlbumUuid);
    folders.push_back(std::move(project));
}

// Adds to lists the writer has already begun: new album and order rows take the list size plus one
// as id, so the rows already there must be numbered from 1 without gaps.
void addFolderTree(std::vector<Row>& folders, std::vector<Row>& albums, std::vector<Row>& sortOrder, Rng& rng, double baseDate) {
    addBuiltinFolders(folders, baseDate);
    const std::optional<std::string> top("LibraryFolder");
    std::map<int64_t, std::string> uuids;
    auto add = [&](int64_t id, int64_t type, const std::string& name, std::optional<int64_t> parent, const std::string& path) -> Row& {
        // The uuid is kept under the folder's id for children, albums and orders to look up. A
        // parent has to be added before its children, or the lookup would create an empty uuid for
        // it.
        uuids[id] = rng.uuid();
        folders.push_back(folderRow(id, uuids[id], type, name, parent ? std::optional<std::string>(uuids[*parent]) : top, path,
                                    baseDate + static_cast<double>(id)));
        return folders.back();
    };
    // The key "custom.default" goes with the "default" purpose of the order entries for this
    // folder below, as "custom.byHand" does with "byHand" for the archive.
    add(7000, 1, "Trips", std::nullopt, "1/7000")["sortKeyPath"] = std::string("custom.default");
    add(7001, 2, "Summer 100%", 7000, "1/7000/7001");
    add(7002, 3, "raw_files", 7001, "1/7000/7001/7002");
    add(7003, 3, "Picks", 7002, "1/7000/7001/7002/7003");
    add(7004, 1, "Hidden stuff", 7000, "1/7000/7004")["isHidden"] = int64_t{1};
    add(7005, 1, "Old trips", 7000, "1/7000/7005")["isInTrash"] = int64_t{1};
    // The reference points into the vector and may dangle after the next add, so both columns are
    // set before folder 70002 is made.
    Row& archive = add(70001, 1, "Archive", std::nullopt, "1/70001");
    archive["sortKeyPath"] = std::string("custom.byHand");
    archive["sortAscending"] = int64_t{0};
    add(70002, 2, "Archive 2009", 70001, "1/70001/70002");
    add(70003, 2, "Archive 2010", 70001, "1/70001/70003");
    // Each other's parent: damaged data the walks must survive.
    uuids[7100] = rng.uuid();
    // Both uuids must exist before either row is made, because each row names the other as its
    // parent. The add helper cannot do this, as it makes the uuid and the row together.
    uuids[7101] = rng.uuid();
    // The paths do not show the loop: they place 7101 below 7100 as in a sound tree, and only the
    // parent uuids close the circle.
    folders.push_back(folderRow(7100, uuids[7100], 1, "Loop A", uuids[7101], "1/7100", baseDate));
    folders.push_back(folderRow(7101, uuids[7101], 1, "Loop B", uuids[7100], "1/7100/7101", baseDate));

    auto album = [&](const std::string& uuid, const std::string& name, int64_t subclass, bool hidden) {
        // The id comes from the size of the list, so albums made through this helper and those
        // pushed directly share one numbering. The folder is "Trips" for each of them.
        Row r = albumRow(static_cast<int64_t>(albums.size() + 1), uuid, subclass, name, uuids[7000], baseDate);
        r["isHidden"] = int64_t{hidden};
        albums.push_back(std::move(r));
    };
    const std::string bestOf = rng.uuid();
    album(bestOf, "Best of", 3, false);
    const std::string tripsImplicit = rng.uuid();
    album(tripsImplicit, "Trips implicit", 1, false);
    // Every project of the tree has its implicit album too.
    std::map<std::string, std::string> implicitOf{{uuids[7000], tripsImplicit}};
    // The three projects of this tree get fixed album uuids, such as "sampleImplicit7001", so
    // these albums take no random draws.
    for (int64_t project : {7001, 70002, 70003}) {
        const std::string uuid = "sampleImplicit" + text(project);
        albums.push_back(albumRow(static_cast<int64_t>(albums.size() + 1), uuid, 1, "Implicit " + text(project), uuids[project], baseDate));
        implicitOf[uuids[project]] = uuid;
    }
    albums.push_back(albumRow(static_cast<int64_t>(albums.size() + 1), kDriftrollImplicitAlbumUuid, 1, "Driftroll", "QNDriftrollFolder", baseDate));
    albums.push_back(albumRow(static_cast<int64_t>(albums.size() + 1), kDriftrollProjectImplicitAlbumUuid, 1, "Driftroll May 2010", kDriftrollProjectUuid,
                              baseDate));
    // The list also holds the writer's own projects and the built-in folders. Those are not in the
    // map, so they keep the implicit album they were given before.
    for (Row& f : folders) {
        const auto* uuid = std::get_if<std::string>(f.find("uuid"));
        if (uuid && implicitOf.count(*uuid)) f["implicitAlbumUuid"] = implicitOf[*uuid];
    }
    album("eventFilterBarAlbum", "Events", 2, true);
    album(rng.uuid(), "Hidden album", 3, true);

    auto entry = [&](int64_t container, const std::string& purpose, const std::string& object, int64_t orderNumber) {
        sortOrder.push_back(Row{{"modelId", static_cast<int64_t>(sortOrder.size() + 1)}, {"containerUuid", uuids[container]}, {"purpose", purpose},
                                {"objectUuid", object}, {"orderNumber", orderNumber}});
    };
    // By order number "Trips" shows the album "Best of" first (256), then "Summer 100%" (512),
    // then the hidden folder (768). One order thus mixes albums and folders.
    entry(7000, "default", uuids[7001], 512);
    entry(7000, "default", bestOf, 256);
    entry(7000, "default", uuids[7004], 768);
    entry(70001, "byHand", uuids[70002], 256);
    entry(70001, "byHand", uuids[70003], 512);
}

// ---- Keywords beyond the first four ----
// Three levels, the favorite under its parent, the imported-keywords root, a
// decomposed name, a name with a ".", names that sort by their numbers, a
// second root of an existing name, and two keywords that are each other's parent.
void addKeywords(std::vector<Row>& keywords, SampleTable& links, Rng& rng, uint64_t versions, int64_t minor) {
    struct Keyword {
        const char* name;
        int64_t parent;  // 0: a root
        bool hasChildren;
    };
    // The parent numbers are row ids and depend on position: the writer's first four keywords take
    // 1 to 4, so Europe is 5, France 6, Lyon 7, Snapdeck 8, and the two loops are 16 and 17. A new
    // entry belongs at the end; anywhere else it would shift the parents and the links below.
    const Keyword kKeywords[] = {{"Europe", 0, true},   {"France", 5, true},  {"Lyon", 6, false},          {"Snapdeck", 0, true},
                                 {"_Favorite_", 8, false}, {"Imported Keywords", 0, false}, {"Cafe\xCC\x81", 0, false},  {"v1.2", 5, false},
                                 {"tag2", 0, false},   {"Tag10", 0, false},  {"Sea", 0, false},           {"Loop A", 17, true},
                                 {"Loop B", 16, true}};
    for (const Keyword& k : kKeywords) {
        const auto id = static_cast<int64_t>(keywords.size() + 1);
        // The flag is stored as given and not worked out from the parents, so an entry that gains
        // a child needs its flag changed by hand.
        Row r{{"modelId", id}, {"uuid", rng.uuid()}, {"name", std::string(k.name)}, {"hasChildren", int64_t{k.hasChildren}}};
        if (k.parent) r["parentId"] = k.parent;
        // The column is filled only from the schema version that has it. The remainder keeps the
        // letter between a and z: id 16 gives "q".
        if (minor >= kSchemaChange_QNKeywordShortcut) r["shortcut"] = std::string(1, static_cast<char>('a' + id % 26));
        keywords.push_back(std::move(r));
    }
    const std::pair<int64_t, int64_t> kLinks[] = {{1, 7}, {3, 7}, {2, 6}, {5, 16}, {4, 9}};
    for (const auto& [version, keyword] : kLinks) {
        // A link to a version that the library does not have is dropped, so a library of two
        // versions keeps only the first link.
        if (static_cast<uint64_t>(version) > versions) continue;
        // Continues the numbering after the links the writer has inserted, so those must already
        // be in the table.
        links.insert(Row{{"modelId", static_cast<int64_t>(links.rowCount() + 1)}, {"versionId", version}, {"keywordId", keyword}});
    }
}

// ---- Unique strings and their character index ----
// The texts the string properties name (ids of every third version), a few
// more, and one row per byte of their lower-cased, decomposed forms. One
// list is stored as a keyed archive, as older libraries have it.
void addUniqueStrings(SampleTable& strings, std::vector<Row>& charIndex, Rng& rng, uint64_t versions) {
    static const char* const kTexts[] = {"Sunset over the sea", "Crème brûlée", "ÉTÉ à Paris", "Canon EOS 5D", "100% sure", "file_name_1"};
    constexpr uint64_t kFixedFirst = 1000000;
    std::map<uint64_t, ZbRidList> byByte;
    // Writes one string row and enters its id in the list of each byte it contains. "100% sure"
    // enters the lists of 1, 0, %, s, u, r and e; a repeated byte names the same id again.
    auto add = [&](uint64_t id, const std::string& t) {
        strings.insert(Row{{"modelId", static_cast<int64_t>(id)}, {"stringProperty", t}});
        for (char c : platform::lowercaseDecomposedString(t)) {
            // Without the step through unsigned char, the bytes of accented letters could be
            // negative where char is signed and would turn into huge keys.
            const auto byte = static_cast<uint64_t>(static_cast<unsigned char>(c));
            // Spaces and control characters get no list.
            if (byte > 0x20) byByte[byte].setRid(id);
        }
    };
    // In ascending id order; a fixed text takes the place of a property's text of the same id.
    uint64_t fixed = 0;
    // The stride must match writeProperties, which names string i + 1 for each third version;
    // otherwise a property would point at a text that does not exist.
    for (uint64_t i = 0, n = 0; i < versions; i += 3, ++n) {
        const uint64_t id = i + 1;
        // The fixed texts start at id 1000000, so this loop does work only in a library of more
        // than a million versions, where it slips them in between the property texts to keep the
        // ids rising.
        for (; fixed < 6 && kFixedFirst + fixed < id; ++fixed) add(kFixedFirst + fixed, kTexts[fixed]);
        // At id 1000000 the property text is skipped and the fixed text follows on the next round,
        // when the id is 1000003 and the loop above catches up.
        if (fixed < 6 && kFixedFirst + fixed == id) continue;
        // The id at the end keeps repeated texts apart: the second property string is "Crème
        // brûlée 4".
        add(id, std::string(kTexts[n % 6]) + " " + text(static_cast<int64_t>(id)));
    }
    for (; fixed < 6; ++fixed) add(kFixedFirst + fixed, kTexts[fixed]);
    // The map is sorted, so the index rows come out in rising byte order.
    for (auto& [byte, list] : byByte) {
        platform::Data blob = list.encodeAsData();
        if (byte == 'e') {
            // If archiving fails, the plain encoding made above stays in place.
            if (std::optional<platform::Data> archived = platform::KeyedArchiver::archivedDataWithRootObject(platform::Value(list.copy()))) blob = *archived;
        }
        charIndex.push_back(Row{{"modelId", static_cast<int64_t>(charIndex.size() + 1)}, {"uuid", rng.uuid()}, {"character", static_cast<int64_t>(byte)},
                                {"stringIds", std::move(blob)}});
    }
}

// The writer of one package: the steps below run in order, each writing a
// part of the rows, and share what the earlier ones made. The random draws
// come in one fixed order, which is part of the output for a seed.
class Writer {
public:
    // The options are held by reference and the error by pointer, so both must last as long as the
    // writer. A null error pointer is allowed, and the reason is then dropped.
    Writer(const std::string& path, const SampleLibraryOptions& o, std::string* error) : m_path(path), o(o), m_error(error), rng(o.seed) {}
    std::optional<SampleLibraryFacts> run();

private:
    // Records the reason; false, for the step to answer.
    bool fail(const std::string& why) {
        if (m_error) *m_error = why;
        return false;
    }
    bool makePackage();
    bool declareTables();
    bool openWriters();
    // Null for a table that was not declared. The proxy and face tables exist only with their
    // options, so a step that uses the result unchecked has to stand behind the same option.
    SampleTable* tableOf(const std::string& name) { return tables.count(name) ? tables[name].writer.get() : nullptr; }
    void writeProjects();
    void writeVersions();
    void writeAlbums();
    void writeKeywordsAndPlaces();
    void writeProperties();
    bool writeProxies();
    void writeFaces();
    void writeAdminData();
    bool commit();
    // An index past the real masters means the placeholder. writeFaces needs this, because the
    // master count it passes on includes the placeholder's row.
    std::string masterUuidAt(size_t i) const { return i < masterUuids.size() ? masterUuids[i] : std::string("blankMaster"); }

    const std::string m_path;
    const SampleLibraryOptions& o;
    std::string* m_error;
    Rng rng;
    int64_t minor = 0;
    std::string databaseDir, folder;
    std::vector<std::string> files;
    std::map<std::string, Table> tables;
    std::map<std::string, std::unique_ptr<SampleFile>> writers;
    SampleLibraryFacts facts;
    double baseDate = 0;
    uint64_t projects = 1;
    std::vector<std::string> projectUuids, groupUuids;
    std::string volumeUuid, firstAlbumUuid;
    std::vector<Row> folders;
    UuidList masterUuids, versionUuids;
    RatingLists ratingLists;
    // Filled by writeVersions and not written out until writeAdminData.
    ZbRidList trashed, flagged, hidden;
    // Counts by project uuid, leaving out originals and trashed versions.
    std::map<std::string, int64_t> projectVersionCounts;
    // Set after addKeywords. As keyword ids run from 1 without gaps, one more than this is the
    // next free id, which run() passes to the metadata step.
    size_t keywordCount = 0;
};

std::optional<SampleLibraryFacts> Writer::run() {
    if (!makePackage()) return std::nullopt;
    if (!declareTables()) return std::nullopt;
    if (!openWriters()) return std::nullopt;
    // Drawn before any row is made, because later steps count their dates from it.
    baseDate = 300000000.0 + static_cast<double>(rng.below(1000000));
    facts.databaseFolder = folder;
    facts.databaseUuid = rng.uuid();
    writeProjects();
    writeVersions();
    writeAlbums();
    writeKeywordsAndPlaces();
    writeProperties();
    if (!writeProxies()) return std::nullopt;
    writeFaces();
    writeAdminData();
    // Needs at least one version, as it takes the first version's uuid. It also uses the keyword
    // count and the first album, and inserts through the open writers, so it belongs after the row
    // steps and before commit().
    if (o.metadata && o.versions) addSampleMetadata({[this](const std::string& n) { return tableOf(n); }, o.versions, static_cast<int64_t>(keywordCount + 1),
                                                     versionUuids[0], masterUuidAt(0), firstAlbumUuid});
    if (!commit()) return std::nullopt;
    // Gets the folder and not a table writer, so it runs after commit() has ended the transactions
    // and let go of the files.
    if (o.smartAlbums && !writeSampleSmartAlbums(folder, m_error)) return std::nullopt;
    return facts;
}

// The folder layout and the version files.
bool Writer::makePackage() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(m_path, ec);
    // Checked before any folder below the package is made, so an existing library is left
    // untouched. The package folder itself may already exist.
    if (fs::exists(m_path + "/Database", ec)) return fail("a library is already at " + m_path);
    minor = o.minorVersion;
    // The reader takes the files from the rmdb folder only when it reads a
    // minor version of 120 or more from the first version file.
    const bool firstPlace = o.versionPlist && !o.plistSecondPlaceOnly;
    // The rows follow the requested minor version, but the place of the database files follows the
    // version the reader will assume. Without a version file in the first place, that is the
    // reader's own current one.
    const int64_t readerMinor = firstPlace ? minor : QNDataModelMinorVersion;
    databaseDir = m_path + "/Database";
    // With the version file in the first place, minor version 110 puts the files directly into
    // Database and 120 puts them into Database/rmdb.
    folder = readerMinor >= kSchemaChange_AddedRmdbDatabaseDirectory ? databaseDir + "/rmdb" : databaseDir;
    for (const char* sub : {"Masters", "Thumbnails", "Previews", "Attachments", "Masks", "Plugins", "VeloraShared", "Database/Albums", "Database/Folders",
                            "Database/Versions", "Database/Vaults", "Database/Places", "Database/Volumes"}) {
        fs::create_directories(m_path + "/" + sub, ec);
    }
    fs::create_directories(folder, ec);
    std::ofstream(m_path + "/VeloraShared/PrismaraDatabaseTimestamp").put('\n');

    platform::Dictionary version;
    version.set("DatabaseVersion", platform::Value(static_cast<long long>(QNDataModelVersion)));
    version.set("DatabaseMinorVersion", platform::Value(static_cast<long long>(minor)));
    if (o.versionPlist) {
        const std::string dir = o.plistSecondPlaceOnly ? m_path + "/Prismara.rmlib" : databaseDir;
        fs::create_directories(dir, ec);
        if (!writePlist(dir + "/DataModelVersion.plist", version)) return fail("cannot write the version file");
        // The normal case writes two copies. Only a failure of the first ends the run; the result
        // of the second is not looked at.
        if (!o.plistSecondPlaceOnly) {
            fs::create_directories(m_path + "/Prismara.rmlib", ec);
            writePlist(m_path + "/Prismara.rmlib/DataModelVersion.plist", version);
        }
    }
    return true;
}

// The schema, from the reader's table classes declared at this minor version.
bool Writer::declareTables() {
    auto db = std::make_shared<SchemaDatabase>(databaseDir, minor);
    // This list decides what the package holds: tables of a file that is not listed are skipped by
    // declare, and openWriters opens only these files.
    files = {"Library.rmdb", "Properties.rmdb"};
    if (o.proxies) files.push_back("ImageProxies.rmdb");
    if (o.faces) files.push_back("Faces.db");
    std::map<std::string, std::shared_ptr<ZbKDatabaseManager>> managers;
    for (const std::string& f : files) {
        auto m = ZbKDatabaseManager::initWithPath(folder + "/" + f);
        // Opened for writing, so that the tables can be created in the file.
        if (!m->openAsReadOnly(false)) return fail("cannot create " + f);
        managers[f] = m;
    }
    auto declare = [&](const std::string& name, const std::string& file, auto make) {
        // Lets the list below name the proxy and face tables unconditionally; without their option
        // they are never entered in the map.
        if (!managers.count(file)) return;
        tables[name] = Table{make(name, managers[file]), file, nullptr};
    };
    // The conversion to the base type makes a temporary pointer, which this reference keeps alive
    // until the function ends. The lambdas below capture it.
    const std::shared_ptr<ZbDatabase>& d = db;
    declare("QNAdminData", "Library.rmdb", [&](auto n, auto m) { return std::static_pointer_cast<ZbEntity>(ZbAdminDataEntity::make(n, m, d)); });
// Expands to one call without a semicolon of its own, so it can stand under an if, as the note
// table does. The lambda delays construction until declare has found the file's manager.
#define RM_DECLARE(T, Table, File) declare(Table, File, [&](auto n, auto m) { return std::static_pointer_cast<ZbEntity>(std::make_shared<T>(n, m, d)); })
    RM_DECLARE(QNAlbumEntity, "QNAlbum", "Library.rmdb");
    RM_DECLARE(QNAlbumVersionEntity, "QNAlbumVersion", "Library.rmdb");
    RM_DECLARE(QNCustomSortEntryEntity, "QNCustomSortOrder", "Library.rmdb");
    RM_DECLARE(QNFolderEntity, "QNFolder", "Library.rmdb");
    RM_DECLARE(QNImportGroupEntity, "QNImportGroup", "Library.rmdb");
    RM_DECLARE(QNKeywordEntity, "QNKeyword", "Library.rmdb");
    RM_DECLARE(QNKeywordForVersionEntity, "QNKeywordForVersion", "Library.rmdb");
    RM_DECLARE(QNMasterEntity, "QNMaster", "Library.rmdb");
    RM_DECLARE(QNStackEntryEntity, "QNStackContent", "Library.rmdb");
    RM_DECLARE(QNStackStateEntity, "QNStackState", "Library.rmdb");
    RM_DECLARE(QNVersionEntity, "QNVersion", "Library.rmdb");
    RM_DECLARE(QNVolumeEntity, "QNVolume", "Library.rmdb");
    RM_DECLARE(QNImageProxyStateEntity, "QNImageProxyState", "ImageProxies.rmdb");
    RM_DECLARE(SNImageProxyStateEntity, "SNImageProxyState", "ImageProxies.rmdb");
    RM_DECLARE(QNExifNumberPropertyEntity, "QNExifNumberProperty", "Properties.rmdb");
    RM_DECLARE(QNExifStringPropertyEntity, "QNExifStringProperty", "Properties.rmdb");
    RM_DECLARE(QNIptcPropertyEntity, "QNIptcProperty", "Properties.rmdb");
    RM_DECLARE(QNOtherPropertyEntity, "QNOtherProperty", "Properties.rmdb");
    RM_DECLARE(QNStatisticEntity, "QNStatistic", "Properties.rmdb");
    RM_DECLARE(QNUniqueStringEntity, "QNUniqueString", "Properties.rmdb");
    RM_DECLARE(QNCharIndexEntity, "QNCharacterIndex", "Properties.rmdb");
    RM_DECLARE(QNPlaceEntity, "QNPlace", "Properties.rmdb");
    RM_DECLARE(QNPlaceNameEntity, "QNPlaceName", "Properties.rmdb");
    RM_DECLARE(QNPlaceForVersionEntity, "QNPlaceForVersion", "Library.rmdb");
    RM_DECLARE(QNDetectedFaceEntity, "QNDetectedFace", "Faces.db");
    RM_DECLARE(QNFaceNameEntity, "QNFaceName", "Faces.db");
    RM_DECLARE(QNVersionFaceContentEntity, "QNVersionFaceContent", "Library.rmdb");
    if (o.metadata) RM_DECLARE(QNNoteEntity, QNNoteTableName, "Library.rmdb");
#undef RM_DECLARE
    // The columns come from the entity classes, which were built against the requested minor
    // version, so the tables are those the reader expects for it.
    for (auto& [name, t] : tables) {
        if (!t.entity->createTableIfMissing()) return fail("cannot create the table " + name);
    }
    // The schema connections are closed before openWriters opens the same files again through
    // SampleFile.
    for (auto& [f, m] : managers) m->close();
    return true;
}

// Each file in one transaction; every row goes to its table's insert as it is made.
bool Writer::openWriters() {
    for (const std::string& f : files) {
        writers[f] = std::make_unique<SampleFile>(folder + "/" + f);
        if (!writers[f]->ok()) return fail("cannot write " + f);
    }
    // Each table gets a plain pointer to its file's writer, so the files have to be opened first
    // and must outlive the tables.
    for (auto& [name, t] : tables) t.writer = std::make_unique<SampleTable>(name, t.entity, writers[t.file].get());
    return true;
}

// The implicit album of project p (the first project's comes with the albums
// of SampleAlbums.h).
std::string projectImplicitAlbumUuid(uint64_t p) { return p == 0 ? std::string(kSampleImplicitAlbumUuid) : "sampleImplicit" + text(static_cast<int64_t>(p + 1)); }

// Folders: the library folder, then one project per 50 versions. Their rows
// wait for the version counts. Then the import groups and the volumes.
void Writer::writeProjects() {
    // 120 versions give two projects, and fewer than 100 give one. There has to be at least one
    // even for an empty library, because later steps take remainders by this number and use the
    // first project.
    projects = std::max<uint64_t>(1, o.versions / 50);
    folders.push_back(Row{{"modelId", int64_t{1}}, {"uuid", std::string("LibraryFolder")}, {"folderType", int64_t{1}}, {"name", std::string("Library")},
                          {"folderPath", std::string("1/")}, {"isMagic", int64_t{1}}, {"isInTrash", int64_t{0}}, {"isHidden", int64_t{0}},
                          {"createDate", baseDate}});
    for (uint64_t p = 0; p < projects; ++p) {
        // The path is built from the same id as the row, as in "1/2/" for the first project.
        const int64_t id = projectFolderId(p);
        projectUuids.push_back(rng.uuid());
        folders.push_back(Row{{"modelId", id}, {"uuid", projectUuids.back()}, {"folderType", int64_t{2}}, {"name", "Project " + text(static_cast<int64_t>(p + 1))},
                              {"parentFolderUuid", std::string("LibraryFolder")}, {"folderPath", "1/" + text(id) + "/"}, {"isMagic", int64_t{0}},
                              {"isInTrash", int64_t{0}}, {"isHidden", int64_t{0}}, {"sortAscending", int64_t{1}}, {"sortKeyPath", std::string("exifProperties.ImageDate")},
                              {"versionCount", int64_t{0}}, {"implicitAlbumUuid", projectImplicitAlbumUuid(p)}, {"createDate", baseDate + static_cast<double>(p)}});
    }
    SampleTable& groups = *tableOf("QNImportGroup");
    for (uint64_t p = 0; p < projects; ++p) {
        // Group p belongs to project p by position: writeVersions picks both with the same index.
        groupUuids.push_back(rng.uuid());
        groups.insert(importGroupRow(p, groupUuids.back()));
    }
    // A group no master names, whose day is missing.
    Row dayless = importGroupRow(projects, rng.uuid());
    dayless.erase("importDay");
    groups.insert(dayless);
    // Drawn even when no volume rows are wanted, so the option does not shift later draws.
    // Referenced masters then still name this uuid, with no volume row to match it.
    volumeUuid = rng.uuid();
    if (o.volumes) {
        std::vector<Row> volumes;
        addVolumeRows(volumes, volumeUuid, o.seed, baseDate);
        tableOf("QNVolume")->insertAll(volumes);
    }
}

// What a master's file is called, by its type: images, movies and sounds
// each look like what they are.
std::string masterFileStem(const std::string& type, int64_t id) {
    // Types other than movie and sound share the "IMG_" stem and the ".jpg" ending, so "VIDT" with
    // id 7 gives "MOV_7.mov" and "OTHT" gives "IMG_7.jpg".
    return (type == "VIDT" ? "MOV_" : type == "AUDT" ? "AUD_" : "IMG_") + text(id);
}
std::string masterFileName(const std::string& type, int64_t id) {
    return masterFileStem(type, id) + (type == "VIDT" ? ".mov" : type == "AUDT" ? ".m4a" : ".jpg");
}

// The referenced master's alias record: a path on the card.
std::optional<platform::Data> cardAliasData(const std::string& fileName) {
    platform::Data r{'R', 'M', '3', '1', 'A', 'L', 'S', '1'};
    const std::string target = "/Volumes/Card/DCIM/" + fileName;
    // The length of the path goes in as four bytes, lowest first, before the path itself.
    // "/Volumes/Card/DCIM/IMG_7.jpg" has 28 bytes, so they are 28, 0, 0, 0.
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(target.size() >> (8 * k)));
    r.insert(r.end(), target.begin(), target.end());
    FileAliasPtr alias = FileAlias::makeWithRecordBytes(r);
    // Without a usable alias there is no data, and writeVersions leaves the column out.
    return alias ? alias->archivedData() : std::nullopt;
}

// One master and its version per step, and the placeholder master.
void Writer::writeVersions() {
    SampleTable& masters = *tableOf("QNMaster");
    SampleTable& versions = *tableOf("QNVersion");
    // Index 5 is the first that goes on the placeholder, so a library of five versions or fewer
    // needs none.
    const bool anyOnBlankMaster = o.blankMaster && o.versions > 5;
    // Fixed before the loop, because versions name the placeholder's row before it is written. One
    // past the last real master keeps it free.
    const int64_t blankId = static_cast<int64_t>(o.versions) + 1;
    // Images stand here three times, so half of the six outcomes of the draw are images.
    static const char* const kTypes[] = {"IMGT", "IMGT", "IMGT", "VIDT", "AUDT", "OTHT"};
    for (uint64_t i = 0; i < o.versions; ++i) {
        const int64_t id = static_cast<int64_t>(i + 1);
        const uint64_t project = i % projects;
        // Every eighth version (from the sixth) is in the Driftroll; its import group stays the project's.
        const std::string projectUuid = i % 8 == 5 ? std::string(kDriftrollProjectUuid) : projectUuids[project];
        const std::string masterUuid = rng.uuid();
        const std::string type = kTypes[rng.below(6)];
        const std::string fileName = masterFileName(type, id);
        const bool referenced = rng.chance(10);
        const bool inTrash = rng.chance(8);
        // Some columns draw random values inside the braces. C++ evaluates a braced list from left
        // to right, so the draws have a definite order; moving such a column changes the rows that
        // follow for the same seed.
        Row m{{"modelId", id}, {"uuid", masterUuid}, {"name", masterFileStem(type, id)}, {"projectUuid", projectUuid},
              {"importGroupUuid", groupUuids[project]}, {"fileName", fileName}, {"type", type},
              {"subtype", std::string(type == "IMGT" ? "JPGST" : type == "VIDT" ? "VIDST" : type == "AUDT" ? "AUDST" : "OTHST")},
              {"fileIsReference", int64_t{referenced}}, {"isExternallyEditable", int64_t{1}}, {"isTrulyRaw", int64_t{0}},
              {"isMissing", int64_t{rng.chance(3)}}, {"hasAttachments", int64_t{0}}, {"hasNotes", int64_t{rng.chance(5)}},
              {"imagePath", masterImagePath(i, project, referenced, fileName)}, {"fileSize", static_cast<int64_t>(100000 + rng.below(5000000))},
              {"isInTrash", int64_t{inTrash}}, {"faceDetectionState", static_cast<int64_t>(rng.below(3))}};
        if (referenced) m["fileVolumeUuid"] = volumeUuid;
        if (type == "VIDT") m["duration"] = 12.5 + static_cast<double>(rng.below(100));
        // A referenced master carries both the uuid of its volume and an alias to its path on the
        // card, which are two separate ways to its file.
        if (referenced) {
            if (std::optional<platform::Data> a = cardAliasData(fileName)) m["fileAliasData"] = *a;
        }
        masters.insert(m);
        masterUuids.push_back(masterUuid);

        // The version of a trashed master is trashed as well. In that case the second draw does
        // not happen, so the number of draws differs from version to version.
        const bool vTrash = inTrash || rng.chance(5);
        const bool original = rng.chance(10);
        if (vTrash) trashed.setRid(static_cast<uint64_t>(id));
        facts.trashedVersions += vTrash;
        facts.originalVersions += original;
        versionUuids.push_back(rng.uuid());
        // Ratings run from -1 to 5. The colour label is never 0: indexes 0, 7, 14 and so on get 3,
        // and the others get their remainder from 1 to 6. Master and version share one id here,
        // which the placeholder case below changes.
        Row v{{"modelId", id}, {"uuid", versionUuids.back()}, {"name", "Version " + text(id)}, {"fileName", fileName},
              {"versionNumber", int64_t{1}}, {"masterUuid", masterUuid}, {"masterId", id}, {"projectUuid", projectUuid},
              {"imageTimeZoneName", std::string(i % 3 ? "Europe/Paris" : "America/New_York")}, {"imageDate", baseDate + static_cast<double>(i) * 3600.0},
              {"mainRating", static_cast<int64_t>(rng.below(7)) - 1}, {"isHidden", int64_t{rng.chance(12)}}, {"isFlagged", int64_t{rng.chance(15)}},
              {"isOriginal", int64_t{original}}, {"isEditable", int64_t{1}}, {"showInLibrary", int64_t{1}},
              {"colorLabelIndex", static_cast<int64_t>(i % 7 == 0 ? 3 : i % 7)}, {"masterHeight", int64_t{3000}}, {"masterWidth", int64_t{4000}},
              {"processedHeight", int64_t{3000}}, {"processedWidth", int64_t{4000}}, {"rotation", int64_t{i % 4 == 1 ? 90 : 0}},
              {"hasAdjustments", int64_t{0}}, {"hasEnabledAdjustments", int64_t{0}}, {"createDate", baseDate + static_cast<double>(i)},
              {"exportImageChangeDate", 0.0}, {"exportMetadataChangeDate", 0.0}, {"isInTrash", int64_t{vTrash}},
              {"thumbnailGroup", std::string("thumbs") + text(static_cast<int64_t>(i % 4))}, {"adjSeqNum", int64_t{0}}, {"supportedStatus", int64_t{0}}};
        // A sound has no pixel size.
        if (type == "AUDT") {
            // The columns are removed and not set to 0, so they are absent from the row.
            for (const char* column : {"masterHeight", "masterWidth", "processedHeight", "processedWidth"}) v.erase(column);
        }
        if (i % 5 == 0) v["renderVersion"] = int64_t{3};
        if (i % 2 == 0) v["rawMasterUuid"] = "raw" + masterUuid;
        // Indexes 0, 9 and 18 go to stack0, stack1 and stack2, and 27 is back at stack0.
        // writeAlbums uses the same formula for the stack rows, and the two must agree.
        if (i % 9 == 0) v["stackUuid"] = std::string("stack") + text(static_cast<int64_t>(i / 9 % 3));
        if (i % 4 == 0) {
            v["exifLatitude"] = 48.85 + static_cast<double>(rng.below(100)) / 1000.0;
            v["exifLongitude"] = 2.35 + static_cast<double>(rng.below(100)) / 1000.0;
        }
        if (type == "VIDT") {
            v["videoInPoint"] = std::string("0.5");
            v["videoOutPoint"] = std::string("12.0");
        }
        // Only the version is redirected. Its own master row is already written and stays, now
        // without a version. The version keeps its project, but loses the raw master that belonged
        // to the old one.
        if (anyOnBlankMaster && isOnBlankMaster(i)) {
            v["masterUuid"] = std::string("blankMaster");
            v["masterId"] = blankId;
            v.erase("rawMasterUuid");
            ++facts.blankMasterVersions;
        }
        // The row has to be final here, since the lists are built from its columns.
        addToRatingLists(ratingLists, v);
        if (std::get<int64_t>(v.at("isHidden"))) hidden.setRid(static_cast<uint64_t>(id));
        if (std::get<int64_t>(v.at("isFlagged"))) flagged.setRid(static_cast<uint64_t>(id));
        // A hidden version still counts; originals and trashed ones do not.
        if (!original && !vTrash) ++projectVersionCounts[projectUuid];
        versions.insert(v);
    }
    facts.versions = facts.masters = o.versions;
    if (facts.blankMasterVersions) {
        // Inserted last, as its id is the highest in the table, and counted in the facts as one
        // more master.
        masters.insert(blankMasterRow(blankId, baseDate));
        ++facts.masters;
    }
}

// Albums, members, hand-made orders, the folder tree, stacks and the albums
// of SampleAlbums.h.
void Writer::writeAlbums() {
    std::vector<Row> albums;
    SampleTable& albumVersions = *tableOf("QNAlbumVersion");
    for (int64_t a = 1; a <= 3; ++a) {
        // These three must come first in the list: the member rows below name the albums by the
        // ids 1 and 2. The third differs from them in its subclass and lies in the trash.
        Row r = albumRow(a, rng.uuid(), a == 3 ? 2 : 1, "Album " + text(a), projectUuids[0], baseDate);
        r["customSortAvailable"] = int64_t{a == 1};
        r["isFavorite"] = int64_t{a == 2};
        r["isInTrash"] = int64_t{a == 3};
        albums.push_back(std::move(r));
    }
    firstAlbumUuid = std::get<std::string>(albums[0].at("uuid"));
    int64_t avId = 1;
    // Versions 1, 4, 7 and so on go into album 1, and 2, 6, 10 and so on into album 2. Both loops
    // share one counter for the row ids.
    for (uint64_t i = 0; i < o.versions; i += 3) albumVersions.insert(Row{{"modelId", avId++}, {"versionId", static_cast<int64_t>(i + 1)}, {"albumId", int64_t{1}}});
    for (uint64_t i = 1; i < o.versions; i += 4) albumVersions.insert(Row{{"modelId", avId++}, {"versionId", static_cast<int64_t>(i + 1)}, {"albumId", int64_t{2}}});
    std::vector<Row> sortOrder;
    // At most five entries, for the first five members of album 1. The numbers fall from 1000 to
    // 960, so reading them in rising order turns the members round: 13, 10, 7, 4, 1.
    for (uint64_t i = 0, n = 0; i < o.versions && n < 5; i += 3, ++n) {
        sortOrder.push_back(Row{{"modelId", static_cast<int64_t>(n + 1)}, {"containerUuid", firstAlbumUuid},
                                {"purpose", std::string("default")}, {"objectUuid", versionUuids[i]}, {"orderNumber", static_cast<int64_t>(1000 - n * 10)}});
    }
    addFolderTree(folders, albums, sortOrder, rng, baseDate);
    // Has to follow addFolderTree, which adds the Driftroll's project, and precede the insert of
    // the folders.
    fillProjectVersionCounts(folders, projectVersionCounts);
    // The implicit albums of the projects after the first, whose own comes with SampleAlbums.h.
    for (uint64_t p = 1; p < projects; ++p) {
        albums.push_back(albumRow(static_cast<int64_t>(albums.size() + 1), projectImplicitAlbumUuid(p), 1, "Project " + text(static_cast<int64_t>(p + 1)),
                                  projectUuids[p], baseDate));
    }
    // Folders, albums and orders were held back until now because the steps above still changed
    // them or numbered new rows by the size of the list.
    tableOf("QNFolder")->insertAll(folders);
    tableOf("QNAlbum")->insertAll(albums);
    tableOf("QNCustomSortOrder")->insertAll(sortOrder);
    SampleTable& stackContent = *tableOf("QNStackContent");
    int64_t scId = 1;
    for (uint64_t i = 0; i < o.versions; i += 9) {
        // The order number grows over the whole table, so it also grows within each stack: stack0
        // gets 256 from its first row and 1024 from the fourth row of the table.
        stackContent.insert(Row{{"modelId", scId}, {"stackUuid", std::string("stack") + text(static_cast<int64_t>(i / 9 % 3))}, {"versionUuid", versionUuids[i]},
                                {"orderNumber", scId * 256}});
        ++scId;
    }
    for (int64_t s = 0; s < 3; ++s) {
        // The three states are written even in a library too small to fill the stacks. Only stack0
        // is expanded.
        tableOf("QNStackState")->insert(Row{{"modelId", s + 1}, {"stackUuid", "stack" + text(s)}, {"albumUuid", firstAlbumUuid}, {"isExpanded", int64_t{s == 0}}});
    }
    // The lambdas refer to members and are used only during this call. The rows go straight into
    // the open tables, after the writer's own lower ids.
    addSampleAlbums(SampleAlbumInputs{versionUuids.size(), [&](size_t i) { return versionUuids[i]; }, projectUuids[0], baseDate},
                    [&](const std::string& table, const SampleRow& row) { tableOf(table)->insert(row); });
}

void Writer::writeKeywordsAndPlaces() {
    std::vector<Row> keywords;
    SampleTable& keywordLinks = *tableOf("QNKeywordForVersion");
    static const char* const kKeywords[] = {"Travel", "Paris", "Family", "Sea"};
    // These take the ids 1 to 4, and addKeywords counts on that for its parent numbers. "Paris"
    // lies under "Travel".
    for (int64_t k = 1; k <= 4; ++k) {
        Row r{{"modelId", k}, {"uuid", rng.uuid()}, {"name", std::string(kKeywords[k - 1])}, {"hasChildren", int64_t{k == 1}}};
        if (k == 2) r["parentId"] = int64_t{1};
        if (minor >= kSchemaChange_QNKeywordShortcut) r["shortcut"] = std::string(1, static_cast<char>('a' + k));
        keywords.push_back(std::move(r));
    }
    for (uint64_t i = 0, n = 1; i < o.versions; i += 2, ++n) {
        // The index is even here, so the keyword is 1 or 3: version 1 gets "Travel", version 3
        // "Family", version 5 "Travel" again.
        keywordLinks.insert(Row{{"modelId", static_cast<int64_t>(n)}, {"versionId", static_cast<int64_t>(i + 1)}, {"keywordId", static_cast<int64_t>(1 + i % 4)}});
    }
    addKeywords(keywords, keywordLinks, rng, o.versions, minor);
    tableOf("QNKeyword")->insertAll(keywords);
    keywordCount = keywords.size();
    std::vector<Row> places, placeNames;
    addSamplePlaces(places, placeNames, rng, baseDate);
    tableOf("QNPlace")->insertAll(places);
    tableOf("QNPlaceName")->insertAll(placeNames);
    addSamplePlaceLinks(*tableOf("QNPlaceForVersion"), o.versions);
}

void Writer::writeProperties() {
    SampleTable& iptc = *tableOf("QNIptcProperty");
    SampleTable& exifNumbers = *tableOf("QNExifNumberProperty");
    SampleTable& exifStrings = *tableOf("QNExifStringProperty");
    SampleTable& other = *tableOf("QNOtherProperty");
    SampleTable& statistics = *tableOf("QNStatistic");
    // Property rows reuse the version's id as their own, so a table that covers only some versions
    // has gaps in its ids.
    for (uint64_t i = 0; i < o.versions; ++i) {
        const int64_t vid = static_cast<int64_t>(i + 1);
        exifNumbers.insert(Row{{"modelId", vid}, {"versionId", vid}, {"propertyKey", std::string("ApertureValue")}, {"numberProperty", 2.8}, {"modDate", baseDate}});
        if (i % 3 == 0) {
            // The string id is the version's id. writeFaces later writes a text under it through
            // addUniqueStrings, and the model row below shares that text with the caption.
            iptc.insert(Row{{"modelId", vid}, {"versionId", vid}, {"propertyKey", std::string("Caption/Abstract")}, {"stringId", vid}, {"modDate", baseDate}});
            exifStrings.insert(Row{{"modelId", vid}, {"versionId", vid}, {"propertyKey", std::string("Model")}, {"stringId", vid}, {"modDate", baseDate}});
        }
        if (i % 5 == 0) {
            other.insert(Row{{"modelId", vid}, {"versionId", vid}, {"propertyKey", std::string("Aspect Ratio")}, {"propertyType", int64_t{2}},
                             {"numberProperty", 1.3333}, {"modDate", baseDate}});
            statistics.insert(Row{{"modelId", vid}, {"versionId", vid}, {"propertyKey", std::string("Brightness")}, {"numberProperty", 0.5}, {"modDate", baseDate}});
        }
    }
}

bool Writer::writeProxies() {
    // Leaving here also skips the draws of the loop, so the values made afterwards differ from
    // those of a library with proxies from the same seed.
    if (!o.proxies) return true;
    SampleTable& proxies = *tableOf("QNImageProxyState");
    SampleTable& snProxies = *tableOf("SNImageProxyState");
    for (uint64_t i = 0; i < o.versions; ++i) {
        const int64_t vid = static_cast<int64_t>(i + 1);
        const bool upToDate = !rng.chance(10);
        // Every sixth size is left out, so that readers take it from the file.
        const bool sizeStored = i % 6 != 2;
        // The folder is that of the version's import group, also for a version in the Driftroll.
        // The name starts with "IMG_" whatever the master's type.
        const std::string previewPath = importGroupRelativePath(i % projects) + "/IMG_" + text(vid) + ".jpg";
        const std::string versionUuid = versionUuids[i];
        Row p{{"modelId", vid}, {"versionUuid", versionUuid}, {"versionId", vid}, {"thumbnailsCurrent", int64_t{upToDate}},
              {"fullSizePreviewUpToDate", int64_t{upToDate}}, {"thumbnailCacheIndex", vid}, {"thumbnailRendered", int64_t{upToDate ? 100 : 50}},
              {"previewRendered", int64_t{upToDate ? 100 : 1}}, {"previewJpegHeight", int64_t{sizeStored ? 768 : 0}},
              {"previewJpegWidth", int64_t{sizeStored ? 1024 : 0}}, {"previewJpegRotation", int64_t{0}}, {"fullSizePreviewPath", previewPath},
              {"fullSizePreviewChangeDate", baseDate}};
        // Where no size is stored, the file's header says 640 by 480 and not 1024 by 768, so a
        // reader that takes the size from the file ends up with a different one.
        if (o.previewFiles && !writePreviewFiles(m_path, previewPath, sizeStored ? 1024 : 640, sizeStored ? 768 : 480)) return fail("cannot write the previews");
        proxies.insert(p);
        if (i % 4 == 0) {
            snProxies.insert(Row{{"modelId", vid}, {"versionUuid", versionUuid}, {"versionId", vid}, {"thumbnailsCurrent", int64_t{1}},
                                 {"thumbnailCacheIndex", vid}, {"thumbnailRendered", int64_t{100}}, {"thumbnailPath", "thumb_IMG_" + text(vid) + ".jpg"},
                                 {"thumbnailRotation", int64_t{0}}, {"thumbnailHeight", int64_t{240}}, {"thumbnailWidth", int64_t{320}},
                                 {"thumbnailFilesize", int64_t{12000}}});
        }
    }
    return true;
}

// Faces, then the unique strings and their character index.
void Writer::writeFaces() {
    if (o.faces) {
        std::vector<Row> faceNames;
        addSampleFaceNames(faceNames, rng, versionUuids);
        tableOf("QNFaceName")->insertAll(faceNames);
        // The count includes the placeholder when there is one, and masterUuidAt answers
        // "blankMaster" for that last index.
        addSampleDetectedFaces(*tableOf("QNDetectedFace"), *tableOf("QNVersionFaceContent"), rng, facts.masters,
                         [this](size_t i) { return masterUuidAt(i); });
    }
    std::vector<Row> charIndex;
    // Runs with or without faces, since the caption and model rows need their texts.
    addUniqueStrings(*tableOf("QNUniqueString"), charIndex, rng, o.versions);
    tableOf("QNCharacterIndex")->insertAll(charIndex);
}

// Admin data. The hidden versions are always a list of their own, as the
// version table keeps no row-id index of the flag; below the row-id index
// gate so are the trashed and flagged versions and the rating lists.
void Writer::writeAdminData() {
    SampleTable& admin = *tableOf("QNAdminData");
    auto property = [&](const char* name, Cell value, bool blob = false) {
        Row r{{"propertyArea", std::string("database")}, {"propertyName", std::string(name)}};
        // A value goes into one of two columns, text by default and the blob column on request;
        // the other is left out of the row.
        r[blob ? "blobPropertyValue" : "propertyValue"] = std::move(value);
        admin.insert(r);
    };
    property("databaseUuid", facts.databaseUuid);
    property("closedClean", std::string("1"));
    property("isSnapdeckLibrary", std::string("0"));
    // The list holds each hidden version, including those that are also originals or in the trash.
    property("hiddenVersionIds", hidden.encodeAsData(), true);
    if (minor < kSchemaChange_QNImageProxyStateRidIndexes) {
        property("versionIdsInTrash", trashed.encodeAsData(), true);
        property("flaggedVersionIds", flagged.encodeAsData(), true);
        addLegacyRatingBlobs([&](const char* name, Cell value) { property(name, std::move(value), true); }, ratingLists);
    }
    for (Row& r : ratingIndexRows(ratingLists)) tableOf("QNVersion")->addSideRow(std::move(r));
}

bool Writer::commit() {
    // The tables are finished before their files are committed, and dropped before the writers,
    // because they were given plain pointers to them.
    for (auto& [name, t] : tables) t.writer->finish();
    tables.clear();
    for (auto& [f, w] : writers) {
        // Files are committed one after another in name order, so a failure leaves the earlier
        // ones committed. The reason names the file together with the writer's own message.
        if (!w->commit()) return fail("cannot write the rows of " + f + ": " + w->failure());
    }
    writers.clear();
    return true;
}

}  // namespace

std::optional<SampleLibraryFacts> writeSampleLibrary(const std::string& path, const SampleLibraryOptions& options, std::string* error) {
    // The writer exists only for this call, so one writer never makes two packages and the members
    // always start empty.
    return Writer(path, options, error).run();
}

}  // namespace RM31_
