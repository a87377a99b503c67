/*
 * Checks the query families of an entity that return plain values, such as dictionaries, sets, key
 * lists, rows and addresses, without building models. A small fixture table with nulls, repeated
 * keys and large numbers feeds them all. Results are converted to Value, so that one table of
 * cases can compare unlike return types and also count the statements each call ran. Further tests
 * cover key types, the equivalent ways to call a family, cancellation and the iterator that
 * delivers the same rows.
 */
#include <gtest/gtest.h>

#include <functional>

#include "EntityTestSupport.h"
#include "ZbAddress.h"
#include "ZbIterator.h"
#include "ZbKCanceler.h"
#include "ZbKeyList.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

using namespace entity_test;
using platform::ValueDictionary;
using platform::ValueSet;

namespace {

// A table of plain values; its rows make no models.
class ValuesEntity : public ZbEntity {
public:
    // Declares the columns the queries may treat as typed. Names outside this list, such as v+1,
    // are handled as expressions or refused, depending on the family.
    ValuesEntity(std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db) : ZbEntity("Vals", std::move(m), db) {
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithType("k", kInteger);
        addFieldWithType("v", kIntegerAsNumber);
        addFieldWithType("name", kVarchar);
        addFieldWithType("stamp", kTimestamp);
        addFieldWithType("blob", kDataBlob);
        addFieldWithType("ratio", kDecimal);
        setCanCreateModels(false);
    }
};

// Rows 1-3 are the classic (1,5), (1,7), (2,NULL); row 4 has no key; rows 5
// and 6 hold values past 32 bits and a negative key.
struct ValuesTable {
    ValuesTable() {
        // The rows are written straight to the file before the manager opens it, so the entity
        // under test takes no part in producing its own input.
        f.exec("create table Vals (modelId integer primary key, k integer, v integer, name varchar, stamp timestamp, blob blob, ratio decimal);"
               "insert into Vals values (1, 1, 5, 'a', 10.5, x'01', 0.5), (2, 1, 7, 'b', 10.5, x'02', null), (3, 2, null, 'c', 20, null, 1.5),"
               "(4, null, 9, 'd', null, x'03', 2.5), (5, 3, 4294967297, null, 30, null, null), (6, -1, 6000000000, 'f', 40, null, null);");
        manager = openManager(f.path, true);
        db = std::make_shared<ZbDatabase>();
        db->setReadOnly(true);
        db->addDatabaseManagerForName(manager, "vals.db");
        // Addresses carry this identifier, so it has to match the one used by the address helper
        // below.
        db->setUuid("ValuesDatabaseUuid0001");
        entity = std::make_shared<ValuesEntity>(manager, db);
        db->addEntityForTable(entity, "Vals");
    }
    ~ValuesTable() { manager->close(); }
    // Declared first and therefore destroyed last, so the file outlives the manager, database and
    // entity that use it.
    TempFile f;
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<ValuesEntity> entity;
};

// Turns a missing result into a null Value and keeps an empty one as an empty collection. The
// cases rely on that difference: null often means refused, empty means that nothing was gathered.
Value of(const std::optional<ValueDictionary>& d) { return d ? Value(*d) : Value(); }
Value of(const std::optional<ValueSet>& s) { return s ? Value(*s) : Value(); }
Value of(const std::optional<Array>& a) { return a ? Value(*a) : Value(); }
// Flattens a key list into a dictionary of key to number, so it can be compared like the other
// results. Keys are taken as unsigned, which is why a key of -1 appears as the largest 64-bit
// number.
Value of(const ZbKeyList* list) {
    if (!list) return Value();
    ValueDictionary out;
    list->listOfKeys()->forEachRid([&](uint64_t key) { out.set(Value(static_cast<unsigned long long>(key)), list->numberForKey(key)); });
    return Value(out);
}

// Builds the id list that the list family returns as a value, so the expected side has the same
// type as the result.
Value rids(std::initializer_list<uint64_t> ids) {
    auto l = std::make_shared<ZbRidList>();
    for (uint64_t id : ids) l->setRid(id);
    return Value(l);
}
Value dict(std::initializer_list<ValueDictionary::Entry> e) { return Value(ValueDictionary(e)); }
Value row(std::initializer_list<Value> v) { return Value(Array(v)); }
// Rows are dictionaries keyed by column name, unlike dict above, whose keys are Values and may be
// numbers or dates.
Value rowDict(std::initializer_list<platform::Dictionary::Entry> e) { return Value(platform::Dictionary(e)); }
Value address(long long id) { return Value(std::make_shared<ZbAddress>(std::string("ValuesDatabaseUuid0001"), Value(id))); }

}  // namespace

