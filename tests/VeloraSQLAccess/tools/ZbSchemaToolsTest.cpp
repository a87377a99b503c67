// Schema import, the generator's tables and texts against golden files, and
// the output folder's refusals.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileManagerCreation.h"
#include "SchemaFixture.h"
#include "SystemLog.h"
#include "ZbSchemaGenerator.h"
#include "ZbSchemaImport.h"
#include "ZbSchemaOutput.h"

namespace {

namespace fs = std::filesystem;

// A test declares this first, so it is destroyed last, after the objects that use its files. Each
// instance has a folder of its own, which keeps tests that run side by side apart.
struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen letters over the six X, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zbschematoolsXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The error_code overloads keep a failed cleanup from throwing out of a destructor. The
        // owner's rights are restored before the removal, because listing and deleting entries
        // needs them; this touches the top folder alone.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, ec);
        fs::remove_all(path, ec);
    }
    // The result is a plain string, and / binds tighter than +, so dir / "out/" + folder first
    // gives "<path>/out/" and then appends the folder name.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Collects log lines from construction to destruction, so where a test declares it decides which
// calls are counted. The callback holds this, so the object must stay where it was built. The
// destructor clears the capture instead of restoring an earlier one, so two of them must not
// overlap.
struct LogCapture {
    LogCapture() {
        platform::setSystemLogCapture([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { platform::setSystemLogCapture(nullptr); }
    std::vector<std::string> lines;
};

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string and no error, so a missing golden copy shows up as a difference from a generated
// text.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- Naming ----

TEST(SchemaNaming, ClassInstanceAndDatabaseNames) {
    struct Case {
        const char* name;
        const char* className;
        const char* instanceName;
    };
    // The class name just raises the first letter. The instance name drops a known prefix and
    // lowers the next letter: QNVersion gives version. XY is not such a prefix, so XYVersion
    // becomes xYVersion, and QN, with nothing left after the prefix, is kept whole as qN.
    const Case cases[] = {
        {"album", "Album", "album"},           {"Album", "Album", "album"},
        {"QNVersion", "QNVersion", "version"}, {"SNImageProxyState", "SNImageProxyState", "imageProxyState"},
        {"WVx", "WVx", "x"},                   {"QN", "QN", "qN"},
        {"XYVersion", "XYVersion", "xYVersion"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZbSchemaImport::classNameForName(c.name), c.className) << c.name;
        EXPECT_EQ(ZbSchemaImport::instanceNameForName(c.name), c.instanceName) << c.name;
    }
    // The extension goes and the prefix is dropped as in instance names, but the capital stays:
    // QNPhotos.db gives Photos plus Database.
    EXPECT_EQ(ZbSchemaGenerator::databaseClassNameForDatabase("Library.rmdb"), "LibraryDatabase");
    EXPECT_EQ(ZbSchemaGenerator::databaseClassNameForDatabase("QNPhotos.db"), "PhotosDatabase");
}

TEST(SchemaNaming, OnlyNamesThatCanStandInGeneratedCode) {
    // Table names end up in class and file names, so path parts, quotes, C++ keywords and
    // non-ASCII letters are refused. The bytes c3 a9 are one accented letter in UTF-8.
    const std::pair<const char*, bool> tables[] = {
        {"Album", true}, {"_x1", true}, {"1x", false}, {"odd name", false}, {"../../x", false},
        {"a\"b", false}, {"caf\xc3\xa9", false}, {"class", false}, {"", false}, {"Place_node", true},
    };
    // The function returns the problem, if there is one, so an empty result means that the name is
    // usable; hence the negation.
    for (const auto& [name, ok] : tables) EXPECT_EQ(!ZbSchemaImport::tableNameProblem(name), ok) << name;

    // The verdict depends on the kind as well as the name: uuid passes as kVarchar and fails as
    // kInteger. description passes although it clashes with a model member, because
    // getterNameForColumn gives its getter another name.
    const std::tuple<const char*, int32_t, bool> columns[] = {
        {"name", kVarchar, true},        {"2)", kVarchar, false},          {"new", kInteger, false},
        {"uuid", kVarchar, true},        {"uuid", kInteger, false},        {"createDate", kTimestamp, true},
        {"CreateDate", kInteger, false}, {"modDate", kVarchar, false},     {"description", kVarchar, true},
        {"isOpen", kBool, false},        {"IsOpen", kBool, false},         {"modelId", kIntegerPrimaryKey, true},
    };
    for (const auto& [name, kind, ok] : columns) EXPECT_EQ(!ZbSchemaImport::columnNameProblem(name, kind), ok) << name;
}

// ---- Import rules ----

TEST(SchemaImportRules, FieldTypeFromDefinition) {
    // The first word is the column's name and is not read as a type, so a column called blob with
    // type int is kInteger. Types match as whole words in either case: bigint does not count as
    // int and falls back to kVarchar. A primary key without a type becomes kVarcharPrimaryKey.
    const std::pair<std::vector<std::string>, int32_t> cases[] = {
        {{"uuid", "varchar", "primary", "key"}, kVarcharPrimaryKey},
        {{"id", "integer", "primary", "key", "autoincrement"}, kIntegerPrimaryKey},
        {{"flag", "INT"}, kInteger},
        {{"price", "decimal(10"}, kVarchar},
        {{"n", "bigint"}, kVarchar},
        {{"x", "REAL"}, kDecimal},
        {{"x", "float"}, kDecimal},
        {{"x", "double"}, kDecimal},
        {{"when", "TimeStamp"}, kTimestamp},
        {{"b", "blob"}, kDataBlob},
        {{"t", "text"}, kVarchar},
        {{"blob", "int"}, kInteger},
        {{"x", "int", "text"}, kVarchar},
        {{"k", "primary", "key"}, kVarcharPrimaryKey},
        {{"plain"}, kVarchar},
    };
    for (const auto& [words, kind] : cases) EXPECT_EQ(ZbSchemaImport::fieldTypeFromDefinition(words), kind) << words[0];
}

TEST(SchemaImportRules, Normalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"a int, -- first\nb int", "a int, b int"},
        {"\t a\t\tint  ,  b   int ", "a int , b int"},
        {"a /* one */int/* two */", "a int"},
        {"a /* open", "a /* open"},
        {"a */ b /* c", "a */ b /* c"},
        {"/* only */", ""},
        {"x -- y\n-- z\nw", "x w"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ZbSchemaImport::normalizeSql(std::string(in)), out) << in;
    // No SQL text stays nullopt, which callers can tell apart from the empty text that a lone
    // comment gives.
    EXPECT_EQ(ZbSchemaImport::normalizeSql(std::nullopt), std::nullopt);
    EXPECT_EQ(ZbSchemaImport::stripCComments("a/*b*/c/*d*/e"), "ace");
    // The line break goes together with the comment and nothing replaces it: the lines a, b and d
    // join to "abd".
    EXPECT_EQ(ZbSchemaImport::stripSqlComments("a\nb--c\nd"), "abd");
}

// The fixture: what is imported, with which kinds and indexes, and what is
// skipped, each with one log line.
TEST(SchemaImport, FixtureTablesKindsAndIndexes) {
    TempDir dir;
    // The refused tables go in beside the sound ones, so the test also shows that this import call
    // skips them one by one and keeps the rest.
    schema_fixture::makeFixture(dir / "Fixture.db", schema_fixture::kRefusedTables);
    // Declared after the database is made and just before the import, so the line count below
    // belongs to the import alone.
    LogCapture log;
    ZbEntityDictionary entities = ZbSchemaImport::entitiesFromDatabaseFile(dir / "Fixture.db");

    // The order is compared too: it follows the names, not the schema, which creates QNVersionLink
    // before Place. Place itself is absent; just the three tables that SQLite keeps behind an
    // R-tree appear.
    std::vector<std::string> names;
    for (const auto& [k, e] : entities) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"Album", "Place_node", "Place_parent", "Place_rowid", "QNVersionLink"}));

    const ZbEntity& album = *entities.at("Album");
    EXPECT_EQ(album.tableName(), "Album");
    // Each tuple is name, kind and options. The index on the single column uuid shows up as
    // kCreateIndex on that field, not in the lists of multi-column indexes.
    std::vector<std::tuple<std::string, int32_t, int32_t>> fields;
    for (const auto& d : album.fieldDefs()) fields.emplace_back(d->fieldName(), d->fieldType(), d->fieldOptions());
    EXPECT_EQ(fields, (std::vector<std::tuple<std::string, int32_t, int32_t>>{
                          {"modelId", kIntegerPrimaryKey, 0}, {"uuid", kVarchar, kCreateIndex}, {"name", kVarchar, 0},
                          {"rating", kInteger, 0}, {"weight", kDecimal, 0}, {"thumb", kDataBlob, 0}, {"createDate", kTimestamp, 0}}));

    // This table's SQL has a line comment and a block comment between its columns; neither may
    // change the four names or their order. Its index on two columns is unique, so it belongs in
    // the unique list and the plain list stays empty.
    const ZbEntity& link = *entities.at("QNVersionLink");
    EXPECT_EQ(link.fieldNames(), (std::vector<std::string>{"modelId", "versionId", "albumId", "note"}));
    EXPECT_TRUE(link.multiColumnIndexes().empty());
    EXPECT_EQ(link.uniqueMultiColumnIndexes(), (std::vector<std::vector<std::string>>{{"versionId", "albumId"}}));
    // An index with a collation names no field.
    EXPECT_EQ(link.fieldDefForField("note")->fieldOptions(), 0);

    EXPECT_EQ(entities.at("Place_node")->fieldNames(), (std::vector<std::string>{"nodeno", "data"}));
    EXPECT_EQ(entities.at("Place_node")->typeForField("nodeno"), kIntegerPrimaryKey);

    // The names are searched with their quotes, so a table counts just when the message quotes it.
    // The set drops repeats, so three entries mean three different tables.
    std::set<std::string> skipped;
    for (const std::string& line : log.lines) {
        for (const char* t : {"\"Price\"", "\"Shape\"", "\"odd name\""}) {
            if (line.find(t) != std::string::npos) skipped.insert(t);
        }
    }
    // The exact count also shows that the collated index on note is passed over without a message,
    // unlike the multi-column indexes that are skipped in
    // MultiColumnIndexesOverNonColumnsAreSkipped.
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(skipped.size(), 3u);
}

