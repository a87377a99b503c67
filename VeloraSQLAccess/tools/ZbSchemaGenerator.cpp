/*
 * Renders C++ source text from a table's entity definition: a model class and an entity class per
 * table, and a database class that opens the file and registers the entities. Text is collected in
 * a string and handed to m_output once complete. The type tables map a column's SQL type to the
 * words the writers splice in, and declaredLazy decides for the writers whether a column is lazily
 * loaded, so that model and schema agree. The indent level is shared state, so a writer has to
 * lower it as often as it raised it.
 */
#include "ZbSchemaGenerator.h"

#include "Strings.h"
#include "SystemLog.h"
#include "ZbSchemaOutput.h"

inline namespace VEMB_PRISMARA_ {

// Two slashes and 110 dashes, 112 characters in all. It has to stay above the four constants
// below: globals of one source file are initialized in the order of their definition, and those
// four copy this string.
const std::string ZbSchemaGenerator::kSeparatorLine = "//" + std::string(110, '-');

namespace {

// The four differ in their newlines only: A has one before and one after, B one after, C two
// after, D one before and two after. B and C therefore rely on the preceding text having ended its
// line.
const std::string kSeparatorA = "\n" + ZbSchemaGenerator::kSeparatorLine + "\n";
const std::string kSeparatorB = ZbSchemaGenerator::kSeparatorLine + "\n";
const std::string kSeparatorC = ZbSchemaGenerator::kSeparatorLine + "\n\n";
const std::string kSeparatorD = "\n" + ZbSchemaGenerator::kSeparatorLine + "\n\n";

// Columns whose key constants are not written into the model, because fieldKeyForFieldName names
// shared constants for them. A column added here needs a branch there as well, or the generated
// code would use a key that nothing in it defines.
bool isSpecial(const std::string& f) { return f == ZbUuid || f == ZbModelId || f == ZbCreateDate || f == ZbModDate; }
bool isIdOrUuid(const std::string& f) { return f == ZbUuid || f == ZbModelId; }

// The declaration the table class writes is lazily loaded only when its
// rendered options say so; the model follows the declaration.
bool declaredLazy(const ZbFieldDef& def) {
    // Options 2 and 3 count as lazy. A sum without an expression, such as 18, is written as a
    // plain column, so calling it lazy here would give the model a lazy holder for a column the
    // entity loads by default.
    return ZbSchemaGenerator::optionsExpressionForOptions(def.fieldOptions()) && (def.fieldOptions() & kLazyLoad);
}

// The id and uuid are passed over since the model writers emit no holder for them. The answer
// decides whether the entity overrides persistFields, so the header and the implementation both
// have to ask here, or one would declare a function the other lacks.
bool hasDeclaredLazyField(const ZbEntity& entity) {
    for (const ZbFieldDefPtr& def : entity.fieldDefs()) {
        if (!isIdOrUuid(def->fieldName()) && declaredLazy(*def)) return true;
    }
    return false;
}

bool holdsOptional(int32_t type) { return type == kVarchar || type == kVarcharPrimaryKey || type == kTimestamp || type == kDataBlob; }
// Kinds boxed in platform::Value, where a null value stands for empty. What neither test accepts
// (kInteger, kBool, kDecimal, kTimestampAsTimeInterval) is a plain scalar that cannot tell an
// empty column from zero or false.
bool holdsValue(int32_t type) { return type == kIntegerPrimaryKey || type == kIntegerAsNumber || type == kDecimalAsNumber; }

// What a lazily loaded column's three-state holder keeps.
std::string lazyValueType(int32_t type) {
    // The optional is stripped from the getter's type because the holder keeps the empty state
    // itself: kVarchar yields a bare std::string. Scalars fall to the default and use their own
    // type, so kInteger yields int64_t.
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey: return "std::string";
        case kTimestamp: return "platform::Date";
        case kDataBlob: return "platform::Data";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kDecimalAsNumber: return "platform::Value";
        default: return ZbSchemaGenerator::classForSqlType(type).value_or("");
    }
}

std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

// Models whose getters and cache method replace the model base's own.
bool overridesBase(const std::string& name) { return name == ZbCreateDate || name == ZbModDate; }

std::string modelBase(const ZbEntity& e) { return e.hasUuidField() ? "ZbUuidModel" : "ZbModel"; }

}  // namespace

// ---- Type tables ----

std::optional<std::string> ZbSchemaGenerator::sqlTypeStringForSqlType(int32_t type) {
    switch (type) {
        case kVarchar: return "kVarchar";
        case kVarcharPrimaryKey: return "kVarcharPrimaryKey";
        case kIntegerPrimaryKey: return "kIntegerPrimaryKey";
        case kIntegerAsNumber: return "kIntegerAsNumber";
        case kInteger: return "kInteger";
        case kBool: return "kBool";
        case kDecimal: return "kDecimal";
        case kDecimalAsNumber: return "kDecimalAsNumber";
        case kTimestamp: return "kTimestamp";
        case kTimestampAsTimeInterval: return "kTimestampAsTimeInterval";
        case kDataBlob: return "kDataBlob";
        default: return std::nullopt;
    }
}

