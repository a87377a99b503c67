// The metadata side of a version: keywords, places, the metadata caches and
// their loading from Properties.rmdb, basic properties and key-path access.
//
// A cache is filled in a dictionary of its own and published on the record
// only when the fill is done (or failed): a published cache counts as loaded,
// so a reader must never meet one that is still being filled. Two threads
// that fill the same cache at once both read; the first to publish wins.

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "BrindleFix.h"
#include "DateTime.h"
#include "Exception.h"
#include "Format.h"
#include "GeoType.h"
#include "QNDatabase.h"
#include "QNExifNumberPropertyEntity.h"
#include "QNExifStringPropertyEntity.h"
#include "QNImageProxyState.h"
#include "QNIptcPropertyEntity.h"
#include "QNKeyword.h"
#include "QNKeywordForVersion.h"
#include "QNOtherPropertyEntity.h"
#include "QNPlace.h"
#include "QNPlaceForVersion.h"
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

inline namespace RM31_ {

using platform::Array;
using platform::Value;
using platform::ValueSet;

namespace {

using DictPtr = std::shared_ptr<ZbLockedDictionary>;

constexpr uint64_t kHasKeywordsFlag = 1;
constexpr size_t kKeywordNameLimit = 64;
constexpr uint64_t kDeletionChunk = 4500000;

// ---- The fill observer (tests) ----

std::atomic<bool> g_hasFillObserver{false};
std::mutex g_fillObserverLock;
std::shared_ptr<const QNVersion::MetadataFillObserver> g_fillObserver;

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
    try {
        body();
    } catch (const std::exception& e) {
        platform::systemLog(std::string("Caught exception in ") + operation + ": " + exceptionText(e));
    }
}

// One select of a property table; the result set is closed however the rows end.
template <class Row>
void eachRow(ZbEntity& entity, const std::string& selectList, const std::string& where, const Value& args, Row row) {
    ZbPreparedSqlPtr sql = entity.sqlForSelectWhere(selectList, where);
    if (!sql) return;
    ZbKResultSetPtr rs = sql->queryWithArgs(args);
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
    entity.waitForOutstandingWrites();
    ZbRidList ids;
    entity.insertIntoRidListIdsForColumnWhereArgs(&ids, "stringId", where, args);
    strings->cacheStringsForStringIds(&ids);
}

Value cachedText(const std::shared_ptr<QNUniqueStringEntity>& strings, const Value& stringId) {
    if (!strings || stringId.isNull()) return Value();
    std::optional<std::string> text = strings->cachedStringForId(stringId);
    return text ? Value(std::move(*text)) : Value();
}

std::optional<std::string> internedKey(ZbKResultSet& rs, int64_t column) { return QNSearchableProperty::reusablePropertyKey(rs.stringForColumnIndex(column)); }

// A later row of a key replaces the earlier value; a missing value adds nothing.
void put(ZbLockedDictionary* cache, const std::optional<std::string>& key, const Value& value) {
    if (!cache || !key || value.isNull()) return;
    cache->setObjectForKey(value, Value(*key));
}

Value imageDateValue(const QNVersion& version) {
    std::optional<platform::Date> date = version.imageDate();
    return date ? Value(*date) : Value();
}

Value exifNumberValue(const QNVersion& version, const std::optional<std::string>& key, ZbKResultSet& rs) {
    if (key && *key == "ImageDate") return imageDateValue(version);
    return rs.doubleNumberForColumnIndex(2);
}

Value listArgs(const std::shared_ptr<ZbRidList>& ids) { return Value(Array{Value(ids)}); }

std::shared_ptr<QNVersion> asVersion(const ZbModelPtr& model) { return std::dynamic_pointer_cast<QNVersion>(model); }

// ---- Batch fills ----

// The fills of one prefetch: one (or, for the other group, two) private
// dictionaries per version id, and the id list the statements bind whole.
struct BatchFill {
    struct Entry {
        std::vector<std::shared_ptr<QNVersion>> versions;
        DictPtr fill, second;
    };

    std::shared_ptr<QNDatabase> database;
    std::shared_ptr<ZbRidList> ids;
    std::vector<Entry> entries;
    std::unordered_map<uint64_t, size_t> byId;
    uint64_t lastId = 0;
    Entry* last = nullptr;

    void add(const std::shared_ptr<QNVersion>& version, bool twoCaches) {
        const uint64_t id = version->modelId();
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
        if (last && id == lastId) return last;
        auto it = byId.find(id);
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
        if (markRecentlyUsed) v->setWasRecentlyUsed(true);
        if (!missing(*v)) continue;
        std::shared_ptr<QNDatabase> db = v->qnDatabase();
        if (!db || db == none) continue;
        if (!batch.database) batch.database = db;
        if (db != batch.database) continue;
        batch.add(v, twoCaches);
    }
    return batch;
}

// ---- Formats ----

const std::string& decimalSeparator() {
    static const std::string separator = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::DecimalFormatSymbols symbols(icu::Locale(platform::currentLocaleId().c_str()), status);
        if (U_FAILURE(status)) return std::string(".");
        std::string out;
        symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(out);
        return out.empty() ? std::string(".") : out;
    }();
    return separator;
}

