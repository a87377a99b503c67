/*
 * Drives the change log of a temporary database: changes are recorded with a uuid, type, mask,
 * date and optional database uuid, then read back as masks combined per key, as masks per key and
 * database, or as the uuids of one type. The fixture opens a writable database and adds a plain
 * change table; a second table, keyed by a pair of uuids, serves the queries on a joined key.
 * Small converters turn the library's dictionaries into ordinary maps so that whole results
 * compare at once. Row counts go through a helper that first waits for outstanding writes.
 */
#include <gtest/gtest.h>

#include <map>

#include "TableKindsSupport.h"
#include "ZbChangeEntity.h"

using namespace table_kinds_test;
using platform::Date;
using platform::Dictionary;
using platform::ValueSet;

namespace {

// The three instants ascend, and the middle one is tied to raw SQL: the insert into the join table
// further down writes 2000 as its date, which is kT1.
constexpr Date kT0{1000.0};
constexpr Date kT1{2000.0};
constexpr Date kT2{3000.0};
// Bits 63 and 0 are set. As a signed 64-bit integer this is -9223372036854775807, so a step that
// loses the top bit on its way to or from the table changes the value.
constexpr uint64_t kHigh = (uint64_t{1} << 63) | 1;

// A change table of a join table: its key is the pair of uuids.
class JoinChanges : public ZbChangeEntity {
public:
    // The same text declares the derived field and is later passed as the key to query by. The two
    // must agree to the character, since a spelling without the '#' is refused below.
    static constexpr const char* kPair = "leftUuid || '#' || rightUuid";
    JoinChanges(std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db)
        : ZbChangeEntity(JoinTable{}, std::move(table), std::move(m), db) {
        // changeUuid is not among the fields declared here; a later test relies on that when it
        // uses the name as an undeclared key.
        addFieldWithType(ZbModelId, kIntegerPrimaryKey);
        addFieldWithType("leftUuid", kVarchar);
        addFieldWithType("rightUuid", kVarchar);
        addFieldWithType(ZbChangeType, kInteger);
        addFieldWithType(ZbChangeMask, kInteger);
        addFieldWithType(ZbChangeDate, kTimestamp);
        addFieldWithType(ZbChangeDbUuid, kVarchar);
        // The key is an expression over two real columns, so rows are inserted without a value for
        // it.
        addDerivedFieldWithType(kPair, kVarchar);
    }
};

// Key to mask, and key to (database to mask), as plain maps.
std::map<std::string, uint64_t> masks(const Dictionary& d) {
    // An ordered map makes the comparison independent of the order in which the dictionary yields
    // its keys.
    std::map<std::string, uint64_t> out;
    for (const auto& [k, v] : d) out[k] = v.objectAs<ZbCombinedMask>()->mask();
    return out;
}
std::map<std::string, std::map<std::string, uint64_t>> dbMasks(const Dictionary& d) {
    std::map<std::string, std::map<std::string, uint64_t>> out;
    // Here the values are dictionaries themselves, from database uuid to mask, so the one-level
    // converter does the inner step.
    for (const auto& [k, v] : d) out[k] = masks(v.dictionary());
    return out;
}

// An empty list gives a limit without members, which the queries treat differently from a null
// Value, meaning no limit.
Value set(std::initializer_list<Value> items) { return Value(ValueSet(items)); }

// Member order matters: the database opens the file and the table is added to the database, so
// each is initialised after what it needs and destroyed before it.
struct ChangeLogTest : ::testing::Test {
    TempFile file;
    KindsDatabase k{file, false};
    std::shared_ptr<ZbChangeEntity> changes = k.add<ZbChangeEntity>("Changes");
    void change(const char* uuid, int32_t type, uint64_t mask, Date date, const std::optional<std::string>& db = std::nullopt) {
        // A null result means that nothing was recorded. The assertion ends only this helper when
        // it fails, not the test that called it.
        ASSERT_FALSE(changes->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string(uuid), type, mask, date, db).isNull());
    }
};

