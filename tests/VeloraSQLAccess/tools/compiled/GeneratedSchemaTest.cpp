// The classes zb-schemagen wrote for the fixture database, compiled against
// the persistence library: the database opens through its generated class
// and models read and write their columns through the generated accessors.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Album.h"
#include "AlbumEntity.h"
#include "DateTime.h"
#include "FixtureDatabase.h"
#include "Kinds.h"
#include "Place_node.h"
#include "Place_rowid.h"
#include "QNVersionLink.h"
#include "ZbModelFilter.h"

namespace {

using platform::Data;
using platform::Date;
using platform::Value;

// A copy of the fixture in a folder of its own, opened through the generated class.
struct Opened {
    explicit Opened(ZbDatabaseOptions options) {
        char tmpl[] = "/tmp/zbgenerated-XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::copy_file(SCHEMA_FIXTURE_DB, dir + "/Fixture.db");
        db = std::make_shared<FixtureDatabase>(dir + "/Fixture.db");
        opened = db->openDatabaseWithOptions(options);
    }
    ~Opened() {
        db->closeDatabase();
        ZbDatabase::setDefaultDatabase(nullptr);
        std::filesystem::remove_all(dir);
    }
    template <class M>
    std::shared_ptr<M> model(long long id) {
        std::shared_ptr<ZbEntity> e = db->entityForClass(&M::staticClass());
        return e ? std::dynamic_pointer_cast<M>(e->modelForId(Value(id))) : nullptr;
    }
    // One value of the file, read outside the library.
    std::string sql(const std::string& query) const {
        sqlite3* h = nullptr;
        sqlite3_open_v2((dir + "/Fixture.db").c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, query.c_str(), -1, &st, nullptr);
        std::string out = "<no row>";
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
        return out;
    }
    std::string dir;
    std::shared_ptr<FixtureDatabase> db;
    bool opened = false;
};

TEST(GeneratedSchema, OpensReadOnlyAndReadsEveryImportedKind) {
    Opened o(kOpenReadOnly);
    ASSERT_TRUE(o.opened);
    EXPECT_TRUE(o.db->readOnly());
    EXPECT_EQ(ZbDatabase::defaultDatabase(), o.db);
    ASSERT_TRUE(o.db->databaseManager());
    // Where clauses are answered in memory as in the library's own database.
    EXPECT_EQ(o.db->memoryFilterMaker(), &ZbModelFilter::makeMemoryFilterForEntityWhere);
    EXPECT_EQ(o.db->entityForClass(&Album::staticClass())->memoryFilterMaker(), &ZbModelFilter::makeMemoryFilterForEntityWhere);

    auto first = o.model<Album>(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->uuid(), "u1");
    EXPECT_EQ(first->name(), "First");
    EXPECT_EQ(first->rating(), 3);
    EXPECT_DOUBLE_EQ(first->weight(), 1.5);
    EXPECT_EQ(first->thumb(), (Data{1, 2}));
    EXPECT_EQ(first->createDate(), Date{100.0});
    // The class descriptor reads the same getters by name.
    EXPECT_EQ(Album::staticClass().findGetter("name")->valueFrom(*first), Value("First"));
    EXPECT_EQ(Album::staticClass().findGetter("rating")->valueFrom(*first), Value(3));

    auto empty = o.model<Album>(2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name(), std::nullopt);
    EXPECT_EQ(empty->rating(), 0);
    EXPECT_EQ(empty->createDate(), std::nullopt);

    auto link = o.model<QNVersionLink>(7);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->versionId(), 10);
    EXPECT_EQ(link->albumId(), 1);
    EXPECT_EQ(link->note(), "n");

    // The R-tree's shadow tables, imported as tables of their own; their
    // first column is the model id. The untyped columns read as text.
    EXPECT_TRUE(o.model<Place_node>(1));
    auto entry = o.model<Place_rowid>(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->nodeno(), "1");
}

// Lazily loaded columns sit between loaded ones: every loaded column must
// still reach its own cache method, and each lazy one reads its own column.
TEST(GeneratedSchema, LoadedColumnsAfterLazyOnesKeepTheirPlaces) {
    Opened o(kOpenReadOnly);
    ASSERT_TRUE(o.opened);
    auto k = o.model<Kinds>(1);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->uuid(), "k1");
    EXPECT_EQ(k->label(), "L");
    EXPECT_EQ(k->count(), Value(7));
    EXPECT_TRUE(k->isHidden());
    EXPECT_DOUBLE_EQ(k->width(), 2.5);
    EXPECT_EQ(k->ratio(), Value(1.25));
    EXPECT_EQ(k->taken(), Date{200.0});
    EXPECT_DOUBLE_EQ(k->elapsed(), 400.0);
    EXPECT_EQ(k->thumb(), (Data{3}));
    EXPECT_EQ(k->code(), "C");
    EXPECT_EQ(k->modDate(), Date{500.0});

    EXPECT_EQ(k->notes(), "lazy text");
    EXPECT_EQ(k->size(), 42);
    EXPECT_TRUE(k->flag());
    EXPECT_EQ(k->aspect(), Value(0.75));
    EXPECT_EQ(k->score(), Value(9));
    EXPECT_DOUBLE_EQ(k->interval(), 300.0);
    EXPECT_EQ(k->preview(), (Data{4, 5}));

    // Empty lazy columns read as empty, and stay read.
    auto blank = o.model<Kinds>(2);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->notes(), std::nullopt);
    EXPECT_EQ(blank->size(), 0);
    EXPECT_EQ(blank->score(), Value());
    EXPECT_EQ(blank->preview(), std::nullopt);
}

TEST(GeneratedSchema, WritesThroughSettersAndTheRowWriter) {
    platform::ScopedEnvironment clock(Date{1000.0}, "UTC", "en_US");
    Opened o(0);
    ASSERT_TRUE(o.opened);
    ASSERT_FALSE(o.db->readOnly());

    auto first = o.model<Album>(1);
    ASSERT_TRUE(first);
    first->setName("Renamed");
    first->setRating(4);
    first->setThumb(std::nullopt);
    o.db->waitForOutstandingWrites();
    EXPECT_EQ(o.sql("select name || ',' || rating || ',' || ifnull(thumb, 'none') from Album where modelId = 1"), "Renamed,4,none");
    EXPECT_EQ(first->name(), "Renamed");

    std::shared_ptr<ZbEntity> albums = o.db->entityForClass(&Album::staticClass());
    auto added = ZbModel::makeWithModelIdForEntity<Album>(Value(50), albums);
    added->cacheUuid("u50");
    added->cacheName("Added");
    added->cacheWeight(0.5);
    added->persist();
    o.db->waitForOutstandingWrites();
    // The row writer binds the creation date to now.
    EXPECT_EQ(o.sql("select uuid || ',' || name || ',' || weight || ',' || createDate from Album where modelId = 50"), "u50,Added,0.5,1000");

    // With lazily loaded columns the row writer binds every column.
    std::shared_ptr<ZbEntity> kinds = o.db->entityForClass(&Kinds::staticClass());
    auto k = ZbModel::makeWithModelIdForEntity<Kinds>(Value(60), kinds);
    k->cacheLabel("x");
    k->cacheNotes("later");
    k->cacheSize(5);
    k->persist();
    o.db->waitForOutstandingWrites();
    EXPECT_EQ(o.sql("select label || ',' || notes || ',' || size || ',' || modDate from Kinds where modelId = 60"), "x,later,5,1000");
}

}  // namespace