const std::string& pixelSizeFormat() {
    static const std::string format = QNStrings::localizedString("pixelSizeFormat");
    return format;
}

// The light-source codes of the white-balance index.
constexpr unsigned kWhiteBalanceSources[] = {0, 1, 10, 3, 2, 4, 1006, 1007, 11, 1009, 1010, 1011, 1012, 13, 12, 1015, 1016, 1017, 1018, 1019, 1020, 1021};

Value textOrNull(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value dateOrNull(const std::optional<platform::Date>& d) { return d ? Value(*d) : Value(); }

ZbModelArray arrayOf(const std::optional<ZbModelSet>& set) { return set ? ZbModelArray(set->begin(), set->end()) : ZbModelArray{}; }

}  // namespace

// ======================================================================
// Keywords
// ======================================================================

std::optional<ZbModelSet> QNVersion::keywords() const {
    std::shared_ptr<QNDatabase> db = qnDatabase();
    std::optional<ValueSet> ids = QNKeywordForVersion::keywordIdsForVersionIdFromDatabase(modelIdAsNumber(), db);
    if (!ids || ids->empty()) return std::nullopt;
    return QNKeyword::modelsForIdsFromDatabase(Value(std::move(*ids)), db);
}

void QNVersion::cacheKeywords(const ZbModelArray& keywords) const {
    const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId();
    if (!cache) return;
    ValueSet ids;
    for (const ZbModelPtr& k : keywords) {
        if (k) ids.insert(k->modelIdAsNumber());
    }
    cache->cacheForeignKeysForKey(Value(std::move(ids)), modelIdAsNumber());
}

void QNVersion::clearKeywordCache() const {
    if (const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId()) cache->clearForeignKeyCacheForKey(modelIdAsNumber());
}

ZbModelArray QNVersion::sortedKeywords() const {
    ZbModelArray sorted = arrayOf(keywords());
    std::sort(sorted.begin(), sorted.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) {
        auto ka = std::dynamic_pointer_cast<QNKeyword>(a), kb = std::dynamic_pointer_cast<QNKeyword>(b);
        if (!ka || !kb) return static_cast<bool>(ka) && !kb;
        return ka->caseInsensitiveCompare(*kb) < 0;
    });
    return sorted;
}

std::optional<std::vector<std::string>> QNVersion::keywordNamesWithTruncationIncludeParents(bool truncation, bool includeParents) const {
    std::optional<ZbModelSet> found = keywords();
    if (!found || found->empty()) return std::nullopt;
    if (includeParents) {
        ValueSet ids;
        for (const ZbModelPtr& k : *found) ids.insert(k->modelIdAsNumber());
        std::shared_ptr<QNDatabase> db = qnDatabase();
        QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(ids, db);
        if (std::optional<ZbModelSet> widened = QNKeyword::modelsForIdsFromDatabase(Value(std::move(ids)), db)) found = std::move(widened);
    }
    std::set<std::string> names;
    for (const ZbModelPtr& m : *found) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        if (!k) continue;
        std::optional<std::string> name = k->name();
        if (!name) {
            platform::systemLog("Got no name for keyword: " + k->description() + " with uuid:" + k->uuid().value_or("(null)"));
            continue;
        }
        // Counted in UTF-16 units; a pair at the cut is left out whole.
        if (truncation && platform::utf16Length(*name) > kKeywordNameLimit) name = platform::truncatedToUtf16Length(*name, kKeywordNameLimit);
        names.insert(std::move(*name));
    }
    std::vector<std::string> sorted(names.begin(), names.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return caseInsensitiveNumericCompare(a, b) < 0; });
    return sorted;
}

