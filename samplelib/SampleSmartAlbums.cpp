/*
 * Adds smart albums to a library that is already written, along with the rows their queries look
 * at. It first reads a few facts from Library.rmdb, such as the earliest image date and a project
 * uuid, because some queries name them. Capture date numbers then go into Properties.rmdb in a
 * transaction of their own, and notes, adjustments, attachments and albums go into Library.rmdb in
 * a second one. Each query is built as nested dictionaries and stored as a keyed archive. Database
 * errors only mark the File object as failed, and the result is judged once at the end.
 */
#include "SampleSmartAlbums.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeyedArchiver.h"
#include "Value.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

// A connection to one library file, failing once anything failed.
class File {
public:
    explicit File(const std::string& path) {
        // Without SQLITE_OPEN_CREATE the file has to exist already. The handle is closed on
        // failure as well, since SQLite can allocate one even then.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            m_ok = false;
        }
    }
    ~File() {
        // Plain sqlite3_close is enough because run() finalizes its statement before it returns. A
        // transaction still open at this point is rolled back.
        if (m_db) sqlite3_close(m_db);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const { return m_ok; }
    // A failure is remembered but does not stop later statements, so callers can issue a whole
    // series and look at ok() once.
    void exec(const char* sql) {
        if (m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) m_ok = false;
    }
    // Runs the statement with the values bound, calling `row` for each row.
    void run(const std::string& sql, const std::vector<Value>& values, const std::function<void(sqlite3_stmt*)>& row = {}) {
        if (!m_db) return;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            m_ok = false;
            return;
        }
        // Values bind by position, the first to parameter 1. Value kinds without a branch of their
        // own become NULL.
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& v = values[i];
            // Doubles and dates are tested before the general number case, which binds a 64-bit
            // integer and would lose the fraction. A date is stored as its seconds.
            if (v.isString()) sqlite3_bind_text(st, at, v.string().data(), static_cast<int>(v.string().size()), SQLITE_TRANSIENT);
            else if (v.isData()) sqlite3_bind_blob(st, at, v.data().data(), static_cast<int>(v.data().size()), SQLITE_TRANSIENT);
            else if (v.kind() == Value::Kind::Double || v.isDate()) sqlite3_bind_double(st, at, v.isDate() ? v.date().seconds : v.doubleValue());
            else if (v.isNumber()) sqlite3_bind_int64(st, at, v.longLongValue());
            else sqlite3_bind_null(st, at);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Column pointers last only until the next step, so a callback has to copy any text it
            // wants to keep.
            if (row) row(st);
        }
        // The loop also ends on an error such as a broken constraint; only SQLITE_DONE counts as
        // success.
        if (rc != SQLITE_DONE) m_ok = false;
        sqlite3_finalize(st);
    }
    int64_t integer(const std::string& sql) {
        // Stays 0 when the query gives no row or a NULL. With several rows the last one wins.
        int64_t n = 0;
        run(sql, {}, [&](sqlite3_stmt* st) { n = sqlite3_column_int64(st, 0); });
        return n;
    }
    std::string text(const std::string& sql) {
        // Stays empty when the query gives no row or a NULL.
        std::string s;
        run(sql, {}, [&](sqlite3_stmt* st) {
            if (const unsigned char* t = sqlite3_column_text(st, 0)) s = reinterpret_cast<const char*>(t);
        });
        return s;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = true;
};

Value n(int64_t v) { return Value(static_cast<long long>(v)); }

// One criterion of a stored query.
Value criterion(int64_t type, int64_t qualifier, const char* key, Value first, Value second = Value()) {
    // A null key or value leaves its entry out of the dictionary instead of storing a null. The
    // "audio" criterion below, for example, has neither queryFirstValue nor querySecondValue.
    Dictionary d{{"queryClassName", Value("QNSingleItemQuery")}, {"queryIsEnabled", Value(true)}, {"queryType", n(type)}, {"queryQualifier", n(qualifier)}};
    if (key) d.set("queryPropertyKey", Value(key));
    if (!first.isNull()) d.set("queryFirstValue", std::move(first));
    if (!second.isNull()) d.set("querySecondValue", std::move(second));
    return Value(std::move(d));
}

