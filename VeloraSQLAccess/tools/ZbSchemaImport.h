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
    // class into the output; answers the number of files written.
    static size_t createEntitiesForDatabaseFile(const std::string& path, ZbSchemaOutput& output) {
        return createEntitiesForDatabaseFileAsReadOnly(path, false, output);
    }
    static size_t createEntitiesForDatabaseFileAsReadOnly(const std::string& path, bool readOnly, ZbSchemaOutput& output);
    // Empty when the file cannot be opened.
    static ZbEntityDictionary entitiesFromDatabaseFile(const std::string& path);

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
    // Why generated C++ could not use the table name; nullopt when it can.
    static std::optional<std::string> tableNameProblem(const std::string& name);
    // The same for a column of the given kind.
    static std::optional<std::string> columnNameProblem(const std::string& name, int32_t kind);
};

}  // namespace VEMB_PRISMARA_