TEST(SchemaImport, AMissingFileGivesNothingAndWritesNothing) {
    TempDir dir;
    EXPECT_TRUE(ZbSchemaImport::entitiesFromDatabaseFile(dir / "missing.db").empty());
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ASSERT_TRUE(out);
    EXPECT_EQ(ZbSchemaImport::createEntitiesForDatabaseFile(dir / "missing.db", *out), 0u);
    // openRoot has already made the Models folder; is_empty would throw if it were not there.
    EXPECT_TRUE(fs::is_empty(dir / "out/Models"));
    // By default sqlite3_open creates a missing file, so the import has to open the database in a
    // way that does not.
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

// Schemas the generated code could not read right or that would not
// compile: each is refused, naming the table (or file) and why, and nothing
// is written. Every one comes with a sound table, which is not written either.
TEST(SchemaImport, RefusesWhatCannotBeGeneratedSoundly) {
    // 250 letters pass as an identifier, but with "Entity.cpp" added the file name has 260 bytes,
    // more than the 255 that common file systems allow.
    const std::string longName(250, 'L');
    // Several cases clash only after names are joined. A field's key is the class name plus the
    // capitalised column: AB with cd and A with BCd both give ABCd, and EO with f gives EOF, a
    // macro. Table A needs a class AEntity, which is what the other table would be called.
    struct Case {
        // The file name matters because the database class is named after it: pairdb.db gives
        // PairdbDatabase, which the table in that case already uses, and zb.db gives ZbDatabase.
        const char* file;
        // In the row id cases modelId does not serve as SQLite's row id: that takes a single
        // column declared exactly INTEGER PRIMARY KEY, so int, desc, a composite key and WITHOUT
        // ROWID all fall out. Table N is refused as well, where modelId is declared properly but
        // comes second.
        std::string schema;
        std::vector<std::string> named;  // in the log line
    } cases[] = {
        {"t.db", "create table R (modelId integer primary key, rowid integer)", {"\"R\"", "hides the row id"}},
        {"t.db", "create table S (modelId integer primary key, OID text)", {"\"S\"", "hides the row id"}},
        {"t.db", "create table \"select\" (modelId integer primary key)", {"\"select\"", "SQL keyword"}},
        {"t.db", "create table G (modelId integer primary key, \"order\" int)", {"\"G\"", "not an ASCII identifier"}},
        {"t.db", "create table G (modelId integer primary key, \"group\" int)", {"\"G\""}},
        {"t.db", "create table H (modelId integer primary key, current_date text)", {"\"H\"", "SQL keyword"}},
        {"t.db", "create table Zb (modelId integer primary key)", {"\"Zb\"", "persistence library"}},
        {"t.db", "create table A (modelId integer primary key); create table AEntity (modelId integer primary key)", {"\"AEntity\""}},
        {"pairdb.db", "create table PairdbDatabase (modelId integer primary key)", {"\"PairdbDatabase\""}},
        {"zb.db", "create table Y (modelId integer primary key)", {"\"ZbDatabase\"", "persistence library"}},
        {"t.db", "create table RTree (modelId integer primary key, minLatitude real)", {"\"RTreeMinLatitude\"", "persistence library"}},
        {"t.db", "create table AB (modelId integer primary key, cd int); create table A (modelId integer primary key, BCd int)", {"\"ABCd\""}},
        {"t.db", "create table " + longName + " (modelId integer primary key)", {longName, "too long"}},
        {"t.db", "create table N (name text, modelId integer primary key)", {"\"N\"", "row id"}},
        {"t.db", "create table I (modelId int primary key, a int)", {"\"I\"", "row id"}},
        {"t.db", "create table D (modelId integer primary key desc, a int)", {"\"D\"", "row id"}},
        {"t.db", "create table W (modelId integer primary key, a int) without rowid", {"\"W\"", "row id"}},
        {"t.db", "create table P (modelId integer, a int, primary key (modelId, a))", {"\"P\"", "row id"}},
        {"t.db", "create table M (ModelId integer primary key)", {"\"M\"", "spelled modelId"}},
        {"t.db", "create table C (modelId integer primary key, x int, cacheX int)", {"\"C\"", "cacheX"}},
        {"t.db", "create table U (modelId integer primary key, x int, _x int)", {"\"U\"", "_x"}},
        {"t.db", "create table Name (modelId integer primary key, Name text)", {"\"Name\"", "named as its class"}},
        {"t.db", "create table Q (modelId integer primary key, \"a b\" text)", {"\"Q\""}},
        {"t.db", "create table K (modelId integer primary key, errno int)", {"\"K\"", "macro"}},
        {"t.db", "create table EO (modelId integer primary key, f int)", {"\"EOF\"", "macro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema);
        TempDir dir;
        // The schemas above end without a semicolon, since this line adds one before the sound
        // table.
        schema_fixture::makeDatabase(dir / c.file, c.schema + "; create table Sound (modelId integer primary key, name text);");
        auto out = ZbSchemaOutput::openRoot(dir / "out");
        ASSERT_TRUE(out);
        LogCapture log;
        EXPECT_EQ(ZbSchemaImport::createEntitiesForDatabaseFile(dir / c.file, *out), 0u);
        EXPECT_TRUE(fs::is_empty(dir / "out/Models"));
        EXPECT_TRUE(fs::is_empty(dir / "out/Entities"));
        // back() on an empty vector is undefined, so this has to be an ASSERT. It leaves the whole
        // test, so later cases do not run after such a failure.
        ASSERT_FALSE(log.lines.empty());
        // Only the last line is searched, so the refusal must be the final message of the run;
        // lines before it are allowed.
        for (const std::string& n : c.named) EXPECT_NE(log.lines.back().find(n), std::string::npos) << log.lines.back();
    }
}

// A file that cannot be written takes back the ones written before it.
TEST(SchemaImport, AFailedWriteLeavesNoFilesBehind) {
    TempDir dir;
    schema_fixture::makeDatabase(dir / "t.db", "create table Sound (modelId integer primary key, name text)");
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ASSERT_TRUE(out);
    // A folder with the name of an output file makes opening that file for writing fail. Unlike
    // removed write permission, this also works when the tests run as root.
    fs::create_directory(dir / "out/Entities/SoundEntity.cpp");
    LogCapture log;
    EXPECT_EQ(ZbSchemaImport::createEntitiesForDatabaseFile(dir / "t.db", *out), 0u);
    EXPECT_TRUE(fs::is_empty(dir / "out/Models"));
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(dir / "out/Entities")) left.push_back(f.path().filename().string());
    // The blocking folder must survive: taking back removes what this run wrote, not whatever
    // bears an output file's name.
    EXPECT_EQ(left, (std::vector<std::string>{"SoundEntity.cpp"}));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("not every file could be written"), std::string::npos) << log.lines.back();
}

// The same run writes nothing, and says why, for a file that is missing or
// holds no tables.
TEST(SchemaImport, AFileWithoutTablesWritesNothingAndSaysWhy) {
    TempDir dir;
    // The unnamed stream creates a file of zero bytes and closes it at once. SQLite accepts such a
    // file as an empty database, so this case gets past opening and fails for its lack of tables.
    std::ofstream(dir / "empty.db");
    for (const auto& [file, why] : {std::pair{"missing.db", "cannot be opened"}, std::pair{"empty.db", "no tables"}}) {
        // The second pass opens the root that the first one made, so an existing sound folder must
        // be accepted again.
        auto out = ZbSchemaOutput::openRoot(dir / "out");
        ASSERT_TRUE(out);
        LogCapture log;
        EXPECT_EQ(ZbSchemaImport::createEntitiesForDatabaseFile(dir / file, *out), 0u);
        ASSERT_FALSE(log.lines.empty()) << file;
        EXPECT_NE(log.lines.back().find(why), std::string::npos) << log.lines.back();
    }
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
    // A database SQLite has written to is no longer zero bytes long, so the size shows that the
    // import left the file alone.
    EXPECT_EQ(fs::file_size(dir / "empty.db"), 0u);
}

// Columns SQLite knows and the text split misses: table constraints are no
// columns, commas inside parentheses split nothing, keywords SQLite takes
// as names are names, and a getter that would clash with the model's own
// member is named after its class.
TEST(SchemaImport, ConstraintsSizedTypesAndRenamedGetters) {
    TempDir dir;
    // A split at each comma would break decimal(10,2) in two and take constraint, foreign and
    // check for columns. The expected list has just the five real ones, among them key, a keyword
    // that SQLite allows as a name.
    schema_fixture::makeDatabase(dir / "t.db", "create table T (modelId integer primary key, other integer, amount decimal(10,2), key text, description text,\n"
                         "  constraint one unique (other, amount), foreign key(other) references T(modelId), check (other > 0))");
    ZbEntityDictionary entities = ZbSchemaImport::entitiesFromDatabaseFile(dir / "t.db");
    ASSERT_EQ(entities.count("T"), 1u);
    EXPECT_EQ(entities.at("T")->fieldNames(), (std::vector<std::string>{"modelId", "other", "amount", "key", "description"}));
    // The new name is the table's instance name plus the capitalised column: QNPlaceName gives
    // placeName, then placeNameDescription. Names that do not clash, such as key, are returned
    // unchanged.
    EXPECT_EQ(ZbSchemaImport::getterNameForColumn("T", "description"), "tDescription");
    EXPECT_EQ(ZbSchemaImport::getterNameForColumn("QNPlaceName", "description"), "placeNameDescription");
    EXPECT_EQ(ZbSchemaImport::getterNameForColumn("T", "key"), "key");
    EXPECT_EQ(ZbSchemaImport::getterNameForColumn("T", "createDate"), "createDate");
}

TEST(SchemaImport, MultiColumnIndexesOverNonColumnsAreSkipped) {
    TempDir dir;
    schema_fixture::makeDatabase(dir / "t.db", "create table t (modelId integer primary key, a int, b int);"
                         "create index t_ab on t(a, b);"
                         "create index t_sorted on t(a desc, b);"
                         "create unique index t_expr on t(a, b + 1);");
    LogCapture log;
    ZbEntityDictionary entities = ZbSchemaImport::entitiesFromDatabaseFile(dir / "t.db");
    ASSERT_EQ(entities.count("T"), 1u);
    // Only t_ab lists plain columns. t_sorted has a descending column and t_expr the expression b
    // + 1; each is dropped with one log line while the table itself is still imported.
    EXPECT_EQ(entities.at("T")->multiColumnIndexes(), (std::vector<std::vector<std::string>>{{"a", "b"}}));
    EXPECT_TRUE(entities.at("T")->uniqueMultiColumnIndexes().empty());
    EXPECT_EQ(log.lines.size(), 2u);
}

// ---- Generator tables ----

TEST(SchemaGeneratorTables, TypeTables) {
    // A null pointer stands for "no text". reader is the call that takes a field name, indexed the
    // one that takes a column index.
    struct Row {
        int32_t kind;
        const char* sqlType;
        const char* cls;
        bool retain;
        const char* reader;
        const char* indexed;
        const char* binding;
        const char* cast;
    };
    // The kinds are written as numbers, so the test also fixes which number has which meaning.
    // Kind 7 has an indexed reader but none by name, and kind 16 is read as a date by name but as
    // an interval by index. Unknown kinds such as 2 and 99 give no text, yet still report true for
    // retain.
    const Row rows[] = {
        {0, "kVarchar", "std::optional<std::string>", true, "stringValueForField", "stringForColumnIndex", "zbBindText", "zbObjectOrNull(x)"},
        {1, "kVarcharPrimaryKey", "std::optional<std::string>", true, "stringValueForField", "stringForColumnIndex", "zbBindText", "zbObjectOrNull(x)"},
        {3, "kIntegerPrimaryKey", "platform::Value", true, "numberValueForField", "intNumberForColumnIndex", "zbBindIntNumber", "x"},
        {4, "kIntegerAsNumber", "platform::Value", true, "numberValueForField", "intNumberForColumnIndex", "zbBindIntNumber", "x"},
        {5, "kInteger", "int64_t", false, "numberValueForField", "intForColumnIndex", "zbBindInt64", "platform::Value(x)"},
        {7, "kBool", "bool", false, nullptr, "boolForColumnIndex", "zbBindBool", "(x ? gKTrue : gKFalse)"},
        {10, "kDecimal", "double", false, "numberValueForField", "doubleForColumnIndex", "zbBindDouble", "platform::Value(x)"},
        {11, "kDecimalAsNumber", "platform::Value", true, "numberValueForField", "doubleNumberForColumnIndex", "zbBindDoubleNumber", "x"},
        {15, "kTimestamp", "std::optional<platform::Date>", true, "dateValueForField", "dateForColumnIndex", "zbBindDate", "zbObjectOrNull(x)"},
        {16, "kTimestampAsTimeInterval", "double", false, "dateValueForField", "timeIntervalForColumnIndex", "zbBindInterval",
         "platform::Value(platform::Date{x})"},
        {20, "kDataBlob", "std::optional<platform::Data>", true, "dataValueForField", "dataForColumnIndex", "zbBindData", "zbObjectOrNull(x)"},
        {2, nullptr, nullptr, true, nullptr, nullptr, nullptr, nullptr},
        {99, nullptr, nullptr, true, nullptr, nullptr, nullptr, nullptr},
    };
    // Building a std::string from a null pointer is undefined, so null is turned into nullopt
    // before the comparison.
    auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(ZbSchemaGenerator::sqlTypeStringForSqlType(r.kind), opt(r.sqlType));
        EXPECT_EQ(ZbSchemaGenerator::classForSqlType(r.kind), opt(r.cls));
        EXPECT_EQ(ZbSchemaGenerator::needRetainForSqlType(r.kind), r.retain);
        EXPECT_EQ(ZbSchemaGenerator::readerForSqlType(r.kind), opt(r.reader));
        EXPECT_EQ(ZbSchemaGenerator::indexedReaderForSqlType(r.kind), opt(r.indexed));
        EXPECT_EQ(ZbSchemaGenerator::bindingForSqlType(r.kind), opt(r.binding));
        EXPECT_EQ(ZbSchemaGenerator::castToObjectForWithSqlType("x", r.kind), opt(r.cast));
    }
}