std::optional<std::string> QNVersion::keywordNamesAsString() const {
    if (!hasKeywords()) return std::nullopt;
    std::optional<std::vector<std::string>> names = keywordNames();
    if (!names) return std::nullopt;
    return platform::componentsJoinedByString(*names, ", ");
}

bool QNVersion::hasKeywords() const {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (m_triValueFlags.knowValueForFlag(kHasKeywordsFlag)) return m_triValueFlags.valueForFlag(kHasKeywordsFlag);
    }
    bool has = false;
    const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId();
    std::shared_ptr<const ZbLockedSet> cached = cache ? cache->foreignKeysForKey(modelIdAsNumber()) : nullptr;
    if (cached) {
        has = cached->count() > 0;
    } else {
        std::optional<ZbModelSet> found = keywords();
        has = found && !found->empty();
    }
    setHasKeywords(has);
    return has;
}

void QNVersion::setHasKeywords(bool value) const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_triValueFlags.setValueForFlag(value, kHasKeywordsFlag);
}

void QNVersion::setHasKeywordsToUnknown() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_triValueFlags.setToUnknownForFlag(kHasKeywordsFlag);
}

void QNVersion::loadIptcKeywords() const {
    DictPtr iptc = lockedGet(m_iptcProperties);
    if (!iptc) return;
    std::optional<std::vector<std::string>> names = keywordNames();
    if (names && !names->empty()) {
        iptc->setObjectForKey(Value(platform::componentsJoinedByString(*names, ", ")), Value("Keywords"));
    } else {
        iptc->removeObjectForKey(Value("Keywords"));
    }
}

// ======================================================================
// Places
// ======================================================================

std::optional<ValueSet> QNVersion::placeIds() const { return QNPlaceForVersion::placeIdsForVersionIdFromDatabase(modelIdAsNumber(), qnDatabase()); }

std::optional<ZbModelSet> QNVersion::places() const {
    std::optional<ValueSet> ids = placeIds();
    if (!ids || ids->empty()) return std::nullopt;
    return QNPlace::modelsForIdsFromDatabase(Value(std::move(*ids)), qnDatabase());
}

bool QNVersion::hasPlaces() const {
    std::optional<ValueSet> ids = placeIds();
    return ids && !ids->empty();
}

void QNVersion::clearPlaceIdsCache() const {
    if (const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->placeIdsForVersionId()) cache->clearForeignKeyCacheForKey(modelIdAsNumber());
}

std::shared_ptr<QNPlace> QNVersion::overridePlace() const {
    Value id = overridePlaceId();
    if (id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNPlace>(QNPlace::modelForIdFromDatabase(id, qnDatabase()));
}

std::shared_ptr<QNPlace> QNVersion::mostSpecificPlace() const { return QNPlace::mostSpecificPlaceFromPlaces(arrayOf(places())); }

std::shared_ptr<QNPlace> QNVersion::smallestPlace() const { return QNPlace::smallestPlaceFromPlaces(arrayOf(places())); }

std::shared_ptr<QNPlace> QNVersion::checkedPlace() const {
    if (std::shared_ptr<QNPlace> p = overridePlace()) return p;
    return mostSpecificPlace();
}

std::optional<std::string> QNVersion::localizedPlaceName() const {
    std::shared_ptr<QNPlace> p = checkedPlace();
    return p ? p->localizedPlaceName() : std::nullopt;
}

std::optional<std::string> QNVersion::placeNameForType(int32_t placeType) const {
    std::shared_ptr<QNPlace> p = QNPlace::placeOfTypeFromPlaces(placeType, arrayOf(places()));
    return p ? p->localizedPlaceName() : std::nullopt;
}

platform::Dictionary QNVersion::placeHierarchyByType() const {
    platform::Dictionary hierarchy;
    std::shared_ptr<QNPlace> checked = checkedPlace();
    if (!checked) return hierarchy;
    hierarchy.set("kPlaceType", Value(checked));
    for (const ZbModelPtr& m : arrayOf(places())) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        if (std::optional<std::string> key = GeoType::keyForPlaceType(p->type())) hierarchy.set(*key, Value(p));
    }
    return hierarchy;
}

