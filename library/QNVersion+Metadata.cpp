// The metadata side of a version: the EXIF conveniences and the metadata
// caches and their loading from Properties.rmdb.
//
// A cache is filled in a dictionary of its own and published on the record
// only when the fill is done (or failed): a published cache counts as loaded,
// so a reader must never meet one that is still being filled. Two threads
// that fill the same cache at once both read; the first to publish wins.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "DateTime.h"
#include "Exception.h"
#include "Format.h"
#include "QNDatabase.h"
#include "QNExifNumberPropertyEntity.h"
#include "QNExifStringPropertyEntity.h"
#include "QNImageProxyState.h"
#include "QNIptcPropertyEntity.h"
#include "QNOtherPropertyEntity.h"
#include "QNPropertyMgr.h"
#include "QNSearchableProperty.h"
#include "QNStatisticEntity.h"
#include "QNStrings.h"
#include "QNUniqueStringEntity.h"
#include "QNVersion.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ValueTransformer.h"
#include "ZbKResultSet.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"
#include "ZbRidList.h"

// Loads a version's EXIF, IPTC, custom, adjustment and statistic properties from the database into
// per-record dictionaries, one version at a time or in batches, and derives a few EXIF answers
// from them. A getter checks its cache, runs the matching fetch if it is missing, and returns the
// shared dictionary. A fetch first caches the texts its rows refer to, then turns the rows into
// entries, and publishes under _spinlock. The batch prefetches do the same with one statement per
// table for many versions, sorting rows to their versions by id. Clearing the caches makes the
// next getter read again.
inline namespace RM31_ {

using platform::Array;
using platform::Value;
using platform::ValueSet;

namespace {

using DictPtr = std::shared_ptr<ZbLockedDictionary>;

constexpr uint64_t kDeletionChunk = 4500000;

// ---- The fill observer (tests) ----

std::atomic<bool> g_hasFillObserver{false};
// Guards g_fillObserver. The atomic beside it lets a fill skip this lock when no observer is set.
std::mutex g_fillObserverLock;
std::shared_ptr<const QNVersion::MetadataFillObserver> g_fillObserver;

// The observer is copied under the lock and called after it is released, so it may itself call
// setMetadataFillObserver without deadlock, and stays alive if another thread replaces it
// meanwhile.
void observeFill(const std::string& table) {
    if (!g_hasFillObserver.load(std::memory_order_acquire)) return;
    std::shared_ptr<const QNVersion::MetadataFillObserver> observer;
    {
        std::lock_guard<std::mutex> g(g_fillObserverLock);
        observer = g_fillObserver;
    }
    if (observer && *observer) (*observer)(table);
}

// ---- Rows ----

std::string exceptionText(const std::exception& e) {
    if (auto* p = dynamic_cast<const platform::Exception*>(&e)) return p->name() + ": " + p->reason();
    return e.what();
}

// Runs `body`; an exception is logged under the operation's name and ends
// the fill, which keeps what it read.
template <class Body>
void guardedFill(const char* operation, Body body) {
    // Only exceptions derived from std::exception stop here; others pass on to the caller. Since
    // control returns normally after the log, the fetches go on to publish a partly filled cache,
    // which is not read again until it is cleared.
    try {
        body();
    } catch (const std::exception& e) {
        platform::systemLog(std::string("Caught exception in ") + operation + ": " + exceptionText(e));
    }
}

// One select of a property table; the result set is closed however the rows end.
template <class Row>
void eachRow(ZbEntity& entity, const std::string& selectList, const std::string& where, const Value& args, Row row) {
    // No statement means no rows, which callers can't tell from an empty table.
    ZbPreparedSqlPtr sql = entity.sqlForSelectWhere(selectList, where);
    if (!sql) return;
    ZbKResultSetPtr rs = sql->queryWithArgs(args);
    // The destructor does the closing, so it also happens when row throws out of the loop. It
    // holds a reference to rs and so must be declared after it.
    struct Closer {
        ZbKResultSetPtr& rs;
        ~Closer() {
            if (rs) rs->close();
        }
    } closer{rs};
    while (rs && rs->next()) row(*rs);
}

// The texts of the rows' string ids, into the unique-string cache with one query.
void cacheTextsOfRows(ZbEntity& entity, const std::shared_ptr<QNUniqueStringEntity>& strings, const std::string& where, const Value& args) {
    if (!strings) return;
    // Outstanding writes are waited for before the ids are collected, and the row select of the
    // caller follows after that.
    entity.waitForOutstandingWrites();
    ZbRidList ids;
    entity.insertIntoRidListIdsForColumnWhereArgs(&ids, "stringId", where, args);
    strings->cacheStringsForStringIds(&ids);
}

// Reads the cache alone, so cacheTextsOfRows must have run for the same rows. A null id or a text
// that isn't cached gives a null value, which put drops and the other-property fills take as a
// sign to use the number.
Value cachedText(const std::shared_ptr<QNUniqueStringEntity>& strings, const Value& stringId) {
    if (!strings || stringId.isNull()) return Value();
    std::optional<std::string> text = strings->cachedStringForId(stringId);
    return text ? Value(std::move(*text)) : Value();
}

std::optional<std::string> internedKey(ZbKResultSet& rs, int64_t column) { return QNSearchableProperty::reusablePropertyKey(rs.stringForColumnIndex(column)); }

// A later row of a key replaces the earlier value; a missing value adds nothing.
void put(ZbLockedDictionary* cache, const std::optional<std::string>& key, const Value& value) {
    // The cache may be null: rows of the other-property table can belong to a type whose cache
    // isn't loaded, and those are dropped here.
    if (!cache || !key || value.isNull()) return;
    cache->setObjectForKey(value, Value(*key));
}

Value imageDateValue(const QNVersion& version) {
    std::optional<platform::Date> date = version.imageDate();
    return date ? Value(*date) : Value();
}

// For the key ImageDate the stored number is ignored and the version's own imageDate is used. If
// it has none, the value is null and put leaves the key out.
Value exifNumberValue(const QNVersion& version, const std::optional<std::string>& key, ZbKResultSet& rs) {
    if (key && *key == "ImageDate") return imageDateValue(version);
    return rs.doubleNumberForColumnIndex(2);
}

// The whole list is one argument, matching the single #? in the where clause.
Value listArgs(const std::shared_ptr<ZbRidList>& ids) { return Value(Array{Value(ids)}); }

std::shared_ptr<QNVersion> asVersion(const ZbModelPtr& model) { return std::dynamic_pointer_cast<QNVersion>(model); }

// ---- Batch fills ----

// The fills of one prefetch: one (or, for the other group, two) private
// dictionaries per version id, and the id list the statements bind whole.
struct BatchFill {
    struct Entry {
        // Different record objects with the same id. They share one fill and later one published
        // dictionary.
        std::vector<std::shared_ptr<QNVersion>> versions;
        // For the other-property group, fill takes the custom values and second the adjustments;
        // second is null in the other groups.
        DictPtr fill, second;
    };

    std::shared_ptr<QNDatabase> database;
    // Stays null until the first add, which is how the prefetches see that there is nothing to
    // fetch.
    std::shared_ptr<ZbRidList> ids;
    std::vector<Entry> entries;
    std::unordered_map<uint64_t, size_t> byId;
    uint64_t lastId = 0;
    // Points into entries, so all adds must come before the first entryFor: a growing vector would
    // move the entries and leave this dangling.
    Entry* last = nullptr;

    void add(const std::shared_ptr<QNVersion>& version, bool twoCaches) {
        const uint64_t id = version->modelId();
        // The index stored is the place the push_back below will fill. With id 7 added first,
        // byId[7] is 0; a second object with id 7 is not inserted and joins entries[0].versions,
        // unless that same object is already there.
        auto [it, inserted] = byId.try_emplace(id, entries.size());
        if (!inserted) {
            std::vector<std::shared_ptr<QNVersion>>& vs = entries[it->second].versions;
            if (std::find(vs.begin(), vs.end(), version) == vs.end()) vs.push_back(version);
            return;
        }
        if (!ids) ids = std::make_shared<ZbRidList>();
        ids->setRid(id);
        entries.push_back(Entry{{version}, std::make_shared<ZbLockedDictionary>(), twoCaches ? std::make_shared<ZbLockedDictionary>() : nullptr});
    }

    // The entry of a row's version; consecutive rows of one version reuse it.
    Entry* entryFor(const Value& versionId) {
        if (versionId.isNull()) return nullptr;
        const uint64_t id = versionId.unsignedLongLongValue();
        // Testing last as well keeps an id of 0 from matching the initial lastId before anything
        // was found.
        if (last && id == lastId) return last;
        auto it = byId.find(id);
        // A row for an id that wasn't collected gives null, and the callers skip it.
        last = it == byId.end() ? nullptr : &entries[it->second];
        lastId = id;
        return last;
    }
};

// Collects the versions whose cache is missing, all of one database: the
// first real database among them; a version of another library is left for
// its own fetch rather than given this library's rows.
template <class Missing>
BatchFill collectVersions(const ZbModelArray& versions, bool markRecentlyUsed, bool twoCaches, Missing missing) {
    BatchFill batch;
    const std::shared_ptr<QNDatabase> none = QNDatabase::noQNDatabase();
    for (const ZbModelPtr& model : versions) {
        std::shared_ptr<QNVersion> v = asVersion(model);
        if (!v) continue;
        // Comes before the missing test, so versions whose cache is already loaded are marked too.
        if (markRecentlyUsed) v->setWasRecentlyUsed(true);
        if (!missing(*v)) continue;
        std::shared_ptr<QNDatabase> db = v->qnDatabase();
        if (!db || db == none) continue;
        // The first usable version decides the database. With versions from A, B and A, both from
        // A are collected and the one from B is passed over.
        if (!batch.database) batch.database = db;
        if (db != batch.database) continue;
        batch.add(v, twoCaches);
    }
    return batch;
}

// The light-source codes of the white-balance index.
constexpr unsigned kWhiteBalanceSources[] = {0, 1, 10, 3, 2, 4, 1006, 1007, 11, 1009, 1010, 1011, 1012, 13, 12, 1015, 1016, 1017, 1018, 1019, 1020, 1021};

}  // namespace

// ======================================================================
// EXIF conveniences
// ======================================================================

Value QNVersion::cameraModelFromExif() const {
    DictPtr exif = exifProperties();
    return exif ? exif->objectForKey(Value("Model")) : Value();
}

// Both coordinates are needed; one alone doesn't count as a location.
bool QNVersion::hasLocation() const { return !exifLatitude().isNull() && !exifLongitude().isNull(); }

bool QNVersion::flashFired() const {
    Value flash = valueForKeyPath("exifProperties.Flash");
    // In EXIF the lowest bit of Flash says whether it fired and the higher bits carry other
    // details. So 9 (binary 1001) gives true and 16 (binary 10000) gives false.
    return (static_cast<int16_t>(flash.longLongValue()) & 1) != 0;
}

Value QNVersion::whiteBalance() const {
    DictPtr exif = exifProperties();
    if (!exif) return Value();
    Value balance = exif->objectForKey(Value("WhiteBalance"));
    // A numeric 0 is returned at once, before LightSource is looked at. Any other balance, or
    // none, falls through to the light source and then to the index.
    if (balance.isNumber() && balance == Value(0)) return balance;
    Value source = exif->objectForKey(Value("LightSource"));
    if (!source.isNull()) return source;
    Value index = exif->objectForKey(Value("WhiteBalanceIndex"));
    // A missing index counts as 0. The table has 22 entries, so 0 to 21 are valid: index 2 gives
    // 10, index 21 gives 1021, and 22 or a negative index gives a null value.
    const int64_t i = index.isNull() ? 0 : index.longLongValue();
    if (i < 0 || i >= static_cast<int64_t>(std::size(kWhiteBalanceSources))) return Value();
    return Value(static_cast<unsigned long long>(kWhiteBalanceSources[i]));
}

// ======================================================================
// Caches
// ======================================================================

void QNVersion::setMetadataFillObserver(MetadataFillObserver observer) {
    std::lock_guard<std::mutex> g(g_fillObserverLock);
    g_fillObserver = observer ? std::make_shared<const MetadataFillObserver>(std::move(observer)) : nullptr;
    // Stored after the pointer, with release order to match the acquire in observeFill. An empty
    // observer clears both. A fill that has already taken its copy may still call the old observer
    // after this returns.
    g_hasFillObserver.store(g_fillObserver != nullptr, std::memory_order_release);
}

// Returns the dictionary that ended up in the field, which is the earlier one if another thread
// got there first. The losing one is freed with the parameter, after the lock is released.
DictPtr QNVersion::publishCache(DictPtr& field, DictPtr filled) const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!field) field = std::move(filled);
    return field;
}