// Subqueries may be criteria or further groups. Only a nested group names its class; top() passes
// false, so the outermost dictionary goes without queryClassName.
Value group(int64_t type, int64_t matchType, Array items, bool nested = true) {
    Dictionary d{{"queryIsEnabled", Value(true)}, {"queryType", n(type)}, {"queryMatchType", n(matchType)}, {"querySubqueries", Value(std::move(items))}};
    if (nested) d.set("queryClassName", Value("QNMultiItemQuery"));
    return Value(std::move(d));
}

// The top group of an album's query.
Value top(int64_t matchType, Array items) { return group(1, matchType, std::move(items), false); }

// queryFolderUuid is the folder stored as the query's search area. An initializer that leaves it
// out gets the library folder.
struct Album {
    std::string name;
    Value query;
    std::string queryFolderUuid = "LibraryFolder";
};

// Facts of the written library the queries name.
struct Facts {
    std::string importGroupName, albumUuid, projectUuid;
    double firstImageDate = 0;
};

// The row ids of the first two projects (the library folder is row 1).
std::shared_ptr<ZbRidList> projectIds() {
    auto ids = std::make_shared<ZbRidList>();
    ids->setRid(2);
    ids->setRid(3);
    return ids;
}

// The order of the entries fixes the album row ids, and the names have to stay independent of the
// facts because sampleSmartAlbumNames() calls this with empty ones.
std::vector<Album> albumsFor(const Facts& f) {
    // The range runs from 21600 to 43200 seconds after the earliest image, so that image itself
    // lies before it.
    const Date from{f.firstImageDate + 6 * 3600.0}, to{f.firstImageDate + 12 * 3600.0};
    return {
        {"Smart Rated 3 Or More", top(0, {criterion(5, 8, "basicProperties.MainRating", n(3))})},
        {"Smart Rated 2 To 4", top(0, {criterion(5, 11, "basicProperties.MainRating", n(2), n(4))})},
        {"Smart Flagged", top(0, {criterion(22, 5, "isFlagged", n(1))})},
        {"Smart Hidden", top(0, {criterion(58, 5, "isHidden", n(1))})},
        {"Smart Not Rated 4 Nor Flagged", top(16, {criterion(5, 8, "basicProperties.MainRating", n(4)), criterion(22, 5, "isFlagged", n(1))})},
        {"Smart Color Label 3", top(0, {criterion(20, 5, "basicProperties.ColorLabel", n(3))})},
        {"Smart Travel Or Europe", top(0, {group(4, 0, {criterion(10, 25, "Keywords", Value("Travel")), criterion(10, 25, "Keywords", Value("Europe"))})})},
        {"Smart Keyword Eu", top(0, {criterion(10, 27, "Keywords", Value("Eu"))})},
        {"Smart Text Sea", top(0, {criterion(14, 23, "properties.any", Value("sea"))})},
        {"Smart Text Not Paris", top(0, {criterion(14, 24, "properties.any", Value("Paris"))})},
        {"Smart Image Date Range", top(0, {criterion(6, 20, "exifProperties.ImageDate", Value(from), Value(to))})},
        {"Smart Captured In May", top(0, {criterion(6, 14, "exifProperties.ImageDate", Value("May"))})},
        {"Smart Captured March To May", top(0, {criterion(6, 20, "exifProperties.ImageDate", Value("May"), Value("March"))})},
        {"Smart Captured After May 15", top(0, {criterion(6, 16, "exifProperties.ImageDate", Value("May 15"))})},
        {"Smart Large Files", top(0, {criterion(13, 8, "basicProperties.FileSize", n(3000000))})},
        {"Smart Files About 1 MB", top(0, {criterion(13, 5, "basicProperties.FileSize", n(1000000))})},
        {"Smart Referenced", top(0, {criterion(16, 0, "fileStatus", n(2))})},
        {"Smart Missing", top(0, {criterion(16, 0, "fileStatus", n(5))})},
        {"Smart Note Beach", top(0, {criterion(18, 23, "note", Value("beach"))})},
        {"Smart Cropped", top(0, {criterion(17, 50, "adjustment", Value("RKCropOperation"))})},
        {"Smart Without Audio", top(0, {criterion(50, 2, "audio", Value())})},
        {"Smart Project 1", top(0, {criterion(56, 25, "projectName", Value("Project 1"))})},
        {"Smart Projects By Row Id", top(0, {criterion(56, 25, "projectName", Value(projectIds()))})},
        {"Smart In Album 1", top(0, {criterion(55, 25, "album", Value(f.albumUuid))})},
        {"Smart Import Group", top(1, {group(3, 0, {criterion(8, 25, "importGroup", Value(f.importGroupName))})})},
        {"Smart Not Import Group", top(1, {group(3, 1, {criterion(8, 25, "importGroup", Value(f.importGroupName))})})},
        {"Smart Place Paris", top(0, {criterion(32, 23, "placeName", Value("Paris"))})},
        {"Smart Face Ada", top(0, {criterion(40, 25, "faceName", Value("Ada"))})},
        {"Smart Brightness 0.5", top(0, {criterion(21, 5, "Brightness", Value(0.5))})},
        {"Smart Rated Or Captured In May", top(0, {criterion(5, 10, "basicProperties.MainRating", n(0)), criterion(6, 14, "exifProperties.ImageDate", Value("May"))})},
        {kSampleSmartProjectAlbum, top(0, {criterion(22, 5, "isFlagged", n(1))}), f.projectUuid},
    };
}

}  // namespace