TEST(SchemaGeneratorTables, OptionsFieldKeysAndIndent) {
    // The seven combinations that have a text. Other values must write nothing and return false:
    // 18, which is kLazyLoad with kRidIndex, is refused although both bits are known on their own.
    const std::map<int32_t, std::string> rendered = {
        {1, "kCreateIndex"}, {2, "kLazyLoad"}, {3, "(kCreateIndex|kLazyLoad)"}, {16, "kRidIndex"},
        {17, "(kCreateIndex|kRidIndex)"}, {32, "kNullOnlyRidIndex"}, {33, "(kCreateIndex|kNullOnlyRidIndex)"}};
    ZbEntity album("Album", nullptr, nullptr);
    TempDir dir;
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ASSERT_TRUE(out);
    ZbSchemaGenerator g(album, *out);
    // Running through each value from 0 to 64 catches a combination that is rendered by mistake,
    // not just the listed ones that are missing.
    for (int32_t options = 0; options <= 64; ++options) {
        std::string h;
        bool wrote = g.writeOptionsToHandle(options, h);
        auto it = rendered.find(options);
        EXPECT_EQ(wrote, it != rendered.end()) << options;
        EXPECT_EQ(h, it != rendered.end() ? ",\t\t" + it->second : "") << options;
    }

    // Four column names shared by the models map to keys of the library; others get the entity's
    // name in front. The match is exact in case, so ModelId becomes AlbumModelId.
    EXPECT_EQ(g.fieldKeyForFieldName("modelId"), "ZbModelId");
    EXPECT_EQ(g.fieldKeyForFieldName("uuid"), "ZbUuid");
    EXPECT_EQ(g.fieldKeyForFieldName("createDate"), "ZbCreateDate");
    EXPECT_EQ(g.fieldKeyForFieldName("modDate"), "ZbModDate");
    EXPECT_EQ(g.fieldKeyForFieldName("name"), "AlbumName");
    EXPECT_EQ(g.fieldKeyForFieldName("ModelId"), "AlbumModelId");

    // Lowering the level at zero must leave it at zero and not wrap round. The two raises after it
    // therefore give exactly two tabs.
    g.decrIndentLevel();
    EXPECT_EQ(g.indentLevel(), 0u);
    g.incrIndentLevel();
    g.incrIndentLevel();
    std::string h;
    g.writeIndentedStringToHandle("x\n", h);
    EXPECT_EQ(h, "\t\tx\n");
    std::string header;
    g.writeFileHeaderForNameToHandle("Album.h", header);
    EXPECT_EQ(header, "//\n// Album.h\n//\n");
    EXPECT_EQ(ZbSchemaGenerator::kSeparatorLine, "//" + std::string(110, '-'));
}