std::optional<std::string> ZbSchemaGenerator::classForSqlType(int32_t type) {
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey: return "std::optional<std::string>";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kDecimalAsNumber: return "platform::Value";
        case kInteger: return "int64_t";
        case kBool: return "bool";
        case kDecimal:
        case kTimestampAsTimeInterval: return "double";
        case kTimestamp: return "std::optional<platform::Date>";
        case kDataBlob: return "std::optional<platform::Data>";
        default: return std::nullopt;
    }
}

bool ZbSchemaGenerator::needRetainForSqlType(int32_t type) {
    // True for every type but four scalars, an unknown type included. The persistModel writer uses
    // it to choose addObjectOrNullToArray for values that may be null and a plain push_back for
    // those that cannot be.
    return !(type == kInteger || type == kBool || type == kDecimal || type == kTimestampAsTimeInterval);
}

std::optional<std::string> ZbSchemaGenerator::readerForSqlType(int32_t type) {
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey: return "stringValueForField";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kInteger:
        case kDecimal:
        case kDecimalAsNumber: return "numberValueForField";
        case kTimestamp:
        case kTimestampAsTimeInterval: return "dateValueForField";
        case kDataBlob: return "dataValueForField";
        default: return std::nullopt;
    }
}

std::optional<std::string> ZbSchemaGenerator::indexedReaderForSqlType(int32_t type) {
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey: return "stringForColumnIndex";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber: return "intNumberForColumnIndex";
        case kInteger: return "intForColumnIndex";
        case kBool: return "boolForColumnIndex";
        case kDecimal: return "doubleForColumnIndex";
        case kDecimalAsNumber: return "doubleNumberForColumnIndex";
        case kTimestamp: return "dateForColumnIndex";
        case kTimestampAsTimeInterval: return "timeIntervalForColumnIndex";
        case kDataBlob: return "dataForColumnIndex";
        default: return std::nullopt;
    }
}

std::optional<std::string> ZbSchemaGenerator::bindingForSqlType(int32_t type) {
    // Names the template that ties a loaded column to a cache method. The choice has to suit the
    // parameter type in classForSqlType: kInteger pairs zbBindInt64 with int64_t, kIntegerAsNumber
    // pairs zbBindIntNumber with platform::Value.
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey: return "zbBindText";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber: return "zbBindIntNumber";
        case kInteger: return "zbBindInt64";
        case kBool: return "zbBindBool";
        case kDecimal: return "zbBindDouble";
        case kDecimalAsNumber: return "zbBindDoubleNumber";
        case kTimestamp: return "zbBindDate";
        case kTimestampAsTimeInterval: return "zbBindInterval";
        case kDataBlob: return "zbBindData";
        default: return std::nullopt;
    }
}

std::optional<std::string> ZbSchemaGenerator::castToObjectForWithSqlType(const std::string& e, int32_t type) {
    // The expression e is itself source text, wrapped so that the generated code yields a value to
    // bind. With e as person->active() and kBool the result is (person->active() ? gKTrue :
    // gKFalse); the outer parentheses keep it whole wherever it is spliced in. An interval is
    // first made a Date, the reverse of the seconds read in the lazy getter.
    switch (type) {
        case kVarchar:
        case kVarcharPrimaryKey:
        case kTimestamp:
        case kDataBlob: return "zbObjectOrNull(" + e + ")";
        case kIntegerPrimaryKey:
        case kIntegerAsNumber:
        case kDecimalAsNumber: return e;
        case kInteger:
        case kDecimal: return "platform::Value(" + e + ")";
        case kBool: return "(" + e + " ? gKTrue : gKFalse)";
        case kTimestampAsTimeInterval: return "platform::Value(platform::Date{" + e + "})";
        default: return std::nullopt;
    }
}

std::optional<std::string> ZbSchemaGenerator::optionsExpressionForOptions(int32_t options) {
    // Exact sums, not a bit test: 1, 2, 16 and 32 are the single options, and 3, 17 and 33 add 1
    // to one of the others. Zero and any other sum, such as 48, give no expression, and the column
    // is then declared without options.
    switch (options) {
        case 1: return "kCreateIndex";
        case 2: return "kLazyLoad";
        case 3: return "(kCreateIndex|kLazyLoad)";
        case 16: return "kRidIndex";
        case 17: return "(kCreateIndex|kRidIndex)";
        case 32: return "kNullOnlyRidIndex";
        case 33: return "(kCreateIndex|kNullOnlyRidIndex)";
        default: return std::nullopt;
    }
}

std::string ZbSchemaGenerator::databaseClassNameForDatabase(const std::string& databaseFileName) {
    return ZbSchemaImport::classNameForName(ZbSchemaImport::instanceNameForName(platform::deletingPathExtension(databaseFileName)) + "Database");
}

// ---- Writing ----

