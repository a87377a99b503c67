/*
 * Lets SQL read a list held in C++ memory as rows, with nothing copied into a table first. SQLite
 * plans through listBestIndex, which accepts a plan only if the hidden ptr column is given;
 * listFilter then turns the bound pointer into a ZbListSource, and listNext, listEof and
 * listColumn walk it by position. The cursor only borrows the source, so the list must stay alive
 * and unchanged while the statement steps. Values go out through zbResultValue, row ids straight
 * as integers.
 */
#include "ZbListTable.h"

#include <cstring>
#include <string>

inline namespace VEMB_PRISMARA_ {

namespace {

// The base struct comes first in both types, so the pointers SQLite hands back can be cast to
// them.
struct ListTable {
    sqlite3_vtab base;
};

struct ListCursor {
    sqlite3_vtab_cursor base;
    const ZbListSource* source = nullptr;
    size_t row = 0;
};

int listConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(value, ptr HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    // Comes from SQLite's allocator because listDisconnect releases it with sqlite3_free; cursors
    // pair new with delete instead.
    auto* table = static_cast<ListTable*>(sqlite3_malloc(sizeof(ListTable)));
    if (!table) return SQLITE_NOMEM;
    std::memset(table, 0, sizeof *table);
    *out = &table->base;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    return SQLITE_OK;
}

int listDisconnect(sqlite3_vtab* vtab) {
    sqlite3_free(vtab);
    return SQLITE_OK;
}

int listBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        // Column 1 is ptr, the argument in zb_list(?).
        if (c.iColumn == 1 && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            // SQLite must not test the equality again: listColumn answers NULL for ptr, so the
            // test would reject every row.
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1;
            // A fixed guess, since the list's length is not looked at during planning.
            info->estimatedRows = 1000;
            return SQLITE_OK;
        }
    }
    // Without its list the table cannot be read.
    return SQLITE_CONSTRAINT;
}

int listOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) ListCursor();
    if (!cursor) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int listClose(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<ListCursor*>(cur);
    return SQLITE_OK;
}

int listFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<ListCursor*>(cur);
    cursor->row = 0;
    cursor->source = nullptr;
    // A pointer bound under another type name comes back as null, and listEof then reports an
    // empty table instead of reading foreign memory.
    if (idxNum == 1 && argc >= 1) cursor->source = static_cast<const ZbListSource*>(sqlite3_value_pointer(argv[0], kZbListPointerType));
    return SQLITE_OK;
}

int listNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<ListCursor*>(cur)->row;
    return SQLITE_OK;
}

int listEof(sqlite3_vtab_cursor* cur) {
    auto* cursor = reinterpret_cast<ListCursor*>(cur);
    // For row ids {4, 9}, rows 0 and 1 are read and row 2 is the end.
    return !cursor->source || cursor->row >= cursor->source->size();
}

int listColumn(sqlite3_vtab_cursor* cur, sqlite3_context* context, int column) {
    auto* cursor = reinterpret_cast<ListCursor*>(cur);
    if (column != 0 || !cursor->source) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    if (cursor->source->isRids) {
        sqlite3_result_int64(context, cursor->source->rids[cursor->row]);
    } else {
        zbResultValue(context, (*cursor->source->values)[cursor->row]);
    }
    return SQLITE_OK;
}

int listRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<ListCursor*>(cur)->row + 1);
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 0;
    m.xCreate = nullptr;  // eponymous only
    m.xConnect = listConnect;
    m.xBestIndex = listBestIndex;
    m.xDisconnect = listDisconnect;
    m.xDestroy = listDisconnect;
    m.xOpen = listOpen;
    m.xClose = listClose;
    m.xFilter = listFilter;
    m.xNext = listNext;
    m.xEof = listEof;
    m.xColumn = listColumn;
    m.xRowid = listRowid;
    return m;
}

// SQLite keeps the address it is registered with, so the module has static storage.
const sqlite3_module g_listModule = makeModule();

}  // namespace

int zbRegisterListTable(sqlite3* db) { return sqlite3_create_module_v2(db, "zb_list", &g_listModule, nullptr, nullptr); }

void zbResultValue(sqlite3_context* context, const platform::Value& value) {
    using Kind = platform::Value::Kind;
    switch (value.kind()) {
        // SQLITE_STATIC makes no copy, here and for blobs: the value must outlive SQLite's use of
        // the result.
        case Kind::String: {
            const std::string& s = value.string();
            // Up to the first NUL, as a bound string is.
            sqlite3_result_text(context, s.c_str(), -1, SQLITE_STATIC);
            break;
        }
        case Kind::Bool: sqlite3_result_int(context, value.boolValue() ? 1 : 0); break;
        case Kind::Int:
        case Kind::UInt: sqlite3_result_int64(context, value.longLongValue()); break;
        case Kind::Double:
        case Kind::Date: sqlite3_result_double(context, value.doubleValue()); break;
        case Kind::Null: sqlite3_result_null(context); break;
        case Kind::Data: {
            const platform::Data& d = value.data();
            if (d.empty()) {
                // A null data pointer would turn the result into NULL; this keeps an empty blob a
                // blob.
                sqlite3_result_zeroblob(context, 0);
            } else {
                sqlite3_result_blob(context, d.data(), static_cast<int>(d.size()), SQLITE_STATIC);
            }
            break;
        }
        default: {
            // The text is a local that dies with this block, so SQLite has to take its own copy.
            std::string text = value.description();
            sqlite3_result_text(context, text.c_str(), -1, SQLITE_TRANSIENT);
        }
    }
}

}  // inline namespace VEMB_PRISMARA_