// ---- Generated texts ----

// Every file generated for the fixture against its golden copy. With
// ZB_UPDATE_GOLDEN set the golden copies are rewritten instead.
TEST(SchemaGeneratorTexts, FixtureMatchesGoldenFiles) {
    TempDir dir;
    schema_fixture::makeFixture(dir / "Fixture.db");
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ASSERT_TRUE(out);
    LogCapture log;
    // Five tables with four files each, a header and a source for both model and entity, make 20;
    // the database class adds two.
    EXPECT_EQ(ZbSchemaImport::createEntitiesForDatabaseFile(dir / "Fixture.db", *out), 22u);

    const std::string golden = std::string(VE_TEST_DATA_DIR) + "/golden";
    // Being set is enough: an empty value also turns on rewriting.
    bool update = std::getenv("ZB_UPDATE_GOLDEN") != nullptr;
    for (const char* folder : {"Models", "Entities"}) {
        std::set<std::string> made, expected;
        for (const auto& f : fs::directory_iterator(dir / "out/" + folder)) made.insert(f.path().filename().string());
        if (update) {
            // The old folder is removed first so that golden copies of files no longer generated
            // disappear. The comparison below then runs against the fresh copies.
            fs::remove_all(golden + "/" + folder);
            fs::create_directories(golden + "/" + folder);
            for (const std::string& f : made) fs::copy_file(dir / "out/" + folder + "/" + f, golden + "/" + folder + "/" + f);
        }
        for (const auto& f : fs::directory_iterator(golden + "/" + folder)) expected.insert(f.path().filename().string());
        // The name sets are compared before the texts, because the loop below walks the generated
        // files and would not notice a golden copy without a counterpart.
        EXPECT_EQ(made, expected) << folder;
        for (const std::string& f : made) {
            EXPECT_EQ(readFile(dir / "out/" + folder + "/" + f), readFile(golden + "/" + folder + "/" + f)) << folder << "/" << f;
        }
    }
}