void ZbSchemaGenerator::writeIndentedStringToHandle(std::string_view s, std::string& handle) {
    // Tabs go in front of the text once, not after newlines inside it, so a call should carry a
    // single line, with blank lines only at its end. At level 2 the text gets two tabs.
    handle.append(_indentLevel, '\t');
    handle.append(s);
}

void ZbSchemaGenerator::writeFileHeaderForNameToHandle(const std::string& name, std::string& handle) {
    writeStringToHandle("//\n// " + name + "\n//\n", handle);
}

// The model header, its implementation, the descriptor and persistModel all take the name from
// here, so a getter is called by the same name it is declared with.
std::string ZbSchemaGenerator::getterName(const std::string& field) const { return ZbSchemaImport::getterNameForColumn(m_entity.tableName(), field); }

std::string ZbSchemaGenerator::fieldKeyForFieldName(const std::string& name) const {
    // The four shared columns use library constants; others join table and column, so table Person
    // with a column capitalized as Name gives PersonName. The table prefix keeps equal column
    // names of two tables apart when both model headers are included.
    if (name == ZbModelId) return "ZbModelId";
    if (name == ZbUuid) return "ZbUuid";
    if (name == ZbCreateDate) return "ZbCreateDate";
    if (name == ZbModDate) return "ZbModDate";
    return m_entity.tableName() + ZbEntity::capitalizedString(name);
}

bool ZbSchemaGenerator::writeOptionsToHandle(int32_t options, std::string& handle) {
    std::optional<std::string> e = optionsExpressionForOptions(options);
    if (e) writeStringToHandle(",\t\t" + *e, handle);
    return e.has_value();
}

// ---- Files ----

size_t ZbSchemaGenerator::generateFilesAsReadOnly(bool readOnly) {
    const std::string& t = m_entity.tableName();
    // A name with a problem stops all four files before any is written, and 0 is answered.
    // Otherwise the count covers the files m_output accepted, from 0 to 4; a file that fails does
    // not hold back the rest.
    if (auto problem = ZbSchemaImport::tableNameProblem(t)) {
        platform::systemLog("zb-schemagen: writing nothing for table \"" + t + "\": " + *problem);
        return 0;
    }
    size_t written = 0;
    auto write = [&](ZbSchemaOutput::Folder folder, const std::string& name, auto body) {
        std::string handle;
        writeFileHeaderForNameToHandle(name, handle);
        body(handle);
        if (m_output.writeFile(folder, name, handle)) ++written;
    };
    write(ZbSchemaOutput::Folder::Models, t + ".h", [&](std::string& h) { writeModelInterfaceToHandleAsReadOnly(h, readOnly); });
    write(ZbSchemaOutput::Folder::Models, t + ".cpp", [&](std::string& h) { writeModelImplementationToHandleAsReadOnly(h, readOnly); });
    write(ZbSchemaOutput::Folder::Entities, t + "Entity.h", [&](std::string& h) { writeEntityInterfaceToHandle(h); });
    write(ZbSchemaOutput::Folder::Entities, t + "Entity.cpp", [&](std::string& h) { writeEntityImplementationToHandle(h); });
    return written;
}

size_t ZbSchemaGenerator::generateDatabaseClassForDatabaseWithEntitiesAsReadOnly(const std::string& databaseFileName,
                                                                                 const ZbEntityDictionary& entities, bool readOnly) {
    std::string base = ZbSchemaImport::classNameForName(ZbSchemaImport::instanceNameForName(platform::deletingPathExtension(databaseFileName)));
    std::string d = base + "Database";
    // The base is tested without its suffix, as the text in front of Database has to stand as a
    // name itself: it is also the source of the path and manager variables in the generated
    // function.
    if (!ZbSchemaImport::isIdentifier(base)) {
        platform::systemLog("zb-schemagen: writing no database class for \"" + databaseFileName + "\": \"" + d + "\" is not an ASCII identifier");
        return 0;
    }
    size_t written = 0;
    std::string interface, implementation;
    writeFileHeaderForNameToHandle(d + ".h", interface);
    writeDatabaseInterfaceToHandleForDatabaseClassWithEntities(interface, d, entities);
    if (m_output.writeFile(ZbSchemaOutput::Folder::Entities, d + ".h", interface)) ++written;
    writeFileHeaderForNameToHandle(d + ".cpp", implementation);
    writeDatabaseImplementationToHandleForDatabaseWithEntitiesAsReadOnly(implementation, base, entities, readOnly);
    if (m_output.writeFile(ZbSchemaOutput::Folder::Entities, d + ".cpp", implementation)) ++written;
    return written;
}

void ZbSchemaGenerator::writeDatabaseInterfaceToHandleForDatabaseClassWithEntities(std::string& h, const std::string& d, const ZbEntityDictionary&) {
    writeStringToHandle("\n#pragma once\n\n#include <ZbDatabase.h>\n", h);
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle("class " + d + " : public ZbDatabase\n", h);
    writeStringToHandle("{\n", h);
    writeStringToHandle("protected:\n", h);
    writeStringToHandle("\tstd::string\t\t_databaseName;\n\n", h);
    writeStringToHandle("public:\n", h);
    writeStringToHandle(kSeparatorC, h);
    writeStringToHandle("\texplicit " + d + "(const std::string& path);\n", h);
    writeStringToHandle("\tbool openDatabaseWithOptions(ZbDatabaseOptions options) override;\n\n", h);
    writeStringToHandle("\tstd::shared_ptr<ZbKDatabaseManager> databaseManager();\n\n", h);
    writeStringToHandle("};\n", h);
}

