#pragma once
// The schema code generator: writes, for one imported entity, a model class
// (T.h, T.cpp in "Models") and a table class (TEntity.h, TEntity.cpp in
// "Entities"), and for the database file one database class (D.h, D.cpp in
// "Entities"), in this project's table-class pattern: column declarations
// bound to the record's cache<Field> setters, three-state holders for lazily
// loaded columns, the class descriptor.
//
// The operations are those of the entity that writes; "handles" are the text
// of the file being written. The indent level belongs to this writer and
// carries over from one file to the next.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZbSchemaImport.h"

inline namespace VEMB_PRISMARA_ {

class ZbSchemaOutput;

class ZbSchemaGenerator {
public:
    ZbSchemaGenerator(const ZbEntity& entity, ZbSchemaOutput& output) : m_entity(entity), m_output(output) {}

    // ---- Files; each answers the number of files written ----
    // D.h and D.cpp for the database file name (with its extension); nothing
    // when the class name made from it is not an identifier.
    size_t generateDatabaseClassForDatabaseWithEntitiesAsReadOnly(const std::string& databaseFileName, const ZbEntityDictionary& entities,
                                                                  bool readOnly);
    void writeDatabaseImplementationToHandleForDatabaseWithEntitiesAsReadOnly(std::string& handle, const std::string& databaseBaseName,
                                                                              const ZbEntityDictionary& entities, bool readOnly);
    void writeDatabaseInterfaceToHandleForDatabaseClassWithEntities(std::string& handle, const std::string& databaseClass,
                                                                    const ZbEntityDictionary& entities);
    size_t generateFilesAsReadOnly(bool readOnly);
    void writeEntityImplementationToHandle(std::string& handle);
    // The table class's row writer (and its column list with lazy columns).
    void writePersistModelToHandle(std::string& handle);
    // ", " and the options of one of the seven rendered values; answers
    // whether it wrote anything.
    bool writeOptionsToHandle(int32_t options, std::string& handle);
    void writeEntityInterfaceToHandle(std::string& handle);
    void writeModelImplementationToHandleAsReadOnly(std::string& handle, bool readOnly);
    void writeModelInterfaceToHandleAsReadOnly(std::string& handle, bool readOnly);
    void writeFileHeaderForNameToHandle(const std::string& name, std::string& handle);
    std::string fieldKeyForFieldName(const std::string& name) const;
    // The model's getter of the field.
    std::string getterName(const std::string& field) const;

    // ---- Writing ----
    void writeIndentedStringToHandle(std::string_view text, std::string& handle);
    static void writeStringToHandle(std::string_view text, std::string& handle) { handle.append(text); }
    void decrIndentLevel() {
        if (_indentLevel > 0) --_indentLevel;
    }
    void incrIndentLevel() { ++_indentLevel; }
    uint64_t indentLevel() const { return _indentLevel; }

    // ---- Type tables (nullopt: the kind has no entry) ----
    static std::optional<std::string> indexedReaderForSqlType(int32_t type);
    static std::optional<std::string> readerForSqlType(int32_t type);
    static std::optional<std::string> sqlTypeStringForSqlType(int32_t type);
    static std::optional<std::string> castToObjectForWithSqlType(const std::string& expression, int32_t type);
    static bool needRetainForSqlType(int32_t type);
    static std::optional<std::string> classForSqlType(int32_t type);
    // The column binding helper that reads the kind into its cache method.
    static std::optional<std::string> bindingForSqlType(int32_t type);
    // The option expression of one of the seven rendered values.
    static std::optional<std::string> optionsExpressionForOptions(int32_t options);
    // "Library.rmdb" gives "LibraryDatabase".
    static std::string databaseClassNameForDatabase(const std::string& databaseFileName);

    static const std::string kSeparatorLine;  // "//" and 110 "-"

private:
    const ZbEntity& m_entity;
    ZbSchemaOutput& m_output;
    uint64_t _indentLevel = 0;
};

}  // namespace VEMB_PRISMARA_
