/*
 * Translates between metadata key paths, their bare keys and numeric property types, and turns
 * metadata values into the number or text form that suits their value type. A path's prefix
 * decides its type; the type alone settles the value type for some groups, while EXIF, basic and
 * adjustment paths are looked up in QNPropertyMgr. Results of path building and splitting are kept
 * in process-wide caches shared by callers on different threads. A separate clean-up deletes
 * unique strings that no property table refers to.
 */
#include "QNSearchableProperty.h"

#include <array>
#include <mutex>

#include "QNDatabase.h"
#include "QNExifStringPropertyEntity.h"
#include "QNIptcPropertyEntity.h"
#include "QNOtherPropertyEntity.h"
#include "QNUniqueStringEntity.h"
#include "Strings.h"
#include "ZbKeyPathSplitter.h"
#include "ZbLockedDictionary.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The types run without gaps from 2 to 10, so type - kFirstType indexes the nine-entry tables
// here. A new type needs an entry in the prefix table, the cache array and its capacities.
constexpr int32_t kFirstType = kQNPropertyTypeTags;
constexpr int32_t kLastType = kQNPropertyTypePlaces;

struct Caches {
    // Per property type (index type - 2): key to key path.
    std::array<std::shared_ptr<ZbLockedDictionary>, 9> keyPaths;
    // One lock for filling the nine key-path caches; lookups that hit do not take it.
    std::mutex keyPathFill;
    ZbKeyPathSplitter splitter;
    std::shared_ptr<ZbLockedDictionary> types = std::make_shared<ZbLockedDictionary>(300);
    std::shared_ptr<ZbLockedDictionary> keys = std::make_shared<ZbLockedDictionary>(300);

    Caches() {
        // In type order from 2, so the two values of 200 belong to EXIF (3 - 2 = 1) and IPTC (4 -
        // 2 = 2).
        const size_t capacities[] = {10, 200, 200, 50, 10, 20, 10, 30, 10};
        for (size_t i = 0; i < keyPaths.size(); ++i) keyPaths[i] = std::make_shared<ZbLockedDictionary>(capacities[i]);
    }
};

// Built on first use; C++ guarantees that threads arriving together wait for a single
// construction.
Caches& caches() {
    static Caches shared;
    return shared;
}

}  // namespace

// The prefix must match exactly, including case and without the dot. Two different prefixes lead
// to the badges type, so that type does not tell which one was given.
QNPropertyType QNSearchableProperty::propertyTypeFromString(const std::optional<std::string_view>& prefix) {
    if (!prefix) return kQNPropertyTypeNone;
    const std::string_view p = *prefix;
    if (p == QNPropertyTags) return kQNPropertyTypeTags;
    if (p == QNPropertyExif) return kQNPropertyTypeExif;
    if (p == QNPropertyIptc) return kQNPropertyTypeIptc;
    if (p == QNPropertyBasic) return kQNPropertyTypeBasic;
    if (p == QNPropertyBadges || p == QNPropertyAllBadges) return kQNPropertyTypeBadges;
    if (p == QNPropertyCustomInfo) return kQNPropertyTypeCustomInfo;
    if (p == QNPropertyAdjustment) return kQNPropertyTypeAdjustment;
    if (p == QNPropertyStatistic) return kQNPropertyTypeStatistic;
    if (p == QNPropertyPlaces) return kQNPropertyTypePlaces;
    return kQNPropertyTypeNone;
}

// The table follows the enum order: type 5 reads entry 3, the basic prefix. For badges it yields
// QNPropertyBadges, so a path that began with QNPropertyAllBadges does not survive a round trip.
std::optional<std::string> QNSearchableProperty::stringFromPropertyType(int32_t type) {
    static const char* const prefixes[] = {QNPropertyTags,       QNPropertyExif,       QNPropertyIptc,      QNPropertyBasic,  QNPropertyBadges,
                                           QNPropertyCustomInfo, QNPropertyAdjustment, QNPropertyStatistic, QNPropertyPlaces};
    if (type < kFirstType || type > kLastType) return std::nullopt;
    return std::string(prefixes[type - kFirstType]);
}

std::optional<std::string> QNSearchableProperty::prefixForKeyPath(std::string_view keyPath) {
    if (keyPath.empty()) return std::nullopt;
    // Without a dot, find returns npos and substr keeps the whole text, so a bare prefix is its
    // own prefix. "exifProperties.ImageDate" gives "exifProperties".
    return std::string(keyPath.substr(0, keyPath.find('.')));
}

QNPropertyType QNSearchableProperty::propertyTypeForKeyPath(std::string_view keyPath) {
    const std::optional<std::string> prefix = prefixForKeyPath(keyPath);
    return propertyTypeFromString(prefix ? std::optional<std::string_view>(*prefix) : std::nullopt);
}

