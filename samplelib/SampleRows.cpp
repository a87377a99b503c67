/*
 * Writes rows into an existing SQLite file inside one transaction, with the file's own indexes
 * dropped meanwhile. A SampleFile opens the file and takes the indexes down, SampleTable objects
 * stream rows through it with insert() and then finish(), and commit() builds the indexes again
 * and ends the transaction. Row ids of indexed columns are gathered as rows pass and written by
 * finish(), so that call has to come before commit(). An SQLite error does not stop the run: the
 * file keeps the first message and stays failed, which commit() reports.
 */
#include "SampleRows.h"

#include <sqlite3.h>

#include <stdexcept>

#include "QNPlaceEntity.h"
#include "ZbEntity.h"
#include "ZbFieldDef.h"
#include "ZbFieldTypes.h"
#include "ZbRTreeIndexEntity.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The key a row-id index files a value under.
std::string indexKey(const SampleCell* c, bool isBool) {
    // A column the row leaves out and one holding std::monostate share the null key.
    if (!c || std::holds_alternative<std::monostate>(*c)) return "<*null*>";
    // std::get throws std::bad_variant_access for anything but an int64_t, so a bool column has to
    // hold an integer. Any nonzero value files under "1".
    if (isBool) return std::get<int64_t>(*c) ? "1" : "0";
    if (auto* i = std::get_if<int64_t>(c)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(c)) return *s;
    // Doubles and blobs have no key of their own and land under the null key too.
    return "<*null*>";
}

// Parameter positions count from 1. SQLITE_TRANSIENT makes SQLite copy text and blobs at once, so
// the cell may change or go away before the statement is stepped.
void bindCell(sqlite3_stmt* st, int at, const SampleCell& c) {
    if (auto* n = std::get_if<int64_t>(&c)) sqlite3_bind_int64(st, at, *n);
    else if (auto* d = std::get_if<double>(&c)) sqlite3_bind_double(st, at, *d);
    else if (auto* s = std::get_if<std::string>(&c)) sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (auto* b = std::get_if<platform::Data>(&c)) sqlite3_bind_blob(st, at, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, at);
}

}  // namespace

// ---- SampleRow ----

SampleCell& SampleRow::operator[](const std::string& column) {
    for (Entry& e : m_entries)
        if (e.first == column) return e.second;
    // Appending may move the entries, so a reference returned earlier must not be used after a new
    // column is added.
    m_entries.emplace_back(column, SampleCell{});
    return m_entries.back().second;
}

// nullptr means the column is absent; a column that is present but empty gives a pointer to a
// std::monostate cell.
const SampleCell* SampleRow::find(const std::string& column) const {
    for (const Entry& e : m_entries)
        if (e.first == column) return &e.second;
    return nullptr;
}

const SampleCell& SampleRow::at(const std::string& column) const {
    if (const SampleCell* c = find(column)) return *c;
    throw std::out_of_range("no column " + column);
}

void SampleRow::erase(const std::string& column) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == column) {
            // Erasing invalidates the iterator, so the loop has to end here.
            m_entries.erase(it);
            return;
        }
    }
}

// ---- SampleFile ----

