/*
 * Provides a record class, its table entity and helpers for running both against a temporary
 * SQLite file. The entity's field list ties the eagerly loaded columns to the record's cache
 * setters, while the two lazy columns have no binder and are fetched by the record's own getters.
 * TestDatabase opens a connection, registers the entity on it and can swap the row-id indexes for
 * counters; it runs no SQL of its own to create the table. TempFile changes the file over a
 * separate connection, and StatementRuns counts what runs on a given one.
 */
#pragma once
// A table class with every field kind and option, its record class, and
// temp-file databases opened writable or read-only.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbKDatabaseManager.h"
#include "ZbOpenableModel.h"
#include "ZbRidIndex.h"
#include "ZbTableEntity.h"

namespace entity_test {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Value;

// The change mask that TestRecordEntity attaches to the name field, the one field there that has a
// mask.
constexpr uint64_t kNameChange = 0x100;

class TestRecord : public ZbOpenableModel {
public:
    PLATFORM_DECLARE_CLASS()

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheCount(int64_t v) { lockedSet(m_count, v); }
    // rating and aspect are held as Value, which can be empty, so a missing number stays distinct
    // from 0. count and width are plain numbers and cannot show that difference.
    void cacheRating(Value v) { lockedSet(m_rating, std::move(v)); }
    void cacheIsHidden(bool v) { lockedSet(m_isHidden, v); }
    void cacheWidth(double v) { lockedSet(m_width, v); }
    void cacheAspect(Value v) { lockedSet(m_aspect, std::move(v)); }
    void cacheImageDate(std::optional<Date> v) { lockedSet(m_imageDate, v); }
    void cacheImportInterval(double v) { lockedSet(m_importInterval, v); }
    void cacheThumb(std::optional<Data> v) { lockedSet(m_thumb, std::move(v)); }
    // No column binder points here, because notes is a lazy field. It fills the lazy slot
    // directly, without going through the getter's read.
    void cacheNotes(std::optional<std::string> v) { lazyCache(m_notes, std::move(v)); }

    std::optional<std::string> name() const { return lockedGet(m_name); }
    int64_t count() const { return lockedGet(m_count); }
    Value rating() const { return lockedGet(m_rating); }
    bool isHidden() const { return lockedGet(m_isHidden); }
    double width() const { return lockedGet(m_width); }
    Value aspect() const { return lockedGet(m_aspect); }
    std::optional<Date> imageDate() const { return lockedGet(m_imageDate); }
    double importInterval() const { return lockedGet(m_importInterval); }
    std::optional<Data> thumb() const { return lockedGet(m_thumb); }
    // Lazily loaded: read on first use, remembered, empty included.
    std::optional<std::string> notes() const { return lazyGet(m_notes, [this] { return stringValueForField("notes"); }); }
    std::optional<Data> preview() const { return lazyGet(m_preview, [this] { return dataValueForField("preview"); }); }
    // Looks at the slot without loading it, so a test can check whether notes() has been used
    // without causing the read itself.
    bool notesRead() const { return lockedGet(m_notes).isRead(); }
    // Whether the model's lock is free at this moment (for lock probes).
    bool spinlockIsFree() const {
        // A failed try_lock means that someone holds the lock, possibly the calling thread. On
        // success it is released at once, so the answer holds just for that instant.
        if (!_spinlock.try_lock()) return false;
        _spinlock.unlock();
        return true;
    }