DictPtr QNVersion::exifProperties() const {
    if (!hasLoadedExifPropertyCache()) fetchExifProperties();
    DictPtr exif = lockedGet(m_exifProperties);
    // A fetch publishes even when reading failed, so null here means the cache was cleared again
    // between the fetch and this read.
    if (!exif) platform::systemLog("m_exifProperties still nil for QNVersion " + description());
    return exif;
}

DictPtr QNVersion::iptcProperties() const {
    // The keyword entry is added only if this call does the loading. A cache published earlier by
    // fetchIptcProperties or a prefetch didn't get it, and needs loadIptcKeywords.
    if (!hasLoadedIptcPropertyCache()) fetchIptcPropertiesWithKeywords(true);
    return lockedGet(m_iptcProperties);
}

DictPtr QNVersion::customProperties() const {
    if (!hasLoadedOtherPropertyCache()) fetchOtherProperties();
    return lockedGet(m_customProperties);
}

DictPtr QNVersion::adjustmentProperties() const {
    // One fetch fills this cache and the custom one, because their rows share a table.
    if (!lockedGet(m_adjustmentProperties)) fetchOtherProperties();
    return lockedGet(m_adjustmentProperties);
}

DictPtr QNVersion::statistics() const {
    // Originals have no statistics: they get null, and no query is run.
    if (isOriginal()) return nullptr;
    if (!hasLoadedStatisticCache()) fetchStatisticProperties();
    return lockedGet(m_statistics);
}

