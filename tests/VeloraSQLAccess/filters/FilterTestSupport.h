/*
 * Builds a throwaway SQLite file under /tmp, opens it read-only through the library and attaches a
 * table class, an optional index table class and a model class to it. One column table drives the
 * SQL schema, the field registration, the model's getters and the loading of rows, so these agree
 * by position. FilterLibrary does the wiring in its constructor, and tests then query through its
 * public members. StatementCounter listens on the same connection, which lets a test tell an
 * answer given from memory from one that ran SQL.
 */
#pragma once
// A table with a column for every field the library's fixed where clauses
// name, row-id indexes on some of them, its model class, and a read-only
// database of rows given as SQL, with the indexes built from the rows. The
// database compiles memory filters with ZbModelFilter, and the table class
// registers the fixed clauses it is given.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"
#include "ZbModelFilter.h"
#include "ZbModelPredicate.h"
#include "ZbRidIndex.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"
#include "ZbUuidModel.h"

namespace filter_test {

using platform::Array;
using platform::Value;
using platform::ValueSet;

// An entry's position in kColumns is also its result-set index and its slot in FilterRow, so
// inserting one in the middle shifts the indexes of those after it.
struct Column {
    const char* name;
    // Picks the column's SQL type in createTableSql and the conversion applied when a row is
    // loaded.
    int32_t type;
    int32_t options;
};

// modelId and uuid first, as a table class declares them.
inline constexpr Column kColumns[] = {
    {"modelId", kIntegerPrimaryKey, 0},
    {"uuid", kVarchar, kCreateIndex},
    {"name", kVarchar, 0},
    {"isInTrash", kBool, kRidIndex},
    {"isHidden", kBool, kRidIndex},
    {"isFavorite", kBool, 0},
    {"isMagic", kBool, 0},
    {"albumSubclass", kInteger, kRidIndex},
    {"albumType", kInteger, 0},
    {"folderUuid", kVarchar, kRidIndex},
    {"parentFolderUuid", kVarchar, 0},
    {"folderPath", kVarchar, 0},
    {"folderType", kInteger, 0},
    {"parentId", kIntegerAsNumber, 0},
    {"projectUuid", kVarchar, kRidIndex},
    {"fileVolumeUuid", kVarchar, kRidIndex},
    {"fileIsReference", kBool, kRidIndex},
    {"isMissing", kBool, kRidIndex},
    {"isOriginal", kBool, kRidIndex},
    {"isOffline", kBool, 0},
    {"fullSizePreviewUpToDate", kBool, kRidIndex},
    {"previewRendered", kInteger, kRidIndex},
    {"thumbnailsCurrent", kBool, kRidIndex},
    {"thumbnailRendered", kInteger, kRidIndex},
    {"aspect", kDecimal, 0},
    {"imageDate", kTimestamp, kNullOnlyRidIndex},
};
// Includes modelId and uuid, which is why loops and templates over the remaining columns start at
// 2 or subtract 2.
inline constexpr size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// A row as a model: every column after uuid read through a getter of its name.
class FilterRow : public ZbUuidModel {
public:
    // The macro declares staticClass, whose definition has to follow buildFilterRowClass below.
    PLATFORM_DECLARE_CLASS()
    template <size_t I>
    Value column() const {
        return lockedGet(m_values[I]);
    }
    // The index counts from modelId at 0 and is not range-checked. Tests also call this to plant a
    // value that the stored row does not have.
    void cacheColumn(size_t i, Value v) { lockedSet(m_values[i], std::move(v)); }

private:
    // Slots 0 and 1 stay unfilled on loading: the id is given when the model is made and the uuid
    // goes to cacheUuid.
    Value m_values[kColumnCount];
};

// Expands to one getter registration per index: I = 0 binds column<2> to "name", and the last, I =
// 23, binds column<25> to "imageDate".
template <size_t... I>
const platform::ClassDescriptor& buildFilterRowClass(std::index_sequence<I...>) {
    platform::ClassBuilder<FilterRow> b("FilterRow", &ZbUuidModel::staticClass());
    (b.template getter<&FilterRow::template column<I + 2>>(kColumns[I + 2].name), ...);
    return b.build();
}

inline const platform::ClassDescriptor& FilterRow::staticClass() {
    // A function-local static, so the descriptor is built once, on first use, even when several
    // threads ask for it together.
    static const platform::ClassDescriptor& d = buildFilterRowClass(std::make_index_sequence<kColumnCount - 2>{});
    return d;
}

class FilterRowEntity : public ZbEntity {
public:
    FilterRowEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db, std::shared_ptr<ZbEntity> side,
                    std::vector<std::string> fixedClauses = {})
        : ZbEntity("Rows", std::move(m), db), m_fixedClauses(std::move(fixedClauses)) {
        // Null when the library is built without indexes; the fields are still declared with the
        // same options.
        if (side) setRidIndexEntity(std::move(side));
        for (const Column& c : kColumns) addFieldWithTypeOptions(c.name, c.type, c.options);
        // An SQL expression rather than a stored column. It is absent from kColumns, so neither
        // the schema nor the row loading knows of it.
        addDerivedFieldWithType("name || uuid", kVarchar);
        setModelClass(&FilterRow::staticClass());
    }
    // Relies on the result set giving the columns in kColumns order, with modelId at 0 and uuid at
    // 1.
    ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs) override {
        auto row = ZbModel::makeWithModelIdInDatabase<FilterRow>(rs.intNumberForColumnIndex(0), database());
        if (!row) return nullptr;
        row->setIsPersisted();
        row->cacheUuid(rs.stringForColumnIndex(1));
        for (size_t i = 2; i < kColumnCount; ++i) {
            row->cacheColumn(i, objectFromResultSetForTypeForColumnIndex(rs, kColumns[i].type, static_cast<int64_t>(i)));
        }
        return row;
    }
    void setupFilters() override {
        // A clause outside the filter grammar registers nothing and the result is not looked at
        // here, so tests assert with entityMemoryFilterForWhere that a clause is present.
        for (const std::string& clause : m_fixedClauses) registerEntityMemoryFilterForWhere(clause);
    }