std::optional<platform::Dictionary> QNVersion::placesProperties() const {
    std::optional<ZbModelSet> found = places();
    if (!found) return std::nullopt;
    platform::Dictionary properties;
    for (const ZbModelPtr& m : *found) {
        auto p = std::dynamic_pointer_cast<QNPlace>(m);
        if (!p) continue;
        std::optional<std::string> key = p->placeTypeKey();
        if (!key) continue;
        if (std::optional<std::string> name = p->localizedPlaceName()) {
            properties.set(*key, Value(std::move(*name)));
        } else {
            properties.erase(*key);
        }
    }
    return properties;
}

// ======================================================================
// EXIF conveniences
// ======================================================================

Value QNVersion::cameraModelFromExif() const {
    DictPtr exif = exifProperties();
    return exif ? exif->objectForKey(Value("Model")) : Value();
}

bool QNVersion::hasLocation() const { return !exifLatitude().isNull() && !exifLongitude().isNull(); }

bool QNVersion::flashFired() const {
    Value flash = valueForKeyPath("exifProperties.Flash");
    return (static_cast<int16_t>(flash.longLongValue()) & 1) != 0;
}

Value QNVersion::whiteBalance() const {
    DictPtr exif = exifProperties();
    if (!exif) return Value();
    Value balance = exif->objectForKey(Value("WhiteBalance"));
    if (balance.isNumber() && balance == Value(0)) return balance;
    Value source = exif->objectForKey(Value("LightSource"));
    if (!source.isNull()) return source;
    Value index = exif->objectForKey(Value("WhiteBalanceIndex"));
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
    g_hasFillObserver.store(g_fillObserver != nullptr, std::memory_order_release);
}

DictPtr QNVersion::publishCache(DictPtr& field, DictPtr filled) const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!field) field = std::move(filled);
    return field;
}

DictPtr QNVersion::exifProperties() const {
    if (!hasLoadedExifPropertyCache()) fetchExifProperties();
    DictPtr exif = lockedGet(m_exifProperties);
    if (!exif) platform::systemLog("m_exifProperties still nil for QNVersion " + description());
    return exif;
}

DictPtr QNVersion::iptcProperties() const {
    if (!hasLoadedIptcPropertyCache()) fetchIptcPropertiesWithKeywords(true);
    return lockedGet(m_iptcProperties);
}

DictPtr QNVersion::customProperties() const {
    if (!hasLoadedOtherPropertyCache()) fetchOtherProperties();
    return lockedGet(m_customProperties);
}

DictPtr QNVersion::adjustmentProperties() const {
    if (!lockedGet(m_adjustmentProperties)) fetchOtherProperties();
    return lockedGet(m_adjustmentProperties);
}

DictPtr QNVersion::statistics() const {
    if (isOriginal()) return nullptr;
    if (!hasLoadedStatisticCache()) fetchStatisticProperties();
    return lockedGet(m_statistics);
}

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
    std::lock_guard<platform::SpinLock> g(_spinlock);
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
    static const std::string list = ZbEntity::makeList({"propertyKey", "versionId", "stringId"});
    return list;
}

const std::string& QNVersion::numberPropertySelectList() {
    static const std::string list = ZbEntity::makeList({"propertyKey", "versionId", "numberProperty"});
    return list;
}

const std::string& QNVersion::otherPropertySelectList() {
    static const std::string list = ZbEntity::makeList({"propertyKey", "propertyType", "versionId", "stringId", "numberProperty"});
    return list;
}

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
            cacheTextsOfRows(*texts, strings, where, args);
            eachRow(*texts, stringPropertySelectList(), where, args,
                    [&](ZbKResultSet& rs) { put(fill.get(), internedKey(rs, 0), cachedText(strings, rs.intNumberForColumnIndex(2))); });
            observeFill(texts->tableName());
        }
        if (std::shared_ptr<QNExifNumberPropertyEntity> numbers = db->exifNumberPropertyEntity()) {
            eachRow(*numbers, numberPropertySelectList(), where, args, [&](ZbKResultSet& rs) {
                std::optional<std::string> key = internedKey(rs, 0);
                put(fill.get(), key, exifNumberValue(*this, key, rs));
            });
            observeFill(numbers->tableName());
        }
    });
    publishCache(m_exifProperties, std::move(fill));
}