// Returns what is loaded and starts no fetch, so it can be called in the middle of a fill. Null
// means not loaded, or a type without a cache.
DictPtr QNVersion::propertyValueCacheForPropertyType(int32_t type) const {
    switch (type) {
        case kQNPropertyTypeExif: return lockedGet(m_exifProperties);
        case kQNPropertyTypeIptc: return lockedGet(m_iptcProperties);
        case kQNPropertyTypeCustomInfo: return lockedGet(m_customProperties);
        case kQNPropertyTypeAdjustment: return lockedGet(m_adjustmentProperties);
        case kQNPropertyTypeStatistic: return lockedGet(m_statistics);
        default: return nullptr;
    }
}

// Publishes an empty cache if there is none. It counts as loaded, so later getters return it
// without reading the database.
void QNVersion::createExifPropertyCache() const {
    if (!hasLoadedExifPropertyCache()) publishCache(m_exifProperties, std::make_shared<ZbLockedDictionary>());
}

void QNVersion::createIptcPropertyCache() const {
    if (!hasLoadedIptcPropertyCache()) publishCache(m_iptcProperties, std::make_shared<ZbLockedDictionary>());
}

void QNVersion::createOtherPropertyCache() const {
    if (hasLoadedOtherPropertyCache()) return;
    auto custom = std::make_shared<ZbLockedDictionary>();
    auto adjustments = std::make_shared<ZbLockedDictionary>();
    // Both dictionaries are made before this point, to keep allocation out of the spin lock.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // The custom cache decides for the pair. Another thread may have published since the first
    // test, so it is tested again under the lock.
    if (m_customProperties) return;
    m_customProperties = std::move(custom);
    if (!m_adjustmentProperties) m_adjustmentProperties = std::move(adjustments);
}

