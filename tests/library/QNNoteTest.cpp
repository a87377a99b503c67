/*
 * Checks that notes are read from and written to the QNNote table through QNNoteEntity. The first
 * test writes a sample library into a temporary folder, opens it, adds the note entity by hand and
 * matches each note with the record it is attached to. The second builds a database file holding
 * just the note table, persists one note, closes the manager and reads the row back with plain
 * SQLite. In both, the entity is registered for the note class before a note model is made or
 * loaded.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "DateTime.h"
#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNMaster.h"
#include "QNNote.h"
#include "QNNoteEntity.h"
#include "QNVersion.h"
#include "SampleLibrary.h"
#include "SampleMetadata.h"
#include "SystemLog.h"
#include "ZbKDatabaseManager.h"

namespace {

using platform::Array;
using platform::Value;

// Owns a fresh directory and deletes it with all its contents on destruction. The tests declare it
// ahead of the database objects, so it is destroyed after them.
struct TempDir {
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/rmnotesXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

// Loads the notes with no condition and no arguments and indexes them by uuid. A failed query
// gives an empty map, models that are not notes or have no uuid are skipped, and of two notes with
// one uuid the later stays.
std::map<std::string, std::shared_ptr<QNNote>> notesByUuid(QNNoteEntity& entity) {
    std::map<std::string, std::shared_ptr<QNNote>> out;
    if (std::optional<ZbModelSet> all = entity.modelsWhereArgs(std::nullopt, Value(Array{}))) {
        for (const ZbModelPtr& m : *all) {
            auto n = std::dynamic_pointer_cast<QNNote>(m);
            if (n && n->uuid()) out[*n->uuid()] = n;
        }
    }
    return out;
}

}  // namespace

// The note table of a sample library read through its table class: each
// note names its owner's class, and the owner is found by its uuid.
TEST(QNNote, NotesAttachedToRecordsOfEachKind) {
    TempDir dir;
    // The call returns the capture that was set before, which is put back at the end of the test.
    auto quiet = platform::setSystemLogCapture([](const std::string&) {});
    SampleLibraryOptions o;
    o.metadata = true;
    std::string error;
    ASSERT_TRUE(writeSampleLibrary(dir.path + "/L.rmlibrary", o, &error)) << error;
    installContainerTables();
    auto db = QNDatabase::make(dir.path + "/L.rmlibrary");
    ASSERT_TRUE(db->openDatabaseWithOptions(48));
    // The library does not register the table; the class reads it all the same.
    EXPECT_EQ(db->entityForTable(std::string(QNNoteTableName)), nullptr);
    // The entity is built on the library's own manager and then registered under the note class,
    // because the library has none for this table.
    auto entity = std::make_shared<QNNoteEntity>(QNNoteTableName, db->databaseManager(), db);
    db->addEntityForClass(entity, &QNNote::staticClass());
    std::map<std::string, std::shared_ptr<QNNote>> notes = notesByUuid(*entity);
    // Five is the four notes with owners checked below plus the stray one. The map is indexed with
    // operator[] from here on, which would add an empty pointer for a uuid that was not loaded.
    ASSERT_EQ(notes.size(), 5u);

    struct Owner {
        const char* note;
        const platform::ClassDescriptor* cls;
        ZbModelPtr owner;
    };
    // Version and master come from their classes' static look-ups, album and folder from the
    // library's entities, the folder by uuid instead of id.
    auto version = QNVersion::modelForIdFromDatabase(Value(1), db);
    auto master = QNMaster::modelForIdFromDatabase(Value(1), db);
    auto album = db->albumEntity()->modelForId(Value(1));
    auto folder = db->folderEntity()->modelForUuid(std::string("LibraryFolder"));
    ASSERT_TRUE(version && master && album && folder);
    for (const Owner& c : {Owner{"versionNoteUuid0000000", &QNVersion::staticClass(), version}, Owner{"masterNoteUuid00000000", &QNMaster::staticClass(), master},
                           Owner{"albumNoteUuid000000000", &QNAlbum::staticClass(), album}, Owner{"folderNoteUuid00000000", &QNFolder::staticClass(), folder}}) {
        const std::shared_ptr<QNNote>& n = notes[c.note];
        ASSERT_TRUE(n) << c.note;
        EXPECT_EQ(n->attachedToClass(), c.cls) << c.note;
        // The table holds base model pointers, so a cast is needed to reach the owner's uuid.
        auto owner = std::dynamic_pointer_cast<ZbUuidModel>(c.owner);
        EXPECT_EQ(n->attachedToUuid(), owner->uuid()) << c.note;
        EXPECT_TRUE(c.owner->isKindOf(*n->attachedToClass())) << c.note;
    }
    // The stray note keeps its stored type number 5, but no class belongs to it, so callers of
    // attachedToClass must expect null.
    EXPECT_EQ(notes[kSampleStrayNoteUuid]->attachedToClassType(), 5);
    EXPECT_EQ(notes[kSampleStrayNoteUuid]->attachedToClass(), nullptr);

    const std::shared_ptr<QNNote>& onMaster = notes["masterNoteUuid00000000"];
    EXPECT_EQ(onMaster->propertyKey(), std::string("comment"));
    EXPECT_EQ(onMaster->note(), std::string("A master note"));
    EXPECT_EQ(onMaster->data(), (platform::Data{1, 2, 3}));
    platform::Value info = onMaster->infoDictionary();
    ASSERT_TRUE(info.isDictionary());
    EXPECT_EQ(info.dictionary().get("note"), Value("A master note"));
    EXPECT_EQ(info.dictionary().get("createDate"), Value(platform::Date{300000001.0}));
    EXPECT_EQ(info.dictionary().get("uuid"), Value("masterNoteUuid00000000"));

    // No text, no data and no date: those keys are absent, and no date is 0.
    const std::shared_ptr<QNNote>& onAlbum = notes["albumNoteUuid000000000"];
    EXPECT_EQ(onAlbum->createDate(), std::nullopt);
    const platform::Value bareInfo = onAlbum->infoDictionary();
    const platform::Dictionary& bare = bareInfo.dictionary();
    for (const char* key : {"note", "data", "createDate"}) EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_TRUE(bare.contains("attachedToUuid"));
    // With the date cleared, the interval reads 0.0 while the optional stays empty; only the
    // optional tells "no date" from a real date of zero.
    onMaster->cacheCreateDate(std::nullopt);
    EXPECT_EQ(onMaster->createDateAsInterval(), 0.0);
    EXPECT_EQ(onMaster->createDate(), std::nullopt);

    // Nothing is written to the read-only library.
    auto fresh = ZbModel::makeWithModelIdInDatabase<QNNote>(Value(99), db);
    ASSERT_TRUE(fresh);
    entity->persistModel(*fresh);
    EXPECT_FALSE(fresh->isPersisted());
    db->closeDatabase();
    platform::setSystemLogCapture(quiet);
}

// On a writable file a note without a date is stored with the current one,
// in the row and in the record.
TEST(QNNote, PersistingStoresTheCurrentDateWhenThereIsNone) {
    // Pins the clock, so that the date filled in on persisting can be compared exactly.
    platform::ScopedEnvironment pinned(platform::Date{444444444.0}, "UTC", "en_US");
    TempDir dir;
    const std::string file = dir.path + "/notes.db";
    auto manager = ZbKDatabaseManager::initWithPath(file);
    ASSERT_TRUE(manager->openAsReadOnly(false));
    auto db = std::make_shared<ZbDatabase>(dir.path);
    db->addDatabaseManagerForName(manager, "notes.db");
    auto entity = std::make_shared<QNNoteEntity>(QNNoteTableName, manager, db);
    // The file is new and empty, so the table has to exist before a note can be stored.
    ASSERT_TRUE(entity->createTableIfMissing());
    db->addEntityForClass(entity, &QNNote::staticClass());

    // Date, text and data are left unset on purpose: the date must be filled in, the other two
    // must end up as NULL.
    auto note = ZbModel::makeWithModelIdInDatabase<QNNote>(Value(7), db);
    ASSERT_TRUE(note);
    note->cacheUuid(std::string("aNoteUuid"));
    note->cacheAttachedToClassType(kQNNoteAttachedToVersion);
    note->cacheAttachedToUuid(std::string("versionUuid"));
    note->cachePropertyKey(std::string("caption"));
    entity->persistModel(*note);
    // The write can still be pending when persistModel returns, so the test waits before it checks
    // the flag and closes the manager.
    entity->waitForOutstandingWrites();
    EXPECT_TRUE(note->isPersisted());
    EXPECT_EQ(note->createDate(), platform::Date{444444444.0});
    manager->close();

    // A separate connection shows what reached the file, independent of the values cached in the
    // record.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "select modelId, uuid, attachedToClassType, attachedToUuid, propertyKey, note, createDate, data from QNNote", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "aNoteUuid");
    // The version attachment is stored as the number 2.
    EXPECT_EQ(sqlite3_column_int64(st, 2), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)), "caption");
    EXPECT_EQ(sqlite3_column_type(st, 5), SQLITE_NULL);
    EXPECT_EQ(sqlite3_column_double(st, 6), 444444444.0);
    EXPECT_EQ(sqlite3_column_type(st, 7), SQLITE_NULL);
    // A second step finds no further row, so persisting made exactly one.
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}