void ZbSchemaGenerator::writeDatabaseImplementationToHandleForDatabaseWithEntitiesAsReadOnly(std::string& h, const std::string& b,
                                                                                             const ZbEntityDictionary& entities, bool readOnly) {
    std::string d = ZbSchemaImport::classNameForName(b) + "Database";
    std::string i = ZbSchemaImport::instanceNameForName(b);
    std::string p = i + "Path";
    std::string m = i + "DbMgr";
    writeStringToHandle("\n#include \"" + d + ".h\"\n\n", h);
    for (const auto& [k, entity] : entities) {
        std::string c = ZbSchemaImport::classNameForName(k);
        writeStringToHandle("#include \"" + c + "Entity.h\"\n", h);
        writeStringToHandle("#include \"" + c + ".h\"\n", h);
    }
    writeStringToHandle("\n#include <Strings.h>\n#include <ZbKDatabaseManager.h>\n#include <ZbModelFilter.h>\n", h);
    writeStringToHandle(kSeparatorD, h);
    writeStringToHandle("// " + d + "\n", h);
    writeStringToHandle(kSeparatorD, h);

    // The generated constructor splits the path in two: for /data/app.db the base class gets /data
    // and _databaseName becomes app.db. openDatabaseWithOptions joins them again, and
    // databaseManager uses the file name as its lookup key.
    writeStringToHandle(d + "::" + d + "(const std::string& path)\n", h);
    writeStringToHandle("\t: ZbDatabase(platform::deletingLastPathComponent(path))\n", h);
    writeStringToHandle("{\n", h);
    incrIndentLevel();
    writeIndentedStringToHandle("_databaseName = platform::lastPathComponent(path);\n", h);
    // As the library's own database: where clauses answered in memory where they can be.
    writeIndentedStringToHandle("setMemoryFilterMaker(&ZbModelFilter::makeMemoryFilterForEntityWhere);\n", h);
    decrIndentLevel();
    writeStringToHandle("}\n\n", h);

    writeStringToHandle("std::shared_ptr<ZbKDatabaseManager> " + d + "::databaseManager()\n", h);
    writeStringToHandle("{\n", h);
    writeStringToHandle("\treturn databaseManagerForName(_databaseName);\n", h);
    writeStringToHandle("}\n\n", h);
    writeStringToHandle(kSeparatorB, h);

    // A read-only class opens read-only whatever it is asked.
    writeStringToHandle("bool " + d + "::openDatabaseWithOptions(" + (readOnly ? "[[maybe_unused]] " : "") + "ZbDatabaseOptions options)\n", h);
    writeStringToHandle("{\n", h);
    incrIndentLevel();
    // All of the generated function but its final return sits inside this test, so opening an open
    // database changes nothing and answers true.
    writeIndentedStringToHandle("if ( ! isOpen())\n", h);
    writeIndentedStringToHandle("{\n", h);
    incrIndentLevel();
    // Must come before the open below, which reads the mode back through readOnly(). The writable
    // variant takes it from the caller's kOpenReadOnly bit.
    writeIndentedStringToHandle(readOnly ? "setReadOnly(true);\n\n" : "setReadOnly((options & kOpenReadOnly) != 0);\n\n", h);
    writeIndentedStringToHandle("std::string\t\t\t" + p + " = platform::appendingPathComponent(databaseDirectoryPath(), _databaseName);\n", h);
    writeIndentedStringToHandle("std::shared_ptr<ZbKDatabaseManager>\t" + m + " = ZbKDatabaseManager::initWithPath(" + p + ");\n\n", h);
    // When the manager fails to open, the whole block is skipped: no entity is made, setIsOpen is
    // not reached and the function answers false.
    writeIndentedStringToHandle("if (" + m + "->openAsReadOnly(readOnly()))\n", h);
    writeIndentedStringToHandle("{\n", h);
    incrIndentLevel();
    writeIndentedStringToHandle("// Set ourself as the default database.\n", h);
    // shared_from_this needs the database to be owned by a shared_ptr already, which is why this
    // work is in the open call and cannot move to the constructor.
    writeIndentedStringToHandle("ZbDatabase::setDefaultDatabase(shared_from_this());\n\n", h);
    writeIndentedStringToHandle("addDatabaseManagerForName(" + m + ", _databaseName);\n\n", h);
    writeIndentedStringToHandle(readOnly ? "// Create entities.\n" : "// Create entities and schema if missing.\n", h);
    // Worked out for all tables together, since the variables share one scope in the generated
    // function. The map has to hold each key of entities: at() throws std::out_of_range for one
    // that is absent.
    const std::map<std::string, std::string> variables = ZbSchemaImport::entityVariableNames(entities);
    for (const auto& [k, entity] : entities) {
        std::string e = ZbSchemaImport::classNameForName(k) + "Entity";
        const std::string& j = variables.at(k);
        writeIndentedStringToHandle("std::shared_ptr<" + e + ">\t" + j + " = std::make_shared<" + e + ">(\"" + k + "\", " + m +
                                        ", shared_from_this());\n\n",
                                    h);
        // The entity is registered first and its table created after; a read-only class gets the
        // registration alone, as it cannot create tables.
        writeIndentedStringToHandle("addEntityForClass(" + j + ", &" + k + "::staticClass());\n", h);
        if (!readOnly) writeIndentedStringToHandle(j + "->createTableIfMissing();\n", h);
        writeStringToHandle("\n", h);
    }
    // Set after the loop, so that isOpen() turns true only with the entities registered.
    writeIndentedStringToHandle("setIsOpen(true);\n\n", h);
    writeIndentedStringToHandle("setSynchronicity(kDBSynchronousOff);\n", h);
    writeIndentedStringToHandle("//setLockingModeToExclusive(true);\n", h);
    decrIndentLevel();
    writeIndentedStringToHandle("}\n\n", h);
    decrIndentLevel();
    writeIndentedStringToHandle("}\n\n", h);
    writeIndentedStringToHandle("return isOpen();\n", h);
    decrIndentLevel();
    writeStringToHandle("}\n", h);
}