void QNVersion::createStatisticCache() const {
    if (!hasLoadedStatisticCache()) publishCache(m_statistics, std::make_shared<ZbLockedDictionary>());
}

void QNVersion::createSearchablePropertyCache() const {
    createExifPropertyCache();
    createIptcPropertyCache();
    createOtherPropertyCache();
    if (!isOriginal()) createStatisticCache();
}

// Moving out leaves the fields null, so the next getter fetches again. A caller that already holds
// a dictionary keeps the old one alive and unchanged.
void QNVersion::clearSearchablePropertyCache() const {
    DictPtr exif, iptc, custom, adjustments, stats;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    exif = std::move(m_exifProperties);
    iptc = std::move(m_iptcProperties);
    custom = std::move(m_customProperties);
    adjustments = std::move(m_adjustmentProperties);
    stats = std::move(m_statistics);
}

// ---- Select lists ----

const std::string& QNVersion::stringPropertySelectList() {
    // The row readers use column numbers, so the order is fixed: key 0, version id 1, value 2. The
    // number list below keeps the same places.
    static const std::string list = ZbEntity::makeList({"propertyKey", "versionId", "stringId"});
    return list;
}

const std::string& QNVersion::numberPropertySelectList() {
    static const std::string list = ZbEntity::makeList({"propertyKey", "versionId", "numberProperty"});
    return list;
}

