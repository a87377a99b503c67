#pragma once
// Streamed row writing for sample libraries: each database file is written
// in one transaction, each table through one prepared insert over the
// columns its table class declares, one row at a time. Row-id index side
// rows (and a place table's R-tree boxes) are gathered on the way, so no
// writer needs to keep a table's rows in memory.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Value.h"

struct sqlite3;
struct sqlite3_stmt;

inline namespace VEMB_PRISMARA_ {
class ZbEntity;
class ZbRidList;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

using SampleCell = std::variant<std::monostate, int64_t, double, std::string, platform::Data>;

// One row: column name to value, in the order given. A column left out, like
// one holding std::monostate, is written as NULL.
class SampleRow {
public:
    using Entry = std::pair<std::string, SampleCell>;
    SampleRow() = default;
    SampleRow(std::initializer_list<Entry> entries) : m_entries(entries) {}

    SampleCell& operator[](const std::string& column);
    const SampleCell& at(const std::string& column) const;  // throws std::out_of_range
    const SampleCell* find(const std::string& column) const;
    size_t count(const std::string& column) const { return find(column) ? 1 : 0; }
    void erase(const std::string& column);
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};

class SampleFile;

// The rows of one table, written as they come.
class SampleTable {
public:
    SampleTable(std::string name, std::shared_ptr<ZbEntity> entity, SampleFile* file);
    ~SampleTable();
    SampleTable(const SampleTable&) = delete;
    SampleTable& operator=(const SampleTable&) = delete;

    const std::string& name() const { return m_name; }
    const std::shared_ptr<ZbEntity>& entity() const { return m_entity; }
    // Writes the row; columns the table does not declare are ignored.
    void insert(const SampleRow& row);
    template <class Rows>
    void insertAll(const Rows& rows) {
        for (const SampleRow& r : rows) insert(r);
    }
    uint64_t rowCount() const { return m_rowCount; }
    // A row of the table's row-id index table, written after the ones
    // gathered from the rows (as the version table's rating lists are).
    void addSideRow(SampleRow row) { m_extraSideRows.push_back(std::move(row)); }
    // Writes the gathered side rows; called once, after the last row.
    void finish();

private:
    struct IndexedColumn {
        std::string name;
        bool isBool = false;
        std::map<std::string, std::shared_ptr<ZbRidList>> lists;
    };
    std::string m_name;
    std::shared_ptr<ZbEntity> m_entity;
    SampleFile* m_file;
    std::vector<std::string> m_columns;
    std::unordered_map<std::string, int> m_columnIndex;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_boxInsert = nullptr;
    std::string m_returnsColumn;
    std::vector<IndexedColumn> m_indexed;
    std::vector<SampleRow> m_extraSideRows;
    uint64_t m_rowCount = 0;
};

// One database file, open in one transaction while its tables are written.
// Its indexes are taken down at the start and made again, in their order, at
// the commit: building an index over finished rows is much faster than
// keeping it up to date row by row.
class SampleFile {
public:
    explicit SampleFile(const std::string& path);
    ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;
    bool ok() const { return m_db != nullptr && m_ok; }
    // The first failure's SQLite message, empty while none.
    const std::string& failure() const { return m_failure; }
    void exec(const char* sql);
    // A prepared insert of the columns into the table; nullptr (and the file
    // marked failed) when it does not prepare.
    sqlite3_stmt* prepareInsert(const std::string& table, const std::vector<std::string>& columns);
    // Steps and resets a bound insert.
    void step(sqlite3_stmt* statement);
    // Writes a whole batch of rows through a one-off insert (side tables).
    void insertRows(const std::string& table, const std::vector<std::string>& columns, const std::vector<SampleRow>& rows);
    bool commit();

private:
    void failed();
    sqlite3* m_db = nullptr;
    std::vector<std::string> m_indexSql;
    bool m_ok = true;
    std::string m_failure;
};

}  // namespace RM31_