// Type 5 with "MainRating" gives "basicProperties.MainRating". A missing key or a type outside 2
// to 10 gives nothing, and that check is also what makes the array index and the dereference of
// stringFromPropertyType below valid.
std::optional<std::string> QNSearchableProperty::keyPathForKeyPropertyType(const std::optional<std::string>& key, int32_t type) {
    if (!key || type < kFirstType || type > kLastType) return std::nullopt;
    Caches& c = caches();
    ZbLockedDictionary& cache = *c.keyPaths[static_cast<size_t>(type - kFirstType)];
    const platform::Value boxedKey(*key);
    if (platform::Value found = cache.objectForKey(boxedKey); found.isString()) return found.string();
    std::string path = *stringFromPropertyType(type) + "." + *key;
    std::lock_guard<std::mutex> fill(c.keyPathFill);
    // Looked up again under the lock, since another thread may have stored the same path between
    // the first lookup and here.
    if (platform::Value found = cache.objectForKey(boxedKey); found.isString()) return found.string();
    cache.setObjectForKey(platform::Value(path), boxedKey);
    return path;
}

// Returns text equal to the key, remembered as its own value. No fill lock is needed: two threads
// that miss together store the same pair.
std::optional<std::string> QNSearchableProperty::reusablePropertyKey(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    ZbLockedDictionary& keys = *caches().keys;
    const platform::Value boxed(*key);
    if (platform::Value found = keys.objectForKey(boxed); found.isString()) return found.string();
    keys.setObjectForKey(boxed, boxed);
    return key;
}

// Splits a path into its last component, returned, and its type, written through the pointer when
// one is given. Only the type is cached, so the key is split off again on each call. A cached 0
// means the path is known to be unusable and ends the call early, whereas an absent entry is not a
// number and leads to the full work.
std::optional<std::string> QNSearchableProperty::convertKeyPathToKeyAndType(std::string_view keyPath, QNPropertyType* type) {
    Caches& c = caches();
    const platform::Value boxedPath{std::string(keyPath)};
    const platform::Value cached = c.types->objectForKey(boxedPath);
    auto answer = [type](QNPropertyType t) {
        if (type) *type = t;
    };
    if (cached.isNumber() && cached.longLongValue() == kQNPropertyTypeNone) {
        answer(kQNPropertyTypeNone);
        return std::nullopt;
    }
    std::optional<std::string> last = c.splitter.lastComponentForKeyPath(keyPath);
    if (!last) {
        c.types->setObjectForKey(platform::Value(static_cast<int>(kQNPropertyTypeNone)), boxedPath);
        answer(kQNPropertyTypeNone);
        return std::nullopt;
    }
    std::optional<std::string> key = reusablePropertyKey(last);
    QNPropertyType t;
    if (cached.isNumber()) {
        t = static_cast<QNPropertyType>(cached.longLongValue());
    } else {
        const std::optional<std::string> first = c.splitter.firstComponentForKeyPath(keyPath);
        t = propertyTypeFromString(first ? std::optional<std::string_view>(*first) : std::nullopt);
        // An unknown prefix is stored as 0 as well, so the next call for that path stops at the
        // first check.
        c.types->setObjectForKey(platform::Value(static_cast<int>(t)), boxedPath);
    }
    answer(t);
    return t != kQNPropertyTypeNone ? key : std::nullopt;
}

// A path with an unrecognized prefix counts as a string here. propertyValueTypeFromKeyPropertyType
// differs: it gives kQNValueTypeNone for an unknown type and also for tags and places.
QNPropertyValueType QNSearchableProperty::propertyValueTypeForKeyPath(std::string_view keyPath) {
    switch (propertyTypeForKeyPath(keyPath)) {
        case kQNPropertyTypeNone:
        case kQNPropertyTypeIptc:
        case kQNPropertyTypeCustomInfo:
        case kQNPropertyTypePlaces: return kQNValueTypeString;
        case kQNPropertyTypeTags: return kQNValueTypeTags;
        case kQNPropertyTypeBadges: return kQNValueTypeBool;
        case kQNPropertyTypeStatistic: return kQNValueTypeInteger;
        case kQNPropertyTypeExif:
        case kQNPropertyTypeBasic:
        case kQNPropertyTypeAdjustment: return QNPropertyMgr::sharedInstance().valueTypeForKeyPath(keyPath);
    }
    return kQNValueTypeNone;
}

