/*
 * Tests an index from character codes to lists of row ids, used to narrow a text search. A text is
 * broken into codes for single bytes, repeated bytes, pairs and triples; adding a text puts its id
 * on the list of each code, and a search keeps the ids that all codes of the search text share.
 * The result may hold too many ids but must not miss one. Records live in memory and reach the
 * table when saved, so several tests close the database and reopen the file to see what was
 * stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "KeyedArchiver.h"
#include "Strings.h"
#include "TableKindsSupport.h"
#include "ZbCharIndexEntity.h"
#include "ZbRidList.h"

using namespace table_kinds_test;

namespace {

// A missing result and an empty one look the same after this conversion, which is why blank texts
// are checked on the optional itself.
std::set<uint64_t> codesOf(const std::optional<std::vector<ZbCharIndexPtr>>& records) {
    std::set<uint64_t> codes;
    if (records) {
        for (const auto& r : *records) codes.insert(r->character());
    }
    return codes;
}

std::set<uint64_t> idsOf(const std::shared_ptr<ZbRidList>& list) {
    std::set<uint64_t> ids;
    if (list) list->forEachRid([&](uint64_t id) { ids.insert(id); });
    return ids;
}

// Only the file belongs to the fixture, because most tests open it more than once, with a database
// for each stage.
struct CharIndexTest : ::testing::Test {
    TempFile file;
};

TEST_F(CharIndexTest, CodesOfTexts) {
    KindsDatabase k(file, false);
    auto index = k.add<ZbCharIndexEntity>("Strings_CharIndex");
    constexpr int32_t all = ZbCharIndexEntity::kAllCharIndexTypes;
    // The expected codes can be worked out. A repeated byte is 1000 plus the byte. A pair is 10000
    // + 100 * (low - 97) + (high - 97): t and h give 10000 + 700 + 19 = 10719. A triple keeps its
    // order: t, h, e give 100000 + 190000 + 700 + 4 = 290704. Pairs and triples count only when
    // registered, so "abca" has no code for b and c.
    struct Case {
        const char* text;
        int32_t types;
        std::set<uint64_t> codes;
    } cases[] = {
        {"ab", all, {97, 98, 10001}},
        {"ba", all, {97, 98, 10001}},  // a digraph ignores the order of its bytes
        {"th", all, {104, 116, 10719}},
        {"the", all, {101, 104, 116, 10407, 10719, 290704}},
        {"THE", all, {101, 104, 116, 10407, 10719, 290704}},
        {"aa", all, {97, 1097}},  // aa is not a registered pair
        {"a b", all, {97, 98}},   // a blank breaks the pair
        {"\xC3\xA9", all, {101, 129, 204, 10432}},       // é: e, then 204 129; 204 stays out of the pair history
        {"\xE2\x82\xAC", all, {130, 172, 226, 13375}},   // euro sign
        {"abca", kZbCharIndexRepeated, {97, 98, 99, 1097}},  // repeated apart, not side by side
        {"abca", 0, {97, 98, 99}},                          // single bytes whatever the mask
        {"abca", kZbCharIndexDigraph, {97, 98, 99, 10001, 10002}},
        {"eth", kZbCharIndexDigraph | kZbCharIndexRepeated, {101, 104, 116, 10419, 10719}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codesOf(index->charIndexesForStringWithCharIndexTypes(c.text, c.types)), c.codes) << c.text << " types " << c.types;
    }
    EXPECT_FALSE(index->charIndexesForString(""));
    EXPECT_FALSE(index->charIndexesForString(" \t\n"));
    EXPECT_EQ(index->digraphsToIndex()->count(), 202u);
    EXPECT_EQ(index->trigraphsToIndex()->count(), 108u);
    // Bytes outside the range a pair or triple can encode give offset 0: 197 lies 100 above 97,
    // which no longer fits two decimal digits, and 96 lies below 97.
    EXPECT_EQ(ZbCharIndexEntity::digraphOffsetForChars(97, 197), 0u);
    EXPECT_EQ(ZbCharIndexEntity::trigraphOffsetForChars(96, 97, 98), 0u);
}

TEST_F(CharIndexTest, CandidatesAreASupersetOfTheMatchesAndSurviveAReload) {
    const std::vector<std::string> strings = {"The cat", "other", "bathe", "dog", "Theatre", "th\xC3\xA9", "tea", "hot", "x th e", "Caf\xC3\xA9"};
    const std::vector<std::string> searches = {"the", "th", "at", "cafe\xCC\x81", "o", "zz", "\xC3\xA9"};
    // This is the plain answer to compare with: a substring search over the lowercase decomposed
    // texts. Decomposing lets "cafe" with a combining accent match the composed form in the last
    // string.
    auto truth = [&](const std::string& search) {
        std::set<uint64_t> ids;
        const std::string needle = platform::lowercaseDecomposedString(search);
        for (size_t i = 0; i < strings.size(); ++i) {
            // Ids start at 1, in step with the ids given to the index below.
            if (platform::contains(platform::lowercaseDecomposedString(strings[i]), needle)) ids.insert(i + 1);
        }
        return ids;
    };
    // The answers are kept outside the block so that they outlive the first database and can be
    // compared with those of the reopened one.
    std::map<std::string, std::set<uint64_t>> before;
    {
        KindsDatabase k(file, false);
        auto index = k.add<ZbCharIndexEntity>("Strings_CharIndex");
        for (size_t i = 0; i < strings.size(); ++i) index->addIdToCharIndexesForString(i + 1, strings[i]);
        for (const auto& s : searches) {
            std::set<uint64_t> found = idsOf(index->possibleIdsForString(s));
            std::set<uint64_t> matches = truth(s);
            // Extra candidates are allowed, missing ones are not. std::includes needs sorted
            // ranges, which std::set provides.
            EXPECT_TRUE(std::includes(found.begin(), found.end(), matches.begin(), matches.end())) << s;
            before[s] = found;
        }
        // The prefilter narrows: no h or t in "dog", no "zz" anywhere.
        EXPECT_EQ(before["the"].count(4), 0u);
        EXPECT_TRUE(before["zz"].empty());
        EXPECT_EQ(before["\xC3\xA9"], (std::set<uint64_t>{6, 10}));
        // The records have to be saved before the block closes the database, since the second
        // index has only the table to load from.
        index->saveCharIndexes();
    }
    KindsDatabase k(file, false);
    auto reread = k.add<ZbCharIndexEntity>("Strings_CharIndex");
    for (const auto& s : searches) EXPECT_EQ(idsOf(reread->possibleIdsForString(s)), before[s]) << s;
    // Removing ids reaches every row.
    auto gone = std::make_shared<ZbRidList>();
    // Ids 1 and 5 stand on many lists, for codes of "The cat" and "Theatre", so a list that was
    // passed over could still offer them.
    gone->setRid(1);
    gone->setRid(5);
    reread->removeIdsFromCharIndexes(gone);
    EXPECT_EQ(before["the"], (std::set<uint64_t>{1, 2, 3, 5, 6}));  // "x th e" lacks the pair he
    EXPECT_EQ(idsOf(reread->possibleIdsForString("the")), (std::set<uint64_t>{2, 3, 6}));
}

TEST_F(CharIndexTest, StoredListsInOlderFormsAreReadAndRewritten) {
    {
        KindsDatabase k(file, false);
        k.add<ZbCharIndexEntity>("Idx");
    }
    auto archived = std::make_shared<ZbRidList>();
    archived->setRid(7);
    archived->setRid(70000);
    auto fresh = std::make_shared<ZbRidList>();
    fresh->setRid(3);
    // The older form is an archive of the whole list object; encodeAsData gives the current one.
    std::optional<platform::Data> archive = platform::KeyedArchiver::archivedDataWithRootObject(Value(archived));
    ASSERT_TRUE(archive);
    // The bytes become SQL blob literals of two hex digits each; the buffer has a third place for
    // the terminating zero.
    auto hex = [](const platform::Data& d) {
        std::string s;
        char b[3];
        for (uint8_t c : d) {
            std::snprintf(b, sizeof b, "%02x", c);
            s += b;
        }
        return s;
    };
    // One row for each kind of stored list: null, archived, current, and bytes that are neither
    // form.
    file.exec("insert into Idx (modelId,uuid,character,stringIds) values (1,'u1',97,null),(2,'u2',98,x'" + hex(*archive) + "'),(3,'u3',99,x'" +
              hex(fresh->encodeAsData()) + "'),(4,'u4',100,x'ffff00')");
    KindsDatabase k(file, false);
    auto index = k.add<ZbCharIndexEntity>("Idx");
    // The checks below look at the records directly, before any search, so the load is asked for
    // here.
    index->loadCharIndexes();
    ASSERT_EQ(index->charIndexCount(), 4u);
    // A record is dirty when its stored list has to be written again. The null list becomes an
    // empty one and needs that, while the row already in the current form does not.
    EXPECT_TRUE(index->indexForCharacter(97)->isDirty());
    EXPECT_TRUE(idsOf(index->indexForCharacter(97)->stringIds()).empty());
    EXPECT_TRUE(index->indexForCharacter(98)->isDirty());
    EXPECT_EQ(idsOf(index->indexForCharacter(98)->stringIds()), (std::set<uint64_t>{7, 70000}));
    EXPECT_FALSE(index->indexForCharacter(99)->isDirty());
    EXPECT_TRUE(index->indexForCharacter(100)->isDirty());  // neither form: empty
    index->saveCharIndexes();
    k.db->waitForOutstandingWrites();
    // Every rewritten row holds a row-id-list blob now; the clean one was not written.
    for (int64_t id : {1, 2, 4}) {
        std::optional<platform::Data> blob = k.manager->dataForQuery("select stringIds from Idx where modelId=?", Value(static_cast<long long>(id)));
        ASSERT_TRUE(blob) << id;
        // Only the current form is accepted here, so row 2 passes because its archive was
        // replaced.
        EXPECT_TRUE(ZbRidList::initWithData(&*blob)) << id;
    }
    EXPECT_FALSE(index->indexForCharacter(98)->isDirty());
}

TEST_F(CharIndexTest, ReadOnlyIndexStoresNothingAndFindsNothingForUnknownCodes) {
    {
        KindsDatabase k(file, false);
        auto index = k.add<ZbCharIndexEntity>("Idx");
        index->addIdToCharIndexesForString(1, "ab");
        index->saveCharIndexes();
    }
    KindsDatabase k(file, true);
    auto index = k.add<ZbCharIndexEntity>("Idx");
    // "ab" has the three codes 97, 98 and 10001, each with a stored row, which is where the counts
    // of 3 below come from.
    EXPECT_EQ(idsOf(index->possibleIdsForString("ab")), (std::set<uint64_t>{1}));
    // "c" has no row: its record joins with an empty list and is not kept.
    EXPECT_TRUE(idsOf(index->possibleIdsForString("abc")).empty());
    EXPECT_EQ(index->charIndexCount(), 3u);
    EXPECT_EQ(k.count("select count(*) from Idx"), 3);
}

// Many first uses at once: the load happens once, and each code gets one
// record and one row whatever the interleaving.
TEST_F(CharIndexTest, ConcurrentFirstUsesGiveOneRowPerCode) {
    {
        KindsDatabase k(file, false);
        auto index = k.add<ZbCharIndexEntity>("Idx");
        // The stored id 100 makes the first load matter: records created in place of the loaded
        // ones would lack it at the end.
        index->addIdToCharIndexesForString(100, "the");
        index->saveCharIndexes();
    }
    KindsDatabase k(file, false);
    auto index = k.add<ZbCharIndexEntity>("Idx");
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The counter is captured by value, because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, t] {
            // The two texts share the codes of "the" and differ in others, so threads meet both on
            // loaded records and on codes that have no row yet.
            index->addIdToCharIndexesForString(static_cast<uint64_t>(t + 1), t % 2 ? "the theatre" : "Theater of the Ages");
        });
    }
    // All threads must have ended before the save, or ids added later would be left out of it.
    for (auto& th : threads) th.join();
    index->saveCharIndexes();
    EXPECT_EQ(k.count("select count(*) from (select character from Idx group by character having count(*) > 1)"), 0);
    // The count of records in memory must equal the count of rows; a record without a row, or a
    // row without a record, would show here.
    EXPECT_EQ(static_cast<int64_t>(index->charIndexCount()), k.count("select count(*) from Idx"));
    // Every thread's id reached the shared records of "the".
    std::set<uint64_t> expected = {100};
    for (int t = 1; t <= kThreads; ++t) expected.insert(static_cast<uint64_t>(t));
    EXPECT_EQ(idsOf(index->possibleIdsForString("the")), expected);
}

}  // namespace
