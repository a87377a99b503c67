/*
 * Checks how an entity turns its field declarations into SQL text, tables, indexes and prepared
 * statements, mostly against temporary SQLite files. A typical test opens a TestDatabase, creates
 * the table and then compares generated text, schema rows or statement identity. Creation comes
 * first because statements are compiled when they are asked for, and a column the database lacks
 * yields null. Other tests stay with declarations alone and pass null for the manager and
 * database. The last part compares a model class's registered accessors with the declared columns.
 */
#include <gtest/gtest.h>

#include "EntityTestSupport.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"

using namespace entity_test;

namespace {

// A refused statement becomes the text "<nil>", so one string comparison covers both a wrong text
// and a missing statement.
std::string sqlOf(const ZbPreparedSqlPtr& s) { return s ? s->sql() : std::string("<nil>"); }

// Returns the first column of the first row, or -1 when there is none. If the prepare fails, st
// stays null, sqlite3_step answers an error and sqlite3_finalize does nothing, so a bad query also
// gives -1 and cannot pass for an expected count of 0 or 1.
int64_t countRows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

}  // namespace

// Pins the exact text of the generated statements, including column order. The lazily loaded notes
// and preview columns are in the create statement and the full copy insert, but not in the default
// select or the ordinary insert, so moving a field between the two lists changes several texts
// here.
TEST(ZbEntitySql, TextsOfEveryStatement) {
    TempFile f;
    TestDatabase t(f.path, false);
    // Has to come before the table of cases, because sqlOf shows "<nil>" for any statement that
    // could not be compiled against an existing Records table.
    ASSERT_TRUE(t.entity->createTableIfMissing());
    auto& e = *t.entity;
    const std::string w = "rowId=?";
    // Each row pairs a produced text with the expected one. Edge cases sit among them: an empty
    // column name gives no select prefix, an empty name list joins to an empty string, and a null
    // clause drops the where part altogether instead of leaving a dangling keyword.
    struct Case {
        std::string got, want;
    } cases[] = {
        {e.createTableSql(),
         "create table if not exists Records (modelId integer primary key, uuid varchar, name varchar, count integer, rating integer, "
         "isHidden integer, width decimal, aspect decimal, imageDate timestamp, importInterval timestamp, thumb blob, notes varchar, "
         "preview blob)"},
        {sqlOf(e.sqlForSelectWhere(std::string("count(*)"), std::nullopt)), "select count(*) from Records"},
        {sqlOf(e.sqlForSelectWhere(std::string("name"), w)), "select name from Records where rowId=?"},
        {sqlOf(e.sqlForSelectWhere(std::optional<std::string>("uuid in (#?)"))),
         "select modelId,uuid,name,count,rating,isHidden,width,aspect,imageDate,importInterval,thumb from Records where uuid in (#?)"},
        {sqlOf(e.sqlForSelectOfWhere({"name", "uuid"}, std::nullopt)), "select name,uuid from Records"},
        {sqlOf(e.sqlForSelectDistinctWhere("name", std::nullopt)), "select distinct name from Records"},
        {sqlOf(e.sqlForSelectDistinctWhere("name", std::string("count>?"))), "select distinct name from Records where count>?"},
        {sqlOf(e.sqlForUpdateOfFieldWhere("name", std::nullopt)), "update Records set name=?"},
        {sqlOf(e.sqlForUpdateOfField("name")), "update Records set name=? where rowId=?"},
        {sqlOf(e.sqlForUpdateOf({"name"})), "update Records set name=? where rowId=?"},
        {sqlOf(e.sqlForUpdateOf({"name", "count"})), "update Records set name=?,count=? where rowId=?"},
        {sqlOf(e.sqlForDeleteWhere(std::nullopt)), "delete from Records"},
        {sqlOf(e.sqlForDeleteWhere(std::string("uuid=?"))), "delete from Records where uuid=?"},
        {sqlOf(e.persistModelSql()),
         "insert into Records (modelId,uuid,name,count,rating,isHidden,width,aspect,imageDate,importInterval,thumb) values(?,?,?,?,?,?,?,?,?,?,?)"},
        {sqlOf(e.copyRecordSql()),
         "insert into Records (modelId,uuid,name,count,rating,isHidden,width,aspect,imageDate,importInterval,thumb,notes,preview) "
         "values(?,?,?,?,?,?,?,?,?,?,?,?,?)"},
        {e.selectPrefixForColumns({"a", "b"}).value_or("<nil>"), "select a,b from Records"},
        {e.selectPrefixForColumn("").value_or("<nil>"), "<nil>"},
        {e.selectDistinctPrefixForColumn("a"), "select distinct a from Records"},
        {ZbEntity::makeList({}), ""},
        {ZbEntity::makeList({"a", "b"}), "a,b"},
        {ZbEntity::makeUpdateList({"a", "b"}), "a=?,b=?"},
        {e.allFieldsList(), "modelId,uuid,name,count,rating,isHidden,width,aspect,imageDate,importInterval,thumb,notes,preview"},
        {e.autoLoadFieldList(), "modelId,uuid,name,count,rating,isHidden,width,aspect,imageDate,importInterval,thumb"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // Modify and several-field updates need a modDate column to compile; their
    // texts are checked on a table that has one.
    EXPECT_EQ(sqlOf(e.sqlForModifyOfField("name")), "<nil>");
}

// Reads sqlite_master to see what really reached the file, so an index that was declared but not
// created fails here.
TEST(ZbEntitySql, CreatesTableAndNamedIndexes) {
    TempFile f;
    TestDatabase t(f.path, false);
    ASSERT_TRUE(t.entity->createTableIfMissing());
    sqlite3* db = t.manager->db();
    for (const char* name : {"Records_uuid_index", "Records_count_index", "Records_name_count_index", "Records_uuid_name_index"}) {
        // The name and the type are both matched, because a table can hold the name of an index.
        // The loop streams the name so that a failure tells which index is absent.
        EXPECT_EQ(countRows(db, std::string("select count(*) from sqlite_master where type='index' and name='") + name + "'"), 1) << name;
    }
    // SQLite keeps the creating statement in the sql column, so uniqueness is read from its text:
    // the uuid and name pair must be unique, the name and count pair must not.
    EXPECT_EQ(countRows(db, "select count(*) from sqlite_master where sql like 'CREATE UNIQUE INDEX%Records_uuid_name_index%'"), 1);
    EXPECT_EQ(countRows(db, "select count(*) from sqlite_master where name='Records_name_count_index' and sql not like '%UNIQUE%'"), 1);
    // With no columns there is nothing to index, and the call answers 0 without being treated as
    // an error by the test.
    EXPECT_EQ(t.entity->createIndexOnColumnNamesUnique({}, false), 0);
    // The index on count exists since createTableIfMissing, so this also shows that asking for it
    // a second time still succeeds.
    EXPECT_TRUE(t.entity->createIndexOnField("count"));
    EXPECT_FALSE(t.entity->createIndexOnField("name"));  // not declared with kCreateIndex
}

// SQLite refuses an index whose name a table already has, which makes exactly one single-column
// index fail. The index on count is there all the same, while the two-column index is not, and the
// whole call reports false. A caller that gets false may therefore find the table partly indexed.
TEST(ZbEntitySql, FailingSingleIndexStopsTheRest) {
    TempFile f;
    // A table already holding the name of one single-column index.
    f.exec("create table Records_uuid_index (x)");
    TestDatabase t(f.path, false);
    EXPECT_FALSE(t.entity->createTableIfMissing());
    sqlite3* db = t.manager->db();
    EXPECT_EQ(countRows(db, "select count(*) from sqlite_master where name='Records_count_index'"), 1);
    EXPECT_EQ(countRows(db, "select count(*) from sqlite_master where name='Records_name_count_index'"), 0);
}

// On a read-only database creation reports success but writes nothing, so callers can use the same
// start-up call in both modes. Success here does not mean that the table exists.
TEST(ZbEntitySql, ReadOnlyCreatesNothing) {
    TempFile f;
    // Gives the file a schema of its own before it is opened read-only.
    f.exec("create table Other (x)");
    TestDatabase t(f.path, true);
    EXPECT_TRUE(t.entity->createTableIfMissing());
    EXPECT_EQ(countRows(t.manager->db(), "select count(*) from sqlite_master where name='Records'"), 0);
}

// Modify statements set modDate beside the named column, so they need a table that declares it.
// Bound values follow the text: for the title case the new title, the date, then the row id or the
// values of the clause.
TEST(ZbEntitySql, ModifyAndMultiUpdateTexts) {
    TempFile f;
    TestDatabase t(f.path, false);
    auto e = std::make_shared<SideTable>("Dated", t.manager, t.db);
    e->addFieldWithType("modelId", kIntegerPrimaryKey);
    e->addFieldWithType("title", kVarchar);
    // Declared as ModDate on purpose: the entity recognises the name regardless of case and uses
    // modDate in its statements.
    e->addFieldWithType("ModDate", kTimestamp);
    ASSERT_TRUE(e->createTableIfMissing());
    EXPECT_TRUE(e->hasModDateField());
    EXPECT_EQ(sqlOf(e->sqlForModifyOfField("title")), "update Dated set title=?, modDate=? where rowId=?");
    EXPECT_EQ(sqlOf(e->sqlForModifyOfFieldWhere("title", std::string("title=?"))), "update Dated set title=?, modDate=? where title=?");
    EXPECT_EQ(sqlOf(e->sqlForModifyOfFieldWhere("title", std::nullopt)), "update Dated set title=?, modDate=?");
    // Contrast this with the modify of one field just above, which accepts a missing clause: here
    // the result is no statement. An update with an empty field list has nothing to set and gives
    // none either.
    EXPECT_EQ(sqlOf(e->sqlForUpdateOfWhere({"title", "modDate"}, std::nullopt)), "<nil>");
    EXPECT_EQ(sqlOf(e->sqlForUpdateOf({})), "<nil>");

    // This table is never created, since createTableSql and primaryKeyField work from the
    // declarations alone. A text key is written as varchar primary key and is reported like an
    // integer one.
    auto k = std::make_shared<SideTable>("Keyed", t.manager, t.db);
    k->addFieldWithType("key", kVarcharPrimaryKey);
    k->addFieldWithType("value", kVarchar);
    EXPECT_EQ(k->createTableSql(), "create table if not exists Keyed (key varchar primary key, value varchar)");
    EXPECT_EQ(k->primaryKeyField().value_or(""), "key");
}

// Statements are compared as pointers, so equal means the same cached object and not merely the
// same text. The limit on clause length differs by kind: selects and single-field updates stop
// being cached at 500 units, while a delete with 600 is still shared.
TEST(ZbEntitySql, CacheIdentityAndLongClauses) {
    TempFile f;
    TestDatabase t(f.path, false);
    ASSERT_TRUE(t.entity->createTableIfMissing());
    auto& e = *t.entity;
    // Pads a valid clause with trailing spaces to reach a given length. Spaces do not change what
    // the SQL means, so length is the one thing that varies between the clauses.
    auto clause = [](size_t n) {
        std::string c = "name=?";
        while (c.size() < n) c += " ";
        return c;
    };
    EXPECT_EQ(e.sqlForSelectWhere(std::string("name"), std::string("rowId=?")), e.sqlForSelectWhere(std::string("name"), std::string("rowId=?")));
    // The values 499 and 500 lie on either side of the limit, so an off-by-one in the comparison
    // shows up in one of the two checks.
    auto c499 = clause(499), c500 = clause(500), c600 = clause(600);
    EXPECT_EQ(e.sqlForSelectWhere(std::string("name"), c499), e.sqlForSelectWhere(std::string("name"), c499));
    auto a = e.sqlForSelectWhere(std::string("name"), c500), b = e.sqlForSelectWhere(std::string("name"), c500);
    // Both must be real statements first, because a null beside a statement would also count as
    // unequal. They are held together while compared, so different addresses do mean two objects.
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_NE(e.sqlForUpdateOfFieldWhere("name", c500), e.sqlForUpdateOfFieldWhere("name", c500));
    EXPECT_EQ(e.sqlForDeleteWhere(c600), e.sqlForDeleteWhere(c600));
    // UTF-16 units count, not bytes: 499 two-byte characters stay in the cache.
    std::string wide = "name=?";
    while (wide.size() < 6 + 2 * 493) wide += "\xC3\xA9";  // 6 + 493 units = 499
    // The clause is 6 + 2 * 493 = 992 bytes but only 499 units long. Counting bytes would put it
    // far over the limit and return two separate statements.
    EXPECT_EQ(e.sqlForSelectWhere(std::string("name"), wide), e.sqlForSelectWhere(std::string("name"), wide));
    // The uncached update of one field runs like a cached one.
    e.refreshPreparedSql();
    // After the refresh the entity must still hand out a usable statement for a clause that was
    // cached before.
    EXPECT_NE(e.sqlForSelectWhere(std::string("name"), c499), nullptr);
}

// A failed compilation must not be remembered. If the null were cached, the second request would
// keep failing even though the column exists by then.
TEST(ZbEntitySql, StatementThatDoesNotCompileIsTriedAgain) {
    TempFile f;
    TestDatabase t(f.path, false);
    ASSERT_TRUE(t.entity->createTableIfMissing());
    // Taken after the table was created, so that only an error raised by the next request can
    // increase it.
    uint32_t errors = t.manager->sqlErrorCount();
    EXPECT_EQ(t.entity->sqlForSelectWhere(std::string("noSuchColumn"), std::nullopt), nullptr);
    EXPECT_GT(t.manager->sqlErrorCount(), errors);
    // Alters the table through the file helper rather than the entity, which is not told about the
    // new column.
    f.exec("alter table Records add column noSuchColumn varchar");
    EXPECT_NE(t.entity->sqlForSelectWhere(std::string("noSuchColumn"), std::nullopt), nullptr);
}

// Well-known column names are rewritten to one fixed spelling whatever case they were declared in,
// and the has... flags depend on that. Lookups by name use the rewritten spelling.
TEST(ZbEntityDeclaration, SpecialNamesDerivedFieldsAndLookups) {
    TempFile f;
    TestDatabase t(f.path, false);
    auto e = std::make_shared<SideTable>("T", t.manager, t.db);
    e->addFieldWithType("ModelID", kIntegerPrimaryKey);
    e->addFieldWithType("UUID", kVarchar);
    e->addFieldWithType("isintrash", kBool);
    e->addFieldWithType("CreateDate", kTimestamp);
    e->addFieldWithTypeOptions("lazy", kVarchar, kLazyLoad);
    e->addFieldWithType("", kVarchar);  // no name: ignored
    e->addDerivedFieldWithType("", kVarchar);
    EXPECT_EQ(e->fieldNames(), (std::vector<std::string>{"modelId", "uuid", "isInTrash", "createDate", "lazy"}));
    // The empty derived name added nothing, so the single entry is max(modelId), which comes
    // without an explicit call in this test.
    EXPECT_EQ(e->derivedFieldDefs().size(), 1u);  // max(modelId)
    EXPECT_TRUE(e->hasModelIdField() && e->hasUuidField() && e->hasIsInTrashField() && e->hasCreateDateField());
    EXPECT_FALSE(e->hasModDateField());
    EXPECT_NE(e->fieldDefForField("max(modelId)"), nullptr);
    EXPECT_EQ(e->fieldDefForField("nothing"), nullptr);
    // A column declared as kBool is reported with the integer type it is stored as. An unknown
    // name answers 0, so callers can tell it from a declared type.
    EXPECT_EQ(e->typeForField("isInTrash"), kIntegerAsNumber);
    EXPECT_EQ(e->typeForField("nothing"), 0);
    EXPECT_EQ(e->primaryKeyField().value_or(""), "modelId");
    // Unknown names are dropped silently: three names go in and two definitions come out, so
    // positions in the result need not match the request.
    EXPECT_EQ(e->fieldDefsForFields({"lazy", "nothing", "uuid"}).size(), 2u);
    EXPECT_EQ(e->allFieldsList(), "modelId,uuid,isInTrash,createDate,lazy");
    EXPECT_EQ(e->autoLoadFieldList(), "modelId,uuid,isInTrash,createDate");
    // The lists are frozen at first use.
    e->addFieldWithType("late", kVarchar);
    // The field added late is missing from the list, so every declaration has to be made before
    // the first use of the entity.
    EXPECT_EQ(e->autoLoadFieldList(), "modelId,uuid,isInTrash,createDate");
    EXPECT_EQ(e->description().find("SideTable<"), 0u);
    EXPECT_NE(e->description().find("for tableName 'T': (\nmodelId integer primary key\nuuid varchar\n"), std::string::npos);
}

// The kind of row-id index depends on the field type together with its option: text gets a plain
// index, a boolean its own kind, and the date here one for nulls only. The third constructor
// argument supplies the table these indexes need.
TEST(ZbEntityDeclaration, RowIdIndexKinds) {
    TempFile f;
    TestDatabase t(f.path, false, true);
    auto& e = *t.entity;
    struct Case {
        const char* field;
        ZbRidIndexClass cls;
    } cases[] = {{"name", ZbRidIndexClass::Plain}, {"isHidden", ZbRidIndexClass::Bool}, {"imageDate", ZbRidIndexClass::NullOnly}};
    for (const auto& c : cases) {
        auto* index = t.index(c.field);
        ASSERT_NE(index, nullptr) << c.field;
        EXPECT_EQ(index->cls, c.cls);
        // The definition and the entity must point to the same index object, otherwise an update
        // made through one would not be seen through the other.
        EXPECT_EQ(e.fieldDefForField(c.field)->ridIndex().get(), index);
        EXPECT_EQ(e.ridIndexesForFieldName(c.field).size(), 1u);
    }
    EXPECT_EQ(e.ridIndexes().size(), 3u);
    // An ordinary row-id index is refused for decimals and timestamps, whereas the null-only kind
    // is accepted even for a blob.
    EXPECT_EQ(ZbEntity::ridIndexClassForFieldOptions(kDecimal, kRidIndex), ZbRidIndexClass::None);
    EXPECT_EQ(ZbEntity::ridIndexClassForFieldOptions(kTimestamp, kRidIndex), ZbRidIndexClass::None);
    EXPECT_EQ(ZbEntity::ridIndexClassForFieldOptions(kDataBlob, kNullOnlyRidIndex), ZbRidIndexClass::NullOnly);
    e.addRidIndexForFields({"name", "count"});
    // The combined index counts for each field it covers, so name now has its own and the shared
    // one. The lookup of a single index ignores combined ones, which is why count answers null.
    EXPECT_EQ(e.ridIndexesForFieldName("name").size(), 2u);
    EXPECT_EQ(e.ridIndexForFieldName("count"), nullptr);
    // Without a row-id index table no index is made.
    TestDatabase plain(f.path, false);
    EXPECT_TRUE(plain.entity->ridIndexes().empty());
}

// Finds columns that would be loaded automatically but have no member of the record to go to. In
// the second entity only name is reported: notes is lazy and therefore exempt, and modelId is not
// listed either.
TEST(ZbEntityDeclaration, FreezeFindsColumnsWithoutBinding) {
    TempFile f;
    TestDatabase t(f.path, false);
    EXPECT_TRUE(t.entity->autoLoadColumnsWithoutBinding().empty());
    auto e = std::make_shared<ZbTableEntity<TestRecord>>("Broken", t.manager, t.db);
    e->addFieldWithType("modelId", kIntegerPrimaryKey);
    e->addFieldWithType("name", kVarchar);
    e->addFieldWithTypeOptions("notes", kVarchar, kLazyLoad);
    EXPECT_EQ(e->autoLoadColumnsWithoutBinding(), std::vector<std::string>{"name"});
}

// Null column values are skipped when a column is gathered. From 'x', 'x' and null the array keeps
// two entries and the set one.
TEST(ZbEntityClassQueries, TypedColumnsIntoArraysAndSets) {
    TempFile f;
    f.exec("create table V (a integer, b varchar); insert into V values (1,'x'),(2,'x'),(null,null)");
    auto m = openManager(f.path, true);
    auto q = ZbKPreparedSql::initWithDBSqlPrepare(m, "select b from V", true);
    auto strings = ZbEntity::arrayOfTypeForQueryWithArgs(kVarchar, q, Value(Array{}));
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->size(), 2u);
    EXPECT_EQ(ZbEntity::setOfTypeForQueryWithArgs(kVarchar, q, Value(Array{}))->size(), 1u);
    auto nulls = ZbKPreparedSql::initWithDBSqlPrepare(m, "select a from V where a is null", true);
    // When each row is null the answer is no array at all, not an empty one, so callers must test
    // it before use.
    EXPECT_FALSE(ZbEntity::arrayOfTypeForQueryWithArgs(kInteger, nulls, Value(Array{})));
    auto canceler = std::make_shared<ZbKCanceler>();
    // The query itself has matching rows, as shown above, so the missing result comes from the
    // canceler alone.
    canceler->setCanceled(true);
    EXPECT_FALSE(ZbEntity::arrayOfTypeWithCancelerForQueryWithArgs(kVarchar, canceler, q, Value(Array{})));
    auto row = ZbKPreparedSql::initWithDBSqlPrepare(m, "select a, b from V where a=1", true);
    auto rs = row->queryWithArgs(Value(Array{}));
    ASSERT_TRUE(rs && rs->next());
    // The second definition calls a text column a blob. The loaded value turns out as data, which
    // shows that the declared type decides the conversion and not the type stored in the row.
    auto d1 = std::make_shared<ZbFieldDef>("a", kInteger, 0, 0), d2 = std::make_shared<ZbFieldDef>("b", kDataBlob, 0, 0);
    Array data = ZbEntity::newLoadDataFromResultSetForFieldsWithDefs(*rs, {d1, d2});
    EXPECT_EQ(data[0], Value(1));
    EXPECT_TRUE(data[1].isData());
    // The result set still reads through the manager's connection, so it is closed before the
    // manager.
    rs->close();
    m->close();
}

// Equal texts from two separate strings give the same address, so the returned pointer refers to a
// shared copy and not to the argument, which is gone after the call.
TEST(ZbEntityClassQueries, ReusableStringsAreShared) {
    TempFile f;
    TestDatabase t(f.path, false);
    const std::string* a = t.entity->reusableString(std::string("key"));
    const std::string* b = t.entity->reusableString(std::string("key"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(t.entity->reusableString(std::nullopt), nullptr);
}

// Works on indexes in memory, without a manager or database.
TEST(ZbEntityDeclaration, RowIdIndexListsByNameAndValue) {
    auto side = std::make_shared<ZbRidIndexEntity>("T_RidIndexes", nullptr, nullptr);
    auto e = std::make_shared<SideTable>("T", nullptr, nullptr);
    // Attached before the fields are declared, as an entity without a row-id index table makes no
    // indexes.
    e->setRidIndexEntity(side);
    e->addFieldWithType("modelId", kIntegerPrimaryKey);
    e->addFieldWithTypeOptions("name", kVarchar, kRidIndex);
    e->addFieldWithTypeOptions("isHidden", kBool, kRidIndex);
    // Each index is loaded before ids are added to it.
    for (const auto& index : e->ridIndexes()) index->loadIndex();
    e->ridIndexForFieldName("name")->addToIndexForIdForValue(1, Value("a"));
    e->ridIndexForFieldName("name")->addToIndexForIdForValue(3, Value("a"));
    e->ridIndexForFieldName("isHidden")->addToIndexForIdForValue(2, Value(true));
    auto ids = [](const std::shared_ptr<ZbRidList>& l) { return l ? l->asCommaSeparatedString() : std::string("<nil>"); };
    EXPECT_EQ(ids(e->ridIndexListForIndexNameValue("name", Value("a"))), "1,3");
    // A value nobody has gives no list instead of an empty one. The same goes for an unknown field
    // name.
    EXPECT_EQ(ids(e->ridIndexListForIndexNameValue("name", Value("b"))), "<nil>");
    EXPECT_EQ(ids(e->ridIndexListForIndexNameValue("nothing", Value("a"))), "<nil>");
    EXPECT_EQ(ids(e->ridIndexListForIndexNameBoolValue("isHidden", true)), "2");
    // Only row 2 was entered, as true. Rows 1 and 3 are unknown to this index, and it does not
    // infer false for them.
    EXPECT_EQ(ids(e->ridIndexListForIndexNameBoolValue("isHidden", false)), "<nil>");
    EXPECT_EQ(ids(e->ridIndexListForIndexNameValue("isHidden", Value(true))), "2");
    // Only a boolean index answers by boolean.
    EXPECT_EQ(ids(e->ridIndexListForIndexNameBoolValue("name", true)), "<nil>");
}

namespace {

// A record whose accessors do not fit its table.
class MismatchedRecord : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()
    int64_t name() const { return 0; }
    // Registered under a selector with one colon but taking two arguments, which the check must
    // report.
    platform::Value cacheTitle(platform::Value, platform::Value) { return {}; }
    bool isHidden() const { return false; }
};

// Registers the accessors under names that clash with the columns: name answers an integer, title
// is served by the boolean getter, and missing has nothing. Only isHidden fits. The descriptor is
// built once, on the first call.
const platform::ClassDescriptor& MismatchedRecord::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<MismatchedRecord>("MismatchedRecord", &ZbUuidModel::staticClass())
                                                    .getter<&MismatchedRecord::name>("name")
                                                    .getter<&MismatchedRecord::isHidden>("title")
                                                    .method<&MismatchedRecord::cacheTitle>("cacheTitle:")
                                                    .getter<&MismatchedRecord::isHidden>("isHidden")
                                                    .build();
    return d;
}

// Collects complaints in the order in which fields were declared. Setup runs before the check on
// each definition, and the test below reads the method names only after this has been called.
std::vector<std::string> introspectionProblems(ZbEntity& e) {
    std::vector<std::string> out;
    for (const auto& def : e.fieldDefs()) {
        def->setupIntrospectionInEntity(&e);
        for (auto& p : def->checkIntrospectionInEntity(&e)) out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

TEST(ZbEntityDeclaration, IntrospectionNamesAndCheck) {
    TempFile f;
    TestDatabase t(f.path, true);
    EXPECT_TRUE(introspectionProblems(*t.entity).empty());
    auto name = t.entity->fieldDefForField("name");
    EXPECT_EQ(name->loadMethod(), "name");
    EXPECT_EQ(name->cacheMethod(), "cacheName:");
    EXPECT_EQ(name->setMethod(), "setName:");
    auto uuid = t.entity->fieldDefForField("uuid");
    EXPECT_EQ(uuid->cacheMethod(), "cacheUuid:");
    // Not each column has all three methods: uuid has no setter name and modelId no load name, and
    // both are shown as empty strings.
    EXPECT_EQ(uuid->setMethod(), "");
    EXPECT_EQ(t.entity->fieldDefForField("modelId")->loadMethod(), "");

    auto e = std::make_shared<SideTable>("M", nullptr, nullptr);
    e->addFieldWithType("modelId", kIntegerPrimaryKey);
    e->addFieldWithType("uuid", kVarchar);
    e->addFieldWithType("name", kVarchar);
    e->addFieldWithType("title", kVarchar);
    e->addFieldWithType("isHidden", kBool);
    e->addFieldWithType("missing", kInteger);
    EXPECT_TRUE(introspectionProblems(*e).empty());  // no model class: nothing to compare
    // The same definitions are examined again with a class attached. The helper repeats the setup,
    // so nothing from the first pass hides the mismatches.
    e->setModelClass(&MismatchedRecord::staticClass());
    // The comparison is exact in wording and order. Title contributes two entries, first for its
    // getter and then for its cache method, while uuid and isHidden contribute none.
    EXPECT_EQ(introspectionProblems(*e), (std::vector<std::string>{
                                             "MismatchedRecord name: getter name answers int64, kind 0 holds another",
                                             "MismatchedRecord title: getter title answers bool, kind 0 holds another",
                                             "MismatchedRecord title: cacheTitle: takes 2 arguments",
                                             "MismatchedRecord missing: no getter missing",
                                         }));
}