void ZbSchemaGenerator::writeEntityInterfaceToHandle(std::string& h) {
    const std::string& t = m_entity.tableName();
    // Whether the table has models decides the base class: with them the entity is a ZbTableEntity
    // over the model and needs its header, without them a bare ZbEntity with a constructor only.
    bool models = m_entity.canCreateModels();
    if (models) {
        writeStringToHandle("\n#pragma once\n\n#include <ZbColumnBinding.h>\n#include <ZbTableEntity.h>\n\n#include \"" + t + ".h\"\n", h);
    } else {
        writeStringToHandle("\n#pragma once\n\n#include <ZbEntity.h>\n", h);
    }
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle("class " + t + "Entity : public " + (models ? "ZbTableEntity<" + t + ">" : std::string("ZbEntity")) + "\n", h);
    writeStringToHandle("{\n", h);
    writeStringToHandle("public:\n", h);
    writeStringToHandle("\t" + t + "Entity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);\n",
                        h);
    if (models) writeStringToHandle("\n\tvoid persistModel(ZbModel& model) override;\n", h);
    if (models && hasDeclaredLazyField(m_entity)) writeStringToHandle("\tstd::vector<std::string> persistFields() const override;\n", h);
    writeStringToHandle("\n", h);
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("};\n", h);
}

void ZbSchemaGenerator::writeEntityImplementationToHandle(std::string& h) {
    const std::string& t = m_entity.tableName();
    std::string n = ZbSchemaImport::instanceNameForName(t);
    bool models = m_entity.canCreateModels();
    std::string base = models ? "ZbTableEntity<" + t + ">" : std::string("ZbEntity");

    writeStringToHandle("\n#include \"" + t + "Entity.h\"\n\n", h);
    writeStringToHandle("#include <cassert>\n\n#include <DateTime.h>\n#include <ZbDatabase.h>\n", h);
    if (models) writeStringToHandle("#include \"" + t + ".h\"\n", h);
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle("\n// " + t + "Entity\n", h);
    writeStringToHandle(kSeparatorA, h);

    writeStringToHandle(t + "Entity::" + t +
                            "Entity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)\n",
                        h);
    writeStringToHandle("\t: " + base + "(std::move(tableName), std::move(databaseManager), database)\n", h);
    writeStringToHandle("{\n", h);
    incrIndentLevel();
    writeIndentedStringToHandle("// Define our schema\n", h);
    // One schema line per column, in the order of fieldDefs. A kVarchar column "name" of Person
    // with option 1 becomes addFieldWithTypeOptions(PersonName, kVarchar, kCreateIndex,
    // zbBindText<&Person::cacheName>()); with option 0 the call is addFieldWithType and the option
    // argument is gone.
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        if (f == ZbModelId) {
            // The model id has a fixed line: its type and options in the definition are not
            // consulted, and it gets no binding, as no cache method is generated for it.
            writeIndentedStringToHandle("addFieldWithType(ZbModelId,\t\tkIntegerPrimaryKey);\n", h);
            continue;
        }
        bool uuid = f == ZbUuid;
        // A uuid column is written as kVarchar whatever type its definition has, so its binding
        // matches cacheUuid, which takes an optional string.
        int32_t kind = uuid ? static_cast<int32_t>(kVarchar) : def->fieldType();
        bool rendered = optionsExpressionForOptions(def->fieldOptions()).has_value();
        writeIndentedStringToHandle(std::string(rendered ? "addFieldWithTypeOptions(" : "addFieldWithType(") + fieldKeyForFieldName(f) + ",\t\t" +
                                        text(sqlTypeStringForSqlType(kind)),
                                    h);
        writeOptionsToHandle(def->fieldOptions(), h);
        // Each loaded column reaches its cache method through its binding;
        // lazily loaded ones are not in the default select list.
        if (models && !declaredLazy(*def)) {
            writeStringToHandle(",\t\t" + text(bindingForSqlType(kind)) + "<&" + t + "::cache" + ZbEntity::capitalizedString(f) + ">()", h);
        }
        writeStringToHandle(");\n", h);
    }
    if (!m_entity.multiColumnIndexes().empty() || !m_entity.uniqueMultiColumnIndexes().empty()) {
        writeStringToHandle("\n", h);
        writeIndentedStringToHandle("// Define multi-column indexes\n", h);
        auto writeIndexes = [&](const std::vector<std::vector<std::string>>& indexes, const char* unique) {
            for (const auto& columns : indexes) {
                // The comma after the last column is allowed in a braced list, so no special case
                // is needed: two columns give addMultiColumnIndexUnique({PersonCity, PersonName,
                // }, false). The columns keep their order, which decides the lookups an index can
                // serve.
                writeIndentedStringToHandle("addMultiColumnIndexUnique({", h);
                for (const std::string& c : columns) writeStringToHandle(fieldKeyForFieldName(c) + ", ", h);
                writeStringToHandle(std::string("}, ") + unique + ");\n", h);
            }
        };
        writeIndexes(m_entity.multiColumnIndexes(), "false");
        writeIndexes(m_entity.uniqueMultiColumnIndexes(), "true");
    }
    if (models) {
        writeStringToHandle("\n", h);
        writeIndentedStringToHandle("setModelClass(&" + t + "::staticClass());\n", h);
    }
    decrIndentLevel();
    writeStringToHandle("}\n", h);

    if (models) writePersistModelToHandle(h);
    writeStringToHandle("\n", h);
    writeStringToHandle(kSeparatorC, h);
}