    void setName(std::optional<std::string> v) {
        // An equal name, including absent against absent, ends here without a write to the field.
        if (v == name()) return;
        // The write comes before the cached value changes, so name() still returns the old name
        // while it runs. An absent name is written as an empty Value.
        writeValueToField(v ? Value(*v) : Value(), "name");
        cacheName(std::move(v));
    }

private:
    std::optional<std::string> m_name;
    int64_t m_count = 0;
    Value m_rating;
    bool m_isHidden = false;
    double m_width = 0;
    Value m_aspect;
    std::optional<Date> m_imageDate;
    double m_importInterval = 0;
    std::optional<Data> m_thumb;
    // Mutable because the const getters store what they load on first use.
    mutable ZbLazy<std::string> m_notes;
    mutable ZbLazy<Data> m_preview;
};

inline const platform::ClassDescriptor& TestRecord::staticClass() {
    // The getter names match the column names in TestRecordEntity, so a renamed field has to
    // change in both places. Reading notes or preview through their getters triggers the lazy
    // load.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<TestRecord>("TestRecord", &ZbOpenableModel::staticClass())
            .getter<&TestRecord::name>("name")
            .getter<&TestRecord::count>("count")
            .getter<&TestRecord::rating>("rating")
            .getter<&TestRecord::isHidden>("isHidden")
            .getter<&TestRecord::width>("width")
            .getter<&TestRecord::aspect>("aspect")
            .getter<&TestRecord::imageDate>("imageDate")
            .getter<&TestRecord::importInterval>("importInterval")
            .getter<&TestRecord::thumb>("thumb")
            .getter<&TestRecord::notes>("notes")
            .getter<&TestRecord::preview>("preview")
            .build();
    return d;
}

class TestRecordEntity : public ZbTableEntity<TestRecord> {
public:
    TestRecordEntity(std::string table, std::shared_ptr<ZbKDatabaseManager> m, const std::shared_ptr<ZbDatabase>& db,
                     std::shared_ptr<ZbEntity> ridIndexEntity = nullptr, ZbRidIndexFactory ridIndexFactory = nullptr)
        : ZbTableEntity(std::move(table), std::move(m), db) {
        // Null arguments leave the base class's own setup in place. Both are handed over before
        // the fields that carry row-id options are added.
        if (ridIndexEntity) setRidIndexEntity(std::move(ridIndexEntity));
        if (ridIndexFactory) setRidIndexFactory(ridIndexFactory);
        // persistModel fills its first three arguments by position as modelId, uuid and name, so
        // these three fields have to stay at the front in this order.
        addFieldWithType("modelId", kIntegerPrimaryKey);
        addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&TestRecord::cacheUuid>());
        addFieldWithTypeOptionsChangeMask("name", kVarchar, kRidIndex, kNameChange, zbBindInternedText<&TestRecord::cacheName>());
        addFieldWithTypeOptions("count", kInteger, kCreateIndex, zbBindInt64<&TestRecord::cacheCount>());
        addFieldWithTypeOptions("rating", kIntegerAsNumber, 0, zbBindIntNumber<&TestRecord::cacheRating>());
        addFieldWithTypeOptions("isHidden", kBool, kRidIndex, zbBindBool<&TestRecord::cacheIsHidden>());
        addFieldWithTypeOptions("width", kDecimal, 0, zbBindDouble<&TestRecord::cacheWidth>());
        addFieldWithTypeOptions("aspect", kDecimalAsNumber, 0, zbBindDoubleNumber<&TestRecord::cacheAspect>());
        addFieldWithTypeOptions("imageDate", kTimestamp, kNullOnlyRidIndex, zbBindDate<&TestRecord::cacheImageDate>());
        addFieldWithTypeOptions("importInterval", kTimestampAsTimeInterval, 0, zbBindInterval<&TestRecord::cacheImportInterval>());
        addFieldWithTypeOptions("thumb", kDataBlob, 0, zbBindData<&TestRecord::cacheThumb>());
        // The lazy fields take no binder, since their values arrive through the getters of
        // TestRecord and not with the row.
        addFieldWithTypeOptions("notes", kVarchar, kLazyLoad);
        addFieldWithTypeOptions("preview", kDataBlob, kLazyLoad);
        // An SQL expression instead of a stored column: name 'a' and uuid 'u1' give 'au1', and the
        // result is NULL when either part is NULL.
        addDerivedFieldWithType("name || uuid", kVarchar);
        // The flag chooses uniqueness. Rows may share name and count, but the next index refuses a
        // second row with the same uuid and name. SQLite treats NULLs as distinct, so rows without
        // a name do not clash there.
        addMultiColumnIndexUnique({"name", "count"}, false);
        addMultiColumnIndexUnique({"uuid", "name"}, true);
        setModelClass(&TestRecord::staticClass());
    }

    // Inserts the row of a new model through the insert statement.
    void persistModel(ZbModel& model) override {
        auto& r = static_cast<TestRecord&>(model);
        Array args{model.modelIdAsNumber(), r.uuid() ? Value(*r.uuid()) : Value(), r.name() ? Value(*r.name()) : Value()};
        // Pads the list with empty Values to the number of auto-loaded fields, so that the
        // statement gets its full set of arguments. Values such as count or width held by the
        // model are not written here.
        args.resize(autoLoadFields().size());
        executeUpdateWithArgs(persistModelSql(), Value(args));
        model.setIsPersisted();
    }
};

// An index that records what the models ask of it.
class RecordingRidIndex : public ZbRidIndex {
public:
    RecordingRidIndex(ZbRidIndexClass cls, std::vector<std::string> fields)
        : ZbRidIndex(joinedName(fields), nullptr), cls(cls), fields(std::move(fields)) {}
    static std::string joinedName(const std::vector<std::string>& fields) {
        std::string n;
        // Puts "_" before all parts but the first: {"name", "count"} becomes "name_count", a
        // single field keeps its name, and an empty list gives an empty string.
        for (size_t i = 0; i < fields.size(); ++i) n += (i ? "_" : "") + fields[i];
        return n;
    }
    std::vector<std::string> indexFields() const override { return fields; }
    // The three overrides count the call and ignore their arguments, so no index content is built
    // or stored.
    void addToIndex(ZbIndexedModel&) override { ++adds; }
    void removeFromIndex(ZbIndexedModel&) override { ++removes; }
    void updateIndexForValueForFieldName(ZbIndexedModel&, const Value&, const std::optional<std::string>&) override { ++updates; }
    int touches() const { return adds + removes + updates; }

