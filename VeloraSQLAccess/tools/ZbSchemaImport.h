#pragma once
// Schema import, the class side of ZbEntity that turns the tables and
// indexes of an existing SQLite file into plain entity declarations for the
// code generator, and the naming rules the generator uses throughout.
//
// Names come from an outside file and end up in paths and source text: a
// table is imported only when its name and its column names are ASCII
// identifiers that can stand in generated C++; any other table is skipped
// with one log line.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

class ZbSchemaOutput;

// Class name to entity, enumerated in class-name order.
using ZbEntityDictionary = std::map<std::string, std::shared_ptr<ZbEntity>>;

class ZbSchemaImport {
public:
    // Imports the file and writes every entity's files and the database
    // class into the output; answers the number of files written. Writes
    // nothing, with a log line that names why, when a table or name of the
    // file cannot be generated soundly or a file cannot be written.
    static size_t createEntitiesForDatabaseFile(const std::string& path, ZbSchemaOutput& output) {
        return createEntitiesForDatabaseFileAsReadOnly(path, false, output);
    }
    static size_t createEntitiesForDatabaseFileAsReadOnly(const std::string& path, bool readOnly, ZbSchemaOutput& output);
    // Empty when the file cannot be opened. Each table that cannot be
    // generated soundly is left out with one log line, and named with the
    // reason in `refusals`, as is a file that cannot be opened.
    static ZbEntityDictionary entitiesFromDatabaseFile(const std::string& path, std::vector<std::string>* refusals = nullptr);

    // The kind of one column definition, from all its words: the last one
    // recognised decides.
    static int32_t fieldTypeFromDefinition(const std::vector<std::string>& words);
    static std::optional<std::string> normalizeSql(const std::optional<std::string>& sql);
    static std::string stripSqlComments(const std::string& sql);
    static std::string stripCComments(const std::string& sql);

    static std::string classNameForName(const std::string& name) { return ZbEntity::capitalizedString(name); }
    static std::string instanceNameForName(const std::string& name);
    static const std::set<std::string>& tablePrefixes();

    // [A-Za-z_][A-Za-z0-9_]*
    static bool isIdentifier(std::string_view name);
    // Any case of one of SQLite's keywords.
    static bool isSqlKeyword(std::string_view name);
    // Whether SQLite reads the name, unquoted, as a table or column name in
    // the statements the persistence library writes.
    static bool standsUnquotedInSql(const std::string& name);
    // The model's getter of a column: the column name, or, where that is a
    // member of the model classes already, the instance name of the class
    // and the capitalised column name.
    static std::string getterNameForColumn(const std::string& className, const std::string& column);
    // The longest file name the output folders take.
    static constexpr size_t kMaxFileNameLength = 255;
    // Why generated C++ could not use the table name; nullopt when it can.
    static std::optional<std::string> tableNameProblem(const std::string& name);
    // The same for a column of the given kind.
    static std::optional<std::string> columnNameProblem(const std::string& name, int32_t kind);
    // Why the classes of the database file and its entities cannot stand
    // together in one program (two would share a name, or the database class
    // name is unusable); nullopt when they can.
    // Class name to the variable that holds its table in the database class.
    static std::map<std::string, std::string> entityVariableNames(const ZbEntityDictionary& entities);
    static std::optional<std::string> generatedNamesProblem(const std::string& databaseFileName, const ZbEntityDictionary& entities);
};

}  // namespace VEMB_PRISMARA_
