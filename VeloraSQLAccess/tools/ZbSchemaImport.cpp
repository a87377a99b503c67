#include "ZbSchemaImport.h"

#include <unordered_set>

#include "Strings.h"
#include "SystemLog.h"
#include "ZbException.h"
#include "ZbKDatabaseManager.h"
#include "ZbKResultSet.h"
#include "ZbSchemaGenerator.h"

inline namespace VEMB_PRISMARA_ {

namespace {

// Words that cannot name a class, member or constant in C++.
const std::unordered_set<std::string_view>& cppKeywords() {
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
    static const std::unordered_set<std::string_view> k = {
        "cacheModDate", "classDescriptor", "close", "createDate", "description", "flushModel", "flushModelAggressively",
        "hash", "includeInOpenChanges", "indexedModelId", "indexedObject", "infoDictionary", "isEqual", "isOpen",
        "isRidList", "modDate", "open", "persist", "recentChange", "setIsOpen", "setRecentChange", "setToClosed", "uuid",
        "valueForKey", "valueForKeyPath", "valueForUndefinedKey", "staticClass", "lockedGet", "lockedSet", "lazyGet",
        "lazyCache", "filling", "writeValueToField", "stringValueForField", "numberValueForField", "dateValueForField",
        "dataValueForField", "modelIdAsNumber", "setIsPersisted", "shared_from_this", "weak_from_this", "cacheUuid"};
    return k;
}

std::vector<std::string> wordsOf(const std::string& normalized) { return platform::componentsSeparatedByString(normalized, " "); }

// The normalised pieces of the column list of a statement, from its first
// "(" to its last ")"; nullopt without either.
std::optional<std::vector<std::string>> columnPieces(const std::string& sql) {
    size_t open = sql.find('(');
    size_t close = sql.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    std::string list = *ZbSchemaImport::normalizeSql(sql.substr(open + 1, close - open - 1));
    std::vector<std::string> pieces = platform::componentsSeparatedByString(list, ",");
    for (std::string& p : pieces) p = *ZbSchemaImport::normalizeSql(p);
    return pieces;
}

struct Column {
    std::string name;
    int32_t kind;
};

void importTable(ZbEntityDictionary& result, const std::string& tableName, const std::optional<std::string>& rawSql) {
    if (platform::hasPrefix(tableName, "sqlite_")) return;
    std::optional<std::string> sql = ZbSchemaImport::normalizeSql(rawSql);
    if (!sql || sql->size() < 13 || !platform::equalsIgnoringAsciiCase(std::string_view(*sql).substr(0, 13), "create table ")) return;
    std::optional<std::vector<std::string>> pieces = columnPieces(sql->substr(13));
    if (!pieces) return;
    std::string className = ZbSchemaImport::classNameForName(tableName);
    if (auto problem = ZbSchemaImport::tableNameProblem(tableName)) {
        platform::systemLog("zb-schemagen: skipping table \"" + tableName + "\": " + *problem);
        return;
    }
    std::vector<Column> columns;
    std::unordered_set<std::string> seen;
    for (const std::string& piece : *pieces) {
        std::vector<std::string> words = wordsOf(piece);
        Column c{words.front(), ZbSchemaImport::fieldTypeFromDefinition(words)};
        std::optional<std::string> problem = ZbSchemaImport::columnNameProblem(c.name, c.kind);
        // The entity takes the special names in any case; so does SQLite.
        std::string folded;
        for (char ch : c.name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!problem && !seen.insert(folded).second) problem = "column \"" + c.name + "\" appears twice";
        if (problem) {
            platform::systemLog("zb-schemagen: skipping table \"" + tableName + "\": " + *problem);
            return;
        }
        columns.push_back(std::move(c));
    }
    auto entity = std::make_shared<ZbEntity>(className, nullptr, nullptr);
    for (const Column& c : columns) entity->addFieldWithTypeOptions(c.name, c.kind, 0);
    result[className] = std::move(entity);
}

void importIndex(ZbEntityDictionary& result, const std::string& tableName, const std::optional<std::string>& rawSql) {
    std::optional<std::string> sql = ZbSchemaImport::normalizeSql(rawSql);
    if (!sql) return;
    auto it = result.find(ZbSchemaImport::classNameForName(tableName));
    if (it == result.end()) return;
    ZbEntity& entity = *it->second;
    std::optional<std::vector<std::string>> pieces = columnPieces(*sql);
    if (!pieces) return;
    if (pieces->size() == 1) {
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
    bool unique = sql->size() >= 19 && platform::equalsIgnoringAsciiCase(std::string_view(*sql).substr(0, 19), "create unique index");
    entity.addMultiColumnIndexUnique(*pieces, unique);
}

using RowFn = void (*)(ZbEntityDictionary&, const std::string&, const std::optional<std::string>&);

void importRows(ZbKDatabaseManager& manager, const char* sql, ZbEntityDictionary& result, RowFn fn) {
    ZbKResultSetPtr rs;
    try {
        rs = manager.query(sql);
        while (rs && rs->next()) {
            std::optional<std::string> name = rs->stringForColumnIndex(0);
            if (name) fn(result, *name, rs->stringForColumnIndex(1));
        }
    } catch (const ZbException& e) {
        manager.noteCaughtException(e);
    }
    if (rs) rs->close();
}

}  // namespace

size_t ZbSchemaImport::createEntitiesForDatabaseFileAsReadOnly(const std::string& path, bool readOnly, ZbSchemaOutput& output) {
    ZbEntityDictionary entities = entitiesFromDatabaseFile(path);
    size_t written = 0;
    std::unique_ptr<ZbSchemaGenerator> first;
    for (const auto& [className, entity] : entities) {
        auto generator = std::make_unique<ZbSchemaGenerator>(*entity, output);
        written += generator->generateFilesAsReadOnly(readOnly);
        if (!first) first = std::move(generator);
    }
    if (first) written += first->generateDatabaseClassForDatabaseWithEntitiesAsReadOnly(platform::lastPathComponent(path), entities, readOnly);
    return written;
}

ZbEntityDictionary ZbSchemaImport::entitiesFromDatabaseFile(const std::string& path) {
    ZbEntityDictionary result;
    std::shared_ptr<ZbKDatabaseManager> manager = ZbKDatabaseManager::initWithPath(path);
    if (!manager->openAsReadOnly(true)) {
        manager->close();
        return result;
    }
    importRows(*manager, "select name, sql from sqlite_master where type='table' order by name", result, importTable);
    importRows(*manager, "select tbl_name, sql from sqlite_master where type='index' order by name", result, importIndex);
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
    int32_t kind = kVarchar;
    for (const std::string& w : words) {
        if (platform::equalsIgnoringAsciiCase(w, "primary")) {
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
    for (const std::string& line : platform::componentsSeparatedByString(text, "\n")) out += line.substr(0, line.find("--"));
    return out;
}

std::optional<std::string> ZbSchemaImport::normalizeSql(const std::optional<std::string>& sql) {
    if (!sql) return std::nullopt;
    std::string text = stripSqlComments(*sql);
    if (text.empty()) return text;
    text = platform::replacingOccurrences(text, "\t", " ");
    while (text.find("  ") != std::string::npos) text = platform::replacingOccurrences(text, "  ", " ");
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ZbSchemaImport::instanceNameForName(const std::string& name) {
    std::string out = name;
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
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::optional<std::string> ZbSchemaImport::tableNameProblem(const std::string& name) {
    if (!isIdentifier(name)) return "its name is not an ASCII identifier";
    if (cppKeywords().count(classNameForName(name)) || cppKeywords().count(instanceNameForName(name))) return "its name is a C++ keyword";
    return std::nullopt;
}

std::optional<std::string> ZbSchemaImport::columnNameProblem(const std::string& name, int32_t kind) {
    if (!isIdentifier(name)) return "column \"" + name + "\" is not an ASCII identifier";
    if (cppKeywords().count(name)) return "column \"" + name + "\" is a C++ keyword";
    // The entity takes these names in any case.
    using platform::equalsIgnoringAsciiCase;
    if (equalsIgnoringAsciiCase(name, ZbModelId)) return std::nullopt;
    if (equalsIgnoringAsciiCase(name, ZbUuid)) {
        if (kind == kVarchar || kind == kVarcharPrimaryKey) return std::nullopt;
        return "column \"" + name + "\" does not hold text";
    }
    // The model classes declare these two as dates.
    if (equalsIgnoringAsciiCase(name, ZbCreateDate) || equalsIgnoringAsciiCase(name, ZbModDate)) {
        if (kind == kTimestamp) return std::nullopt;
        return "column \"" + name + "\" is not a timestamp";
    }
    std::string cap = ZbEntity::capitalizedString(name);
    for (const std::string& member : {name, "cache" + cap, "set" + cap}) {
        if (modelMemberNames().count(member)) return "column \"" + name + "\" would clash with the model's " + member;
    }
    return std::nullopt;
}

}  // namespace VEMB_PRISMARA_