const std::vector<std::string>& sampleSmartAlbumNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        // Empty facts are enough here since only the names are read. Taking them from the same
        // list keeps them in step with the albums written, and the static is filled once, on the
        // first call.
        for (const Album& a : albumsFor(Facts{})) out.push_back(a.name);
        return out;
    }();
    return names;
}

bool writeSampleSmartAlbums(const std::string& databaseFolder, std::string* error) {
    // The error pointer may be null, in which case only the false result tells of the failure.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    File library(databaseFolder + "/Library.rmdb");
    File properties(databaseFolder + "/Properties.rmdb");
    // Both files are checked before anything is written, so a missing one leaves the other
    // unchanged.
    if (!library.ok() || !properties.ok()) return fail("cannot open the library files in " + databaseFolder);

    Facts facts;
    facts.importGroupName = library.text("select name from QNImportGroup order by modelId limit 1");
    facts.albumUuid = library.text("select uuid from QNAlbum where modelId=1");
    facts.projectUuid = library.text("select uuid from QNFolder where folderType=2 order by modelId limit 1");
    // min() over an empty table still gives one row, holding NULL, which reads as 0.
    library.run("select min(imageDate) from QNVersion", {}, [&](sqlite3_stmt* st) { facts.firstImageDate = sqlite3_column_double(st, 0); });

    // Versions and masters, in id order.
    std::vector<std::pair<int64_t, std::string>> versions;
    // Runs parallel to versions: the same index means the same version.
    std::vector<std::string> masterUuids;
    library.run("select modelId, uuid, masterUuid from QNVersion order by modelId", {}, [&](sqlite3_stmt* st) {
        versions.emplace_back(sqlite3_column_int64(st, 0), reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        const unsigned char* m = sqlite3_column_text(st, 2);
        // A NULL masterUuid becomes an empty string to keep the two vectors in step; the
        // attachment step below skips it.
        masterUuids.emplace_back(m ? reinterpret_cast<const char*>(m) : "");
    });

    // Capture date components of every version.
    properties.exec("begin");
    // New rows continue after the highest id in use, or start at 1 in an empty table.
    int64_t propertyId = properties.integer("select coalesce(max(modelId), 0) from QNExifNumberProperty");
    const std::string insertNumber = "insert into QNExifNumberProperty (modelId, versionId, propertyKey, numberProperty, modDate) values (?, ?, ?, ?, ?)";
    for (const auto& [id, uuid] : versions) {
        // The components derive from the version id alone, not from the image date. Version 15
        // gets year 2008 + 3 = 2011, month 1 + 3 = 4, day 1 + 105 % 28 = 22 and hour 75 % 24 = 3.
        // Because 28 is a multiple of 7, the day is one of 1, 8, 15 and 22.
        const std::pair<const char*, int64_t> components[] = {
            {"CaptureYear", 2008 + id % 4}, {"CaptureMonthOfYear", 1 + id % 12}, {"CaptureDayOfMonth", 1 + id * 7 % 28}, {"CaptureHourOfDay", id * 5 % 24}};
        for (const auto& [key, value] : components) properties.run(insertNumber, {n(++propertyId), n(id), Value(key), n(value), Value(facts.firstImageDate)});
    }
    // This commit stands by itself: a later failure in the library file does not take the number
    // rows back.
    properties.exec("commit");

    library.exec("begin");
    // A table that exists already is kept as it is, so it has to offer the columns the inserts
    // below name.
    library.exec("create table if not exists QNNote (modelId integer primary key, uuid varchar, attachedToClassType integer, attachedToUuid varchar, "
                 "propertyKey varchar, note varchar, createDate timestamp, data blob)");
    library.exec("create table if not exists QNImageAdjustment (modelId integer primary key, versionUuid varchar, name varchar, isEnabled integer)");
    library.exec("create table if not exists QNAttachment (modelId integer primary key, attachedToUuid varchar, propertyKey varchar)");
    // These ids count from 1 without looking at the tables, so rows already holding such ids would
    // break the primary key and fail the library file.
    int64_t noteId = 0, adjustmentId = 0, attachmentId = 0;
    for (size_t i = 0; i < versions.size(); ++i) {
        const auto& [id, uuid] = versions[i];
        if (id % 7 == 0) {
            // Version 7 gets "At the beach 7" and version 14 "City walk 14", so the album
            // searching notes for "beach" has notes that match and notes that do not.
            const std::string text = (id % 14 == 0 ? "City walk " : "At the beach ") + std::to_string(id);
            library.run("insert into QNNote (modelId, attachedToClassType, attachedToUuid, propertyKey, note) values (?, 2, ?, 'Comment', ?)",
                        {n(++noteId), Value(uuid), Value(text)});
        }
        if (id % 10 == 0) {
            // Version 10 gets an enabled crop and version 20 a disabled one, so both states occur.
            library.run("insert into QNImageAdjustment (modelId, versionUuid, name, isEnabled) values (?, ?, 'RKCropOperation', ?)",
                        {n(++adjustmentId), Value(uuid), n(id % 20 == 0 ? 0 : 1)});
        }
        // Audio is attached to the master's uuid, not the version's, so versions 9, 18 and so on
        // need a known master.
        if (id % 9 == 0 && !masterUuids[i].empty()) {
            library.run("insert into QNAttachment (modelId, attachedToUuid, propertyKey) values (?, ?, 'Audio')", {n(++attachmentId), Value(masterUuids[i])});
        }
    }

    int64_t albumId = library.integer("select coalesce(max(modelId), 0) from QNAlbum");
    for (const Album& album : albumsFor(facts)) {
        std::optional<platform::Data> blob = platform::KeyedArchiver::archivedDataWithRootObject(album.query);
        // Returning here leaves the library transaction open, and the File destructor's close
        // rolls it back, notes and adjustments included.
        if (!blob) return fail("cannot archive the query of " + album.name);
        // With a highest existing id of 4, the first smart album becomes row 5 with uuid
        // "smartAlbum5".
        ++albumId;
        // Every album sits in the library folder itself; only queryFolderUuid, the search area,
        // differs for the project album. The bound values follow the order of the question marks.
        library.run(
            "insert into QNAlbum (modelId, uuid, albumType, albumSubclass, name, folderUuid, queryFolderUuid, queryData, sortKeyPath, sortAscending, "
            "versionCount, createDate, isFavorite, isInTrash, isHidden, isMagic, customSortAvailable, publishSyncNeeded) "
            "values (?, ?, 1, 2, ?, 'LibraryFolder', ?, ?, 'exifProperties.ImageDate', 1, 0, ?, 0, 0, 0, 0, 0, 0)",
            {n(albumId), Value("smartAlbum" + std::to_string(albumId)), Value(album.name), Value(album.queryFolderUuid), Value(std::move(*blob)),
             Value(facts.firstImageDate)});
    }
    library.exec("commit");
    // Checked after both commits, so an error in any earlier statement on either file is caught
    // here, as is a failed commit.
    if (!library.ok() || !properties.ok()) return fail("cannot write the smart albums");
    return true;
}

}  // namespace RM31_