// Each case fixes both the answer and the number of select statements. An unsuitable key, an
// undeclared column or a missing argument list must be caught before any SQL runs, which a check
// of the result alone would not reveal.
TEST(ZbEntityValueQueries, FamiliesOverTheFixture) {
    ValuesTable t;
    ValuesEntity& e = *t.entity;
    const Value none;
    // Covers the keys 1, 1 and 2 with values 5, 7 and null. Key 1 therefore shows grouping or the
    // last row winning, and key 2 shows what becomes of a null.
    const std::string upTo3 = "modelId<=3";
    // Selects the values 4294967297 and 6000000000. List results keep them whole, while a key list
    // keeps the low 32 bits: 4294967297 - 4294967296 = 1 and 6000000000 - 4294967296 = 1705032704.
    const std::string past32 = "modelId>=5";
    // Zero selects with a null result is a refusal, and one select with an empty or null result is
    // a query that found nothing usable. Declared types matter too: distinct values of k come back
    // as numbers, but those of the undeclared k*1 come back as text.
    struct Case {
        const char* name;
        // Kept as a function so that the query runs inside the loop, after the statement counter
        // has been set up. A value computed here would go uncounted.
        std::function<Value()> run;
        Value want;
        int selects;  // statements run
    } cases[] = {
        // Lists by key: numbers only, 64-bit ids kept whole.
        {"lists", [&] { return of(e.dictionaryOfListsForKeyValueWhere("k", "v", upTo3)); }, dict({{Value(1), rids({5, 7})}}), 1},
        {"lists of text", [&] { return of(e.dictionaryOfListsForKeyValueWhere("k", "name", upTo3)); }, dict({}), 1},
        {"lists past 32 bits", [&] { return of(e.dictionaryOfListsForKeyValueWhere("k", "v", past32)); },
         dict({{Value(3), rids({4294967297ull})}, {Value(-1), rids({6000000000ull})}}), 1},
        // Sets by key: a NULL value is skipped, or stands for the default.
        {"sets", [&] { return of(e.dictionaryOfSetsForKeyValueDefaultValueWhere("k", "v", none, upTo3)); },
         dict({{Value(1), Value(ValueSet{Value(5), Value(7)})}}), 1},
        {"sets with default", [&] { return of(e.dictionaryOfSetsForKeyValueDefaultValueWhere("k", "v", Value(0), upTo3)); },
         dict({{Value(1), Value(ValueSet{Value(5), Value(7)})}, {Value(2), Value(ValueSet{Value(0)})}}), 1},
        // Value by key: the last row wins; a NULL key drops the row.
        {"values", [&] { return of(e.dictionaryForKeyValueDefaultValueWhere("k", "name", none, "modelId<=4")); },
         dict({{Value(1), Value("b")}, {Value(2), Value("c")}}), 1},
        {"values by date", [&] { return of(e.dictionaryForKeyValueDefaultValueWhere("stamp", "v", none, upTo3)); },
         dict({{Value(Date{10.5}), Value(7)}}), 1},
        {"blob key", [&] { return of(e.dictionaryForKeyValueDefaultValueWhere("blob", "v", none, upTo3)); }, none, 0},
        {"blob key, sets", [&] { return of(e.dictionaryOfSetsForKeyValueDefaultValueWhere("blob", "v", none, upTo3)); }, none, 0},
        {"undeclared value", [&] { return of(e.dictionaryOfListsForKeyValueWhere("k", "v+1", upTo3)); }, none, 0},
        {"undeclared key", [&] { return of(e.dictionaryForKeyValueDefaultValueWhere("nosuch", "v", none, upTo3)); }, none, 0},
        {"nil arguments", [&] { return of(e.dictionaryForKeyValueDefaultValueWhereArgs("k", "v", none, upTo3, Value())); }, dict({}), 0},
        // Nested: any NULL drops the row, a later (outer, inner) pair wins.
        {"nested", [&] { return of(e.nestedDictionariesForOuterKeyInnerKeyValueWhere("k", "stamp", "v", upTo3)); },
         dict({{Value(1), dict({{Value(Date{10.5}), Value(7)}})}}), 1},
        {"nested blob key", [&] { return of(e.nestedDictionariesForOuterKeyInnerKeyValueWhere("k", "blob", "v", upTo3)); }, none, 0},
        // Key lists read 32 bits, sign-extended to 64.
        {"key list", [&] { return of(e.keyListForKeyDataWhere("k", "v", past32).get()); },
         dict({{Value(3ull), Value(1)}, {Value(~0ull), Value(6000000000ll - 4294967296ll)}}), 1},
        {"key list, no row", [&] { return of(e.keyListForKeyDataWhere("k", "v", std::string("modelId>100")).get()); }, none, 1},
        // Rows: null in arrays, left out of dictionaries.
        {"rows", [&] { return Value(e.selectObjectsWhere({"name", "ratio"}, std::string("modelId<=2"))); },
         row({row({Value("a"), Value(0.5)}), row({Value("b"), none})}), 1},
        {"rows as dictionaries", [&] { return Value(e.selectObjectsAsDictionariesWhere({"name", "ratio"}, std::string("modelId<=2"))); },
         row({rowDict({{"name", Value("a")}, {"ratio", Value(0.5)}}), rowDict({{"name", Value("b")}})}), 1},
        // An undeclared expression keeps its own column, read by its storage type.
        {"rows with expressions", [&] { return Value(e.selectObjectsWhere({"v+1", "name", "upper(name)", "ratio*2"}, std::string("modelId=1"))); },
         row({row({Value(6), Value("a"), Value("A"), Value(1.0)})}), 1},
        {"dictionaries with expressions",
         [&] { return Value(e.selectObjectsAsDictionariesWhere({"upper(name)", "stamp"}, std::string("modelId=1"))); },
         row({rowDict({{"upper(name)", Value("A")}, {"stamp", Value(Date{10.5})}})}), 1},
        {"keyed dictionaries", [&] { return Value(e.selectDictionaryOfDictionariesForKeyWithCancelerWhere({"name", "v"}, "k", nullptr, "modelId<=4")); },
         dict({{Value(1), rowDict({{"name", Value("b")}, {"v", Value(7)}})}, {Value(2), rowDict({{"name", Value("c")}})}}), 1},
        {"keyed arrays", [&] { return Value(e.selectDictionaryOfObjectsForKeyWithCancelerWhere({"name", "v"}, "k", nullptr, "modelId<=4")); },
         dict({{Value(1), row({Value("b"), Value(7)})}, {Value(2), row({Value("c"), none})}}), 1},
        {"keyed by an expression", [&] { return Value(e.selectDictionaryOfObjectsForKeyWithCancelerWhere({"name"}, "k*10", nullptr, upTo3)); },
         dict({{Value(10), row({Value("b")})}, {Value(20), row({Value("c")})}}), 1},
        // Single columns.
        {"one value", [&] { return e.selectOneObjectWhere("name", std::string("modelId>=2")); }, Value("b"), 1},
        {"one value, no row", [&] { return e.selectOneObjectWhere("name", std::string("modelId>100")); }, none, 1},
        {"largest id", [&] { return e.selectOneObjectWhere(ZbMaxModelId, std::nullopt); }, Value(6), 1},
        {"distinct", [&] { return of(e.selectDistinctWhere("k", upTo3)); }, Value(ValueSet{Value(1), Value(2)}), 1},
        {"distinct undeclared", [&] { return of(e.selectDistinctWhere("k*1", upTo3)); }, Value(ValueSet{Value("1"), Value("2")}), 1},
        {"distinct all NULL", [&] { return of(e.selectDistinctWhere("ratio", std::string("modelId=2"))); }, none, 1},
        {"ordered", [&] { return of(e.selectOrderedByWhereArgs("name", "modelId desc", upTo3, Value(Array{}))); },
         row({Value("c"), Value("b"), Value("a")}), 1},
        {"ordered, nil clause", [&] { return of(e.selectOrderedByWhereArgs("name", "modelId", std::nullopt, Value(Array{}))); }, none, 0},
        {"addresses",
         [&] {
             // Starts with an entry of its own to show that addresses are appended and the earlier
             // contents stay. Rows 1 and 2 have k=1, and the descending order puts 2 before 1.
             Array a{Value("kept")};
             e.appendAddressesToArrayOrderedByWhereArgs(&a, "modelId desc", std::string("k=?"), Value(Array{Value(1)}));
             return Value(a);
         },
         row({Value("kept"), address(2), address(1)}), 1},
        {"addresses, nil clause",
         [&] {
             Array a;
             // A null clause leaves the array as it was and runs nothing. It is not taken as a
             // request for all rows.
             e.appendAddressesToArrayOrderedByWhereArgs(&a, "modelId", std::nullopt, Value(Array{}));
             return Value(a);
         },
         row({}), 0},
        {"addresses, nil array",
         [&] {
             // A null array is accepted and also prevents the query, since there is nowhere to put
             // the answers.
             e.appendAddressesToArrayOrderedByWhereArgs(nullptr, "modelId", upTo3, Value(Array{}));
             return none;
         },
         none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before the call, so the count holds the statements of this
        // case only.
        StatementRuns selects(t.manager->db(), "select");
        Value got = c.run();
        // Value comparison covers kind and content at once. The description is streamed because
        // the case name alone would not show what came back.
        EXPECT_EQ(got, c.want) << got.description();
        EXPECT_EQ(selects.count(), c.selects);
    }
}

// Keys must keep the type of their column. A number turned into text would still print the same
// but would no longer be found by a numeric lookup.
TEST(ZbEntityValueQueries, KeysStayTheValuesTheyWere) {
    ValuesTable t;
    ValuesEntity& e = *t.entity;
    auto byNumber = e.dictionaryForKeyValueDefaultValueWhere("k", "name", Value(), std::string("modelId<=3"));
    ASSERT_TRUE(byNumber);
    // The text "1" must not match the integer key 1.
    EXPECT_FALSE(byNumber->contains(Value("1")));
    for (const auto& [k, v] : *byNumber) EXPECT_EQ(k.kind(), Value::Kind::Int) << k.description();
    auto byDate = e.dictionaryOfSetsForKeyValueDefaultValueWhere("stamp", "name", Value(), std::string("modelId<=3"));
    ASSERT_TRUE(byDate);
    // Rows 1 and 2 share the stamp 10.5, so both names land in one set under a single date key.
    EXPECT_EQ(byDate->get(Value(Date{10.5})), Value(ValueSet{Value("a"), Value("b")}));
    for (const auto& [k, v] : *byDate) EXPECT_TRUE(k.isDate()) << k.description();
    // The clause picks row 3 alone, which has a stamp, so exactly one entry is expected and its
    // key can be examined directly.
    auto keyed = e.selectDictionaryOfDictionariesForKeyWithCancelerWhere({"name"}, "stamp", nullptr, std::string("modelId=3"));
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_TRUE(keyed.entries()[0].first.isDate());
}

// A family can be called with the bound values listed, with an argument array, or with a query
// object. All three must give the same answer, here with 3 bound to the clause.
TEST(ZbEntityValueQueries, TheThreeFormsAgreeAndQueriesCarryTheirCanceler) {
    ValuesTable t;
    auto& e = *t.entity;
    const std::string w = "modelId<=?";
    // Builds a new query on each call, so no canceler or reading position carries over between
    // checks.
    auto q = [&](std::shared_ptr<ZbKCanceler> c = nullptr) { return ZbQuery::queryFromEntityWithCancelerWhereArgs(t.entity, c, w, Value(Array{Value(3)})); };
    // Key 1 occurs in rows 1 and 2 and keeps the later name b, and key 2 has only c.
    const Value want = dict({{Value(1), Value("b")}, {Value(2), Value("c")}});
    EXPECT_EQ(of(e.dictionaryForKeyValueDefaultValueWhere("k", "name", Value(), w, 3)), want);
    EXPECT_EQ(of(e.dictionaryForKeyValueDefaultValueWhereArgs("k", "name", Value(), w, Value(Array{Value(3)}))), want);
    EXPECT_EQ(of(e.dictionaryForKeyValueDefaultValueFromQuery("k", "name", Value(), q())), want);
    EXPECT_EQ(e.selectObjectsFromQuery({"name"}, q()).size(), 3u);
    // Three rows match, and the one-value family answers from the first of them.
    EXPECT_EQ(e.selectOneObjectFromQuery("name", q()), Value("a"));

    // Families with a canceler read nothing once it is set; the one-value
    // family runs without one.
    auto stop = std::make_shared<ZbKCanceler>();
    stop->setCanceled(true);
    // Cancelled families answer in their own empty form: an empty dictionary or array here, but no
    // set at all for the distinct family below. Callers cannot tell an empty result from a
    // cancelled one without asking the canceler.
    EXPECT_EQ(of(e.dictionaryForKeyValueDefaultValueFromQuery("k", "name", Value(), q(stop))), dict({}));
    EXPECT_TRUE(e.selectObjectsFromQuery({"name"}, q(stop)).empty());
    EXPECT_TRUE(e.selectDictionaryOfObjectsForKeyWithCancelerWhere({"name"}, "k", stop, w, 3).empty());
    EXPECT_FALSE(e.selectDistinctFromQuery("k", q(stop)));
    EXPECT_EQ(e.selectOneObjectFromQuery("name", q(stop)), Value("a"));
    // A nil query runs nothing.
    EXPECT_TRUE(e.selectObjectsFromQuery({"name"}, nullptr).empty());
}

// The iterator accepts expressions next to declared columns, like the row families. With v being 5
// and 7 in the first two rows, v+1 gives 6 and 8.
TEST(ZbEntityValueQueries, IteratorRowsComeFromTheRowFamilies) {
    ValuesTable t;
    auto it = ZbIterator::initWithEntityReturningWhereArgs(t.entity, std::vector<std::string>{"v+1", "name"}, std::string("modelId<=?"),
                                                           Value(Array{Value(2)}));
    ASSERT_TRUE(it);
    EXPECT_EQ(it->next(), row({Value(6), Value("a")}));
    EXPECT_EQ(it->next(), row({Value(8), Value("b")}));
    // The end is signalled by a null Value once both matching rows have been delivered.
    EXPECT_TRUE(it->next().isNull());
    it->setReturnDictionary(true);
    // Goes back to the first row after the change of form. The row then comes as a dictionary,
    // with the text of the expression as its key.
    it->reset();
    EXPECT_EQ(it->next(), rowDict({{"v+1", Value(6)}, {"name", Value("a")}}));
}
