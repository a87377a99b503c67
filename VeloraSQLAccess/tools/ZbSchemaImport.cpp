#include "ZbSchemaImport.h"

#include <sqlite3.h>

#include <unordered_set>

#include "Strings.h"
#include "SystemLog.h"
#include "ZbException.h"
#include "ZbKDatabaseManager.h"
#include "ZbKResultSet.h"
#include "ZbSchemaGenerator.h"
#include "ZbSchemaOutput.h"

inline namespace VEMB_PRISMARA_ {

namespace {

// Words that cannot name a class, member or constant in C++.
const std::unordered_set<std::string_view>& cppKeywords() {
    // The last three entries are not reserved words: assert is a macro, and final and override
    // have meaning only in certain places. Lookups are case-sensitive, as C++ is, so "Class"
    // passes where "class" does not.
    static const std::unordered_set<std::string_view> k = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
        "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit",
        "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
        "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
        "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
        "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short", "signed",
        "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
        "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "wchar_t", "while", "xor", "xor_eq", "assert", "final", "override"};
    return k;
}

// Members of the model classes that a generated getter, cache or set method
// of the same name would clash with or hide.
const std::unordered_set<std::string_view>& modelMemberNames() {
    // The set is used in two ways. A column whose own name is listed only has its getter renamed
    // by getterNameForColumn, while a column whose cache or set method is listed is refused by
    // columnNameProblem. A name added here can therefore rename getters in newly generated
    // classes.
    static const std::unordered_set<std::string_view> k = {
        "cacheModDate", "classDescriptor", "close", "createDate", "description", "flushModel", "flushModelAggressively",
        "hash", "includeInOpenChanges", "indexedModelId", "indexedObject", "infoDictionary", "isEqual", "isOpen",
        "isRidList", "modDate", "open", "persist", "recentChange", "setIsOpen", "setRecentChange", "setToClosed", "uuid",
        "valueForKey", "valueForKeyPath", "valueForUndefinedKey", "staticClass", "lockedGet", "lockedSet", "lazyGet",
        "lazyCache", "filling", "writeValueToField", "stringValueForField", "numberValueForField", "dateValueForField",
        "dataValueForField", "modelIdAsNumber", "setIsPersisted", "shared_from_this", "weak_from_this", "cacheUuid"};
    return k;
}

// Macros of the C and C++ libraries (and of GNU dialects) that a name in
// generated code would expand into.
const std::unordered_set<std::string_view>& macroNames() {
    // Matched exactly, against column names in columnNameProblem and against class and key names
    // in generatedNamesProblem. The preprocessor ignores scopes, so placing the generated name in
    // a class or namespace would not protect it.
    static const std::unordered_set<std::string_view> k = {"errno",  "EOF",     "NULL",    "offsetof", "stdin",   "stdout",    "stderr",
                                                           "unix",   "linux",   "i386",    "BUFSIZ",   "INT_MAX", "INT_MIN",   "UINT_MAX",
                                                           "LLONG_MAX", "LLONG_MIN", "SIZE_MAX", "TRUE", "FALSE", "EXIT_SUCCESS", "EXIT_FAILURE"};
    return k;
}

// Names the persistence library declares in the generated code's scope
// besides its "Zb" ones.
const std::unordered_set<std::string_view>& libraryNames() {
    // generatedNamesProblem tests this list together with the "Zb" prefix, so both kinds of
    // library name get the same refusal.
    static const std::unordered_set<std::string_view> k = {"RTreeMinLatitude",  "RTreeMaxLatitude",  "RTreeMinLongitude",
                                                           "RTreeMaxLongitude", "RTreeMinScaleFactor", "RTreeMaxScaleFactor"};
    return k;
}

// Expects text from normalizeSql: with runs of blanks collapsed and the ends trimmed, no empty
// word appears between two real ones, and the first word of a column piece is the column's name.
std::vector<std::string> wordsOf(const std::string& normalized) { return platform::componentsSeparatedByString(normalized, " "); }

// The list split at its commas outside parentheses and quotes.
std::vector<std::string> topLevelPieces(const std::string& list) {
    // Starts with one empty piece, so the result is never empty and back() is valid from the first
    // character. "a decimal(10,2), b text" gives "a decimal(10,2)" and " b text": the inner comma
    // is met at depth 1 and kept.
    std::vector<std::string> pieces(1);
    int depth = 0;
    char quote = 0;
    for (char c : list) {
        if (quote) {
            // A doubled quote inside a quoted text closes it here and reopens it at the next
            // character, so the state comes out right without a special case.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            // A bracketed name ends with a different character than it starts with, so the closing
            // one is stored as the quote to wait for.
            quote = ']';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            // The depth > 0 test keeps a stray ")" from driving the depth negative, after which no
            // comma would count as top level.
            --depth;
        } else if (c == ',' && depth == 0) {
            pieces.emplace_back();
            // Skips the append below, so the separating comma belongs to neither piece.
            continue;
        }
        pieces.back() += c;
    }
    return pieces;
}

// The normalised pieces of the column list of a statement, from its first
// "(" to its last ")"; nullopt without either.
std::optional<std::vector<std::string>> columnPieces(const std::string& sql) {
    // Taking the last ")" keeps nested parentheses inside the list and drops what follows it: "t
    // (a int, b decimal(10,2)) without rowid" yields "a int, b decimal(10,2)".
    size_t open = sql.find('(');
    size_t close = sql.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::string list = *ZbSchemaImport::normalizeSql(sql.substr(open + 1, close - open - 1));
    std::vector<std::string> pieces = topLevelPieces(list);
    // Splitting leaves the blank after a comma at the front of the next piece. Trimming it matters
    // because the callers take the start of a piece as a column name or a constraint word.
    for (std::string& p : pieces) p = *ZbSchemaImport::normalizeSql(p);
    return pieces;
}

// A piece of a table's column list that declares no column.
bool isTableConstraint(const std::string& piece) {
    // The word ends at a blank or at "(", so both "unique (a, b)" and "unique(a, b)" are
    // recognised. Without either character find_first_of gives npos and the whole piece is
    // compared.
    std::string first = piece.substr(0, piece.find_first_of(" ("));
    for (const char* word : {"constraint", "primary", "unique", "check", "foreign"}) {
        if (platform::equalsIgnoringAsciiCase(first, word)) return true;
    }
    return false;
}

// These are SQLite's three names for the row id, which it matches in any case. A real column with
// one of these names takes the name over, which is why columnsProblem allows it only in first
// place.
bool isRowIdName(const std::string& name) {
    using platform::equalsIgnoringAsciiCase;
    return equalsIgnoringAsciiCase(name, "rowid") || equalsIgnoringAsciiCase(name, "oid") || equalsIgnoringAsciiCase(name, "_rowid_");
}

std::string quoted(const std::string& name) { return "\"" + platform::replacingOccurrences(name, "\"", "\"\"") + "\""; }

// What SQLite itself says of the table's columns: their names in order, and
// whether the first one is the row id (an INTEGER PRIMARY KEY of a table
// with row ids), which the generated class fetches by.
struct StoredColumns {
    std::vector<std::string> names;
    bool firstIsRowId = false;
};

std::optional<StoredColumns> storedColumns(ZbKDatabaseManager& manager, const std::string& table) {
    StoredColumns out;
    int keys = 0;
    bool firstIsKey = false, firstIsInteger = false, keyIndex = false;
    ZbKResultSetPtr rs;
    try {
        rs = manager.query("pragma table_xinfo(" + quoted(table) + ")");
        while (rs && rs->next()) {
            out.names.push_back(rs->stringForColumnIndex(1).value_or(""));
            // In table_xinfo, field 1 is the name, field 2 the declared type and field 5 the
            // column's one-based position in the primary key, or 0 outside it. Any non-zero
            // position therefore counts as a key column.
            bool key = rs->longLongForColumnIndex(5) != 0;
            keys += key;
            // The name has just been pushed, so size 1 means this row describes the first column.
            if (out.names.size() == 1) {
                firstIsKey = key;
                firstIsInteger = platform::equalsIgnoringAsciiCase(rs->stringForColumnIndex(2).value_or(""), "integer");
            }
        }
        // The first result set is closed before rs is assigned the next one, so that the
        // table_xinfo statement does not stay open behind the second query.
        if (rs) rs->close();
        // A key that is not the row id has an index of its own.
        rs = manager.query("pragma index_list(" + quoted(table) + ")");
        while (rs && rs->next()) keyIndex |= rs->stringForColumnIndex(3) == "pk";
    } catch (const ZbException& e) {
        manager.noteCaughtException(e);
        if (rs) rs->close();
        return std::nullopt;
    }
    if (rs) rs->close();
    // All four conditions are needed. "id int primary key" fails the type test, a key over two
    // columns gives keys == 2, and "id integer primary key" in a WITHOUT ROWID table has an index
    // of origin "pk", so keyIndex is set.
    out.firstIsRowId = firstIsKey && firstIsInteger && keys == 1 && !keyIndex;
    return out;
}

// A column as read from the statement text; kind is the result of fieldTypeFromDefinition. It
// stays apart from StoredColumns so that the two readings can be compared.
struct Column {
    std::string name;
    int32_t kind;
};

// Why the table's columns cannot be generated soundly; nullopt when they can.
std::optional<std::string> columnsProblem(const std::string& className, const std::vector<Column>& columns, const StoredColumns& stored) {
    std::vector<std::string> names;
    for (const Column& c : columns) names.push_back(c.name);
    // Compares count, order and spelling at once. This is the check on the hand-written parser:
    // where its reading of the statement differs from SQLite's, the table is refused instead of
    // generating columns that do not exist.
    if (names != stored.names) return "its columns could not be read from its statement";
    // names.front() needs at least one column; importTable refuses an empty list before calling.
    if (!stored.firstIsRowId) return "its first column \"" + names.front() + "\" is not its row id (an INTEGER PRIMARY KEY)";
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& n = columns[i].name;
        if (isRowIdName(n) && i != 0) return "column \"" + n + "\" hides the row id";
        // An exact comparison is enough, because columnNameProblem has already refused other
        // spellings of this name.
        if (n == ZbModelId && i != 0) return "column \"" + n + "\" is not the first column";
    }
    // Each column's getter, cache and set methods and value member are
    // members of their own in the model class, none named as the class.
    std::map<std::string, std::string> members;
    for (const Column& c : columns) {
        if (c.name == ZbModelId || c.name == ZbUuid) continue;
        std::string cap = ZbEntity::capitalizedString(c.name);
        // Columns "name" and "cacheName" show the clash: the first yields the cache method
        // cacheName, the second a getter of that same name. The getter is taken after renaming, so
        // a renamed getter is checked against the other members too.
        for (const std::string& member : {ZbSchemaImport::getterNameForColumn(className, c.name), "cache" + cap, "set" + cap, "_" + c.name}) {
            if (member == className) return "column \"" + c.name + "\" gives a member named as its class";
            auto [it, fresh] = members.emplace(member, c.name);
            // emplace leaves the first entry in place, so it->second still names the earlier
            // column for the message.
            if (!fresh) return "columns \"" + it->second + "\" and \"" + c.name + "\" both give the member " + member;
        }
    }
    return std::nullopt;
}

// Returns nullopt both when the table was added and when it was passed over as not being an
// ordinary table; only a value is a refusal. The entity enters result as the last step, so a
// refused table leaves nothing behind.
std::optional<std::string> importTable(ZbKDatabaseManager& manager, ZbEntityDictionary& result, const std::string& tableName,
                                       const std::optional<std::string>& rawSql) {
    // SQLite reserves this prefix for its own tables, such as sqlite_sequence.
    if (platform::hasPrefix(tableName, "sqlite_")) return std::nullopt;
    std::optional<std::string> sql = ZbSchemaImport::normalizeSql(rawSql);
    // "create table " is 13 characters with its blank. A "create virtual table" statement fails
    // the comparison and is passed over without a refusal.
    if (!sql || sql->size() < 13 || !platform::equalsIgnoringAsciiCase(std::string_view(*sql).substr(0, 13), "create table ")) return std::nullopt;
    std::optional<std::vector<std::string>> pieces = columnPieces(sql->substr(13));
    if (!pieces) return std::nullopt;
    std::string className = ZbSchemaImport::classNameForName(tableName);
    // Must come before the columns are handled: it establishes that the name is an identifier, and
    // className is used in the member checks and as the key of result.
    if (auto problem = ZbSchemaImport::tableNameProblem(tableName)) return problem;
    std::vector<Column> columns;
    std::unordered_set<std::string> seen;
    for (const std::string& piece : *pieces) {
        if (isTableConstraint(piece)) continue;
        std::vector<std::string> words = wordsOf(piece);
        Column c{words.front(), ZbSchemaImport::fieldTypeFromDefinition(words)};
        std::optional<std::string> problem = ZbSchemaImport::columnNameProblem(c.name, c.kind);
        // The entity takes the special names in any case; so does SQLite.
        std::string folded;
        for (char ch : c.name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // SQLite treats "Name" and "name" as one column, so the comparison is made on the
        // lower-case form while the entity keeps the original spelling.
        if (!problem && !seen.insert(folded).second) problem = "column \"" + c.name + "\" appears twice";
        if (problem) return problem;
        columns.push_back(std::move(c));
    }
    std::optional<StoredColumns> stored = storedColumns(manager, tableName);
    if (!stored) return "SQLite cannot describe its columns";
    // Has to stay ahead of columnsProblem, which takes the first column without checking. A list
    // holding nothing but table constraints ends up here.
    if (columns.empty()) return "it has no columns";
    if (auto problem = columnsProblem(className, columns, *stored)) return problem;
    auto entity = std::make_shared<ZbEntity>(className, nullptr, nullptr);
    for (const Column& c : columns) entity->addFieldWithTypeOptions(c.name, c.kind, 0);
    result[className] = std::move(entity);
    return std::nullopt;
}

void importIndex(ZbEntityDictionary& result, const std::string& tableName, const std::optional<std::string>& rawSql) {
    std::optional<std::string> sql = ZbSchemaImport::normalizeSql(rawSql);
    // SQLite stores no statement for the indexes it creates itself for UNIQUE and PRIMARY KEY
    // constraints, so their rows carry null and are passed over.
    if (!sql) return;
    auto it = result.find(ZbSchemaImport::classNameForName(tableName));
    // A table that was refused or passed over has no entity, and its indexes are dropped with it.
    if (it == result.end()) return;
    ZbEntity& entity = *it->second;
    std::optional<std::vector<std::string>> pieces = columnPieces(*sql);
    if (!pieces) return;
    if (pieces->size() == 1) {
        // An index on one column becomes an option of that field, or-ed in so that options already
        // set survive. Indexes over several columns are recorded on the entity instead.
        if (ZbFieldDefPtr def = entity.fieldDefForField(pieces->front())) def->setFieldOptions(def->fieldOptions() | kCreateIndex);
        return;
    }
    // Generated code names each column by its key, so every piece must be a
    // plain column of the table (not an expression, sort order or collation).
    for (const std::string& column : *pieces) {
        if (!ZbSchemaImport::isIdentifier(column) || !entity.fieldDefForField(column)) {
            platform::systemLog("zb-schemagen: skipping an index of table \"" + tableName + "\": \"" + column + "\" is not one of its columns");
            return;
        }
    }
    // "create unique index" is 19 characters; normalizeSql has reduced the blanks between the
    // words to one, so a fixed-length prefix is enough.
    bool unique = sql->size() >= 19 && platform::equalsIgnoringAsciiCase(std::string_view(*sql).substr(0, 19), "create unique index");
    entity.addMultiColumnIndexUnique(*pieces, unique);
}

// Column 0 and 1 of every row, read before any other statement runs on the connection.
std::vector<std::pair<std::string, std::optional<std::string>>> nameAndSqlRows(ZbKDatabaseManager& manager, const char* sql) {
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    ZbKResultSetPtr rs;
    try {
        rs = manager.query(sql);
        while (rs && rs->next()) {
            std::optional<std::string> name = rs->stringForColumnIndex(0);
            // A row without a name is dropped, while a null statement is kept as nullopt for
            // importTable and importIndex to judge.
            if (name) rows.emplace_back(*name, rs->stringForColumnIndex(1));
        }
    } catch (const ZbException& e) {
        manager.noteCaughtException(e);
    }
    if (rs) rs->close();
    return rows;
}

}  // namespace

// Answers the number of files written, or 0 after any refusal. A single refused table stops the
// whole database, since entitiesFromDatabaseFile would otherwise return the remaining tables as if
// they were complete.
size_t ZbSchemaImport::createEntitiesForDatabaseFileAsReadOnly(const std::string& path, bool readOnly, ZbSchemaOutput& output) {
    // All or nothing: what cannot be generated soundly is refused before
    // anything is written.
    auto refuse = [&](const std::string& why) {
        platform::systemLog("zb-schemagen: writing nothing for \"" + path + "\": " + why);
        return size_t{0};
    };
    std::vector<std::string> refusals;
    ZbEntityDictionary entities = entitiesFromDatabaseFile(path, &refusals);
    if (!refusals.empty()) return refuse(platform::componentsJoinedByString(refusals, "; "));
    if (entities.empty()) return refuse("it has no tables");
    const std::string databaseFileName = platform::lastPathComponent(path);
    if (auto problem = generatedNamesProblem(databaseFileName, entities)) return refuse(*problem);
    // Marks the point that removeFilesSinceBegin goes back to, so it must come before the first
    // generator writes.
    output.beginFiles();
    size_t written = 0;
    std::unique_ptr<ZbSchemaGenerator> first;
    for (const auto& [className, entity] : entities) {
        auto generator = std::make_unique<ZbSchemaGenerator>(*entity, output);
        written += generator->generateFilesAsReadOnly(readOnly);
        // The first generator is kept to write the database class after the loop. It holds a
        // reference to its entity, which the entities map keeps alive until this function returns,
        // and it is not null because an empty map was refused above.
        if (!first) first = std::move(generator);
    }
    written += first->generateDatabaseClassForDatabaseWithEntitiesAsReadOnly(databaseFileName, entities, readOnly);
    // Each entity accounts for four files, a header and a source for both its model and its table
    // class, and the database class adds two: three tables must give 14.
    if (written != 4 * entities.size() + 2) {
        output.removeFilesSinceBegin();
        return refuse("not every file could be written");
    }
    return written;
}

// Names the variable for each table class, keyed by class name. A lone QNItem gives "itemEntity";
// with WVItem beside it both shorten to "item", so they become "qNItemEntity" and "wVItemEntity".
// The counting pass must finish first, or the first of the two would miss the clash.
std::map<std::string, std::string> ZbSchemaImport::entityVariableNames(const ZbEntityDictionary& entities) {
    std::map<std::string, int> uses;
    for (const auto& [className, entity] : entities) ++uses[instanceNameForName(className)];
    std::map<std::string, std::string> out;
    for (const auto& [className, entity] : entities) {
        std::string name = instanceNameForName(className);
        // Tables that differ only in their prefix keep it.
        if (uses[name] > 1) {
            name = className;
            name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        }
        out[className] = name + "Entity";
    }
    return out;
}

std::optional<std::string> ZbSchemaImport::generatedNamesProblem(const std::string& databaseFileName, const ZbEntityDictionary& entities) {
    // Runs the file name through the same shortening as table names, so one of the known prefixes
    // is dropped here too. "Library.rmdb" ends as "LibraryDatabase".
    std::string base = classNameForName(instanceNameForName(platform::deletingPathExtension(databaseFileName)));
    std::string database = base + "Database";
    if (!isIdentifier(base)) return "\"" + database + "\" is not an ASCII identifier";
    // ".cpp" is the longer of the two extensions, so the header's name fits whenever this one
    // does.
    if (database.size() + std::string_view(".cpp").size() > kMaxFileNameLength) return "\"" + database + "\" is too long for a file name";
    // Every class and attribute key is a name of its own in the generated
    // code, and each class names its files.
    std::map<std::string, std::string> owners;
    // Reserves a name for an owner and answers why it cannot be had. Sharing one map across the
    // database, its tables and their keys is what reveals clashes between different kinds of name.
    auto claim = [&](const std::string& name, const std::string& owner) -> std::optional<std::string> {
        if (platform::hasPrefix(name, "Zb") || libraryNames().count(name)) return "\"" + name + "\", the name of " + owner + ", belongs to the persistence library";
        if (macroNames().count(name)) return "\"" + name + "\", the name of " + owner + ", is a macro";
        auto [it, fresh] = owners.emplace(name, owner);
        if (fresh) return std::nullopt;
        return "\"" + name + "\" would name both " + it->second + " and " + owner;
    };
    if (auto problem = claim(database, "the database class")) return problem;
    std::set<std::string> variables;
    for (const auto& [className, variable] : entityVariableNames(entities)) {
        // Restoring the prefix in entityVariableNames does not rule out every repetition, so the
        // finished names are tested once more.
        if (!variables.insert(variable).second) return "two tables would give the variable \"" + variable + "\"";
    }
    for (const auto& [className, entity] : entities) {
        const std::string table = "table \"" + entity->tableName() + "\"";
        // A table "Item" takes both "Item" and "ItemEntity", so another table called "ItemEntity"
        // is refused, as is a column "entity" of "Item", whose key would have that name.
        for (const auto& [name, owner] : {std::pair{className, "the model class of " + table}, std::pair{className + "Entity", "the table class of " + table}}) {
            if (auto problem = claim(name, owner)) return problem;
        }
        for (const std::string& field : entity->fieldNames()) {
            if (field == ZbModelId || field == ZbUuid || field == ZbCreateDate || field == ZbModDate) continue;
            if (auto problem = claim(className + ZbEntity::capitalizedString(field), "the key of column \"" + field + "\" of " + table)) return problem;
        }
    }
    return std::nullopt;
}

// Opens the file read-only and closes it on both paths. Refused tables are logged and left out
// while the others are still returned, so a caller that needs all of them must pass refusals and
// look at it; null is allowed.
ZbEntityDictionary ZbSchemaImport::entitiesFromDatabaseFile(const std::string& path, std::vector<std::string>* refusals) {
    ZbEntityDictionary result;
    std::shared_ptr<ZbKDatabaseManager> manager = ZbKDatabaseManager::initWithPath(path);
    if (!manager->openAsReadOnly(true)) {
        manager->close();
        if (refusals) refusals->push_back("\"" + path + "\" cannot be opened as an SQLite database");
        return result;
    }
    for (const auto& [name, sql] : nameAndSqlRows(*manager, "select name, sql from sqlite_master where type='table' order by name")) {
        if (std::optional<std::string> problem = importTable(*manager, result, name, sql)) {
            platform::systemLog("zb-schemagen: skipping table \"" + name + "\": " + *problem);
            if (refusals) refusals->push_back("table \"" + name + "\": " + *problem);
        }
    }
    // Runs after the tables because importIndex looks up the entity of the index's table and
    // silently gives up when there is none.
    for (const auto& [name, sql] : nameAndSqlRows(*manager, "select tbl_name, sql from sqlite_master where type='index' order by name")) {
        importIndex(result, name, sql);
    }
    manager->close();
    return result;
}

int32_t ZbSchemaImport::fieldTypeFromDefinition(const std::vector<std::string>& words) {
    struct Word {
        const char* text;
        int32_t kind;
    };
    static const Word kWords[] = {{"integer", kInteger}, {"int", kInteger},       {"varchar", kVarchar},  {"text", kVarchar},
                                  {"decimal", kDecimal}, {"real", kDecimal},      {"float", kDecimal},    {"double", kDecimal},
                                  {"timestamp", kTimestamp}, {"blob", kDataBlob}};
    // Text is the default, so a column with no type or an unlisted one is treated as varchar.
    int32_t kind = kVarchar;
    for (const std::string& w : words) {
        if (platform::equalsIgnoringAsciiCase(w, "primary")) {
            // Depends on the type word having come before: "id integer primary key" is kInteger
            // when "primary" is met and becomes kIntegerPrimaryKey, while "code primary key" is
            // still at the default and becomes kVarcharPrimaryKey.
            kind = kind != kVarchar ? kIntegerPrimaryKey : kVarcharPrimaryKey;
            continue;
        }
        for (const Word& k : kWords) {
            if (platform::equalsIgnoringAsciiCase(w, k.text)) kind = k.kind;
        }
    }
    return kind;
}

std::string ZbSchemaImport::stripCComments(const std::string& sql) {
    std::string text = sql;
    for (;;) {
        size_t open = text.find("/*");
        if (open == std::string::npos) return text;
        size_t close = text.find("*/", open + 2);
        if (close == std::string::npos) return text;
        text.erase(open, close + 2 - open);
    }
}

std::string ZbSchemaImport::stripSqlComments(const std::string& sql) {
    std::string text = stripCComments(sql);
    if (text.empty()) return text;
    std::string out;
    // For a line without "--", find gives npos and substr keeps the line whole.
    for (const std::string& line : platform::componentsSeparatedByString(text, "\n")) out += line.substr(0, line.find("--"));
    return out;
}

// Null in gives null out, and any string gives a value, possibly empty; columnPieces relies on
// this when it dereferences the result unchecked.
std::optional<std::string> ZbSchemaImport::normalizeSql(const std::optional<std::string>& sql) {
    if (!sql) return std::nullopt;
    std::string text = stripSqlComments(*sql);
    if (text.empty()) return text;
    text = platform::replacingOccurrences(text, "\t", " ");
    while (text.find("  ") != std::string::npos) text = platform::replacingOccurrences(text, "  ", " ");
    // Runs of blanks are already collapsed, so at most one is left at either end: "  a\t int " has
    // become " a int " and ends as "a int".
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ZbSchemaImport::instanceNameForName(const std::string& name) {
    std::string out = name;
    // The size test keeps a name that is nothing but a prefix: "QN" becomes "qN" and not an empty
    // string, while "QNItem" becomes "item". Prefixes match in upper case only.
    if (out.size() > 2 && tablePrefixes().count(out.substr(0, 2))) out.erase(0, 2);
    if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

const std::set<std::string>& ZbSchemaImport::tablePrefixes() {
    static const std::set<std::string> prefixes = {"QN", "WV", "SN"};
    return prefixes;
}

bool ZbSchemaImport::isIdentifier(std::string_view name) {
    if (name.empty()) return false;
    // Explicit ASCII ranges, so the answer does not change with the locale as isalpha's may.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool ZbSchemaImport::isSqlKeyword(std::string_view name) {
    return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) != 0;
}

// Whether the name can be written without quotes in the SQL the library produces. The name is
// pasted into statements below, so isIdentifier must have accepted it first; both callers in this
// class test that beforehand.
bool ZbSchemaImport::standsUnquotedInSql(const std::string& name) {
    using platform::equalsIgnoringAsciiCase;
    // These read, unquoted, as values and not as the column.
    for (const char* value : {"current_date", "current_time", "current_timestamp", "true", "false", "null"}) {
        if (equalsIgnoringAsciiCase(name, value)) return false;
    }
    if (!isSqlKeyword(name)) return true;
    // Some keywords SQLite also takes as names: try the statements the
    // library writes, on a scratch database.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
        // SQLite may hand out a connection even when opening fails, so it is closed here as well,
        // and closing null does nothing. The name then counts as unusable.
        sqlite3_close(db);
        return false;
    }
    const std::string n = name;
    // The name stands as table, column and start of an index name at once, so one answer covers
    // both callers. "order" already fails here, while "key" is a keyword SQLite also accepts as a
    // name.
    bool ok = sqlite3_exec(db, ("create table " + n + " (modelId integer primary key, " + n + " int); create index " + n + "_index on " + n + "(" + n + ")").c_str(),
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const std::string& sql : {"select modelId, " + n + " from " + n + " where " + n + "=? order by " + n + " limit 1",
                                   "select count(*) from " + n + " where " + n + " in (select " + n + " from " + n + ")",
                                   "insert into " + n + " (modelId, " + n + ") values (?, ?)", "update " + n + " set " + n + "=? where rowId=?",
                                   "delete from " + n + " where rowId=?"}) {
        sqlite3_stmt* st = nullptr;
        // The statements are only compiled, not run, which is enough to show whether the parser
        // takes the name. After a failure the rest are skipped; st stays null and finalizing null
        // does nothing.
        ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

std::optional<std::string> ZbSchemaImport::tableNameProblem(const std::string& name) {
    if (!isIdentifier(name)) return "its name is not an ASCII identifier";
    // Both derived forms are tested because shortening can produce a keyword: "QNClass" becomes
    // the instance name "class".
    if (cppKeywords().count(classNameForName(name)) || cppKeywords().count(instanceNameForName(name))) return "its name is a C++ keyword";
    // Generated SQL names tables and columns as they are, unquoted.
    if (!standsUnquotedInSql(name)) return "its name is an SQL keyword";
    if (platform::hasPrefix(classNameForName(name), "Zb")) return "names beginning with \"Zb\" belong to the persistence library";
    // "Entity.cpp" is the longest ending among a table's four files, so the others fit when it
    // does.
    if (classNameForName(name).size() + std::string_view("Entity.cpp").size() > kMaxFileNameLength) return "its name is too long for a file name";
    return std::nullopt;
}

std::optional<std::string> ZbSchemaImport::columnNameProblem(const std::string& name, int32_t kind) {
    if (!isIdentifier(name)) return "column \"" + name + "\" is not an ASCII identifier";
    if (cppKeywords().count(name)) return "column \"" + name + "\" is a C++ keyword";
    if (macroNames().count(name)) return "column \"" + name + "\" is a macro";
    if (!standsUnquotedInSql(name)) return "column \"" + name + "\" is an SQL keyword";
    // The entity takes these names in any case.
    using platform::equalsIgnoringAsciiCase;
    for (const char* special : {ZbModelId, ZbUuid, ZbCreateDate, ZbModDate}) {
        if (equalsIgnoringAsciiCase(name, special) && name != special) return "column \"" + name + "\" must be spelled " + special;
    }
    // Accepted with any kind at this point; whether it is the first column and the row id is
    // settled later in columnsProblem, which can see the whole table.
    if (name == ZbModelId) return std::nullopt;
    if (name == ZbUuid) {
        if (kind == kVarchar || kind == kVarcharPrimaryKey) return std::nullopt;
        return "column \"" + name + "\" does not hold text";
    }
    // The model classes declare these two as dates.
    if (name == ZbCreateDate || name == ZbModDate) {
        if (kind == kTimestamp) return std::nullopt;
        return "column \"" + name + "\" is not a timestamp";
    }
    // A getter that would clash is renamed (getterNameForColumn); the cache
    // and set methods keep their names.
    std::string cap = ZbEntity::capitalizedString(name);
    // A column "isOpen" is refused because "setIsOpen" is a model member, whereas "hash" passes:
    // neither "cacheHash" nor "setHash" is listed, and only its getter has to change.
    for (const std::string& member : {"cache" + cap, "set" + cap}) {
        if (modelMemberNames().count(member)) return "column \"" + name + "\" would clash with the model's " + member;
    }
    return std::nullopt;
}

// A column "hash" of class QNItem gets the getter "itemHash". The four special names are returned
// unchanged although some are in the member list. Generated code has to ask here for the name,
// since the column name alone does not give it.
std::string ZbSchemaImport::getterNameForColumn(const std::string& className, const std::string& column) {
    bool special = column == ZbModelId || column == ZbUuid || column == ZbCreateDate || column == ZbModDate;
    if (special || !modelMemberNames().count(column)) return column;
    return instanceNameForName(className) + ZbEntity::capitalizedString(column);
}

}  // namespace VEMB_PRISMARA_
