/*
 * Checks the table of unique strings and the character index that narrows searches in it. Each
 * test opens its own sample library through the Library helper, which can alter the stored rows
 * first, and then works with the two entities taken from the open database. The string entity maps
 * ids to texts and back through caches, while the index holds, for each byte of a normalized text,
 * the ids of the strings containing it. Expected rows are read by a separate SQLite connection and
 * so do not pass through those caches.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "QNCharIndex.h"
#include "QNCharIndexEntity.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNUniqueStringEntity.h"
#include "SampleLibrary.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbKDatabaseManager.h"
#include "ZbRidList.h"

namespace {

// A sample library, its properties file changed by `edit` before it opens.
struct Library {
    // The order matters: the sample is written, the edit runs on its own connection and is closed,
    // and only then is the library opened, so loading meets the edited rows.
    explicit Library(const std::string& edit = {}) {
        char tmpl[] = "/tmp/rmstringsXXXXXX";
        dir = mkdtemp(tmpl);
        previous = platform::setSystemLogCapture([](const std::string&) {});
        std::optional<SampleLibraryFacts> facts = writeSampleLibrary(dir + "/L.rmlibrary", SampleLibraryOptions{});
        if (!facts) {
            ADD_FAILURE() << "no sample";
            return;
        }
        properties = facts->databaseFolder + "/Properties.rmdb";
        if (!edit.empty()) {
            sqlite3* p = nullptr;
            sqlite3_open(properties.c_str(), &p);
            EXPECT_EQ(sqlite3_exec(p, edit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(p);
        }
        installContainerTables();
        db = QNDatabase::make(dir + "/L.rmlibrary");
        EXPECT_TRUE(db->openDatabaseWithOptions(48));
        strings = db->uniqueStringEntity();
        chars = db->charIndexEntity();
    }
    // The database is closed before its folder is deleted, and the earlier log capture is put
    // back.
    ~Library() {
        db->closeDatabase();
        platform::setSystemLogCapture(previous);
        std::filesystem::remove_all(dir);
    }
    // Every (id, text) row of the table.
    std::map<uint64_t, std::string> rows() const {
        // Opens the file afresh on each call, so the result shows what is stored and not what an
        // entity has cached.
        std::map<uint64_t, std::string> out;
        sqlite3* p = nullptr;
        sqlite3_open_v2(properties.c_str(), &p, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(p, "select modelId, stringProperty from QNUniqueString", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) out[sqlite3_column_int64(st, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
        sqlite3_close(p);
        return out;
    }
    std::string dir, properties;
    platform::LogCapture previous;
    std::shared_ptr<QNDatabase> db;
    std::shared_ptr<QNUniqueStringEntity> strings;
    std::shared_ptr<QNCharIndexEntity> chars;
};

// Wraps the id as an unsigned 64-bit value for comparison with look-up results.
platform::Value id(uint64_t v) { return platform::Value(static_cast<unsigned long long>(v)); }

// Missing records and an empty list both give an empty vector, so tests that care about the
// difference check the optional itself.
std::vector<uint64_t> bytesOf(const std::optional<std::vector<QNCharIndexPtr>>& records) {
    std::vector<uint64_t> out;
    if (records) {
        for (const auto& r : *records) out.push_back(r->character());
    }
    return out;
}

}  // namespace

TEST(QNUniqueStrings, LookupsBothWaysAndTheCaches) {
    Library lib;
    ASSERT_TRUE(lib.strings && lib.chars);
    const std::map<uint64_t, std::string> rows = lib.rows();
    ASSERT_GT(rows.size(), 6u);
    const auto& [firstId, firstText] = *rows.begin();

    // Nothing is cached before the first look-up. Reading the text by id then fills both
    // directions, as the next two lines show.
    EXPECT_FALSE(lib.strings->cachedStringForId(id(firstId)));
    EXPECT_EQ(lib.strings->stringForStringId(id(firstId)), firstText);
    EXPECT_EQ(lib.strings->cachedStringIdForString(firstText), id(firstId));
    EXPECT_EQ(lib.strings->stringIdForString(std::string("Canon EOS 5D")), id(1000003));
    // An unknown id gives no text, and an empty or unknown text gives a null id.
    EXPECT_EQ(lib.strings->stringForStringId(id(999)), std::nullopt);
    EXPECT_TRUE(lib.strings->stringIdForString(std::string("")).isNull());
    EXPECT_TRUE(lib.strings->stringIdForString(std::string("not stored")).isNull());
    // The first id cached for a text wins; both caches stay as they were.
    EXPECT_EQ(lib.strings->cacheStringById(firstText, id(77)), id(firstId));
    EXPECT_FALSE(lib.strings->cachedStringForId(id(77)));

    // A read-only library gives a new text no id, and caches none.
    EXPECT_TRUE(lib.strings->addStringProperty(std::string("brand new")).isNull());
    EXPECT_TRUE(lib.strings->cachedStringIdForString("brand new").isNull());
    EXPECT_TRUE(lib.strings->initialStringProperty(std::string("brand new")).isNull());
    // This text is already stored, so adding it returns its id even though the library cannot be
    // written.
    EXPECT_EQ(lib.strings->addStringProperty(std::string("100% sure")), id(1000004));

    lib.strings->uncacheAllStrings();
    EXPECT_FALSE(lib.strings->cachedStringForId(id(firstId)));

    // Batch loads past the bound-value limit read every row.
    sqlite3_limit(lib.db->propertyDatabaseManager()->db(), SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    ZbRidList wanted;
    for (const auto& [i, t] : rows) wanted.setRid(i);
    // This id is not taken from the rows; asking for it must not keep the others from loading.
    wanted.setRid(424242);
    lib.strings->cacheStringsForStringIds(&wanted);
    for (const auto& [i, t] : rows) EXPECT_EQ(lib.strings->cachedStringForId(id(i)), t) << i;
    lib.strings->uncacheAllStrings();
    std::vector<std::string> texts;
    for (const auto& [i, t] : rows) texts.push_back(t);
    lib.strings->cacheStringsForStrings(texts);
    for (const auto& [i, t] : rows) EXPECT_EQ(lib.strings->cachedStringIdForString(t), id(i)) << t;
    // Removing by id must also clear the way from text to id, or the old text would still be
    // found.
    lib.strings->uncacheStringsForIds(&wanted);
    EXPECT_TRUE(lib.strings->cachedStringIdForString(firstText).isNull());
}

TEST(QNUniqueStrings, CharacterIndexNarrowsASearchToASuperset) {
    Library lib;
    const auto& db = lib.db;
    // Texts are lowercased and decomposed before they are split into bytes: "Ab" gives 0x61 and
    // 0x62, and the single character C3 A9 gives 0x65, 0xCC and 0x81. Blank or missing text gives
    // no records.
    EXPECT_EQ(bytesOf(QNCharIndex::charIndexesForStringForDatabase(std::string("Ab"), db)), (std::vector<uint64_t>{0x61, 0x62}));
    EXPECT_EQ(bytesOf(QNCharIndex::charIndexesForStringForDatabase(std::string("\xC3\xA9"), db)), (std::vector<uint64_t>{0x65, 0xCC, 0x81}));
    EXPECT_FALSE(QNCharIndex::charIndexesForStringForDatabase(std::string("   "), db));
    EXPECT_FALSE(QNCharIndex::charIndexesForStringForDatabase(std::nullopt, db));
    // Letter case does not matter: the same records.
    auto upper = QNCharIndex::charIndexesForStringForDatabase(std::string("AB"), db);
    auto lower = QNCharIndex::charIndexesForStringForDatabase(std::string("ab"), db);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ((*upper)[0], (*lower)[0]);
    // A byte no text holds gets an empty list kept nowhere.
    auto none = QNCharIndex::charIndexesForStringForDatabase(std::string("~"), db);
    ASSERT_TRUE(none);
    EXPECT_TRUE((*none)[0]->stringIds()->isEmpty());
    EXPECT_EQ(lib.chars->indexForCharacter('~'), nullptr);

    // The list of "e" is stored as a keyed archive: read, and to be rewritten.
    auto e = lib.chars->indexForCharacter('e');
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->stringIds()->isEmpty());
    EXPECT_TRUE(e->isDirty());
    EXPECT_FALSE(lib.chars->indexForCharacter('s')->isDirty());

    // A text that contains the search also contains each of its bytes, so its id must be in all
    // the lists and survives their intersection. The reverse does not hold: "ease" has the bytes
    // of "sea" but not the word. Candidates therefore still need a real text comparison.
    for (const std::string search : {"brûlée", "SEA", "100%", "_name"}) {
        auto records = QNCharIndex::charIndexesForStringForDatabase(search, db);
        ASSERT_TRUE(records);
        std::shared_ptr<ZbRidList> candidates = (*records)[0]->stringIds();
        for (const auto& r : *records) candidates->andRids(r->stringIds().get());
        const std::string needle = platform::lowercaseDecomposedString(search);
        size_t matches = 0;
        for (const auto& [i, t] : lib.rows()) {
            if (platform::lowercaseDecomposedString(t).find(needle) == std::string::npos) continue;
            ++matches;
            EXPECT_TRUE(candidates->isSet(i)) << search << " in " << t;
        }
        // At least one match keeps the loop above from passing on nothing, and fewer candidates
        // than rows shows that the index really rules some out.
        EXPECT_GT(matches, 0u) << search;
        EXPECT_LT(candidates->count(), lib.rows().size()) << search;
    }
    // Saving clears the flags and writes nothing to a read-only library.
    const auto before = std::filesystem::last_write_time(lib.properties);
    lib.chars->saveCharIndexes();
    EXPECT_FALSE(e->isDirty());
    EXPECT_EQ(std::filesystem::last_write_time(lib.properties), before);
}

TEST(QNUniqueStrings, StoredListsThatAreMissingOrUnreadableLoadEmptyAndDirty) {
    // 97 and 98 are the bytes of "a" and "b": one list is removed, the other replaced by four
    // bytes that cannot be read as a list. Both records must still load.
    Library lib("update QNCharacterIndex set stringIds=NULL where character=97; update QNCharacterIndex set stringIds=x'DEADBEEF' where character=98");
    for (uint64_t byte : {97u, 98u}) {
        auto r = lib.chars->indexForCharacter(byte);
        ASSERT_TRUE(r) << byte;
        EXPECT_TRUE(r->stringIds()->isEmpty());
        EXPECT_TRUE(r->isDirty());
    }
    // The record for 99 was not edited and loads as usual beside the two damaged ones.
    EXPECT_NE(lib.chars->indexForCharacter(99)->description().find("QNCharIndex for character: 99 with"), std::string::npos);
}

// Lookups that arrive during the first load wait for the whole index.
TEST(QNUniqueStrings, ConcurrentFirstLookupsSeeTheWholeIndex) {
    Library lib;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own slot and the vectors never
    // reallocate.
    std::vector<QNCharIndexPtr> seen(8);
    std::vector<size_t> counts(8, 0);
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            seen[t] = lib.chars->indexForCharacter('o');
            // Counted inside the thread, right after the look-up, because a list still being
            // filled could look complete by the time the threads are joined.
            counts[t] = seen[t] ? seen[t]->stringIds()->count() : 0;
        });
    }
    for (auto& t : threads) t.join();
    for (size_t t = 0; t < seen.size(); ++t) {
        // All threads must get the same record, not copies from separate loads.
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_GT(counts[t], 0u);
    }
}