QNPropertyValueType QNSearchableProperty::propertyValueTypeFromKeyPropertyType(const std::optional<std::string>& key, int32_t type) {
    switch (type) {
        case kQNPropertyTypeExif:
        case kQNPropertyTypeBasic:
        case kQNPropertyTypeAdjustment: {
            // The lookup works on full paths, so the key is joined with its prefix first; without
            // a key there is no path and the value type is none.
            const std::optional<std::string> path = keyPathForKeyPropertyType(key, type);
            return path ? QNPropertyMgr::sharedInstance().valueTypeForKeyPath(*path) : kQNValueTypeNone;
        }
        case kQNPropertyTypeIptc:
        case kQNPropertyTypeCustomInfo: return kQNValueTypeString;
        case kQNPropertyTypeBadges: return kQNValueTypeBool;
        case kQNPropertyTypeStatistic: return kQNValueTypeInteger;
        default: return kQNValueTypeNone;
    }
}

// Expects the bare key: "MainRating" matches, "basicProperties.MainRating" does not.
bool QNSearchableProperty::isBasicPropertyKey(std::string_view key) {
    static const char* const keys[] = {"AspectRatio", "FileName",  "FileSize",           "MasterLocation", "ProjectName", "MainRating",
                                       "VersionName", "Orientation", "PixelSize", "ProcessedPixelSize", "Label",          "LastModifiedDate"};
    for (const char* k : keys) {
        if (key == k) return true;
    }
    return false;
}

// Gives the numeric form of a value, or null where there is none, as for strings and tags. Text is
// not parsed: a numeric value type with a text value gives null.
platform::Value QNSearchableProperty::numberPropertyForValueWithValueType(const platform::Value& value, int32_t valueType) {
    if (value.isNull() || valueType <= kQNValueTypeNone || valueType > kQNValueTypeBool) return platform::Value();
    switch (valueType) {
        case kQNValueTypeInteger:
        case kQNValueTypeNumber:
        case kQNValueTypeBool: return value.isNumber() ? value : platform::Value();
        case kQNValueTypeDecimal2:
        case kQNValueTypeDecimal3:
        case kQNValueTypeDecimal8: {
            // Needed because fixedPrecisionNumberForNumberPrecision would also accept text and cut
            // it, where numbers are rounded up: with two digits 2.341 becomes 2.35.
            if (!value.isNumber()) return platform::Value();
            const int32_t digits = valueType == kQNValueTypeDecimal2 ? 2 : valueType == kQNValueTypeDecimal3 ? 3 : 8;
            // A decimal already at that precision comes back unchanged.
            return QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(value, digits);
        }
        case kQNValueTypeDate: return platform::Value(0);
        default: return platform::Value();
    }
}

std::optional<std::string> QNSearchableProperty::stringPropertyForValueWithValueType(const platform::Value& value, int32_t valueType) {
    if (value.isNull() || valueType != kQNValueTypeString) return std::nullopt;
    // Decomposed so that the same text gives one stored form, whether an accented letter arrives
    // as one code point or as a letter plus a combining accent. Values that are not strings go
    // through their description.
    return platform::nfd(value.isString() ? value.string() : value.description());
}

// Deletes the strings that no property row uses. A null argument means the database that
// QNDatabase::database() returns.
void QNSearchableProperty::deleteUnusedStringsForDatabase(const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNDatabase> db = database ? database : QNDatabase::database();
    if (!db) return;
    std::shared_ptr<QNUniqueStringEntity> strings = db->uniqueStringEntity();
    for (const std::shared_ptr<ZbEntity>& e : {std::static_pointer_cast<ZbEntity>(strings), std::static_pointer_cast<ZbEntity>(db->iptcPropertyEntity()),
                                               std::static_pointer_cast<ZbEntity>(db->exifStringPropertyEntity()),
                                               std::static_pointer_cast<ZbEntity>(db->otherPropertyEntity())}) {
        // Writes still under way must finish first: a property row not yet written would be
        // missing from the query, and its string would look unused.
        if (e) e->waitForOutstandingWrites();
    }
    std::shared_ptr<ZbKDatabaseManager> properties = db->propertyDatabaseManager();
    if (!properties) return;
    auto unused = std::make_shared<ZbRidList>();
    // Starts from the string ids and takes away those each table uses: ids 1, 2, 3 with 1 in
    // QNOtherProperty and 3 in QNIptcProperty leave 2. A further table that stores string ids must
    // be added to this query, and to the waiting loop above, or its strings would be deleted while
    // in use.
    db->insertIntoRidListFromDatabaseMgrIdsForQueryWithArgs(
        *unused, properties,
        std::string("select distinct modelId from QNUniqueString except select distinct stringId from QNOtherProperty except select distinct "
                    "stringId from QNIptcProperty except select distinct stringId from QNExifStringProperty"),
        platform::Value());
    if (strings) strings->deleteStringsForIds(unused);
}

}  // namespace RM31_