void ZbSchemaGenerator::writePersistModelToHandle(std::string& h) {
    const std::string& t = m_entity.tableName();
    std::string n = ZbSchemaImport::instanceNameForName(t);
    bool lazy = hasDeclaredLazyField(m_entity);
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle("void " + t + "Entity::persistModel(ZbModel& model)\n", h);
    writeStringToHandle("{\n", h);
    incrIndentLevel();
    // The generated body caches the model, builds the argument list, runs the statement and marks
    // the model persisted, in that order; the mark comes last so that it follows the write.
    writeIndentedStringToHandle("cacheModel(model.shared_from_this());\n\n", h);
    writeIndentedStringToHandle(t + "*\t" + n + " = dynamic_cast<" + t + "*>(&model);\n", h);
    writeIndentedStringToHandle("assert(" + n + " && \"Wrong type of class passed to persistModel:\");\n\n", h);
    // Declared only when a date column uses it, as it would be an unused variable otherwise. Both
    // date columns take this one value, so a row written with both gets equal dates.
    if (m_entity.hasCreateDateField() || m_entity.hasModDateField()) writeIndentedStringToHandle("platform::Date\t\tnow = platform::now();\n", h);
    writeIndentedStringToHandle("platform::Array\targs;\n", h);
    writeIndentedStringToHandle("args.reserve(" + std::to_string(m_entity.fieldDefs().size()) + ");\n\n", h);
    writeIndentedStringToHandle("assert(!" + n + "->modelIdAsNumber().isNull() && \"No model id set for this " + n + "\");\n\n", h);
    // In the order of the insert statement's columns: every declared
    // column when some are lazily loaded (persistFields), else the
    // default select list.
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        // With a lazy column present nothing is skipped. hasDeclaredLazyField leaves the uuid out
        // of its count, so a uuid declared lazy with no other lazy column does reach this skip;
        // the entity's constructor gives it no binding either, which keeps it out of the default
        // select list.
        if (!lazy && declaredLazy(*def)) continue;
        std::string e = n + "->" + getterName(f) + "()";
        if (f == ZbModelId) {
            writeIndentedStringToHandle("args.push_back(" + n + "->modelIdAsNumber());\n", h);
        } else if (f == ZbCreateDate || f == ZbModDate) {
            writeIndentedStringToHandle("args.push_back(platform::Value(now));\n", h);
        } else if (needRetainForSqlType(def->fieldType())) {
            writeIndentedStringToHandle("ZbEntity::addObjectOrNullToArray(" + text(castToObjectForWithSqlType(e, def->fieldType())) + ", args);\n", h);
        } else {
            writeIndentedStringToHandle("args.push_back(" + text(castToObjectForWithSqlType(e, def->fieldType())) + ");\n", h);
        }
    }
    writeStringToHandle("\n", h);
    writeIndentedStringToHandle("executeUpdateWithArgs(persistModelSql(), platform::Value(args));\n", h);
    writeStringToHandle("\n", h);
    writeIndentedStringToHandle("model.setIsPersisted();\n", h);
    decrIndentLevel();
    writeStringToHandle("}\n", h);
    // With a lazy column, args holds a value for each declared column, so the statement has to
    // list them all as well; without this override the two would not line up.
    if (lazy) {
        writeStringToHandle(kSeparatorA, h);
        writeStringToHandle("std::vector<std::string> " + t + "Entity::persistFields() const\n", h);
        writeStringToHandle("{\n", h);
        writeStringToHandle("\t// The row writer binds the lazily loaded columns too.\n", h);
        writeStringToHandle("\treturn fieldNames();\n", h);
        writeStringToHandle("}\n", h);
    }
}

