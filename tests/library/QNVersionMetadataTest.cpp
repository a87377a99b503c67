/*
 * Exercises how a version's metadata is read from a library: caches filled on first use, batch
 * fills for many versions, and key paths that answer a derived value instead of the stored one. A
 * test writes a sample library into a temporary directory, reads records through their accessors
 * and compares plain map copies of the cached dictionaries with the sample's known rows. The order
 * of fetches matters, because rows of the shared other table reach a cache only if it is already
 * loaded. The fill observer, the log capture and the named value transformer are set for the whole
 * process, so they are put back before the next test runs.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "DateTime.h"
#include "Exception.h"
#include "KeyValueCoding.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNImageProxyState.h"
#include "QNPlace.h"
#include "QNPropertyMgr.h"
#include "QNUniqueStringEntity.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SampleLibrary.h"
#include "SampleMetadata.h"
#include "SystemLog.h"
#include "ValueTransformer.h"
#include "ZbKDatabaseManager.h"
#include "ZbLockedDictionary.h"
#include "ZbRidList.h"

namespace {

using platform::Array;
using platform::Value;
using Entries = std::map<std::string, Value>;

// The sample library with its metadata rows, opened read-only; `open`
// opens it once more as a second, separate library.
struct Sample {
    // The log capture is installed before the library is written, so lines logged during writing
    // and opening can be searched too. It holds `this`, so a Sample must stay at one address for
    // its whole life.
    Sample() {
        char tmpl[] = "/tmp/rmmetadataXXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        dir = mkdtemp(tmpl);
        previous = platform::setSystemLogCapture([this](const std::string& line) {
            // Lines can arrive from a filler thread while the test thread searches the log, so
            // both sides take the same lock.
            std::lock_guard<std::mutex> g(logLock);
            log.push_back(line);
        });
        SampleLibraryOptions o;
        o.metadata = true;
        std::string error;
        if (!writeSampleLibrary(dir + "/L.rmlibrary", o, &error)) ADD_FAILURE() << error;
        db = open();
    }
    // The order matters: the observer goes first because a test's lambda may refer to locals that
    // are already gone. The databases close while the log can still take their lines, the capture
    // is restored before `log` is destroyed, and the directory is removed once no database is open
    // in it.
    ~Sample() {
        QNVersion::setMetadataFillObserver(nullptr);
        for (auto& d : opened) d->closeDatabase();
        platform::setSystemLogCapture(previous);
        std::filesystem::remove_all(dir);
    }
    // Every library opened here is remembered in `opened`, so the destructor closes the second one
    // as well. A failed open is recorded as a test failure but still returns the object.
    std::shared_ptr<QNDatabase> open() {
        installContainerTables();
        auto d = QNDatabase::make(dir + "/L.rmlibrary");
        EXPECT_TRUE(d->openDatabaseWithOptions(48));
        opened.push_back(d);
        return d;
    }
    // The cast yields null when no version has the id, so callers test the result before they use
    // it.
    static std::shared_ptr<QNVersion> version(const std::shared_ptr<QNDatabase>& d, int64_t id) {
        return std::dynamic_pointer_cast<QNVersion>(QNVersion::modelForIdFromDatabase(Value(static_cast<long long>(id)), d));
    }
    std::shared_ptr<QNVersion> version(int64_t id) const { return version(db, id); }
    // Covers ids 1 to 24 in ascending order. An id without a record would leave a null entry in
    // the array instead of shortening it.
    static ZbModelArray versions(const std::shared_ptr<QNDatabase>& d) {
        ZbModelArray all;
        for (int64_t id = 1; id <= 24; ++id) all.push_back(version(d, id));
        return all;
    }
    // The first version of the ids that passes the test.
    template <class Test>
    std::shared_ptr<QNVersion> first(std::initializer_list<int64_t> ids, Test test) const {
        for (int64_t id : ids) {
            if (auto v = version(id); v && test(*v)) return v;
        }
        return nullptr;
    }
    // Matches any part of a line, so callers can pass just the stable piece of a message.
    bool logged(const std::string& text) {
        std::lock_guard<std::mutex> g(logLock);
        for (const std::string& l : log) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Resolves an id of the shared string table. An unknown id gives "?", which makes a comparison
    // fail with a readable value instead of throwing on an empty optional.
    std::string text(int64_t stringId) const { return db->uniqueStringEntity()->stringForStringId(Value(static_cast<long long>(stringId))).value_or("?"); }

    std::string dir;
    platform::LogCapture previous;
    std::mutex logLock;
    std::vector<std::string> log;
    std::vector<std::shared_ptr<QNDatabase>> opened;
    std::shared_ptr<QNDatabase> db;
};

// Takes a copy, so later changes to the live cache don't show in it, and indexing a missing key
// adds a null value to the copy alone. A null dictionary becomes an empty map, so tests that must
// tell the two apart check the pointer or the loaded flag.
Entries entriesOf(const std::shared_ptr<ZbLockedDictionary>& d) {
    Entries out;
    if (d) {
        for (const auto& [k, v] : d->entries()) out[k.string()] = v;
    }
    return out;
}

Value number(double d) { return Value(d); }

// Statements run on a connection, by the table they read.
class StatementCount {
public:
    // SQLite keeps one trace callback per connection and gets `this` as its context. So use one
    // counter at a time on a connection, don't move it, and let it end before the connection
    // closes.
    explicit StatementCount(sqlite3* db) : m_db(db) { sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCount::onRun, this); }
    ~StatementCount() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    // Requires a space or the end of the statement after the name, so a table whose name merely
    // starts the same is not counted. The match is case-sensitive on "from", and a statement adds
    // at most one however often it names the table.
    int of(const std::string& table) const {
        int n = 0;
        for (const std::string& s : m_sql) n += s.find("from " + table + " ") != std::string::npos || s.ends_with("from " + table);
        return n;
    }

private:
    // The SQL text belongs to the prepared statement, so it is copied into a string at once. It
    // holds the placeholders and not the bound values.
    static int onRun(unsigned, void* self, void* stmt, void*) {
        static_cast<StatementCount*>(self)->m_sql.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    sqlite3* m_db;
    std::vector<std::string> m_sql;
};

}  // namespace

// Each group reads its own tables; the other table's rows go by their type.
TEST(QNVersionMetadata, SingleFetchesReadEachGroup) {
    Sample s;
    // A version with texts (every third from the first), not an original.
    auto v = s.first({4, 10, 16, 22}, [](const QNVersion& x) { return !x.isOriginal(); });
    ASSERT_TRUE(v);
    const int64_t id = static_cast<int64_t>(v->modelId());
    // Makes sure the cache starts cold, so the values below show that the accessor itself loads
    // them.
    ASSERT_FALSE(v->hasLoadedExifPropertyCache());

    Entries exif = entriesOf(v->exifProperties());
    EXPECT_EQ(exif["Model"], Value(s.text(id)));
    EXPECT_EQ(exif["LensModel"], Value("Lens 50mm"));
    EXPECT_EQ(exif["ApertureValue"], number(2.8));
    EXPECT_EQ(exif["Flash"], number(16));
    // The stored number is never the answer: the record's own date is.
    ASSERT_TRUE(v->imageDate());
    EXPECT_EQ(exif["ImageDate"], Value(*v->imageDate()));

    Entries iptc = entriesOf(v->iptcProperties());
    EXPECT_EQ(iptc["Caption/Abstract"], Value(s.text(id)));
    EXPECT_EQ(iptc["DateCreated"], Value("2010-05-12"));
    EXPECT_EQ(iptc["TimeCreated"], Value("10:11:12"));
    ASSERT_TRUE(v->keywordNamesAsString());
    EXPECT_EQ(iptc["Keywords"], Value(*v->keywordNamesAsString()));

    // Statistics first, so that the other table's statistic lands in it.
    Entries stats = entriesOf(v->statistics());
    // The expected number follows from the id: version 4 has a sharpness of 0.4, version 10 has
    // 1.0. Reading it here also loads the statistics cache, which the check of Contrast further
    // down relies on.
    EXPECT_EQ(stats["Sharpness"], number(static_cast<double>(id) / 10.0));
    EXPECT_EQ(stats.count("Contrast"), 0u);
    Entries custom = entriesOf(v->customProperties());
    Entries adjustments = entriesOf(v->adjustmentProperties());
    EXPECT_EQ(custom, (Entries{{"Client", Value("Client A")}}));
    // The exposure is derived from the id in the same way: for version 4 it is 0.5 + 0.04 = 0.54.
    EXPECT_EQ(adjustments, (Entries{{"Exposure", number(0.5 + static_cast<double>(id) / 100.0)}}));
    // Contrast was absent when the statistics were first read. It is a row of the other table, and
    // reading the custom properties has since delivered it into the loaded statistics cache.
    EXPECT_EQ(entriesOf(v->statistics())["Contrast"], number(0.25));
    // The basic-type row is left out; the EXIF-type row found a loaded cache.
    EXPECT_EQ(entriesOf(v->exifProperties()).count("OtherExif"), id % 3 == 0 ? 1u : 0u);

    // Dropped caches are read again; the basic properties stay.
    auto basic = v->basicProperties();
    v->clearSearchablePropertyCache();
    EXPECT_FALSE(v->hasLoadedExifPropertyCache() || v->hasLoadedIptcPropertyCache() || v->hasLoadedOtherPropertyCache() || v->hasLoadedStatisticCache());
    // Compares pointers, so the very same dictionary must still be in place, not merely an equal
    // one built again.
    EXPECT_EQ(v->basicProperties(), basic);
    EXPECT_EQ(entriesOf(v->exifProperties())["Model"], Value(s.text(id)));
}

// Rows of the other table for a cache that is not loaded are dropped, and
// originals never get statistics.
TEST(QNVersionMetadata, OtherRowsReachOnlyLoadedCachesAndOriginalsHaveNoStatistics) {
    Sample s;
    // Only ids divisible by three are tried, because those are the ones expected to have an
    // OtherExif row. With another id its absence below would prove nothing.
    auto v = s.first({3, 6, 9, 12, 15, 18, 21, 24}, [](const QNVersion& x) { return !x.isOriginal(); });
    ASSERT_TRUE(v);
    // Runs while neither the statistics nor the EXIF cache is loaded, so the Contrast and
    // OtherExif rows have nowhere to go. The accessors below then load from their own tables and
    // must not bring those rows back.
    v->fetchOtherProperties();
    EXPECT_EQ(entriesOf(v->statistics()).count("Contrast"), 0u);
    EXPECT_EQ(entriesOf(v->exifProperties()).count("OtherExif"), 0u);

    std::vector<std::shared_ptr<QNVersion>> originals;
    for (const ZbModelPtr& m : Sample::versions(s.db)) {
        auto x = std::dynamic_pointer_cast<QNVersion>(m);
        if (x->isOriginal()) originals.push_back(x);
    }
    ASSERT_FALSE(originals.empty()) << "the sample has no original";
    // The batch mixes originals with other versions, so originals have to be skipped one by one
    // inside the call.
    QNVersion::prefetchStatisticPropertiesForVersions(Sample::versions(s.db));
    for (const auto& o : originals) {
        EXPECT_FALSE(o->hasLoadedStatisticCache());
        // The answer is a null pointer and not an empty dictionary. `entriesOf` would hide that
        // difference, so the pointer is compared directly.
        EXPECT_EQ(o->statistics(), nullptr);
        // Creating the whole searchable cache of an original still loads its EXIF group and leaves
        // out just the statistics.
        o->createSearchablePropertyCache();
        EXPECT_FALSE(o->hasLoadedStatisticCache());
        EXPECT_TRUE(o->hasLoadedExifPropertyCache());
    }
}

// A batch fills every cache exactly as one fetch per version does, reading
// each table once for all, with the id list past the bound-value limit.
TEST(QNVersionMetadata, PrefetchesMatchSingleFetchesPastTheBoundValueLimit) {
    Sample s;
    // A second library on the same files has records and caches of its own, so the single fetches
    // start cold and can't pick up what the batch filled.
    std::shared_ptr<QNDatabase> single = s.open();
    sqlite3* properties = s.db->propertyDatabaseManager()->db();
    // The limit holds for this connection alone. With 24 ids and room for two bound values,
    // splitting the list into pairs would take 12 statements per table, which the exact counts
    // below would catch.
    sqlite3_limit(properties, SQLITE_LIMIT_VARIABLE_NUMBER, 2);
    ZbModelArray batch = Sample::versions(s.db);
    {
        // The inner block ends the trace before the larger prefetch, so only the statements of the
        // EXIF batch are counted.
        StatementCount count(properties);
        QNVersion::prefetchExifPropertiesForVersions(batch);
        // Gathering the text ids and the rows; the texts in one more.
        EXPECT_EQ(count.of("QNExifStringProperty"), 2);
        EXPECT_EQ(count.of("QNExifNumberProperty"), 1);
        EXPECT_EQ(count.of("QNUniqueString"), 1);
    }
    // The EXIF caches are already loaded at this point, so this call has to add the remaining
    // groups and leave the first one as it is.
    QNVersion::prefetchAllSearchablePropertiesForVersions(batch);
    for (int64_t id = 1; id <= 24; ++id) {
        auto b = Sample::version(s.db, id), one = Sample::version(single, id);
        ASSERT_TRUE(b && one);
        EXPECT_TRUE(b->hasLoadedExifPropertyCache() && b->hasLoadedIptcPropertyCache() && b->hasLoadedOtherPropertyCache()) << id;
        EXPECT_EQ(b->hasLoadedStatisticCache(), !b->isOriginal()) << id;
        // In the batch's order: the other table before the statistics.
        one->fetchExifProperties();
        one->fetchIptcProperties();
        one->fetchOtherProperties();
        // Comes last on purpose. If the statistics were loaded before the other table, `one` would
        // take in the Contrast row, the batch would not, and the comparison of the two statistics
        // would fail.
        one->fetchStatisticProperties();
        EXPECT_EQ(entriesOf(b->exifProperties()), entriesOf(one->exifProperties())) << id;
        EXPECT_EQ(entriesOf(b->iptcProperties()), entriesOf(one->iptcProperties())) << id;
        EXPECT_EQ(entriesOf(b->customProperties()), entriesOf(one->customProperties())) << id;
        EXPECT_EQ(entriesOf(b->adjustmentProperties()), entriesOf(one->adjustmentProperties())) << id;
        EXPECT_EQ(entriesOf(b->statistics()), entriesOf(one->statistics())) << id;
        // Two empty maps are equal too, so this and the next check rule out a match where neither
        // side read anything.
        EXPECT_FALSE(entriesOf(b->exifProperties()).empty()) << id;
        EXPECT_FALSE(entriesOf(b->adjustmentProperties()).empty()) << id;
    }
    // Nothing is deleted from a read-only library.
    auto all = std::make_shared<ZbRidList>();
    for (int64_t id = 1; id <= 24; ++id) all->setRid(static_cast<uint64_t>(id));
    QNVersion::deleteSearchablePropertiesForVersionIdsFromDatabase(all, s.db);
    // Another fresh library is opened so that the value must come from the file. The caches of
    // `s.db` could still answer after a deletion.
    auto again = Sample::version(s.open(), 2);
    EXPECT_EQ(entriesOf(again->exifProperties())["ApertureValue"], number(2.8));
}

namespace {

// A fill of one version's EXIF cache, by itself or in a batch.
enum class Fill { Single, Batch };

// Both ways report to the fill observer by table name, so one observer can stop or break either of
// them at the same point.
void fill(Fill how, const std::shared_ptr<QNVersion>& v) {
    if (how == Fill::Single) {
        v->fetchExifProperties();
    } else {
        QNVersion::prefetchExifPropertiesForVersions(ZbModelArray{v});
    }
}

// The observer is shared by all threads, and a reader that fills the cache itself triggers it as
// well. The flag lets only the filler pause; without it the reader would wait for its own signal
// until the time ran out.
thread_local bool t_filler = false;

}  // namespace

// A reader that comes while another thread fills the cache gets the whole
// cache, never the half the filler has read so far.
TEST(QNVersionMetadata, AReaderDuringAFillSeesTheWholeCache) {
    for (Fill how : {Fill::Single, Fill::Batch}) {
        Sample s;
        auto v = s.version(4);
        ASSERT_TRUE(v);
        std::mutex lock;
        std::condition_variable changed;
        bool paused = false, readerDone = false;
        // Called after the text rows are read and before the number rows, which leaves the filler
        // with exactly half of the cache.
        QNVersion::setMetadataFillObserver([&](std::string_view table) {
            if (!t_filler || table != "QNExifStringProperty") return;
            std::unique_lock<std::mutex> g(lock);
            paused = true;
            changed.notify_all();
            // Waiting releases the lock, so the main thread can see `paused` and later set
            // `readerDone`. The time limit lets the filler go on if the reader turns out to wait
            // for it, so the test fails instead of hanging.
            changed.wait_for(g, std::chrono::seconds(60), [&] { return readerDone; });
        });
        std::thread filler([&] {
            // Has to be set inside the new thread, since a thread-local set by the main thread
            // would not be visible here.
            t_filler = true;
            fill(how, v);
        });
        {
            std::unique_lock<std::mutex> g(lock);
            // The predicate also covers a filler that paused before this wait began, when its
            // notification had no one to wake.
            ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return paused; }));
        }
        // The filler holds its text rows and has not read the numbers yet.
        std::shared_ptr<ZbLockedDictionary> read = v->exifProperties();
        // Copied while the filler is still paused, so `seen` records what the reader really had at
        // that moment.
        Entries seen = entriesOf(read);
        {
            std::lock_guard<std::mutex> g(lock);
            // Changed under the lock, so the filler can't miss it between testing its condition
            // and going to sleep.
            readerDone = true;
        }
        changed.notify_all();
        // The filler must have finished before the checks below, which ask whether its late result
        // replaced the reader's dictionary.
        filler.join();
        // Model comes from the text table and ApertureValue from the number table, so having both
        // shows that neither half is missing.
        EXPECT_EQ(seen["Model"], Value(s.text(4))) << static_cast<int>(how);
        EXPECT_EQ(seen["ApertureValue"], number(2.8)) << static_cast<int>(how);
        EXPECT_EQ(seen["LensModel"], Value("Lens 50mm")) << static_cast<int>(how);
        // One cache stays published: the first that was whole.
        EXPECT_EQ(v->exifProperties(), read);
        // The published dictionary must not have been added to either; the pointer check above
        // would not notice that.
        EXPECT_EQ(entriesOf(v->exifProperties()), seen);
    }
}

// A fill that fails keeps what it read, publishes it, and counts as loaded.
TEST(QNVersionMetadata, AFailedFillPublishesWhatItRead) {
    struct Case {
        Fill how;
        const char* logged;
    };
    for (const Case& c : {Case{Fill::Single, "Caught exception in fetchExifProperties: Stop: after the texts"},
                          Case{Fill::Batch, "Caught exception in prefetchExifPropertiesForVersions:: Stop: after the texts"}}) {
        Sample s;
        auto v = s.version(7);
        auto w = s.version(10);
        // Throws once the text rows are in hand, so the number rows are not read in that fill.
        QNVersion::setMetadataFillObserver([](std::string_view table) {
            if (table == "QNExifStringProperty") throw platform::Exception("Stop", "after the texts");
        });
        fill(c.how, v);
        // `v` is already loaded from the call before, so this batch has just `w` left to fill, and
        // `w` meets the same failure.
        if (c.how == Fill::Batch) QNVersion::prefetchExifPropertiesForVersions(ZbModelArray{v, w});
        // Removed before the checks, so a second read would now succeed. That gives meaning to the
        // missing ApertureValue at the end: it stays missing because no read takes place.
        QNVersion::setMetadataFillObserver(nullptr);
        EXPECT_TRUE(s.logged(c.logged)) << c.logged;
        ASSERT_TRUE(v->hasLoadedExifPropertyCache());
        Entries exif = entriesOf(v->exifProperties());
        EXPECT_EQ(exif["Model"], Value(s.text(7)));
        EXPECT_EQ(exif.count("ApertureValue"), 0u);
        if (c.how == Fill::Batch) {
            EXPECT_EQ(entriesOf(w->exifProperties())["Model"], Value(s.text(10)));
        }
        // Loaded is loaded: no second read.
        v->fetchExifProperties();
        EXPECT_EQ(entriesOf(v->exifProperties()).count("ApertureValue"), 0u);
    }
}

// The EXIF answers that are more than a stored value, over values put in the cache.
TEST(QNVersionMetadata, ExifKeysWithRulesOfTheirOwn) {
    Sample s;
    auto v = s.first({2, 3, 4, 5, 6, 7, 8}, [](const QNVersion& x) { return !x.isAudio(); });
    ASSERT_TRUE(v);
    // This is the version's live cache, so values set or removed through it change the version's
    // answers without touching the library.
    std::shared_ptr<ZbLockedDictionary> exif = v->exifProperties();
    struct Case {
        std::vector<std::pair<const char*, Value>> values;
        Value whiteBalance;
    };
    // Traced by row: a WhiteBalance of 0 answers 0 whatever the light source. A WhiteBalance of 1
    // answers the light source, here 3, and falls back to the index when there is none, so 8
    // becomes 11. An index alone is mapped as well, 21 to 1021, while 22 and -1 give null. With no
    // value at all the answer is 0.
    const Case cases[] = {
        {{{"WhiteBalance", Value(0)}, {"LightSource", Value(4)}}, Value(0)},
        {{{"WhiteBalance", Value(1)}, {"LightSource", Value(3)}}, Value(3)},
        {{{"WhiteBalance", Value(1)}, {"WhiteBalanceIndex", Value(8)}}, Value(11ULL)},
        {{{"WhiteBalanceIndex", Value(21)}}, Value(1021ULL)},
        {{{"WhiteBalanceIndex", Value(22)}}, Value()},
        {{{"WhiteBalanceIndex", Value(-1)}}, Value()},
        {{}, Value(0ULL)},
    };
    for (const Case& c : cases) {
        // Clears all three keys first, since a value from the sample or from the previous case
        // would change which rule applies.
        for (const char* key : {"WhiteBalance", "LightSource", "WhiteBalanceIndex"}) exif->removeObjectForKey(Value(key));
        for (const auto& [key, value] : c.values) exif->setObjectForKey(value, Value(key));
        EXPECT_EQ(v->whiteBalance(), c.whiteBalance) << exif->description();
        EXPECT_EQ(v->valueForKeyPath("exifProperties.WhiteBalance"), c.whiteBalance);
    }
    // Altitude below the reference (odd versions) is negative.
    for (int64_t id : {1, 2}) {
        auto x = s.version(id);
        // Version 1 is expected to answer -12.5 and version 2 answers 12.5, so the sign comes from
        // the reference and not from the caller.
        EXPECT_EQ(x->valueForKeyPath("exifProperties.Altitude"), number(id % 2 ? -12.5 : 12.5)) << id;
        EXPECT_EQ(x->flashFired(), id % 2 != 0) << id;
    }
    EXPECT_EQ(v->valueForKeyPath("exifProperties.ImageDate"), Value(*v->imageDate()));
    EXPECT_EQ(v->valueForKeyPath("exifProperties.Latitude"), v->exifLatitude());
    exif->setObjectForKey(Value(640), Value("PixelWidth"));
    EXPECT_EQ(v->valueForKeyPath("exifProperties.PixelWidth"), Value(640));
    // The sample may have no audio version among these ids, in which case the audio checks are
    // skipped. For audio, PixelWidth answers null even though the cache was just given 640.
    if (auto audio = s.first({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, [](const QNVersion& x) { return x.isAudio(); })) {
        audio->exifProperties()->setObjectForKey(Value(640), Value("PixelWidth"));
        EXPECT_TRUE(audio->valueForKeyPath("exifProperties.PixelWidth").isNull());
        EXPECT_FALSE(audio->basicProperties()->objectForKey(Value("Orientation")).isString());
    }
    EXPECT_EQ(v->cameraModelFromExif(), exif->objectForKey(Value("Model")));
}

namespace {

// Reads "yyyyMMddTHHmmss"-like texts: answers them as a date of their length,
// written back with a "D" before the text it saw.
class RecordingTransformer : public platform::ValueTransformer {
public:
    // The method is const in the base class, so the recorded texts have to be mutable. A refused
    // text is recorded as well, before null is returned.
    Value transformedValue(const Value& value) const override {
        seen.push_back(value.string());
        // The date is merely the position of the text, counted from one: the third text seen
        // becomes a date of 3 seconds.
        return refuse ? Value() : Value(platform::Date{static_cast<double>(seen.size())});
    }
    // Undoes the numbering, so a date of 3 seconds finds index 2. A date this object did not hand
    // out makes `at` throw.
    Value reverseTransformedValue(const Value& value) const override { return Value("D" + seen.at(static_cast<size_t>(value.date().seconds) - 1)); }
    mutable std::vector<std::string> seen;
    bool refuse = false;
};

}  // namespace

// The dated IPTC keys are read with their time through the host's
// transformer; without a time, a transformer or a date, the stored text stands.
TEST(QNVersionMetadata, IptcDatesGoThroughTheHostTransformerOnlyWithATime) {
    Sample s;
    auto v = s.version(2);
    std::shared_ptr<ZbLockedDictionary> iptc = v->iptcProperties();
    EXPECT_EQ(v->valueForKeyPath("iptcProperties.DateCreated"), Value("2010-05-12"));

    auto transformer = std::make_shared<RecordingTransformer>();
    // Registered by name for the whole process, so it must be removed before the test ends or
    // later tests would get it too.
    platform::ValueTransformer::setValueTransformerForName(transformer, "StringToDate");
    struct Case {
        const char* key;
        Value stored;
        const char* timeKey;
        Value time;
        Value answer;
    };
    // Dashes and colons are dropped and the two parts joined with a T: "2010-05-12" and "10:11:12"
    // reach the transformer as "20100512T101112". ExpirationDate carries its time in its own text
    // and needs no second key. ReleaseDate has no time and stays as stored, and so does
    // ReferenceDate although it has one.
    const Case cases[] = {
        {"DateCreated", Value("2010-05-12"), "TimeCreated", Value("10:11:12"), Value("D20100512T101112")},
        {"ExpirationDate", Value("2011-06-13T0102"), "ExpirationTime", Value(), Value("D20110613T0102")},
        {"ReleaseDate", Value("2012-07-14"), "ReleaseTime", Value(), Value("2012-07-14")},
        {"DigitalCreationDate", Value("2013-08-15"), "DigitalCreationTime", Value("09:08"), Value("D20130815T0908")},
        {"ReferenceDate", Value("2014-09-16"), "ReferenceTime", Value("01:02"), Value("2014-09-16")},
    };
    for (const Case& c : cases) {
        iptc->setObjectForKey(c.stored, Value(c.key));
        iptc->setValueForKey(c.time, c.timeKey);
        const size_t before = transformer->seen.size();
        EXPECT_EQ(v->valueForKeyPath(std::string("iptcProperties.") + c.key), c.answer) << c.key;
        // A leading "D" marks an answer that went through the transformer. For the rest the call
        // count must not move, so an unused call would be noticed as well.
        if (!c.answer.string().starts_with("D")) {
            EXPECT_EQ(transformer->seen.size(), before) << "no call without a time: " << c.key;
        }
    }
    // DateCreated still has its time from the first case, so the transformer is asked, answers
    // null, and the stored text has to come back.
    transformer->refuse = true;
    EXPECT_EQ(v->valueForKeyPath("iptcProperties.DateCreated"), Value("2010-05-12"));
    platform::ValueTransformer::setValueTransformerForName(nullptr, "StringToDate");
    // The time for this key is still cached, so the missing transformer is what makes the stored
    // text stand.
    EXPECT_EQ(v->valueForKeyPath("iptcProperties.DigitalCreationDate"), Value("2013-08-15"));
}

// Checks that the basic dictionary, the key paths and the typed accessors agree, and how unknown
// keys, refreshed entries and odd sizes are answered.
TEST(QNVersionMetadata, BasicPropertiesAndKeyPaths) {
    // Fixes the clock, time zone and locale so that formatted texts don't depend on the machine.
    // It is declared before the sample, so it is in force while the library opens and until it has
    // closed.
    platform::ScopedEnvironment pinned(platform::Date{400000000}, "UTC", "en_US");
    Sample s;
    auto v = s.first({2, 3, 4, 5, 6, 7, 8, 9}, [](const QNVersion& x) { return !x.isAudio(); });
    ASSERT_TRUE(v);
    EXPECT_EQ(v->valueForKeyPath("basicProperties.MainRating"), Value(static_cast<long long>(v->mainRating())));
    EXPECT_EQ(v->valueForKeyPath("basicProperties.Flagged"), Value(v->isFlagged()));
    EXPECT_EQ(v->valueForKeyPath("name"), Value(*v->name()));
    // An unknown key gives null and a log line and does not throw, so a mistyped key path shows up
    // only in the log.
    EXPECT_TRUE(v->valueForKeyPath("basicProperties.NoSuchKey").isNull());
    EXPECT_TRUE(s.logged("missing Basic key: NoSuchKey"));
    EXPECT_TRUE(v->valueForKeyPath("badges.Anything").isNull());
    // Keys the record lacks are asked of its preview state.
    ASSERT_TRUE(v->imageProxyState());
    EXPECT_EQ(platform::valueForKey(Value(v), "fullSizePreviewUpToDate"), platform::valueForKey(Value(v->imageProxyState()), "fullSizePreviewUpToDate"));

    Entries basic = entriesOf(v->basicProperties());
    EXPECT_EQ(basic["VersionName"], Value(*v->name()));
    EXPECT_EQ(basic["FileName"], Value(*v->fileName()));
    EXPECT_EQ(basic["ColorLabel"], Value(static_cast<long long>(v->colorLabelIndex())));
    EXPECT_EQ(basic["ProjectName"], Value(*v->projectDisplayName()));
    EXPECT_EQ(basic["FileSize"], v->fileSize());
    EXPECT_EQ(basic["AspectRatio"], Value("4:3"));
    // The dictionary has no entry for an unflagged version, whereas the key path above still
    // answers false.
    EXPECT_EQ(basic.count("Flagged"), v->isFlagged() ? 1u : 0u);
    EXPECT_EQ(basic["PixelSize"], v->valueForKeyPath("basicProperties.PixelSize"));
    EXPECT_NE(basic["PixelSize"].string().find("12"), std::string::npos) << "the megapixels: " << basic["PixelSize"].string();
    // The stored text has just the two sides, joined by the UTF-8 multiplication sign. The
    // megapixels, 4000 times 3000 or 12 million, are added when the value is shown.
    EXPECT_EQ(v->storedBasicProperties().get("PixelSize"), Value("4000 \xC3\x97 3000"));
    // Replaces the cached size with 5; updating the key path afterwards must bring the entry back
    // in line with `fileSize()`.
    v->receiveFileSize(Value(5));
    EXPECT_EQ(v->basicProperties()->objectForKey(Value("FileSize")), Value(5));
    v->updatePropertiesForKeyPath("basicProperties.FileSize");
    EXPECT_EQ(v->basicProperties()->objectForKey(Value("FileSize")), v->fileSize());

    struct Size {
        uint64_t w, h;
        std::string orientation, ratio;
    };
    // The edge cases are the zero sides: 0x0 counts as portrait and not as square, and 10x0 gives
    // "1:1" instead of dividing by zero. Otherwise the ratio is reduced, so 1080x1920 becomes
    // 9:16.
    for (const Size& c : {Size{0, 0, QNPropertyMgr::orientationPortrait(), "1:1"}, Size{3000, 3000, QNPropertyMgr::orientationSquare(), "1:1"},
                          Size{4000, 3000, QNPropertyMgr::orientationLandscape(), "4:3"}, Size{1080, 1920, QNPropertyMgr::orientationPortrait(), "9:16"},
                          Size{10, 0, QNPropertyMgr::orientationPortrait(), "1:1"}}) {
        EXPECT_EQ(QNVersion::orientationStringForSize(XTMakeSize(c.w, c.h)), c.orientation) << c.w << "x" << c.h;
        EXPECT_EQ(QNVersion::formattedAspectRatioForSize(XTMakeSize(c.w, c.h)), c.ratio) << c.w << "x" << c.h;
    }
}

// Names come once each, sorted by their numbers, and a cut never splits a pair.
TEST(QNVersionMetadata, KeywordNamesAreDistinctSortedAndCutWhole) {
    // The order of names depends on the locale, so it is pinned. Numbers inside names compare by
    // value, which puts "Shot 2" before "Shot 10".
    platform::ScopedEnvironment pinned(platform::Date{400000000}, "UTC", "en_US");
    Sample s;
    auto v = s.version(kSampleKeywordNamesVersion);
    const std::string longName = kSampleLongKeywordName;
    EXPECT_EQ(v->keywordNamesWithTruncationIncludeParents(false, false), (std::vector<std::string>{"Dup", "Shot 2", "Shot 10", longName}));
    // The first argument asks for cutting and the second for parents. Just the long name changes
    // here; the short ones come back whole.
    EXPECT_EQ(v->keywordNamesWithTruncationIncludeParents(true, false), (std::vector<std::string>{"Dup", "Shot 2", "Shot 10", std::string(63, 'x')}));
    EXPECT_TRUE(s.logged("Got no name for keyword:"));
    EXPECT_TRUE(v->hasKeywords());
    EXPECT_EQ(v->keywordNamesAsString(), "Dup, Shot 2, Shot 10, " + longName);
    EXPECT_EQ(v->valueForKeyPath("iptcProperties.Keywords"), Value(*v->keywordNamesAsString()));
    // There are more keywords than names: repeats and the keyword without a name are dropped while
    // the names are made, and the list itself keeps them.
    EXPECT_EQ(v->sortedKeywords().size(), 6u);

    // With the ancestors: France brings Europe.
    auto child = s.version(2);
    EXPECT_EQ(child->keywordNames(), (std::vector<std::string>{"France"}));
    EXPECT_EQ(child->keywordNamesWithTruncationIncludeParents(false, true), (std::vector<std::string>{"Europe", "France"}));

    // A version without keywords, and one told it has none.
    auto none = s.version(8);
    EXPECT_FALSE(none->hasKeywords());
    // No keywords gives an empty optional and not an empty string or list, so callers can tell
    // absence from an empty text.
    EXPECT_EQ(none->keywordNamesAsString(), std::nullopt);
    EXPECT_EQ(none->keywordNames(), std::nullopt);
    none->iptcProperties();
    EXPECT_TRUE(none->iptcProperties()->objectForKey(Value("Keywords")).isNull());
    // Caching an empty set overrides the library for this record. The remembered answer has to be
    // reset as well, so that `hasKeywords` is worked out again from the cache and answers false.
    child->cacheKeywords({});
    child->setHasKeywordsToUnknown();
    EXPECT_FALSE(child->hasKeywords());
    // With the cache cleared and the answer reset once more, the version finds its France keyword
    // in the library again.
    child->clearKeywordCache();
    child->setHasKeywordsToUnknown();
    EXPECT_TRUE(child->hasKeywords());
}

// Contrasts a version that has places with one that has none, through the set, the hierarchy and
// the key paths.
TEST(QNVersionMetadata, PlacesOfAVersion) {
    Sample s;
    auto placed = s.version(9);
    ASSERT_TRUE(placed->hasPlaces());
    std::optional<ZbModelSet> places = placed->places();
    ASSERT_TRUE(places);
    EXPECT_EQ(places->size(), 4u);
    std::shared_ptr<QNPlace> checked = placed->checkedPlace();
    ASSERT_TRUE(checked);
    EXPECT_EQ(placed->localizedPlaceName(), checked->localizedPlaceName());
    platform::Dictionary hierarchy = placed->placeHierarchyByType();
    // Compares pointers, so the hierarchy must hold the same place object that `checkedPlace`
    // returned.
    EXPECT_EQ(hierarchy.get("kPlaceType").objectAs<QNPlace>(), checked);
    std::optional<platform::Dictionary> properties = placed->placesProperties();
    ASSERT_TRUE(properties);
    for (const ZbModelPtr& m : *places) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        // A place may have no type key; such a place has no property of its own to look up and is
        // passed over.
        if (std::optional<std::string> key = p->placeTypeKey()) {
            EXPECT_TRUE(properties->contains(*key)) << *key;
            EXPECT_EQ(placed->valueForKeyPath("placesProperties." + *key), properties->get(*key));
        }
    }

    // Without places the set and the properties are absent, while the hierarchy is an empty
    // dictionary, so callers need a different test for each.
    auto bare = s.version(2);
    EXPECT_FALSE(bare->hasPlaces());
    EXPECT_FALSE(bare->places());
    EXPECT_FALSE(bare->placesProperties());
    EXPECT_TRUE(bare->placeHierarchyByType().empty());
    EXPECT_EQ(bare->localizedCityName(), std::nullopt);
}