const std::string& QNVersion::otherPropertySelectList() {
    // The type in column 1 shifts the rest: version id is 2, text id 3 and number 4. The
    // other-property fills depend on these places.
    static const std::string list = ZbEntity::makeList({"propertyKey", "propertyType", "versionId", "stringId", "numberProperty"});
    return list;
}

// Builds the three static lists ahead of their first use in a fetch.
void QNVersion::initializeProperties() {
    (void)stringPropertySelectList();
    (void)numberPropertySelectList();
    (void)otherPropertySelectList();
}

// ---- Single fetches ----

void QNVersion::fetchExifProperties() const {
    if (hasLoadedExifPropertyCache()) return;
    auto fill = std::make_shared<ZbLockedDictionary>();
    guardedFill("fetchExifProperties", [&] {
        std::shared_ptr<QNDatabase> db = qnDatabase();
        std::shared_ptr<QNUniqueStringEntity> strings = db->uniqueStringEntity();
        const std::string where = "versionId=?";
        const Value args(Array{modelIdAsNumber()});
        if (std::shared_ptr<QNExifStringPropertyEntity> texts = db->exifStringPropertyEntity()) {
            // Must come before the rows are read, since cachedText below doesn't query.
            cacheTextsOfRows(*texts, strings, where, args);
            eachRow(*texts, stringPropertySelectList(), where, args,
                    [&](ZbKResultSet& rs) { put(fill.get(), internedKey(rs, 0), cachedText(strings, rs.intNumberForColumnIndex(2))); });
            observeFill(texts->tableName());
        }
        // Numbers are read after texts into the same dictionary, so a key present in both tables
        // ends up with its number.
        if (std::shared_ptr<QNExifNumberPropertyEntity> numbers = db->exifNumberPropertyEntity()) {
            eachRow(*numbers, numberPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
                std::optional<std::string> key = internedKey(rs, 0);
                put(fill.get(), key, exifNumberValue(*this, key, rs));
            });
            observeFill(numbers->tableName());
        }
    });
    // Stands outside the guarded part so that it also runs after a failure. Otherwise the getter
    // would find no cache and each later call would read again.
    publishCache(m_exifProperties, std::move(fill));
}

void QNVersion::fetchIptcProperties() const { fetchIptcPropertiesWithKeywords(false); }

void QNVersion::fetchIptcPropertiesWithKeywords(bool withKeywords) const {
    if (hasLoadedIptcPropertyCache()) return;
    auto fill = std::make_shared<ZbLockedDictionary>();
    guardedFill("fetchIptcProperties", [&] {
        std::shared_ptr<QNDatabase> db = qnDatabase();
        std::shared_ptr<QNIptcPropertyEntity> iptc = db->iptcPropertyEntity();
        // Leaves only the lambda. An empty cache is still published below.
        if (!iptc) return;
        std::shared_ptr<QNUniqueStringEntity> strings = db->uniqueStringEntity();
        const std::string where = "versionId=?";
        const Value args(Array{modelIdAsNumber()});
        cacheTextsOfRows(*iptc, strings, where, args);
        eachRow(*iptc, stringPropertySelectList(), where, args,
                [&](ZbKResultSet& rs) { put(fill.get(), internedKey(rs, 0), cachedText(strings, rs.intNumberForColumnIndex(2))); });
        observeFill(iptc->tableName());
    });
    // The keyword entry goes in before the cache is seen, as loadIptcKeywords writes it.
    if (withKeywords) {
        std::optional<std::vector<std::string>> names = keywordNames();
        if (names && !names->empty()) fill->setObjectForKey(Value(platform::componentsJoinedByString(*names, ", ")), Value("Keywords"));
    }
    publishCache(m_iptcProperties, std::move(fill));
}