TEST_F(ChangeLogTest, MasksCombinePerUuidAndPerDatabase) {
    // The rows of u1 are split by origin: 0x1 and 0x4 give 0x5 for this database, 0x2 and 0x8 give
    // 0xA for dbA, and together they make 0xF.
    change("u1", 0, 0x1, kT1);
    change("u1", 0, 0x4, kT1);
    change("u1", 0, 0x2, kT2, std::string("dbA"));
    change("u1", 0, 0x8, kT2, std::string("dbA"));
    change("u2", 0, 0, kT1);              // no mask: stored as null, still listed
    change("u3", 0, kHigh, kT1);           // bit 63 round-trips
    change("u4", 7, 0x10, kT1);            // a typed change is no modification
    change("u5", 0, 0x20, kT0);            // before the bound

    EXPECT_EQ(k.count("select count(*) from Changes where changeMask is null"), 1);
    // Type 0 is stored as null too. Eight rows were written and only u4 has a type, which leaves
    // seven.
    EXPECT_EQ(k.count("select count(*) from Changes where changeType is null"), 7);
    const std::map<std::string, uint64_t> all = {{"u1", 0xF}, {"u2", 0}, {"u3", kHigh}};
    EXPECT_EQ(masks(changes->modifiedUuidsToMasksAfterDateLimitToUuids(kT1, Value())), all);
    using DbMap = std::map<std::string, std::map<std::string, uint64_t>>;
    // Rows recorded without a database uuid are listed under this database's own uuid.
    EXPECT_EQ(dbMasks(changes->modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(kT1, Value(), std::nullopt)),
              (DbMap{{"u1", {{kOwnUuid, 0x5}, {"dbA", 0xA}}}, {"u2", {{kOwnUuid, 0}}}, {"u3", {{kOwnUuid, kHigh}}}}));
    // Changes made here survive any exclusion.
    EXPECT_EQ(dbMasks(changes->modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(kT1, set({"u1", "u3"}), std::string("dbA"))),
              (DbMap{{"u1", {{kOwnUuid, 0x5}}}, {"u3", {{kOwnUuid, kHigh}}}}));
    // From kT2 on only the two dbA rows of u1 are left, so excluding this database's own uuid
    // takes nothing away from 0xA.
    EXPECT_EQ(dbMasks(changes->modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(kT2, Value(), std::string(kOwnUuid))),
              (DbMap{{"u1", {{"dbA", 0xA}}}}));
    // The bound is inclusive; an empty limit matches nothing.
    EXPECT_EQ(masks(changes->modifiedUuidsToMasksAfterDateLimitToUuids(kT0, set({"u5", "u4"}))), (std::map<std::string, uint64_t>{{"u5", 0x20}}));
    // Every row meets the kT0 bound, so the empty result comes from the limit alone. A set and an
    // array without members act alike.
    EXPECT_TRUE(changes->modifiedUuidsToMasksAfterDateLimitToUuids(kT0, set({})).empty());
    EXPECT_TRUE(changes->modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(kT0, Value(Array{}), std::nullopt).empty());

    // A mask update rewrites the row, high bit included.
    Value row = changes->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("u6"), 0, 0x1, kT0, std::nullopt);
    // The row was dated kT0 and the query below starts at kT2, so u6 is found only if the update
    // moved the date along with the mask.
    changes->updateChangeForModelIdNewMaskChangeDate(row, kHigh, kT2);
    EXPECT_EQ(masks(changes->modifiedUuidsToMasksAfterDateLimitToUuids(kT2, set({"u6"}))), (std::map<std::string, uint64_t>{{"u6", kHigh}}));
}