void ZbSchemaGenerator::writeModelInterfaceToHandleAsReadOnly(std::string& h, bool readOnly) {
    const std::string& t = m_entity.tableName();
    std::string base = modelBase(m_entity);
    writeStringToHandle("\n#pragma once\n\n#include <ZbModelQueries.h>\n#include <ZbObjectOrNull.h>\n#include <" + base + ".h>\n\n", h);
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("// Attribute keys\n", h);
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        if (!isSpecial(def->fieldName())) writeStringToHandle("extern const char* const\t\t" + fieldKeyForFieldName(def->fieldName()) + ";\n", h);
    }
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle("class " + t + " : public " + base + ", public ZbModelQueries<" + t + ">\n", h);
    writeStringToHandle("{\n", h);
    writeStringToHandle("protected:\n", h);
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        if (isIdOrUuid(f)) continue;
        // The holder is mutable because the const getter fills it on first use. The braces written
        // after the name start scalars at zero or false.
        std::string type = declaredLazy(*def) ? "mutable ZbLazy<" + lazyValueType(def->fieldType()) + ">" : text(classForSqlType(def->fieldType()));
        writeStringToHandle("\t" + type + "\t\t_" + f + "{};\n", h);
    }
    writeStringToHandle("\npublic:\n", h);
    writeStringToHandle("\tPLATFORM_DECLARE_CLASS()\n\n", h);
    writeStringToHandle("\t~" + t + "() override;\n\n", h);
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("// Property Accessors\n", h);
    writeStringToHandle(kSeparatorB, h);
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        if (isIdOrUuid(f)) continue;
        std::string type = text(classForSqlType(def->fieldType()));
        std::string c = ZbEntity::capitalizedString(f);
        bool over = overridesBase(f);
        writeStringToHandle("\t" + type + " " + getterName(f) + "() const" + (over ? " override" : "") + ";\n", h);
        // Both dates override their getter, but of the cache methods only the one for ZbModDate is
        // marked override; marking another would fail to compile unless the base declares it
        // virtual.
        writeStringToHandle("\tvoid cache" + c + "(" + type + " " + f + ")" + (f == ZbModDate ? " override" : "") + ";\n", h);
        if (!readOnly) writeStringToHandle("\tvoid set" + c + "(" + type + " " + f + ");\n", h);
        writeStringToHandle("\n", h);
    }
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("};\n", h);
}

