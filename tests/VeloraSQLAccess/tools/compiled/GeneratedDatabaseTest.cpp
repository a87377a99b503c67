// The classes zb-schemagen wrote for one database file, compiled against the
// persistence library: every table reads, through its generated class, the
// rows and values that SQLite itself reads.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include GENERATED_DATABASE_HEADER
#include "ZbModel.h"
#include "ZbSchemaImport.h"

namespace {

using platform::Value;

// Opens its own read-only connection, so the expected values come straight from SQLite and never
// pass through the generated classes. The handle lives as long as the struct, which is declared
// inside the test's inner scope.
struct Sqlite {
    explicit Sqlite(const std::string& path) { sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
    ~Sqlite() { sqlite3_close(db); }
    // Every row of the query, each as its columns' texts ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) const {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        // EXPECT lets the run go on after a failed prepare. The statement then stays null, the
        // loop is skipped, finalize does nothing and the caller gets no rows.
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                // SQLite's text pointer lasts only until the next step, so the bytes are copied
                // here.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

// The text SQLite gives for what a generated getter of a text or integer column answers.
std::string asText(const Value& v, int32_t kind) {
    // A NULL integer is expected to read as 0, which the test's query matches by folding NULL to
    // 0.
    if (kind == kInteger) return std::to_string(v.longLongValue());
    return v.isNull() ? "<null>" : v.string();
}

TEST(GeneratedDatabase, EveryTableReadsWhatSqliteReads) {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a literal
    // pointer.
    char tmpl[] = "/tmp/zbgenerateddb-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/" + std::filesystem::path(GENERATED_DATABASE_FILE).filename().string();
    std::filesystem::copy_file(GENERATED_DATABASE_FILE, file);
    {
        auto db = std::make_shared<GENERATED_DATABASE_CLASS>(file);
        ASSERT_TRUE(db->openDatabaseWithOptions(kOpenReadOnly));
        Sqlite sqlite(file);
        // The escape makes the underscore literal, so only names starting with sqlite_ are
        // dropped. Virtual tables are left out because their SQL starts with "create virtual
        // table"; LIKE ignores ASCII case.
        auto tables = sqlite.rows("select name from sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\' and sql like 'create table %'");
        ASSERT_FALSE(tables.empty());
        for (const auto& table : tables) {
            const std::string& name = table[0];
            SCOPED_TRACE(name);
            std::shared_ptr<ZbEntity> entity = db->entityForTable(name);
            ASSERT_TRUE(entity);
            ASSERT_TRUE(entity->modelClass());
            auto stored = sqlite.rows("select rowid from \"" + name + "\" order by rowid");
            // No where clause and no arguments ask for every row. A missing result is accepted
            // only when the table is empty.
            std::optional<ZbModelSet> models = entity->modelsWhereArgs(std::nullopt, Value(platform::Array{}));
            ASSERT_TRUE(models || stored.empty());
            EXPECT_EQ(models ? models->size() : 0u, stored.size());
            for (const auto& row : stored) {
                ZbModelPtr model = entity->modelForId(Value(std::stoll(row[0])));
                ASSERT_TRUE(model) << "row " << row[0];
                EXPECT_EQ(model->modelIdAsNumber().longLongValue(), std::stoll(row[0]));
                for (const ZbFieldDefPtr& def : entity->fieldDefs()) {
                    int32_t kind = def->fieldType();
                    const std::string& field = def->fieldName();
                    if ((kind != kVarchar && kind != kInteger) || field == ZbUuid) continue;
                    const auto* getter = entity->modelClass()->findGetter(ZbSchemaImport::getterNameForColumn(entity->tableName(), field));
                    ASSERT_TRUE(getter) << field;
                    // NULL is folded to what asText answers: 0 for an integer, '<null>' for text.
                    // The second column gives the stored type, since SQLite lets one column hold
                    // values of different types.
                    auto value = sqlite.rows("select ifnull(\"" + field + "\", " + (kind == kInteger ? "0" : "'<null>'") + "), typeof(\"" + field +
                                             "\") from \"" + name + "\" where rowid=" + row[0]);
                    ASSERT_EQ(value.size(), 1u);
                    // Bytes in a column of text are no text to read.
                    if (value[0][1] == "blob") continue;
                    EXPECT_EQ(asText(getter->valueFrom(*model), kind), value[0][0]) << field << " of row " << row[0];
                }
            }
        }
        // The database is closed and dropped as the default before the scope ends and the folder
        // is deleted.
        db->closeDatabase();
        ZbDatabase::setDefaultDatabase(nullptr);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