void QNVersion::fetchIptcProperties() const { fetchIptcPropertiesWithKeywords(false); }

void QNVersion::fetchIptcPropertiesWithKeywords(bool withKeywords) const {
    if (hasLoadedIptcPropertyCache()) return;
    auto fill = std::make_shared<ZbLockedDictionary>();
    guardedFill("fetchIptcProperties", [&] {
        std::shared_ptr<QNDatabase> db = qnDatabase();
        std::shared_ptr<QNIptcPropertyEntity> iptc = db->iptcPropertyEntity();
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
            Value value = text.isNull() ? rs.doubleNumberForColumnIndex(4) : text;
            const int64_t type = rs.longLongForColumnIndex(1);
            DictPtr target = type == kQNPropertyTypeCustomInfo   ? custom
                             : type == kQNPropertyTypeAdjustment ? adjustments
                                                                 : propertyValueCacheForPropertyType(static_cast<int32_t>(type));
            put(target.get(), internedKey(rs, 0), value);
        });
        observeFill(other->tableName());
    });
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (m_customProperties) return;
    m_customProperties = std::move(custom);
    if (!m_adjustmentProperties) m_adjustmentProperties = std::move(adjustments);
}

void QNVersion::fetchStatisticProperties() const {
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
        case kQNPropertyTypeBasic: break;
        case kQNPropertyTypeStatistic: fetchStatisticProperties(); break;
        default: fetchOtherProperties(); break;
    }
}

void QNVersion::updateMetadataChangeDateForPropertyType(int32_t type) {
    if (type == kQNPropertyTypeAdjustment || type == kQNPropertyTypeStatistic || type == kQNPropertyTypePlaces || isOriginal()) return;
    setNeedsToUpdateMetadataChangeDate(true);
}

// ---- Batch prefetches ----

void QNVersion::prefetchExifPropertiesForVersions(const ZbModelArray& versions) {
    BatchFill batch = collectVersions(versions, true, false, [](const QNVersion& v) { return !v.hasLoadedExifPropertyCache(); });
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
                put(e->fill.get(), key, exifNumberValue(*e->versions.front(), key, rs));
            });
            observeFill(numbers->tableName());
        }
    });
    for (BatchFill::Entry& e : batch.entries) {
        for (const std::shared_ptr<QNVersion>& v : e.versions) v->publishCache(v->m_exifProperties, e.fill);
    }
}

void QNVersion::prefetchIptcPropertiesForVersions(const ZbModelArray& versions) {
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
            DictPtr target = type == kQNPropertyTypeCustomInfo   ? e->fill
                             : type == kQNPropertyTypeAdjustment ? e->second
                                                                 : e->versions.front()->propertyValueCacheForPropertyType(static_cast<int32_t>(type));
            put(target.get(), internedKey(rs, 0), value);
        });
        observeFill(other->tableName());
    });
    for (BatchFill::Entry& e : batch.entries) {
        for (const std::shared_ptr<QNVersion>& v : e.versions) {
            std::lock_guard<platform::SpinLock> g(v->_spinlock);
            if (v->m_customProperties) continue;
            v->m_customProperties = e.fill;
            if (!v->m_adjustmentProperties) v->m_adjustmentProperties = e.second;
        }
    }
}

void QNVersion::prefetchStatisticPropertiesForVersions(const ZbModelArray& versions) {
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
    prefetchExifPropertiesForVersions(versions);
    prefetchIptcPropertiesForVersions(versions);
    prefetchOtherPropertiesForVersions(versions);
    prefetchStatisticPropertiesForVersions(versions);
}

void QNVersion::prefetchSearchablePropertiesForVersions(const ZbModelArray& versions) {
    prefetchIptcPropertiesForVersions(versions);
    prefetchOtherPropertiesForVersions(versions);
}