private:
    std::vector<std::string> m_fixedClauses;
};

inline std::string createTableSql() {
    std::string sql = "create table Rows (";
    for (size_t i = 0; i < kColumnCount; ++i) {
        // The separator goes before each column but the first. A type without an SQL name adds an
        // empty string, and SQLite accepts a column without a type.
        sql += std::string(i ? ", " : "") + kColumns[i].name + " " + ZbEntity::stringForSqlType(kColumns[i].type).value_or("");
    }
    // The index table is created empty, and also for libraries that do not use it.
    return sql + ");create table Rows_RidIndexes (modelId integer primary key, indexName varchar, value varchar, ridIndex blob);";
}

// Counts the statements that start running on a connection.
class StatementCounter {
public:
    // A connection has one trace callback, so a second counter on it would displace the first.
    // Keep their lifetimes apart.
    explicit StatementCounter(sqlite3* db) : m_db(db) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCounter::onRun, this); }
    // Cancels the trace, because SQLite would otherwise keep calling with a pointer to a destroyed
    // counter. The connection must still be open here.
    ~StatementCounter() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementCounter(const StatementCounter&) = delete;
    StatementCounter& operator=(const StatementCounter&) = delete;
    int count() const { return m_count; }
    const std::vector<std::string>& texts() const { return m_texts; }

private:
    static int onRun(unsigned, void* self, void* stmt, void*) {
        auto* me = static_cast<StatementCounter*>(self);
        ++me->m_count;
        // This is the text as prepared, with its placeholders and not the bound values.
        me->m_texts.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    sqlite3* m_db;
    int m_count = 0;
    std::vector<std::string> m_texts;
};

// A read-only database of the given rows ("insert into Rows ..." statements).
// The row-id index table returns `indexIds` ("modelId", or another column).
class FilterLibrary {
public:
    explicit FilterLibrary(const std::string& inserts, bool withIndexes = true, const std::string& indexIds = "modelId",
                           std::vector<std::string> fixedClauses = {}) {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/zbfiltersXXXXXX";
        m_dir = mkdtemp(tmpl);
        std::string path = m_dir + "/test.db";
        // The schema and rows are written through a separate, short-lived handle, since the
        // library's own connection is opened read-only afterwards.
        exec(path, createTableSql() + inserts);
        manager = ZbKDatabaseManager::initWithPath(path);
        if (!manager->openAsReadOnly(true)) throw std::runtime_error("cannot open " + path);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(true);
        // Set before the table class exists, because an entity that can reach no maker compiles no
        // filters.
        db->setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);
        db->addDatabaseManagerForName(manager, "test.db");
        if (withIndexes) {
            side = std::make_shared<ZbRidIndexEntity>("Rows_RidIndexes", manager, db);
            side->setReturnsIdColumn(indexIds);
            db->addEntityForTable(side, "Rows_RidIndexes");
        }
        entity = std::make_shared<FilterRowEntity>(manager, db, side, std::move(fixedClauses));
        db->addEntityForClass(entity, &FilterRow::staticClass());
        // Comes after the index table class and the model class are attached; the row-id lists are
        // then filled from the rows.
        entity->didOpenDatabase();
        entity->repairRidIndexes();
    }
    ~FilterLibrary() {
        // Close first, so that the connection is gone before its file is deleted.
        manager->close();
        std::filesystem::remove_all(m_dir);
    }
    // A copy would delete the same directory a second time.
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;

    // Compiles a new filter directly, past the entity's registries.
    ZbModelFilterPtr filter(const std::string& where) const { return ZbModelFilter::createFilterForEntityWhere(entity, where); }
    // Every model into the cache; the entity then counts as fully loaded.
    void loadAll() const { entity->modelsWhereArgs(std::nullopt, Value(Array{})); }
    // The static cast holds because loadModelFromResultSet makes FilterRow objects; a null result
    // stays null.
    std::shared_ptr<FilterRow> row(uint64_t id) const { return std::static_pointer_cast<FilterRow>(entity->modelForId(Value(id))); }
    // The ids SQL gives for the clause.
    std::string sqlIds(const std::string& where, const Value& args) const {
        auto list = std::make_shared<ZbRidList>();
        entity->insertIntoRidListIdsForColumnWhereArgs(list.get(), ZbModelId, where, args);
        return list->asCommaSeparatedString();
    }
    sqlite3* connection() const { return manager->db(); }

    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<ZbRidIndexEntity> side;
    std::shared_ptr<FilterRowEntity> entity;

private:
    static void exec(const std::string& path, const std::string& sql) {
        sqlite3* h = nullptr;
        sqlite3_open(path.c_str(), &h);
        char* err = nullptr;
        sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
        // Copy the message before freeing it, and close the handle before throwing, so that a
        // failed script leaks neither.
        std::string e = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(h);
        if (!e.empty()) throw std::runtime_error(e);
    }
    std::string m_dir;
};

// Keeps a missing list ("<nil>") distinct from an empty one ("").
inline std::string idsOf(const std::shared_ptr<ZbRidList>& list) { return list ? list->asCommaSeparatedString() : "<nil>"; }

}  // namespace filter_test
