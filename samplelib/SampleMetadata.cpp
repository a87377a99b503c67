#include "SampleMetadata.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "QNNoteEntity.h"
#include "ZbDatabase.h"
#include "ZbKDatabaseManager.h"

inline namespace RM31_ {

namespace {

using Cell = std::variant<std::monostate, int64_t, double, std::string, std::vector<uint8_t>>;

// String ids clear of the ones the sample library gives its texts.
constexpr int64_t kClientText = 3000001, kStoredNameText = 3000002, kDateText = 3000003, kTimeText = 3000004, kLensText = 3000005;

class Writer {
public:
    explicit Writer(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        m_ok = exec("begin");
    }
    ~Writer() {
        if (m_db) sqlite3_close(m_db);
    }
    bool ok() const { return m_db && m_ok; }
    bool exec(const char* sql) { return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // One row of `table` with the given columns.
    void insert(const std::string& table, const std::vector<std::string>& columns, const std::vector<Cell>& values) {
        if (!ok()) return;
        std::string sql = "insert into " + table + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? "," : "") + columns[i];
            marks += i ? ",?" : "?";
        }
        sql += ") values (" + marks + ")";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            m_ok = false;
            return;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Cell& c = values[i];
            if (auto* n = std::get_if<int64_t>(&c)) sqlite3_bind_int64(st, at, *n);
            else if (auto* d = std::get_if<double>(&c)) sqlite3_bind_double(st, at, *d);
            else if (auto* s = std::get_if<std::string>(&c)) sqlite3_bind_text(st, at, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else if (auto* b = std::get_if<std::vector<uint8_t>>(&c)) sqlite3_bind_blob(st, at, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(st, at);
        }
        if (sqlite3_step(st) != SQLITE_DONE) m_ok = false;
        sqlite3_finalize(st);
    }
    std::optional<std::string> text(const std::string& sql) {
        std::optional<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (m_db && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        return out;
    }
    int64_t integer(const std::string& sql) {
        int64_t out = 0;
        sqlite3_stmt* st = nullptr;
        if (m_db && sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return out;
    }
    bool commit() { return ok() && exec("commit"); }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

const double kModDate = 300000000.0;

void addProperties(Writer& w, uint64_t versions) {
    for (const auto& [id, text] : std::vector<std::pair<int64_t, std::string>>{
             {kClientText, "Client A"}, {kStoredNameText, "Stored name"}, {kDateText, "2010-05-12"}, {kTimeText, "10:11:12"}, {kLensText, "Lens 50mm"}}) {
        w.insert("QNUniqueString", {"modelId", "stringProperty"}, {id, text});
    }
    const std::vector<std::string> number{"versionId", "propertyKey", "numberProperty", "modDate"};
    const std::vector<std::string> string{"versionId", "propertyKey", "stringId", "modDate"};
    const std::vector<std::string> other{"versionId", "propertyKey", "propertyType", "stringId", "numberProperty", "modDate"};
    for (uint64_t i = 0; i < versions; ++i) {
        const auto v = static_cast<int64_t>(i + 1);
        const bool odd = v % 2 != 0;
        // The stored image date is never what a version answers.
        w.insert("QNExifNumberProperty", number, {v, std::string("ImageDate"), 1.0, kModDate});
        w.insert("QNExifNumberProperty", number, {v, std::string("Flash"), odd ? 1.0 : 16.0, kModDate});
        w.insert("QNExifNumberProperty", number, {v, std::string("Altitude"), 12.5, kModDate});
        w.insert("QNExifNumberProperty", number, {v, std::string("AltitudeRef"), odd ? 1.0 : 0.0, kModDate});
        w.insert("QNExifStringProperty", string, {v, std::string("LensModel"), kLensText, kModDate});
        w.insert("QNIptcProperty", string, {v, std::string("DateCreated"), kDateText, kModDate});
        w.insert("QNIptcProperty", string, {v, std::string("TimeCreated"), kTimeText, kModDate});
        // Custom information on even versions, adjustments and a statistic of
        // the other table on all, a basic row the reader leaves out, and an
        // EXIF row that counts only where the EXIF cache is loaded.
        if (!odd) w.insert("QNOtherProperty", other, {v, std::string("Client"), int64_t{7}, kClientText, Cell{}, kModDate});
        w.insert("QNOtherProperty", other, {v, std::string("Exposure"), int64_t{8}, Cell{}, 0.5 + static_cast<double>(v) / 100.0, kModDate});
        w.insert("QNOtherProperty", other, {v, std::string("Contrast"), int64_t{9}, Cell{}, 0.25, kModDate});
        w.insert("QNOtherProperty", other, {v, std::string("VersionName"), int64_t{5}, kStoredNameText, Cell{}, kModDate});
        if (v % 3 == 0) w.insert("QNOtherProperty", other, {v, std::string("OtherExif"), int64_t{3}, Cell{}, 1.0, kModDate});
        w.insert("QNStatistic", number, {v, std::string("Sharpness"), static_cast<double>(v) / 10.0, kModDate});
    }
}

// Names that test the name list: one past 64 UTF-16 units with a pair at
// the cut, two that sort by number, a name twice, and a keyword without one.
void addNameKeywords(Writer& w, uint64_t versions) {
    if (static_cast<uint64_t>(kSampleKeywordNamesVersion) > versions) return;
    const std::vector<Cell> names{std::string(63, 'x') + "\xF0\x9F\x98\x80", std::string("Shot 10"), std::string("Shot 2"), std::string("Dup"),
                                  std::string("Dup"), Cell{}};
    int64_t id = w.integer("select max(modelId) from QNKeyword") + 1;
    for (const Cell& name : names) {
        w.insert("QNKeyword", {"modelId", "uuid", "name", "hasChildren"}, {id, "nameKeyword" + std::to_string(id), name, int64_t{0}});
        w.insert("QNKeywordForVersion", {"versionId", "keywordId"}, {kSampleKeywordNamesVersion, id});
        ++id;
    }
}

void addNotes(Writer& w) {
    struct Note {
        const char* uuid;
        int64_t type;
        std::optional<std::string> owner;
        const char* key;
        Cell text;
        double date;
        Cell data;
    };
    const std::vector<Note> notes{
        {"versionNoteUuid0000000", 2, w.text("select uuid from QNVersion where modelId=1"), "caption", std::string("A version note"), kModDate, Cell{}},
        {"masterNoteUuid00000000", 1, w.text("select uuid from QNMaster where modelId=1"), "comment", std::string("A master note"), kModDate + 1,
         std::vector<uint8_t>{1, 2, 3}},
        {"albumNoteUuid000000000", 3, w.text("select uuid from QNAlbum where modelId=1"), "comment", Cell{}, 0.0, Cell{}},
        {"folderNoteUuid00000000", 4, std::string("LibraryFolder"), "comment", std::string("A folder note"), kModDate + 2, Cell{}},
        {kSampleStrayNoteUuid, 5, std::string("nothing"), "comment", std::string("A stray note"), kModDate + 3, Cell{}},
    };
    int64_t id = 1;
    for (const Note& n : notes) {
        w.insert("QNNote", {"modelId", "uuid", "attachedToClassType", "attachedToUuid", "propertyKey", "note", "createDate", "data"},
                 {id++, std::string(n.uuid), n.type, n.owner ? Cell{*n.owner} : Cell{}, std::string(n.key), n.text, n.date, n.data});
    }
}

}  // namespace

bool writeSampleMetadata(const std::string& databaseFolder, uint64_t versions, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The note table from the reader's own table class.
    {
        auto manager = ZbKDatabaseManager::initWithPath(databaseFolder + "/Library.rmdb");
        if (!manager->openAsReadOnly(false)) return fail("cannot open Library.rmdb for the notes");
        auto schema = std::make_shared<ZbDatabase>(databaseFolder);
        auto notes = std::make_shared<QNNoteEntity>(QNNoteTableName, manager, schema);
        const bool made = notes->createTableIfMissing();
        manager->close();
        if (!made) return fail("cannot create the note table");
    }
    Writer properties(databaseFolder + "/Properties.rmdb");
    if (!properties.ok()) return fail("cannot open Properties.rmdb");
    addProperties(properties, versions);
    if (!properties.commit()) return fail("cannot write the metadata properties");
    Writer library(databaseFolder + "/Library.rmdb");
    if (!library.ok()) return fail("cannot open Library.rmdb");
    addNameKeywords(library, versions);
    addNotes(library);
    if (!library.commit()) return fail("cannot write the keywords and notes");
    return true;
}

}  // namespace RM31_