void QNVersion::fetchOtherProperties() const {
    if (hasLoadedOtherPropertyCache()) return;
    auto custom = std::make_shared<ZbLockedDictionary>();
    auto adjustments = std::make_shared<ZbLockedDictionary>();
    guardedFill("fetchOtherProperties", [&] {
        std::shared_ptr<QNDatabase> db = qnDatabase();
        std::shared_ptr<QNOtherPropertyEntity> other = db->otherPropertyEntity();
        if (!other) return;
        std::shared_ptr<QNUniqueStringEntity> strings = db->uniqueStringEntity();
        const std::string where = "versionId=? and propertyType<>5";
        const Value args(Array{modelIdAsNumber()});
        cacheTextsOfRows(*other, strings, where, args);
        eachRow(*other, otherPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
            Value text = cachedText(strings, rs.intNumberForColumnIndex(3));
            // Text wins over the number. A row with text id null and number 2.5 gives 2.5; a row
            // with both gives the text.
            Value value = text.isNull() ? rs.doubleNumberForColumnIndex(4) : text;
            const int64_t type = rs.longLongForColumnIndex(1);
            // Custom and adjustment rows go into the private dictionaries. Rows of another type go
            // straight into that type's published cache, if it is loaded, and are dropped
            // otherwise.
            DictPtr target = type == kQNPropertyTypeCustomInfo   ? custom
                             : type == kQNPropertyTypeAdjustment ? adjustments
                                                                 : propertyValueCacheForPropertyType(static_cast<int32_t>(type));
            put(target.get(), internedKey(rs, 0), value);
        });
        observeFill(other->tableName());
    });
    // The two caches appear under one lock, so no reader can find the custom one published while
    // the adjustments are still missing.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (m_customProperties) return;
    m_customProperties = std::move(custom);
    if (!m_adjustmentProperties) m_adjustmentProperties = std::move(adjustments);
}

void QNVersion::fetchStatisticProperties() const {
    // For an original nothing is published, so m_statistics stays null.
    if (hasLoadedStatisticCache() || isOriginal()) return;
    auto fill = std::make_shared<ZbLockedDictionary>();
    guardedFill("fetchStatisticProperties", [&] {
        std::shared_ptr<QNStatisticEntity> stats = qnDatabase()->statisticEntity();
        if (!stats) return;
        const Value args(Array{modelIdAsNumber()});
        eachRow(*stats, numberPropertySelectList(), "versionId=?", args,
                [&](ZbKResultSet& rs) { put(fill.get(), internedKey(rs, 0), rs.doubleNumberForColumnIndex(2)); });
        observeFill(stats->tableName());
    });
    publishCache(m_statistics, std::move(fill));
}

void QNVersion::fetchSearchablePropertiesWithType(int32_t type) const {
    switch (type) {
        case kQNPropertyTypeExif: fetchExifProperties(); break;
        case kQNPropertyTypeIptc: fetchIptcProperties(); break;
        // Basic properties have no table to read here. Custom, adjustment and unlisted types all
        // fall to the default, since one fetch covers them.
        case kQNPropertyTypeBasic: break;
        case kQNPropertyTypeStatistic: fetchStatisticProperties(); break;
        default: fetchOtherProperties(); break;
    }
}

void QNVersion::updateMetadataChangeDateForPropertyType(int32_t type) {
    // Adjustments, statistics and places don't count as metadata changes, and originals are never
    // marked. Only the need for an update is noted here; no date is written.
    if (type == kQNPropertyTypeAdjustment || type == kQNPropertyTypeStatistic || type == kQNPropertyTypePlaces || isOriginal()) return;
    setNeedsToUpdateMetadataChangeDate(true);
}

// ---- Batch prefetches ----