void QNVersion::deleteSearchablePropertiesForVersionIdsFromDatabase(const std::shared_ptr<ZbRidList>& versionIds, const std::shared_ptr<QNDatabase>& database) {
    if (!versionIds || versionIds->isEmpty()) return;
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return;
    const std::vector<std::shared_ptr<ZbEntity>> tables{db->exifNumberPropertyEntity(), db->exifStringPropertyEntity(), db->iptcPropertyEntity(),
                                                        db->otherPropertyEntity(), db->statisticEntity()};
    auto deleteFromAll = [&](const Value& ids) {
        for (const std::shared_ptr<ZbEntity>& t : tables) {
            if (t) t->deleteModelsWhereArgs(std::string("versionId in (#?)"), Value(Array{ids}));
        }
    };
    if (versionIds->count() < kDeletionChunk) {
        deleteFromAll(Value(versionIds));
        return;
    }
    for (const Value& chunk : versionIds->asArrayOfLimitedArraysOfNumbers(kDeletionChunk)) deleteFromAll(chunk);
}

// ======================================================================
// Basic properties
// ======================================================================

std::shared_ptr<ZbLockedDictionary> QNVersion::basicProperties() const {
    if (DictPtr cached = lockedGet(m_basicProperties)) return cached;
    XTSize_st master = XTMakeSize(0, 0), processed = XTMakeSize(0, 0);
    if (!masterWidth().isNull() || !masterHeight().isNull()) {
        master = masterSize();
        processed = masterSizeWithGeometry();
    }
    auto d = std::make_shared<ZbLockedDictionary>();
    // Each missing value leaves out its own key only.
    d->setObjectForKey(mainRatingAsNumber(), Value("MainRating"));
    d->setObjectForKey(textOrNull(name()), Value("VersionName"));
    d->setObjectForKey(textOrNull(fileName()), Value("FileName"));
    d->setObjectForKey(textOrNull(masterLocation()), Value("MasterLocation"));
    d->setObjectForKey(textOrNull(projectDisplayName()), Value("ProjectName"));
    d->setObjectForKey(textOrNull(importGroupName()), Value("ImportGroup"));
    d->setObjectForKey(fileSize(), Value("FileSize"));
    d->setObjectForKey(colorLabelIndexAsNumber(), Value("ColorLabel"));
    d->setObjectForKey(dateOrNull(lastModifiedDate()), Value("LastModifiedDate"));
    if (!isAudio()) {
        d->setObjectForKey(Value(orientationStringForSize(processed)), Value("Orientation"));
        d->setObjectForKey(Value(formattedPixelSize(processed)), Value("ProcessedPixelSize"));
        d->setObjectForKey(Value(formattedPixelSize(master)), Value("PixelSize"));
        d->setObjectForKey(Value(formattedAspectRatioForSize(processed)), Value("AspectRatio"));
    }
    if (isFlagged()) d->setObjectForKey(gQNTrue(), Value("Flagged"));
    return publishCache(m_basicProperties, std::move(d));
}

platform::Dictionary QNVersion::storedBasicProperties() const {
    platform::Dictionary d;
    auto set = [&](const char* key, const std::optional<std::string>& v) {
        if (v) d.set(key, Value(*v));
    };
    set("VersionName", name());
    set("FileName", fileName());
    set("MasterLocation", masterLocation());
    set("ProjectName", projectDisplayName());
    if (!isAudio()) {
        const XTSize_st processed = masterSizeWithGeometry();
        d.set("Orientation", Value(orientationStringForSize(processed)));
        d.set("ProcessedPixelSize", Value(searchFormattedPixelSize(processed)));
        d.set("PixelSize", Value(searchFormattedPixelSize(masterSize())));
        d.set("AspectRatio", Value(formattedAspectRatioForSize(processed)));
    }
    return d;
}