TEST_F(ChangeLogTest, TypeQueriesAndRecordingRules) {
    change("a", 3, 0, kT1);
    change("b", 3, 0, kT2, std::string("dbB"));
    change("c", 4, 0, kT2);
    EXPECT_EQ(changes->uuidsForChangeType(3), (ValueSet{"a", "b"}));
    EXPECT_EQ(changes->uuidsForChangeTypeAfterDateLimitToUuids(3, kT2, Value()), (ValueSet{"b"}));
    // The only row for c has type 4. With no match the answer is no set at all, not an empty one.
    EXPECT_FALSE(changes->uuidsForChangeTypeAfterDateLimitToUuids(3, kT0, set({"c"})));
    auto map = changes->uuidToDbMapForChangeTypeAfterDateLimitToUuids(3, kT0, Value());
    ASSERT_TRUE(map);
    // The change was recorded without a database, so the map supplies this database's own uuid.
    EXPECT_EQ(map->get(Value("a")), Value(kOwnUuid));
    EXPECT_EQ(map->get(Value("b")), Value("dbB"));

    // While ignoring this database's changes only changes from others are kept.
    changes->setIgnoreCurrentDatabaseChanges(true);
    // Without a database uuid the change counts as this database's own and is dropped; the same
    // change naming dbB is kept.
    EXPECT_TRUE(changes->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("d"), 0, 1, kT1, std::nullopt).isNull());
    EXPECT_FALSE(changes->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("d"), 0, 1, kT1, std::string("dbB")).isNull());
    // The flag has to be off again here, so that the next null result can only be due to the
    // missing uuid.
    changes->setIgnoreCurrentDatabaseChanges(false);
    EXPECT_TRUE(changes->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::nullopt, 0, 1, kT1, std::nullopt).isNull());
    // The missing date does not stop the recording, and the result holds one row id for each uuid
    // of the array.
    ValueSet rows = changes->createChangeForUuidsTypeMaskChangeDateChangeDbUuid(Value(Array{"e", "f"}), 5, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(changes->uuidsForChangeType(5), (ValueSet{"e", "f"}));
}

TEST_F(ChangeLogTest, InfoDictionaries) {
    // The cases fix which keys appear. A non-zero type is given alone, without its mask; with type
    // 0 the mask is given, even when it is 0, unless all of its 64 bits are set.
    struct Case {
        int32_t type;
        uint64_t mask;
        bool hasType, hasMask;
    } cases[] = {{3, 8, true, false}, {0, ~uint64_t{0}, false, false}, {0, 8, false, true}, {0, 0, false, true}};
    for (const auto& c : cases) {
        auto info = changes->infoDictionaryForChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("u"), c.type, c.mask, kT1, std::nullopt);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->contains(ZbChangeType), c.hasType) << c.type << "/" << c.mask;
        EXPECT_EQ(info->contains(ZbChangeMask), c.hasMask) << c.type << "/" << c.mask;
        EXPECT_FALSE(info->contains(ZbChangeDbUuid));
        EXPECT_EQ(info->get(ZbChangeTable), Value("Changes"));
    }
    auto info = changes->infoDictionaryForChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("u"), 0, kHigh, kT1, std::string("dbX"));
    // The dictionary carries the mask as a signed number, so the expected value is cast the same
    // way.
    EXPECT_EQ(info->get(ZbChangeMask), Value(static_cast<long long>(kHigh)));
    EXPECT_EQ(info->get(ZbChangeDbUuid), Value("dbX"));
    // This differs from the last case above only in the missing date, so the date is what a
    // dictionary cannot do without.
    EXPECT_FALSE(changes->infoDictionaryForChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("u"), 0, 0, std::nullopt, std::nullopt));
    EXPECT_EQ(ZbChangeEntity::concatenateUuidsSecondUuid(std::string("a"), std::string("b")), "a#b");
    EXPECT_FALSE(ZbChangeEntity::concatenateUuidsSecondUuid(std::string("a"), std::nullopt));
    // Every member of the first collection is paired with every member of the second, two times
    // one here, so an empty side leaves nothing.
    EXPECT_EQ(ZbChangeEntity::concatenateUuidSetSecondSet(set({"a", "b"}), Value(Array{"x"})), (ValueSet{"a#x", "b#x"}));
    EXPECT_TRUE(ZbChangeEntity::concatenateUuidSetSecondSet(set({"a"}), set({})).empty());
}