void QNVersion::prefetchExifPropertiesForVersions(const ZbModelArray& versions) {
    BatchFill batch = collectVersions(versions, true, false, [](const QNVersion& v) { return !v.hasLoadedExifPropertyCache(); });
    // Null when every version was loaded, unusable or not a QNVersion.
    if (!batch.ids) return;
    guardedFill("prefetchExifPropertiesForVersions:", [&] {
        std::shared_ptr<QNUniqueStringEntity> strings = batch.database->uniqueStringEntity();
        const std::string where = "versionId in (#?)";
        const Value args = listArgs(batch.ids);
        if (std::shared_ptr<QNExifStringPropertyEntity> texts = batch.database->exifStringPropertyEntity()) {
            cacheTextsOfRows(*texts, strings, where, args);
            eachRow(*texts, stringPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
                if (BatchFill::Entry* e = batch.entryFor(rs.intNumberForColumnIndex(1))) put(e->fill.get(), internedKey(rs, 0), cachedText(strings, rs.intNumberForColumnIndex(2)));
            });
            observeFill(texts->tableName());
        }
        if (std::shared_ptr<QNExifNumberPropertyEntity> numbers = batch.database->exifNumberPropertyEntity()) {
            eachRow(*numbers, numberPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
                BatchFill::Entry* e = batch.entryFor(rs.intNumberForColumnIndex(1));
                if (!e) return;
                std::optional<std::string> key = internedKey(rs, 0);
                // Objects with the same id share the entry, so the first of them supplies the
                // image date for all.
                put(e->fill.get(), key, exifNumberValue(*e->versions.front(), key, rs));
            });
            observeFill(numbers->tableName());
        }
    });
    for (BatchFill::Entry& e : batch.entries) {
        // Each object of an id gets the same dictionary, so an entry changed through one is seen
        // through the others. An object that was loaded in the meantime keeps its own.
        for (const std::shared_ptr<QNVersion>& v : e.versions) v->publishCache(v->m_exifProperties, e.fill);
    }
}

void QNVersion::prefetchIptcPropertiesForVersions(const ZbModelArray& versions) {
    // Unlike iptcProperties, this adds no keyword entry to the fills.
    BatchFill batch = collectVersions(versions, true, false, [](const QNVersion& v) { return !v.hasLoadedIptcPropertyCache(); });
    if (!batch.ids) return;
    guardedFill("prefetchIptcPropertiesForVersions:", [&] {
        std::shared_ptr<QNIptcPropertyEntity> iptc = batch.database->iptcPropertyEntity();
        if (!iptc) return;
        std::shared_ptr<QNUniqueStringEntity> strings = batch.database->uniqueStringEntity();
        const std::string where = "versionId in (#?)";
        const Value args = listArgs(batch.ids);
        cacheTextsOfRows(*iptc, strings, where, args);
        eachRow(*iptc, stringPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
            if (BatchFill::Entry* e = batch.entryFor(rs.intNumberForColumnIndex(1))) put(e->fill.get(), internedKey(rs, 0), cachedText(strings, rs.intNumberForColumnIndex(2)));
        });
        observeFill(iptc->tableName());
    });
    for (BatchFill::Entry& e : batch.entries) {
        for (const std::shared_ptr<QNVersion>& v : e.versions) v->publishCache(v->m_iptcProperties, e.fill);
    }
}

void QNVersion::prefetchOtherPropertiesForVersions(const ZbModelArray& versions) {
    // Doesn't mark the versions as recently used, unlike the other three prefetches, and asks for
    // two dictionaries per id.
    BatchFill batch = collectVersions(versions, false, true, [](const QNVersion& v) { return !v.hasLoadedOtherPropertyCache(); });
    if (!batch.ids) return;
    guardedFill("prefetchOtherPropertiesForVersions:", [&] {
        std::shared_ptr<QNOtherPropertyEntity> other = batch.database->otherPropertyEntity();
        if (!other) return;
        std::shared_ptr<QNUniqueStringEntity> strings = batch.database->uniqueStringEntity();
        const std::string where = "versionId in (#?) and propertyType<>5";
        const Value args = listArgs(batch.ids);
        cacheTextsOfRows(*other, strings, where, args);
        eachRow(*other, otherPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
            BatchFill::Entry* e = batch.entryFor(rs.intNumberForColumnIndex(2));
            if (!e) return;
            Value text = cachedText(strings, rs.intNumberForColumnIndex(3));
            Value value = text.isNull() ? rs.doubleNumberForColumnIndex(4) : text;
            const int64_t type = rs.longLongForColumnIndex(1);
            // For types other than these two, only the first object of the id is asked for its
            // published cache.
            DictPtr target = type == kQNPropertyTypeCustomInfo   ? e->fill
                             : type == kQNPropertyTypeAdjustment ? e->second
                                                                 : e->versions.front()->propertyValueCacheForPropertyType(static_cast<int32_t>(type));
            put(target.get(), internedKey(rs, 0), value);
        });
        observeFill(other->tableName());
    });
    for (BatchFill::Entry& e : batch.entries) {
        for (const std::shared_ptr<QNVersion>& v : e.versions) {
            // Taken for one version at a time. As in the single fetch, an existing custom cache
            // means the pair is left as it is.
            std::lock_guard<platform::SpinLock> g(v->_spinlock);
            if (v->m_customProperties) continue;
            v->m_customProperties = e.fill;
            if (!v->m_adjustmentProperties) v->m_adjustmentProperties = e.second;
        }
    }
}