// Runs one writer on a generator of its own and returns the text. The output folder is there
// because the constructor takes one; it is gone when the call returns, so the result must not
// depend on it.
std::string generate(const ZbEntity& entity, bool readOnly, std::string (*pick)(ZbSchemaGenerator&, bool)) {
    TempDir dir;
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ZbSchemaGenerator g(entity, *out);
    return pick(g, readOnly);
}
std::string modelImplementation(ZbSchemaGenerator& g, bool readOnly) {
    std::string h;
    g.writeModelImplementationToHandleAsReadOnly(h, readOnly);
    return h;
}
std::string modelInterface(ZbSchemaGenerator& g, bool readOnly) {
    std::string h;
    g.writeModelInterfaceToHandleAsReadOnly(h, readOnly);
    return h;
}
// The unnamed flag is there to fit the function type that generate takes; the entity texts have no
// read-only form.
std::string entityImplementation(ZbSchemaGenerator& g, bool) {
    std::string h;
    g.writeEntityImplementationToHandle(h);
    return h;
}
std::string entityInterface(ZbSchemaGenerator& g, bool) {
    std::string h;
    g.writeEntityInterfaceToHandle(h);
    return h;
}

TEST(SchemaGeneratorTexts, ReadOnlyGenerationHasNoSettersAndCreatesNoTables) {
    ZbEntity e("Album", nullptr, nullptr);
    e.addFieldWithType("modelId", kIntegerPrimaryKey);
    e.addFieldWithType("name", kVarchar);
    for (bool readOnly : {false, true}) {
        // The loop checks both directions: the setter is declared exactly when the model is not
        // read-only.
        EXPECT_EQ(generate(e, readOnly, modelInterface).find("\tvoid setName(std::optional<std::string> name);\n") != std::string::npos, !readOnly);
    }
    std::string ro = generate(e, true, modelImplementation);
    EXPECT_EQ(ro.find("::setName("), std::string::npos);
    // The cache function stays in a read-only model because the entity's binding,
    // zbBindText<&Album::cacheName>, fills a loaded row through it.
    EXPECT_NE(ro.find("void Album::cacheName("), std::string::npos);

    TempDir dir;
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ZbSchemaGenerator g(e, *out);
    ZbEntityDictionary entities{{"Album", std::make_shared<ZbEntity>("Album", nullptr, nullptr)}};
    std::string h;
    g.writeDatabaseImplementationToHandleForDatabaseWithEntitiesAsReadOnly(h, "Library", entities, true);
    EXPECT_NE(h.find("\t\tsetReadOnly(true);\n"), std::string::npos);
    EXPECT_NE(h.find("\t\t\t// Create entities.\n"), std::string::npos);
    EXPECT_NE(h.find("libraryPath"), std::string::npos);
    EXPECT_NE(h.find("libraryDbMgr"), std::string::npos);
    EXPECT_EQ(h.find("createTableIfMissing"), std::string::npos);
    // Each writer must undo its own indentation, or the next text from the same generator would
    // start shifted to the right.
    EXPECT_EQ(g.indentLevel(), 0u);
}