void QNVersion::updatePropertiesForKeyPath(std::string_view keyPath) const {
    const bool basic = keyPath.substr(0, 15) == "basicProperties";
    if (!basic && keyPath != "projectUuid") return;
    DictPtr cache = lockedGet(m_basicProperties);
    if (!cache) return;
    // Nothing observes key-value changes here; the values change all the same.
    if (keyPath == "basicProperties") {
        {
            std::lock_guard<platform::SpinLock> g(_spinlock);
            if (m_basicProperties == cache) m_basicProperties.reset();
        }
        basicProperties();
        return;
    }
    if (keyPath == "basicProperties.MainRating") {
        cache->setObjectForKey(mainRatingAsNumber(), Value("MainRating"));
    } else if (keyPath == "basicProperties.ColorLabel") {
        cache->setObjectForKey(colorLabelIndexAsNumber(), Value("ColorLabel"));
    } else if (keyPath == "basicProperties.Flagged") {
        if (isFlagged()) {
            cache->setObjectForKey(gQNTrue(), Value("Flagged"));
        } else {
            cache->removeObjectForKey(Value("Flagged"));
        }
    } else if (keyPath == "basicProperties.LastModifiedDate") {
        cache->setObjectForKey(dateOrNull(lastModifiedDate()), Value("LastModifiedDate"));
    } else if (keyPath == "basicProperties.MasterLocation" || keyPath == "projectUuid") {
        cache->setObjectForKey(textOrNull(projectDisplayName()), Value("ProjectName"));
        cache->setObjectForKey(textOrNull(masterLocation()), Value("MasterLocation"));
    } else if (keyPath == "basicProperties.FileName") {
        cache->setObjectForKey(textOrNull(fileName()), Value("FileName"));
    } else if (keyPath == "basicProperties.FileSize") {
        cache->setObjectForKey(fileSize(), Value("FileSize"));
    } else if (keyPath == "basicProperties.ImportGroup") {
        cache->setObjectForKey(textOrNull(importGroupName()), Value("ImportGroup"));
    }
}

void QNVersion::receiveFileSize(const Value& size) const {
    if (size.isNull()) return;
    if (DictPtr cache = lockedGet(m_basicProperties)) cache->setObjectForKey(size, Value("FileSize"));
}

// ======================================================================
// Key paths
// ======================================================================

Value QNVersion::valueForKeyPath(std::string_view keyPath) const {
    QNPropertyType type = kQNPropertyTypeNone;
    std::optional<std::string> key = QNSearchableProperty::convertKeyPathToKeyAndType(keyPath, &type);
    if (type == kQNPropertyTypeNone || !key) return QNModel::valueForKeyPath(keyPath);
    return valueForKeyType(*key, type);
}