    ZbRidIndexClass cls;
    std::vector<std::string> fields;
    int adds = 0, removes = 0, updates = 0;
};

// Has the shape TestRecordEntity expects of an index factory. The two unnamed parameters are
// unused, as the index derives its name from the fields.
inline std::shared_ptr<ZbRidIndex> makeRecordingIndex(ZbRidIndexClass cls, const std::vector<std::string>& fields, const std::string&,
                                                      const std::shared_ptr<ZbEntity>&) {
    return std::make_shared<RecordingRidIndex>(cls, fields);
}

// A table that stands in for the row-id index table.
class SideTable : public ZbEntity {
public:
    using ZbEntity::ZbEntity;
};

// A fresh database file in its own temp folder.
class TempFile {
public:
    TempFile() {
        char tmpl[] = "/tmp/zbentityXXXXXX";
        dir = mkdtemp(tmpl);
        // This is just a path. The file comes into being when SQLite first opens it for writing
        // and stores something.
        path = dir + "/test.db";
    }
    ~TempFile() { std::filesystem::remove_all(dir); }
    // Runs SQL directly on the file, outside the library.
    void exec(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        char* err = nullptr;
        // Runs all statements in the text, separated by semicolons, and stops at the first error.
        // Without a transaction in the text, the statements before the failing one keep their
        // effect.
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        if (err) {
            // The message belongs to SQLite, so it is copied before being freed. The connection is
            // closed before the throw, which would otherwise skip the close below.
            std::string e = err;
            sqlite3_free(err);
            sqlite3_close(db);
            throw std::runtime_error(e + " in: " + sql);
        }
        sqlite3_close(db);
    }
    std::string dir, path;
};

// Counts the statements that start running on a connection, by the start of their text.
class StatementRuns {
public:
    StatementRuns(sqlite3* db, std::string prefix) : m_db(db), m_prefix(std::move(prefix)) {
        // SQLite keeps one trace callback per connection, so a second counter on the same
        // connection replaces this one. It also keeps the address of this object, which is why
        // copying is disabled.
        sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementRuns::onRun, this);
    }
    // Uses the connection, so the counter has to be destroyed before the connection is closed.
    ~StatementRuns() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementRuns(const StatementRuns&) = delete;
    StatementRuns& operator=(const StatementRuns&) = delete;
    int count() const { return m_count; }

private:
    static int onRun(unsigned, void* self, void* stmt, void*) {
        auto* me = static_cast<StatementRuns*>(self);
        // rfind with position 0 tests just the start of the text. The comparison is
        // case-sensitive, so the prefix "insert" does not count "INSERT", and an empty prefix
        // counts all statements.
        if (std::string(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).rfind(me->m_prefix, 0) == 0) ++me->m_count;
        return 0;
    }
    sqlite3* m_db;
    std::string m_prefix;
    int m_count = 0;
};

// Returns null when the file cannot be opened in the requested mode, so a test can check for the
// failure.
inline std::shared_ptr<ZbKDatabaseManager> openManager(const std::string& path, bool readOnly) {
    auto m = ZbKDatabaseManager::initWithPath(path);
    if (!m->openAsReadOnly(readOnly)) return nullptr;
    return m;
}

// A database with the test table registered on one connection.
struct TestDatabase {
    TestDatabase(const std::string& path, bool readOnly, bool withIndexes = false) {
        manager = openManager(path, readOnly);
        db = std::make_shared<ZbDatabase>();
        // The connection and the database hold separate read-only settings, and both are given the
        // same value here.
        db->setReadOnly(readOnly);
        db->addDatabaseManagerForName(manager, "test.db");
        std::shared_ptr<ZbEntity> side;
        // The index table and the counting factory are supplied together or not at all. Without
        // them the entity keeps its default index setup.
        if (withIndexes) side = std::make_shared<SideTable>("Records_RidIndexes", manager, db);
        entity = std::make_shared<TestRecordEntity>("Records", manager, db, side, withIndexes ? makeRecordingIndex : nullptr);
        db->addEntityForClass(entity, &TestRecord::staticClass());
    }
    ~TestDatabase() {
        // Closes explicitly, because the database and entity were given the manager too and may
        // still share it. The check covers an open that failed and left it null.
        if (manager) manager->close();
    }
    std::shared_ptr<ZbKDatabaseManager> manager;
    std::shared_ptr<ZbDatabase> db;
    std::shared_ptr<TestRecordEntity> entity;

    // The cast is valid only for a database built with withIndexes, where makeRecordingIndex
    // supplies the index objects.
    RecordingRidIndex* index(const std::string& name) const { return static_cast<RecordingRidIndex*>(entity->ridIndexForIndexName(name).get()); }
    // Adds up the calls over all indexes of the entity: one add on one index and two updates on
    // another give 3. It needs withIndexes for the same cast.
    int indexTouches() const {
        int n = 0;
        for (const auto& i : entity->ridIndexes()) n += static_cast<RecordingRidIndex&>(*i).touches();
        return n;
    }
};

}  // namespace entity_test