TEST_F(ChangeLogTest, JoinedKeysComeOnlyFromDeclaredFields) {
    auto joins = k.add<JoinChanges>("JoinChanges");
    // Written as raw SQL, the rows use the stored conventions directly: a null type marks a
    // modification, and a null database uuid stands for this database.
    k.manager->update("insert into JoinChanges (modelId,leftUuid,rightUuid,changeType,changeMask,changeDate,changeDbUuid) values "
                      "(1,'a','x',null,1,2000,null),(2,'a','x',null,2,2000,'dbA'),(3,'b','y',null,4,2000,null),(4,'c','z',6,null,2000,null)");
    const std::string pair = JoinChanges::kPair;
    // The two a#x rows combine 1 and 2 to 3. The c#z row has type 6, so it is no modification and
    // stays out.
    EXPECT_EQ(masks(joins->modifiedUuidsToMasksForConcatenatedChangeUuidAfterDateLimitToUuids(pair, kT1, Value())),
              (std::map<std::string, uint64_t>{{"a#x", 3}, {"b#y", 4}}));
    // In memory: an empty limit limits nothing, a limit with keys keeps those.
    EXPECT_EQ(masks(joins->modifiedUuidsToMasksForConcatenatedChangeUuidAfterDateLimitToUuids(pair, kT1, set({}))).size(), 2u);
    using DbMap = std::map<std::string, std::map<std::string, uint64_t>>;
    // The exclusion removes the row with mask 2 and the limit removes b#y, which leaves mask 1
    // under this database's uuid.
    EXPECT_EQ(dbMasks(joins->modifiedUuidsForDbToMasksForConcatenatedChangeUuidAfterDateLimitToUuidsExcludeDbUuid(pair, kT1, set({"a#x"}), std::string("dbA"))),
              (DbMap{{"a#x", {{kOwnUuid, 1}}}}));
    EXPECT_EQ(joins->uuidsForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(pair, 6, kT1, Value()), (ValueSet{"c#z"}));
    // A row of type 6 exists but its key is c#z, so the limit leaves a set that is present and
    // empty, unlike the plain uuid query, which gives none.
    EXPECT_EQ(joins->uuidsForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(pair, 6, kT1, set({"a#x"})), ValueSet{});
    auto map = joins->uuidToDbMapForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(pair, 6, kT1, Value());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->get(Value("c#z")), Value(kOwnUuid));

    // Text that is no declared field never reaches SQL.
    StatementRuns selects(k.handle(), "select");
    for (const std::string& bad : {std::string("leftUuid||rightUuid"), std::string("1) from Changes; --"), std::string("changeUuid")}) {
        EXPECT_TRUE(joins->modifiedUuidsToMasksForConcatenatedChangeUuidAfterDateLimitToUuids(bad, kT0, Value()).empty()) << bad;
        EXPECT_TRUE(joins->modifiedUuidsForDbToMasksForConcatenatedChangeUuidAfterDateLimitToUuidsExcludeDbUuid(bad, kT0, Value(), std::nullopt).empty());
        EXPECT_FALSE(joins->uuidsForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(bad, 6, kT0, Value())) << bad;
        EXPECT_FALSE(joins->uuidToDbMapForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(bad, 6, kT0, Value())) << bad;
    }
    // An empty answer could also come from a select that matched nothing; the zero count shows
    // that none ran.
    EXPECT_EQ(selects.count(), 0);
}

TEST_F(ChangeLogTest, CopiesCarryTheirDatabaseAndReadOnlyRecordsNothing) {
    change("u1", 0, 1, kT1);
    change("u2", 0, 2, kT1, std::string("dbA"));
    auto copies = k.add<ZbChangeEntity>("CopiedChanges");
    changes->copyRecordsToEntityWhereArgs(copies, std::nullopt, Value(Array{}));
    // In the copy the row of u1 names its database outright, since a null there would be read as
    // the database that holds the copy.
    EXPECT_EQ(k.count("select count(*) from CopiedChanges where changeDbUuid='" + std::string(kOwnUuid) + "'"), 1);
    EXPECT_EQ(k.count("select count(*) from CopiedChanges where changeDbUuid='dbA'"), 1);

    // This second connection reads the same file while the first is still open. The counts above
    // have already waited for the writer, so both changes are in the file.
    KindsDatabase readOnly(file, true);
    auto reader = readOnly.add<ZbChangeEntity>("Changes");
    EXPECT_TRUE(reader->createChangeForUuidTypeMaskChangeDateChangeDbUuid(std::string("u9"), 0, 1, kT1, std::nullopt).isNull());
    // The call returns nothing to check, so the masks read afterwards have to show that 0xFF was
    // not stored.
    reader->updateChangeForModelIdNewMaskChangeDate(Value(1), 0xFF, kT2);
    EXPECT_EQ(masks(reader->modifiedUuidsToMasksAfterDateLimitToUuids(kT0, Value())), (std::map<std::string, uint64_t>{{"u1", 1}, {"u2", 2}}));
}

}  // namespace