TEST(SchemaGeneratorTexts, LazyColumnsHaveNoBindingAndTheWriterBindsEveryColumn) {
    ZbEntity e("Album", nullptr, nullptr);
    e.addFieldWithType("modelId", kIntegerPrimaryKey);
    e.addFieldWithTypeOptions("notes", kVarchar, kLazyLoad);
    // The value is 18, which writeOptionsToHandle does not render. The field is thus declared with
    // a binding like a plain one, and its getter uses lockedGet instead of lazyGet.
    e.addFieldWithTypeOptions("size", kInteger, kLazyLoad | kRidIndex);  // options not rendered: declared loaded
    e.addFieldWithType("name", kVarchar);
    std::string entity = generate(e, false, entityImplementation);
    EXPECT_NE(entity.find("\taddFieldWithTypeOptions(AlbumNotes,\t\tkVarchar,\t\tkLazyLoad);\n"), std::string::npos);
    EXPECT_NE(entity.find("\taddFieldWithType(AlbumSize,\t\tkInteger,\t\tzbBindInt64<&Album::cacheSize>());\n"), std::string::npos);
    EXPECT_NE(entity.find("\taddFieldWithType(AlbumName,\t\tkVarchar,\t\tzbBindText<&Album::cacheName>());\n"), std::string::npos);
    // Leaving a lazy column out of loading must not leave it out of saving, so the writer asks the
    // model for notes and lists the full set of field names.
    EXPECT_NE(entity.find("zbObjectOrNull(album->notes())"), std::string::npos);
    EXPECT_NE(entity.find("return fieldNames();"), std::string::npos);
    EXPECT_NE(generate(e, false, entityInterface).find("persistFields() const override;"), std::string::npos);

    std::string model = generate(e, false, modelImplementation);
    EXPECT_NE(model.find("\treturn lazyGet(_notes, [this] { return stringValueForField(AlbumNotes); });\n"), std::string::npos);
    EXPECT_NE(model.find("\treturn lockedGet(_size);\n"), std::string::npos);
    // The member is mutable so that a const getter can fill it on first use.
    EXPECT_NE(generate(e, false, modelInterface).find("\tmutable ZbLazy<std::string>\t\t_notes{};\n"), std::string::npos);
}

