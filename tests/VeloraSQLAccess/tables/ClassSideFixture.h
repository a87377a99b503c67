#pragma once
// Record classes that get their class side from the mix-in (an album class
// with a table, and a subclass without one), and a database of album rows in
// a temp file, opened read-only or writable, with a row-id index on the name,
// memory filters and the clause "name = ?" registered.

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbKDatabaseManager.h"
#include "ZbModelFilter.h"
#include "ZbModelQueries.h"
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbTableEntity.h"
#include "ZbUuidModel.h"

namespace class_side_test {

using platform::Array;
using platform::Value;
using platform::ValueSet;

class Album : public ZbUuidModel, public ZbModelQueries<Album> {
public:
    PLATFORM_DECLARE_CLASS()
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheRating(int64_t v) { lockedSet(m_rating, v); }
    std::optional<std::string> name() const { return lockedGet(m_name); }
    int64_t rating() const { return lockedGet(m_rating); }

private:
    std::optional<std::string> m_name;
    int64_t m_rating = 0;
};

inline const platform::ClassDescriptor& Album::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<Album>("Album", &ZbUuidModel::staticClass()).getter<&Album::name>("name").getter<&Album::rating>("rating").build();
    return d;
}

// Derives from a class that has the mix-in; no database registers an entity for it.
class SmartAlbum : public ZbModelQueries<SmartAlbum, Album> {
public:
    PLATFORM_DECLARE_CLASS()
};

inline const platform::ClassDescriptor& SmartAlbum::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<SmartAlbum>("SmartAlbum", &Album::staticClass()).build();
    return d;
}

class AlbumEntity : public ZbTableEntity<Album> {
public:
    AlbumEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db, std::shared_ptr<ZbEntity> side)
        : ZbTableEntity(std::string("Albums"), std::move(m), db) {
        const int32_t nameIndex = side ? kRidIndex : 0;
        if (side) setRidIndexEntity(std::move(side));
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&Album::cacheUuid>());
        addFieldWithTypeOptions("name", kVarchar, nameIndex, zbBindText<&Album::cacheName>());
        addFieldWithTypeOptions("rating", kInteger, 0, zbBindInt64<&Album::cacheRating>());
        setModelClass(&Album::staticClass());
    }
    void setupFilters() override { registerEntityMemoryFilterForWhere(std::string("name = ?")); }
    // An entity that keeps no models loads them all the same.
    void cacheModel(const ZbModelPtr& model) override {
        if (keepsModels) ZbTableEntity<Album>::cacheModel(model);
    }
    bool keepsModels = true;
};

// Counts the statements that start running on a connection and keeps their text.
class StatementLog {
public:
    explicit StatementLog(sqlite3* db) : m_db(db) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementLog::onRun, this); }
    ~StatementLog() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;
    size_t count() const { return texts.size(); }
    // The number of "?" in the one statement that ran.
    size_t marksOfOnlyStatement() const {
        if (texts.size() != 1) return 0;
        size_t n = 0;
        for (char c : texts[0]) n += c == '?';
        return n;
    }
    std::vector<std::string> texts;

private:
    static int onRun(unsigned, void* self, void* stmt, void*) {
        static_cast<StatementLog*>(self)->texts.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    sqlite3* m_db;
};

// Finds the libraries of the tests by their uuid.
class TestUuidLookup : public ZbDatabaseUuidLookup {
public:
    static TestUuidLookup& shared() {
        static std::shared_ptr<TestUuidLookup> lookup = [] {
            auto l = std::make_shared<TestUuidLookup>();
            ZbDatabase::setDatabaseUuidLookup(l);
            return l;
        }();
        return *lookup;
    }
    std::shared_ptr<ZbDatabase> databaseForUuid(const std::string& uuid) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_databases.find(uuid);
        return it == m_databases.end() ? nullptr : it->second.lock();
    }
    void add(const std::string& uuid, const std::shared_ptr<ZbDatabase>& db) {
        std::lock_guard<std::mutex> g(m_lock);
        m_databases[uuid] = db;
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::weak_ptr<ZbDatabase>> m_databases;
};

// Albums 1..rows: uuid "u<id>", rating id % 3, names a, b, b, c, NULL, then "n".
// The database's uuid is `uuid`, known to the test look-up.
class AlbumLibrary {
public:
    // Without the filter maker the database is a plain one: no clause is
    // compiled in memory.
    explicit AlbumLibrary(bool readOnly = true, int rows = 5, const std::string& uuid = "LibraryA", const std::string& firstName = "a",
                          bool filterMaker = true) {
        char tmpl[] = "/tmp/zbclasssideXXXXXX";
        m_dir = mkdtemp(tmpl);
        const std::string path = m_dir + "/albums.db";
        exec(path,
             "create table Albums (modelId integer primary key, uuid varchar, name varchar, rating integer);"
             "create table Albums_RidIndexes (modelId integer primary key, indexName varchar, value varchar, ridIndex blob);"
             "with recursive n(x) as (select 1 union all select x+1 from n where x<" +
                 std::to_string(rows) +
                 ") insert into Albums select x, 'u'||x, case x when 1 then '" + firstName +
                 "' when 2 then 'b' when 3 then 'b' when 4 then 'c' when 5 then null else 'n' end, x % 3 from n;");
        manager = ZbKDatabaseManager::initWithPath(path);
        if (!manager->openAsReadOnly(readOnly)) throw std::runtime_error("cannot open " + path);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(readOnly);
        if (filterMaker) db->setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
        db->addDatabaseManagerForName(manager, "albums.db");
        side = std::make_shared<ZbRidIndexEntity>("Albums_RidIndexes", manager, db);
        db->addEntityForTable(side, "Albums_RidIndexes");
        albums = std::make_shared<AlbumEntity>(manager, db, side);
        db->addEntityForClass(albums, &Album::staticClass());
        db->setUuid(uuid);
        albums->didOpenDatabase();
        albums->repairRidIndexes();
        TestUuidLookup::shared().add(uuid, db);
    }
    ~AlbumLibrary() {
        manager->close();
        std::filesystem::remove_all(m_dir);
    }
    AlbumLibrary(const AlbumLibrary&) = delete;
    AlbumLibrary& operator=(const AlbumLibrary&) = delete;

    sqlite3* connection() const { return manager->db(); }
    // The ids of models, sorted, as "1,2,3".
    template <class C>
    static std::string ids(const C& models) {
        auto list = std::make_shared<ZbRidList>();
        for (const auto& m : models) list->setRid(m->modelId());
        return list->asCommaSeparatedString();
    }
    static Array uuids(std::initializer_list<int> ids) {
        Array a;
        for (int i : ids) a.push_back(Value("u" + std::to_string(i)));
        return a;
    }
    ZbModelArray loadAll() const {
        auto all = albums->arrayOfModelsWhereArgs(std::nullopt, Value(Array{}));
        return all ? *all : ZbModelArray{};
    }

    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<ZbRidIndexEntity> side;
    std::shared_ptr<AlbumEntity> albums;

private:
    static void exec(const std::string& path, const std::string& sql) {
        sqlite3* h = nullptr;
        sqlite3_open(path.c_str(), &h);
        char* err = nullptr;
        sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
        sqlite3_close(h);
        if (err) {
            std::string e = err;
            sqlite3_free(err);
            throw std::runtime_error(e);
        }
    }
    std::string m_dir;
};

}  // namespace class_side_test