void QNVersion::prefetchStatisticPropertiesForVersions(const ZbModelArray& versions) {
    // Originals are left out here, so they neither cost a query nor receive a cache.
    BatchFill batch = collectVersions(versions, true, false, [](const QNVersion& v) { return !v.isOriginal() && !v.hasLoadedStatisticCache(); });
    if (!batch.ids) return;
    guardedFill("prefetchStatisticPropertiesForVersions:", [&] {
        std::shared_ptr<QNStatisticEntity> stats = batch.database->statisticEntity();
        if (!stats) return;
        eachRow(*stats, numberPropertySelectList(), "versionId in (#?)", listArgs(batch.ids), [&](ZbKResultSet& rs) {
            if (BatchFill::Entry* e = batch.entryFor(rs.intNumberForColumnIndex(1))) put(e->fill.get(), internedKey(rs, 0), rs.doubleNumberForColumnIndex(2));
        });
        observeFill(stats->tableName());
    });
    for (BatchFill::Entry& e : batch.entries) {
        for (const std::shared_ptr<QNVersion>& v : e.versions) v->publishCache(v->m_statistics, e.fill);
    }
}

void QNVersion::prefetchAllSearchablePropertiesForVersions(const ZbModelArray& versions) {
    if (versions.empty()) return;
    // EXIF and IPTC go before the other properties, so rows of those types in the shared table
    // find a published cache to go into.
    prefetchExifPropertiesForVersions(versions);
    prefetchIptcPropertiesForVersions(versions);
    prefetchOtherPropertiesForVersions(versions);
    prefetchStatisticPropertiesForVersions(versions);
}

void QNVersion::prefetchSearchablePropertiesForVersions(const ZbModelArray& versions) {
    prefetchIptcPropertiesForVersions(versions);
    prefetchOtherPropertiesForVersions(versions);
}

// Deletes rows only: caches already published on records keep their values until they are cleared.
// Without a database given, the default one is used.
void QNVersion::deleteSearchablePropertiesForVersionIdsFromDatabase(const std::shared_ptr<ZbRidList>& versionIds, const std::shared_ptr<QNDatabase>& database) {
    if (!versionIds || versionIds->isEmpty()) return;
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return;
    const std::vector<std::shared_ptr<ZbEntity>> tables{db->exifNumberPropertyEntity(), db->exifStringPropertyEntity(), db->iptcPropertyEntity(),
                                                        db->otherPropertyEntity(), db->statisticEntity()};
    auto deleteFromAll = [&](const Value& ids) {
        for (const std::shared_ptr<ZbEntity>& t : tables) {
            // The #? takes either the whole id list or one array of numbers, which lets both paths
            // below share this.
            if (t) t->deleteModelsWhereArgs(std::string("versionId in (#?)"), Value(Array{ids}));
        }
    };
    // A list of exactly 4,500,000 ids already takes the chunked path. There, 10,000,000 ids need
    // at least three chunks, and each chunk goes through all the tables before the next begins.
    if (versionIds->count() < kDeletionChunk) {
        deleteFromAll(Value(versionIds));
        return;
    }
    for (const Value& chunk : versionIds->asArrayOfLimitedArraysOfNumbers(kDeletionChunk)) deleteFromAll(chunk);
}

}  // namespace RM31_