TEST(SchemaGeneratorTexts, AnEntityThatCreatesNoModels) {
    ZbEntity e("Album", nullptr, nullptr);
    e.addFieldWithType("modelId", kIntegerPrimaryKey);
    e.addFieldWithType("name", kVarchar);
    // Set before any text is generated, since the generator reads it then. Bindings name members
    // of the model class, so without models the text can have neither bindings nor the model's
    // header.
    e.setCanCreateModels(false);
    std::string impl = generate(e, false, entityImplementation);
    EXPECT_EQ(impl.find("#include \"Album.h\""), std::string::npos);
    EXPECT_EQ(impl.find("setModelClass"), std::string::npos);
    EXPECT_EQ(impl.find("zbBind"), std::string::npos);
    EXPECT_NE(impl.find(": ZbEntity(std::move(tableName)"), std::string::npos);
    EXPECT_EQ(generate(e, false, entityInterface).find("Album.h"), std::string::npos);
}

TEST(SchemaGeneratorTexts, DatabaseNamesThatAreNoIdentifiersWriteNothing) {
    TempDir dir;
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ZbEntity e("Album", nullptr, nullptr);
    ZbSchemaGenerator g(e, *out);
    LogCapture log;
    // The hyphen would end up in the class name. This call must come before the valid one, because
    // both share the folder that is then checked to be empty.
    EXPECT_EQ(g.generateDatabaseClassForDatabaseWithEntitiesAsReadOnly("my-lib.db", {}, false), 0u);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir / "out/Entities"));
    // An empty dictionary is no error: a database class without tables still gives its two files.
    EXPECT_EQ(g.generateDatabaseClassForDatabaseWithEntitiesAsReadOnly("Library.rmdb", {}, false), 2u);
    EXPECT_TRUE(fs::exists(dir / "out/Entities/LibraryDatabase.h"));
}