void ZbSchemaGenerator::writeModelImplementationToHandleAsReadOnly(std::string& h, bool readOnly) {
    const std::string& t = m_entity.tableName();
    writeStringToHandle("\n#include \"" + t + ".h\"\n", h);
    writeStringToHandle("#include \"" + t + "Entity.h\"\n\n", h);
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("// Attribute keys\n", h);
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        if (!isSpecial(f)) writeStringToHandle("const char* const\t\t" + fieldKeyForFieldName(f) + "\t\t= \"" + f + "\";\n", h);
    }
    writeStringToHandle(kSeparatorA, h);
    writeStringToHandle(t + "::~" + t + "() = default;\n\n", h);

    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        if (isIdOrUuid(f)) continue;
        int32_t kind = def->fieldType();
        std::string type = text(classForSqlType(kind));
        std::string c = ZbEntity::capitalizedString(f);
        std::string k = fieldKeyForFieldName(f);
        bool lazy = declaredLazy(*def);
        writeStringToHandle(kSeparatorB, h);

        // Getter: a lazily loaded column is read once, on first use, with no
        // lock held while it is read; an empty column is remembered as such.
        writeStringToHandle(type + " " + t + "::" + getterName(f) + "() const\n", h);
        writeStringToHandle("{\n", h);
        if (!lazy) {
            writeStringToHandle("\treturn lockedGet(_" + f + ");\n", h);
        } else if (holdsOptional(kind)) {
            writeStringToHandle("\treturn lazyGet(_" + f + ", [this] { return " + text(readerForSqlType(kind)) + "(" + k + "); });\n", h);
        } else {
            std::string held = lazyValueType(kind);
            // What the getter returns for an empty column. The last case covers kDecimal and
            // kTimestampAsTimeInterval.
            std::string orEmpty = holdsValue(kind) ? "platform::Value()" : kind == kBool ? "false" : kind == kInteger ? "0" : "0.0";
            writeStringToHandle("\treturn lazyGet(_" + f + ", [this]() -> std::optional<" + held + "> {\n", h);
            // An interval is read as a Date and reduced to its seconds, which matches the Date
            // that the setter and persistModel build from it.
            if (kind == kTimestampAsTimeInterval) {
                writeStringToHandle("\t\tstd::optional<platform::Date>\t" + f + " = dateValueForField(" + k + ");\n", h);
                writeStringToHandle("\t\tif (!" + f + ")\n\t\t\treturn std::nullopt;\n", h);
                writeStringToHandle("\t\treturn " + f + "->seconds;\n", h);
            } else {
                // Numbers arrive boxed, and the null test comes before unboxing so that an empty
                // column is kept apart from a stored zero. For a lazy kInteger column, a stored 7
                // passes through longLongValue() as 7, and NULL yields nullopt, which value_or
                // turns into 0.
                writeStringToHandle("\t\tplatform::Value\t" + f + " = numberValueForField(" + k + ");\n", h);
                writeStringToHandle("\t\tif (" + f + ".isNull())\n\t\t\treturn std::nullopt;\n", h);
                const char* read = holdsValue(kind) ? "" : kind == kBool ? ".boolValue()" : kind == kInteger ? ".longLongValue()" : ".doubleValue()";
                writeStringToHandle("\t\treturn " + f + read + ";\n", h);
            }
            writeStringToHandle("\t}).value_or(" + orEmpty + ");\n", h);
        }
        writeStringToHandle("}\n\n", h);

        // Cache method.
        writeStringToHandle("void " + t + "::cache" + c + "(" + type + " " + f + ")\n", h);
        writeStringToHandle("{\n", h);
        if (!lazy) {
            writeStringToHandle("\tlockedSet(_" + f + ", std::move(" + f + "));\n", h);
        } else {
            writeStringToHandle("\t// Hold the empty state to indicate the value has been loaded, but was empty.\n", h);
            // Each form hands lazyCache an optional: an optional passes as it is, a null Value
            // becomes nullopt, and a scalar is always wrapped, so caching 0 counts as loaded with
            // a value, not as empty.
            if (holdsOptional(kind)) {
                writeStringToHandle("\tlazyCache(_" + f + ", std::move(" + f + "));\n", h);
            } else if (holdsValue(kind)) {
                writeStringToHandle("\tlazyCache(_" + f + ", " + f + ".isNull() ? std::nullopt : std::optional<platform::Value>(" + f + "));\n", h);
            } else {
                writeStringToHandle("\tlazyCache(_" + f + ", std::optional<" + type + ">(" + f + "));\n", h);
            }
        }
        writeStringToHandle("}\n\n", h);

        // Leaves only the setter out, so nothing that read-only models need may be added below it
        // in this loop.
        if (readOnly) continue;
        writeStringToHandle("void " + t + "::set" + c + "(" + type + " " + f + ")\n", h);
        writeStringToHandle("{\n", h);
        // Every type in the tables except kDataBlob is compared, so setting an equal value writes
        // nothing. A blob is written each time, without comparing its bytes. For a lazy column the
        // comparison calls the getter and so loads the column first.
        bool compared = kind == kVarchar || kind == kVarcharPrimaryKey || kind == kIntegerPrimaryKey || kind == kIntegerAsNumber ||
                        kind == kDecimalAsNumber || kind == kTimestamp || kind == kInteger || kind == kBool || kind == kDecimal ||
                        kind == kTimestampAsTimeInterval;
        writeStringToHandle(compared ? "\tif ( this->" + getterName(f) + "() != " + f + " )\n\t{\n" : std::string("\tif (true)\n\t{\n"), h);
        // The field is written first and the cache updated after; the parameter is not moved from
        // in the first call, since the second still needs it.
        writeStringToHandle("\t\twriteValueToField(" + text(castToObjectForWithSqlType(f, kind)) + ", " + k + ");\n", h);
        writeStringToHandle("\t\tcache" + c + "(" + f + ");\n", h);
        writeStringToHandle("\t}\n", h);
        writeStringToHandle("}\n\n", h);
    }

    // The class descriptor: every getter by name, for selectors, key paths
    // and the introspection check.
    writeStringToHandle(kSeparatorB, h);
    writeStringToHandle("const platform::ClassDescriptor& " + t + "::staticClass()\n", h);
    writeStringToHandle("{\n", h);
    writeStringToHandle("\tstatic const platform::ClassDescriptor& d =\n", h);
    writeStringToHandle("\t\tplatform::ClassBuilder<" + t + ">(\"" + t + "\", &" + modelBase(m_entity) + "::staticClass())\n", h);
    for (const ZbFieldDefPtr& def : m_entity.fieldDefs()) {
        const std::string& f = def->fieldName();
        // Registered under the getter's name, which can differ from the column's. The uuid needs
        // no entry here, as ZbUuidModel's descriptor, the parent in that case, already has one.
        if (!isIdOrUuid(f)) writeStringToHandle("\t\t\t.getter<&" + t + "::" + getterName(f) + ">(\"" + getterName(f) + "\")\n", h);
    }
    writeStringToHandle("\t\t\t.build();\n", h);
    writeStringToHandle("\treturn d;\n", h);
    writeStringToHandle("}\n", h);
}

}  // namespace VEMB_PRISMARA_