namespace {

// The time key of each IPTC date key.
std::optional<std::string_view> iptcTimeKeyForDateKey(std::string_view key) {
    if (key == "DateCreated") return "TimeCreated";
    if (key == "DigitalCreationDate") return "DigitalCreationTime";
    if (key == "ExpirationDate") return "ExpirationTime";
    if (key == "ReleaseDate") return "ReleaseTime";
    return std::nullopt;
}

std::string withoutCharacter(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

// A stored IPTC date text read with its time through the host's "StringToDate"
// transformer; the stored value when there is no time, no transformer or no date.
Value normalizedIptcDate(const Value& stored, const ZbLockedDictionary& iptc, std::string_view timeKey) {
    const std::string& text = stored.string();
    const size_t t = text.find('T');
    const std::string datePart = withoutCharacter(text.substr(0, t), '-');
    Value time = iptc.objectForKey(Value(timeKey));
    if (time.isNull() && t != std::string::npos) time = Value(text.substr(t + 1));
    if (time.isNull()) return stored;
    std::string timeText = time.isString() ? withoutCharacter(time.string(), ':') : platform::stringWithFormat("%@", Array{time});
    std::shared_ptr<platform::ValueTransformer> transformer = platform::ValueTransformer::valueTransformerForName("StringToDate");
    if (!transformer) return stored;
    Value date = transformer->transformedValue(Value(datePart + "T" + timeText));
    if (date.isNull()) return stored;
    return transformer->reverseTransformedValue(date);
}

}  // namespace

Value QNVersion::valueForKeyType(std::string_view key, int32_t type) const {
    switch (type) {
        case kQNPropertyTypeExif: {
            if (key == "ImageDate") return imageDateValue(*this);
            if (key == "WhiteBalance") return whiteBalance();
            if ((key == "PixelWidth" || key == "PixelHeight") && isAudio()) return Value();
            if (key == "Latitude") return exifLatitude();
            if (key == "Longitude") return exifLongitude();
            DictPtr exif = exifProperties();
            if (!exif) return Value();
            Value v = exif->objectForKey(Value(key));
            if (key == "Altitude" && !v.isNull() && exif->objectForKey(Value("AltitudeRef")) == Value(1)) return Value(-std::fabs(v.doubleValue()));
            return v;
        }
        case kQNPropertyTypeIptc: {
            if (key == "Keywords") {
                std::optional<std::vector<std::string>> names = keywordNames();
                return names ? Value(platform::componentsJoinedByString(*names, ", ")) : Value();
            }
            DictPtr iptc = iptcProperties();
            if (!iptc) return Value();
            Value v = iptc->objectForKey(Value(key));
            if (v.isNull()) return v;
            std::optional<std::string_view> timeKey = iptcTimeKeyForDateKey(key);
            if (timeKey && v.isString()) return normalizedIptcDate(v, *iptc, *timeKey);
            return v;
        }
        case kQNPropertyTypeBasic: {
            if (key == "MainRating") return mainRatingAsNumber();
            if (key == "VersionName") return textOrNull(name());
            if (key == "ProcessedPixelSize") return isAudio() ? Value() : Value(formattedPixelSize(masterSizeWithGeometry()));
            if (key == "PixelSize") return isAudio() ? Value() : Value(formattedPixelSize(masterSize()));
            if (key == "Orientation") return isAudio() ? Value() : Value(orientationStringForSize(masterSizeWithGeometry()));
            if (key == "AspectRatio") return isAudio() ? Value() : Value(formattedAspectRatioForSize(masterSizeWithGeometry()));
            if (key == "FileName") return textOrNull(fileName());
            if (key == "MasterLocation") return textOrNull(masterLocation());
            if (key == "ProjectName") return textOrNull(projectDisplayName());
            if (key == "FileSize") return fileSize();
            if (key == "ImportGroup") return textOrNull(importGroupName());
            if (key == "ColorLabel") return colorLabelIndexAsNumber();
            if (key == "Flagged") return Value(isFlagged());
            if (key == "LastModifiedDate") return dateOrNull(lastModifiedDate());
            platform::systemLog(
                "Warning: Basic properties should have special case handling in valueForKey: to avoid constructing full basicProperties dictionary - missing Basic "
                "key: " +
                std::string(key));
            return Value();
        }
        case kQNPropertyTypeCustomInfo: {
            DictPtr d = customProperties();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypeAdjustment: {
            DictPtr d = adjustmentProperties();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypeStatistic: {
            DictPtr d = statistics();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypePlaces: {
            std::optional<platform::Dictionary> d = placesProperties();
            if (!d) return Value();
            return d->get(key);
        }
        default: return Value();
    }
}

Value QNVersion::valueForUndefinedKey(std::string_view key) const {
    // The record is never const where it lives; the look-up attaches the state.
    std::shared_ptr<QNImageProxyState> state = const_cast<QNVersion*>(this)->imageProxyState();
    return state ? state->valueForKey(key) : Value();
}

// ======================================================================
// Formats
// ======================================================================

double QNVersion::aspectRatioForSize(XTSize_st size) { return XTSizeAspectRatio(size); }

std::string QNVersion::orientationStringForSize(XTSize_st size) {
    const double ratio = aspectRatioForSize(size);
    if (ratio > 1.0) return QNPropertyMgr::orientationLandscape();
    if (ratio == 1.0) return QNPropertyMgr::orientationSquare();
    return QNPropertyMgr::orientationPortrait();
}

std::string QNVersion::formattedAspectRatioForSize(XTSize_st size) {
    const double ratio = aspectRatioForSize(size);
    if (!(ratio > 0.0)) return "1:1";
    int first = 0, second = 0;
    AspectRatioToWholeLengths(&first, &second, ratio);
    return platform::stringWithFormat("%i:%i", Array{Value(first), Value(second)});
}

std::string QNVersion::formattedPixelSize(XTSize_st size) {
    const double width = static_cast<double>(size.width), height = static_cast<double>(size.height);
    std::string text = platform::stringWithFormat(QNStrings::localizedString("pixelSizeFormatWithMegapixels"),
                                                  Array{Value(width), Value(height), Value(width * height / 1000000.0)});
    const std::string& separator = decimalSeparator();
    if (separator == ".") return text;
    std::string out;
    for (char c : text) {
        if (c == '.') {
            out += separator;
        } else {
            out += c;
        }
    }
    return out;
}

std::string QNVersion::searchFormattedPixelSize(XTSize_st size) {
    return platform::stringWithFormat(pixelSizeFormat(), Array{Value(static_cast<double>(size.width)), Value(static_cast<double>(size.height))});
}

}  // namespace RM31_