// ---- Output folder ----

TEST(SchemaOutput, RefusesFoldersOthersCouldSteer) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_symlink(dir / "real", dir / "link");
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "shared");
    // chmod sets the mode directly; a mode given at creation would be cut down by the umask.
    chmod((dir / "shared").c_str(), 0777);
    fs::create_directories(dir / "subLink");
    // The root itself is sound here and the link sits one level down, so the subfolders have to be
    // checked as well as the root.
    fs::create_symlink(dir / "real", dir / "subLink/Models");
    fs::create_directories(dir / "subFile");
    std::ofstream(dir / "subFile/Entities") << "x";
    fs::create_directories(dir / "subShared/Entities");
    // 0775 lets the group write but not the rest of the world, and it still counts as writable by
    // others.
    chmod((dir / "subShared/Entities").c_str(), 0775);

    const std::pair<const char*, const char*> roots[] = {{"link", "symbolic link"},   {"file", "not a folder"},
                                                         {"shared", "writable by others"}, {"subLink", "symbolic link"},
                                                         {"subFile", "not a folder"}, {"subShared", "writable by others"}};
    for (const auto& [root, why] : roots) {
        LogCapture log;
        EXPECT_FALSE(ZbSchemaOutput::openRoot(dir / root)) << root;
        ASSERT_EQ(log.lines.size(), 1u) << root;
        EXPECT_NE(log.lines[0].find(why), std::string::npos) << log.lines[0];
    }
    // If one of the links had been followed, folders or files would have appeared in its target.
    EXPECT_TRUE(fs::is_empty(dir / "real"));
    EXPECT_EQ(readFile(dir / "file"), "x");
}

TEST(SchemaOutput, FilesAreNotOpenedThroughLinks) {
    TempDir dir;
    std::ofstream(dir / "victim") << "keep";
    auto out = ZbSchemaOutput::openRoot(dir / "out");
    ASSERT_TRUE(out);
    // Placed after openRoot, which has made Models by then, so it is writeFile that must notice
    // the link.
    fs::create_symlink(dir / "victim", dir / "out/Models/Album.h");
    LogCapture log;
    EXPECT_FALSE(out->writeFile(ZbSchemaOutput::Folder::Models, "Album.h", "generated"));
    EXPECT_FALSE(out->writeFile(ZbSchemaOutput::Folder::Models, "../escape.h", "generated"));
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(readFile(dir / "victim"), "keep");
    // This is where Models/../escape.h would have landed.
    EXPECT_FALSE(fs::exists(dir / "out/escape.h"));

    ASSERT_TRUE(out->writeFile(ZbSchemaOutput::Folder::Entities, "A.h", "long text"));
    // The second text is shorter on purpose: without truncation the file would read "newg text".
    ASSERT_TRUE(out->writeFile(ZbSchemaOutput::Folder::Entities, "A.h", "new"));
    EXPECT_EQ(readFile(dir / "out/Entities/A.h"), "new");
}

TEST(SchemaOutput, FreshAndMadeRootsArePrivate) {
    auto a = ZbSchemaOutput::openFreshRoot();
    auto b = ZbSchemaOutput::openFreshRoot();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->root(), b->root());
    struct stat st;
    ASSERT_EQ(stat(a->root().c_str(), &st), 0);
    // The mask cuts off the file type bits and leaves the permissions; 0700 admits the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Fresh roots lie outside a TempDir, so the test has to remove them itself.
    fs::remove_all(a->root());
    fs::remove_all(b->root());

    TempDir dir;
    // Neither x nor x/y exists yet, so openRoot must make the parents too; the mode is checked on
    // the last folder.
    auto made = ZbSchemaOutput::openRoot(dir / "x/y/out");
    ASSERT_TRUE(made);
    ASSERT_EQ(stat((dir / "x/y/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(dir / "x/y/out/Models"));
}

TEST(SchemaOutput, EnsureDirectoryExistsTakesAnythingThere) {
    TempDir dir;
    std::ofstream(dir / "plain") << "x";
    // True means that something is at the path, not that it is a folder: the plain file is
    // accepted and left as it is, where openRoot would refuse it.
    EXPECT_TRUE(ensureDirectoryExists(dir / "plain"));
    EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
    EXPECT_TRUE(ensureDirectoryExists(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
}

}  // namespace