SampleFile::SampleFile(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error. SQLite can hand back a handle even
    // when opening fails, hence the close; the null m_db then makes ok() false and turns exec()
    // and insertRows() into no-ops.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    exec("pragma journal_mode=delete");
    // A file being made anew: nothing to keep safe from a crash, and large
    // tables keep their index pages in memory while they grow.
    exec("pragma synchronous=off");
    // A negative cache_size counts KiB, so this is 128 MiB.
    exec("pragma cache_size=-131072");
    exec("begin");
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> names;
    // Indexes that SQLite makes itself for unique and primary key constraints have no sql and
    // cannot be dropped, so they are passed over.
    if (sqlite3_prepare_v2(m_db, "select name, sql from sqlite_master where type='index' and sql is not null order by rowid", -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            m_indexSql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
    } else {
        failed();
    }
    sqlite3_finalize(st);
    // The drops wait until the select is finalized, because SQLite refuses to drop an index while
    // a statement is still reading.
    for (const std::string& name : names) exec(("drop index \"" + name + "\"").c_str());
}

SampleFile::~SampleFile() {
    // Closing without a commit rolls the transaction back. sqlite3_close_v2 accepts statements not
    // yet finalized, so a SampleTable may be destroyed after its file.
    if (m_db) sqlite3_close_v2(m_db);
}

void SampleFile::failed() {
    if (m_ok && m_db) m_failure = sqlite3_errmsg(m_db);
    m_ok = false;
}

void SampleFile::exec(const char* sql) {
    if (m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed();
}

sqlite3_stmt* SampleFile::prepareInsert(const std::string& table, const std::vector<std::string>& columns) {
    if (!m_db || columns.empty()) {
        failed();
        return nullptr;
    }
    // Names go in unquoted, so they have to be plain SQL identifiers. Table T with columns a and b
    // gives "insert into T (a,b) values (?,?)". The caller owns the statement and finalizes it.
    std::string sql = "insert into " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? "," : "") + columns[i];
    sql += ") values (";
    for (size_t i = 0; i < columns.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        failed();
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

void SampleFile::step(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) failed();
    sqlite3_reset(st);
    // A reset keeps the bound values; without this call a column missing from the next row would
    // repeat this row's value instead of being NULL.
    sqlite3_clear_bindings(st);
}

void SampleFile::insertRows(const std::string& table, const std::vector<std::string>& columns, const std::vector<SampleRow>& rows) {
    if (!m_db || rows.empty()) return;
    sqlite3_stmt* st = prepareInsert(table, columns);
    if (!st) return;
    for (const SampleRow& r : rows) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (const SampleCell* c = r.find(columns[i])) bindCell(st, static_cast<int>(i + 1), *c);
        step(st);
    }
    sqlite3_finalize(st);
}

// m_ok never turns true again, so the result covers every failure since the file was opened, not
// just those of the commit.
bool SampleFile::commit() {
    // A unique index over rows that break it fails here, and so does the file.
    for (const std::string& sql : m_indexSql) exec(sql.c_str());
    exec("commit");
    return ok();
}

// ---- SampleTable ----

SampleTable::SampleTable(std::string name, std::shared_ptr<ZbEntity> entity, SampleFile* file)
    : m_name(std::move(name)), m_entity(std::move(entity)), m_file(file), m_columns(m_entity->fieldNames()) {
    // Stores the 1-based parameter position, ready for bindCell().
    for (size_t i = 0; i < m_columns.size(); ++i) m_columnIndex.emplace(m_columns[i], static_cast<int>(i + 1));
    if (const std::shared_ptr<ZbEntity>& side = m_entity->ridIndexEntity()) {
        m_returnsColumn = side->returnsIdColumn();
        for (const ZbFieldDefPtr& def : m_entity->fieldDefs())
            if (def->fieldOptions() & kRidIndex) m_indexed.push_back(IndexedColumn{def->fieldName(), def->fieldType() == kBool, {}});
    }
}

SampleTable::~SampleTable() {
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_boxInsert);
}

void SampleTable::insert(const SampleRow& row) {
    if (!m_insert) {
        m_insert = m_file->prepareInsert(m_name, m_columns);
        if (!m_insert) return;
    }
    for (const auto& [column, cell] : row) {
        auto found = m_columnIndex.find(column);
        if (found != m_columnIndex.end()) bindCell(m_insert, found->second, cell);
    }
    m_file->step(m_insert);
    ++m_rowCount;

    if (!m_indexed.empty()) {
        const SampleCell* id = row.find(m_returnsColumn);
        // A row without an integer in the returns column is written but enters no list.
        if (id && std::holds_alternative<int64_t>(*id)) {
            for (IndexedColumn& c : m_indexed) {
                // A row with id 7 and a bool column holding 1 puts 7 into that column's list "1".
                auto& list = c.lists[indexKey(row.find(c.name), c.isBool)];
                if (!list) list = std::make_shared<ZbRidList>();
                list->setRid(static_cast<uint64_t>(std::get<int64_t>(*id)));
            }
        }
    }
    if (auto place = std::dynamic_pointer_cast<QNPlaceEntity>(m_entity); place && place->rTreeIndexEntity()) {
        const std::vector<std::string> boxColumns = place->rTreeIndexEntity()->fieldNames();
        if (!m_boxInsert) m_boxInsert = m_file->prepareInsert(place->rTreeIndexEntity()->tableName(), boxColumns);
        if (!m_boxInsert) return;
        // at() throws std::out_of_range when a box column is missing, so a place row has to carry
        // all of them, even as empty cells.
        for (size_t i = 0; i < boxColumns.size(); ++i) bindCell(m_boxInsert, static_cast<int>(i + 1), row.at(boxColumns[i]));
        m_file->step(m_boxInsert);
    }
}

void SampleTable::finish() {
    const std::shared_ptr<ZbEntity>& side = m_entity->ridIndexEntity();
    if (!side) return;
    // One row per indexed column and key whose list is not empty, then the extra rows.
    std::vector<SampleRow> rows;
    // The gathered lists stay in place afterwards, so a second call would write these rows again;
    // only the extra rows are cleared.
    for (const IndexedColumn& c : m_indexed)
        for (const auto& [key, list] : c.lists)
            rows.push_back(SampleRow{{"indexName", c.name}, {"value", key}, {"ridIndex", list->encodeAsData()}});
    rows.insert(rows.end(), m_extraSideRows.begin(), m_extraSideRows.end());
    m_file->insertRows(side->tableName(), side->fieldNames(), rows);
    m_extraSideRows.clear();
}

}  // namespace RM31_
