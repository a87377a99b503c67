/*
 * Publishes the getters of a version under string keys and derives the values that its row does
 * not hold directly: fallback dates, rotated sizes, label names, masters and proxy states. Much of
 * this goes through master(), which finds the record by row id or by uuid depending on the
 * database schema, and getters that need it return an empty value or false when there is none.
 * Proxy states are attached lazily under the version's spin lock, and the first one attached
 * stays. Time zones and label names are kept in process-wide maps, each behind its own mutex.
 */
#include "QNVersion.h"

#include "ClassDescriptor.h"
#include "QNImageProxyState.h"
#include "SNImageProxyState.h"
#include "UserDefaults.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNVersion::staticClass() {
    // Built on the first call and shared afterwards. The strings are the keys that key paths are
    // resolved against, such as "master.createDate" in the sort descriptors, so renaming one
    // breaks its readers without a compile error. A key need not match its method:
    // "colorLabelIndex" is served by colorLabelIndexAsNumber().
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNVersion>("QNVersion", &QNModel::staticClass())
            .getter<&QNVersion::name>("name")
            .getter<&QNVersion::fileName>("fileName")
            .getter<&QNVersion::versionNumber>("versionNumber")
            .getter<&QNVersion::stackUuid>("stackUuid")
            .getter<&QNVersion::masterUuid>("masterUuid")
            .getter<&QNVersion::masterId>("masterId")
            .getter<&QNVersion::rawMasterUuid>("rawMasterUuid")
            .getter<&QNVersion::nonRawMasterUuid>("nonRawMasterUuid")
            .getter<&QNVersion::projectUuid>("projectUuid")
            .getter<&QNVersion::imageDate>("imageDate")
            .getter<&QNVersion::mainRating>("mainRating")
            .getter<&QNVersion::isHidden>("isHidden")
            .getter<&QNVersion::isFlagged>("isFlagged")
            .getter<&QNVersion::isOriginal>("isOriginal")
            .getter<&QNVersion::isEditable>("isEditable")
            .getter<&QNVersion::masterHeight>("masterHeight")
            .getter<&QNVersion::masterWidth>("masterWidth")
            .getter<&QNVersion::processedHeight>("processedHeight")
            .getter<&QNVersion::processedWidth>("processedWidth")
            .getter<&QNVersion::rotation>("rotation")
            .getter<&QNVersion::hasAdjustments>("hasAdjustments")
            .getter<&QNVersion::hasEnabledAdjustments>("hasEnabledAdjustments")
            .getter<&QNVersion::createDateAsInterval>("createDateAsInterval")
            .getter<&QNVersion::createDate>("createDate")
            .getter<&QNVersion::exportImageChangeDateAsInterval>("exportImageChangeDateAsInterval")
            .getter<&QNVersion::exportMetadataChangeDateAsInterval>("exportMetadataChangeDateAsInterval")
            .getter<&QNVersion::isInTrash>("isInTrash")
            .getter<&QNVersion::thumbnailGroup>("thumbnailGroup")
            .getter<&QNVersion::overridePlaceId>("overridePlaceId")
            .getter<&QNVersion::exifLatitude>("exifLatitude")
            .getter<&QNVersion::exifLongitude>("exifLongitude")
            .getter<&QNVersion::supportedStatus>("supportedStatus")
            .getter<&QNVersion::needsToUpdateMetadataChangeDate>("needsToUpdateMetadataChangeDate")
            .getter<&QNVersion::colorLabelIndexAsNumber>("colorLabelIndex")
            .getter<&QNVersion::colorLabelName>("colorLabelName")
            .getter<&QNVersion::mainRatingAsNumber>("mainRatingAsNumber")
            .getter<&QNVersion::imageTimeZoneName>("imageTimeZoneName")
            .getter<&QNVersion::exportImageChangeDate>("exportImageChangeDate")
            .getter<&QNVersion::exportMetadataChangeDate>("exportMetadataChangeDate")
            .getter<&QNVersion::lastModifiedDate>("lastModifiedDate")
            .getter<&QNVersion::rotationAsInteger>("rotationAsInteger")
            .getter<&QNVersion::alternateMasterUuid>("alternateMasterUuid")
            .getter<&QNVersion::isRawPlusJpeg>("isRawPlusJpeg")
            .getter<&QNVersion::hasBlankMaster>("hasBlankMaster")
            .getter<&QNVersion::isImage>("isImage")
            .getter<&QNVersion::isMovie>("isMovie")
            .getter<&QNVersion::isAudio>("isAudio")
            .getter<&QNVersion::videoInPoint>("videoInPoint")
            .getter<&QNVersion::videoOutPoint>("videoOutPoint")
            .getter<&QNVersion::videoPosterFramePoint>("videoPosterFramePoint")
            .getter<&QNVersion::keywordNamesAsString>("keywordNamesAsString")
            .getter<&QNVersion::hasKeywords>("hasKeywords")
            .getter<&QNVersion::hasPlaces>("hasPlaces")
            .getter<&QNVersion::localizedPlaceName>("localizedPlaceName")
            .getter<&QNVersion::cameraModelFromExif>("cameraModelFromExif")
            .getter<&QNVersion::hasLocation>("hasLocation")
            .getter<&QNVersion::flashFired>("flashFired")
            .getter<&QNVersion::whiteBalance>("whiteBalance")
            // The keys the sort descriptors of key paths read.
            .getter<&QNVersion::master>("master")
            .getter<&QNVersion::projectDate>("projectDate")
            .getter<&QNVersion::isExternallyEditable>("isExternallyEditable")
            .getter<&QNVersion::isMissing>("isMissing")
            .getter<&QNVersion::isNotEditable>("isNotEditable")
            .getter("keywords", [](const QNVersion& v) {
                // The set is turned into an array so that "keywords.@count" has a collection to
                // count. If there is no set, the value is null, not an empty array.
                std::optional<ZbModelSet> keywords = v.keywords();
                return keywords ? platform::Value(platform::Array(keywords->begin(), keywords->end())) : platform::Value();
            })
            .classHook("prefetchRelationshipsForObjects", &QNVersion::prefetchRelationshipsForObjects)
            .build();
    // Runs on every call, but the static flag inside initialize() lets the work happen just once.
    initialize();
    return d;
}

void QNVersion::initialize() {
    // C++ runs a static's initialiser once and makes other threads wait for it. Code called from
    // inside must not call initialize() again, because re-entering the initialiser is undefined
    // behaviour.
    static const bool once = [] {
        platform::Dictionary defaults;
        defaults.set("defaultRenderVersionForExistingVersions", platform::Value(2LL));
        platform::UserDefaults::standardUserDefaults().registerDefaults(defaults);
        initializeProperties();
        return true;
    }();
    (void)once;
}

}  // namespace RM31_

#include <mutex>
#include <unordered_map>

inline namespace RM31_ {

std::optional<platform::TimeZone> QNVersion::timeZoneForName(const std::optional<std::string>& name) {
    if (!name || name->empty()) return std::nullopt;
    static std::mutex lock;
    // Allocated and never deleted, so the map stays usable while other statics are being destroyed
    // at exit.
    static auto* zones = new std::unordered_map<std::string, std::optional<platform::TimeZone>>();
    {
        std::lock_guard<std::mutex> g(lock);
        auto found = zones->find(*name);
        if (found != zones->end()) return found->second;
    }
    // The lookup runs without the lock, so a slow one does not hold up other names. Two threads
    // may resolve the same name at once.
    std::optional<platform::TimeZone> zone = platform::TimeZone::named(*name);
    std::lock_guard<std::mutex> g(lock);
    // emplace keeps an entry that another thread added meanwhile, and both callers return that
    // one. A name that yields no zone is stored as nullopt, so it is not looked up again.
    return zones->emplace(*name, std::move(zone)).first->second;
}

void QNVersion::cacheVideoPoint(const char* key, std::optional<std::string> v) {
    // A missing value leaves an earlier entry for the key in place; it does not erase it.
    if (!v) return;
    std::shared_ptr<ZbLockedDictionary> storage = lockedGet(m_videoColumnsStorage);
    if (!storage) {
        storage = std::make_shared<ZbLockedDictionary>(3);
        lockedSet(m_videoColumnsStorage, storage);
    }
    storage->setObjectForKey(platform::Value(std::move(*v)), platform::Value(key));
}

std::optional<std::string> QNVersion::videoPoint(const char* key) const {
    std::shared_ptr<ZbLockedDictionary> storage = lockedGet(m_videoColumnsStorage);
    // No dictionary, no entry and an entry that is not a string all read as nullopt. The
    // dictionary exists only once a point has been cached.
    if (!storage) return std::nullopt;
    platform::Value v = storage->objectForKey(platform::Value(key));
    if (!v.isString()) return std::nullopt;
    return v.string();
}

void QNVersion::setImageProxyState(const std::shared_ptr<QNImageProxyState>& state) {
    if (!state) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // The first state attached wins and a later one is dropped, so callers that already hold the
    // state keep sharing the same object.
    if (!m_imageProxyState) m_imageProxyState = state;
}

void QNVersion::setSNImageProxyState(const std::shared_ptr<SNImageProxyState>& state) {
    if (!state) return;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Returning here means a state that was not attached is never given this version's id.
        if (m_snImageProxyState) return;
        m_snImageProxyState = state;
    }
    // Called after the block has released the spin lock. Under the lock, these calls would hang if
    // either of them took the same lock.
    state->cacheVersionId(modelIdAsNumber());
}

}  // namespace RM31_

#include <mutex>
#include <unordered_map>

#include "QNDatabase.h"
#include "QNImageProxyState.h"
#include "QNMaster.h"
#include "QNMasterEntity.h"
#include "QNSchemaVersions.h"
#include "QNStrings.h"
#include "QNThumbnailGroup.h"
#include "QNVersion.h"
#include "SNImageProxyState.h"
#include "UserDefaults.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNVersion::~QNVersion() {
    // A version that never had a row leaves no keyword or place entries behind.
    if (!isPersisted()) {
        clearKeywordCache();
        clearPlaceIdsCache();
    }
}

// Lets a caller drop trashed versions with a null test. The version must already be owned by a
// shared_ptr, as shared_from_this() requires.
std::shared_ptr<QNVersion> QNVersion::versionNotInTrash() {
    if (isInTrash()) return nullptr;
    return std::static_pointer_cast<QNVersion>(shared_from_this());
}

void QNVersion::setUuid(std::optional<std::string> uuid) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    // The uuid can change only until the version has a row; after that the call does nothing and
    // reports nothing. The test is made under the lock, together with the write.
    if (!isPersisted()) _uuid = std::move(uuid);
}

// ---- Proxy states ----

std::shared_ptr<QNImageProxyState> QNVersion::imageProxyState() {
    if (std::shared_ptr<QNImageProxyState> attached = imageProxyStateIfAttached()) return attached;
    std::optional<std::string> u = uuid();
    if (!u) return nullptr;
    // Reached only when no state is attached yet. If no row is found, nothing is remembered, so
    // the next call queries again.
    auto found = std::dynamic_pointer_cast<QNImageProxyState>(QNImageProxyState::anyModelFromDatabaseWhere(qnDatabase(), "versionUuid=?", *u));
    setImageProxyState(found);
    // Reads the attached state again instead of returning the one found, because another thread
    // may have attached its own first and that one counts.
    return imageProxyStateIfAttached();
}

std::shared_ptr<SNImageProxyState> QNVersion::snImageProxyState() {
    if (std::shared_ptr<SNImageProxyState> attached = snImageProxyStateIfAttached()) return attached;
    std::optional<std::string> u = uuid();
    if (!u) return nullptr;
    auto found = std::dynamic_pointer_cast<SNImageProxyState>(SNImageProxyState::anyModelFromDatabaseWhere(qnDatabase(), "versionUuid=?", *u));
    if (found) {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Stores the state directly under the same first-wins rule. cacheVersionId() is not called
        // on this path, unlike in setSNImageProxyState().
        if (!m_snImageProxyState) m_snImageProxyState = found;
    }
    return snImageProxyStateIfAttached();
}

// ---- Derived values ----

std::optional<std::string> QNVersion::imageTimeZoneName() const {
    std::optional<platform::TimeZone> zone = imageTimeZone();
    if (!zone) return std::nullopt;
    return zone->name();
}

// Looks for a name in the process-wide map, then in the user defaults, then among the localized
// strings. Once found, a name is kept until the process ends, so a later change to the default
// does not show here.
std::optional<std::string> QNVersion::colorLabelName() const {
    const int32_t index = colorLabelIndex();
    if (index < 0) return std::nullopt;
    static std::mutex lock;
    static auto* names = new std::unordered_map<int32_t, std::string>();
    {
        std::lock_guard<std::mutex> g(lock);
        auto found = names->find(index);
        if (found != names->end()) return found->second;
    }
    // Index 3 gives "LabelName3", which serves both as the defaults key and as the key of the
    // localized string.
    const std::string key = "LabelName" + std::to_string(index);
    std::optional<std::string> name = platform::UserDefaults::standardUserDefaults().stringForKey(key);
    if (!name) {
        std::string localized = QNStrings::localizedString(key);
        // A localized string equal to its key is taken to mean that there is no translation.
        if (localized != key) name = std::move(localized);
    }
    // A missing name is not stored, so the next call searches again. This differs from
    // timeZoneForName(), which also remembers failures.
    if (!name || name->empty()) return std::nullopt;
    std::lock_guard<std::mutex> g(lock);
    return names->emplace(index, *name).first->second;
}

namespace {

std::optional<platform::Date> dateOrNothing(double seconds) {
    // An interval of exactly 0 means that no date is stored. The raw change dates rely on this to
    // give nullopt, which in turn triggers the fallback to the creation date.
    if (seconds == 0.0) return std::nullopt;
    return platform::Date{seconds};
}

uint64_t lengthOf(const platform::Value& v) {
    if (v.isNull()) return 0;
    return v.unsignedLongLongValue();
}

}  // namespace

// A version whose image change was never recorded reports its creation date. Use the raw_ form to
// tell the two cases apart.
std::optional<platform::Date> QNVersion::exportImageChangeDate() const {
    std::optional<platform::Date> d = raw_exportImageChangeDate();
    return d ? d : createDate();
}

std::optional<platform::Date> QNVersion::exportMetadataChangeDate() const {
    std::optional<platform::Date> d = raw_exportMetadataChangeDate();
    return d ? d : createDate();
}

std::optional<platform::Date> QNVersion::raw_exportImageChangeDate() const { return dateOrNothing(exportImageChangeDateAsInterval()); }
std::optional<platform::Date> QNVersion::raw_exportMetadataChangeDate() const { return dateOrNothing(exportMetadataChangeDateAsInterval()); }

std::optional<platform::Date> QNVersion::lastModifiedDate() const {
    // Compares the stored intervals, not the dates with their fallback. Metadata at 200 and image
    // at 100 gives the metadata date. On a tie the image date is used, so with both at 0 the
    // result is createDate().
    if (exportMetadataChangeDateAsInterval() > exportImageChangeDateAsInterval()) return exportMetadataChangeDate();
    return exportImageChangeDate();
}

int64_t QNVersion::rotationAsInteger() const {
    platform::Value r = rotation();
    // A null rotation counts as 0 degrees, so masterSizeWithRotation() leaves such a size
    // unturned.
    return r.isNull() ? 0 : r.longLongValue();
}

// A null width or height becomes 0 through lengthOf(), so a size of 0 can mean that the column is
// empty.
XTSize_st QNVersion::masterSize() const { return XTMakeSize(lengthOf(masterWidth()), lengthOf(masterHeight())); }

XTSize_st QNVersion::masterSizeWithGeometry() const { return XTMakeSize(lengthOf(processedWidth()), lengthOf(processedHeight())); }

XTSize_st QNVersion::masterSizeWithRotation() const {
    XTSize_st size = masterSize();
    const int64_t r = rotationAsInteger();
    // A quarter turn either way swaps the sides: 4000 by 3000 at 90 becomes 3000 by 4000. At 0 or
    // 180 the size stays as it is.
    if (r == 90 || r == 270) return XTMakeSize(size.height, size.width);
    return size;
}

std::shared_ptr<QNThumbnailGroup> QNVersion::thumbnailGroupObject() const {
    std::optional<std::string> group = thumbnailGroup();
    if (!group) return nullptr;
    return qnDatabase()->thumbnailGroupObjectForGroup(group);
}

int64_t QNVersion::rotationIndexFromValue(int64_t degrees) {
    // Turns degrees into quarter turns from 0 to 3. 450 gives 5, then 1. For -90 the remainder is
    // -1, since C++ keeps the sign, and adding 4 makes it 3. Division truncates, so 100 also gives
    // 1.
    int64_t index = (degrees / 90) % 4;
    if (index < 0) index += 4;
    return index;
}

// ---- Relations ----

std::shared_ptr<QNMaster> QNVersion::master() const {
    std::shared_ptr<QNDatabase> db = qnDatabase();
    std::optional<std::string> u = masterUuid();
    // The masterId column is consulted only from this schema version on; older databases go
    // straight to the uuid lookup.
    if (db->schemaMinorVersion() >= kSchemaChange_QNVersionMasterId) {
        // When the row id finds no master, the uuid is tried next, provided there is one.
        if (auto found = std::dynamic_pointer_cast<QNMaster>(QNMaster::modelForIdFromDatabase(masterId(), db))) return found;
        if (!u) return nullptr;
    }
    return std::dynamic_pointer_cast<QNMaster>(QNMaster::modelForUuidFromDatabase(u, db));
}

std::shared_ptr<QNMaster> QNVersion::rawMaster() const {
    return std::dynamic_pointer_cast<QNMaster>(QNMaster::modelForUuidFromDatabase(rawMasterUuid(), qnDatabase()));
}

std::shared_ptr<QNMaster> QNVersion::nonRawMaster() const {
    return std::dynamic_pointer_cast<QNMaster>(QNMaster::modelForUuidFromDatabase(nonRawMasterUuid(), qnDatabase()));
}

// Names the other half of a raw and JPEG pair: the non-raw master when raw is primary, the raw one
// when JPEG is. In other cases there is no alternate.
std::optional<std::string> QNVersion::alternateMasterUuid() const {
    if (isRawPrimary()) return nonRawMasterUuid();
    if (isJpegPrimary()) return rawMasterUuid();
    return std::nullopt;
}

std::shared_ptr<QNMaster> QNVersion::alternateMaster() const {
    std::optional<std::string> u = alternateMasterUuid();
    if (!u) return nullptr;
    return std::dynamic_pointer_cast<QNMaster>(QNMaster::modelForUuidFromDatabase(u, qnDatabase()));
}

bool QNVersion::hasBlankMaster() const { return masterUuid() == QNBlankMasterUuid; }

platform::Value QNVersion::maxVersionNumberForMasterUuidsFromDatabase(const platform::Value& masterUuids, const std::shared_ptr<ZbDatabase>& database) {
    platform::Value highest = selectOneObjectFromDatabaseWhere("max(versionNumber)", database, "masterUuid in (#?)", masterUuids);
    // max() over no rows is null in SQL and becomes 0 here. Negative values are raised to 0 before
    // the cast, which would otherwise wrap them to huge unsigned numbers.
    const long long n = highest.isNull() ? 0 : highest.longLongValue();
    return platform::Value(static_cast<unsigned long long>(n > 0 ? n : 0));
}

// Gives the number after the highest one in use. A pair counts both masters together, so highs of
// 2 and 4 give 5, and a master without versions gives 1. Nothing is reserved: two calls with no
// version saved in between return the same number.
platform::Value QNVersion::versionCounter() const {
    platform::Array uuids;
    if (isRawPlusJpeg()) {
        // Both uuids are dereferenced without a test, so isRawPlusJpeg() may be true only when
        // both are set.
        uuids.push_back(platform::Value(*nonRawMasterUuid()));
        uuids.push_back(platform::Value(*rawMasterUuid()));
    } else if (std::optional<std::string> u = masterUuid()) {
        uuids.push_back(platform::Value(*u));
    }
    const uint64_t highest = maxVersionNumberForMasterUuidsFromDatabase(platform::Value(std::move(uuids)), qnDatabase()).unsignedLongLongValue();
    return platform::Value(static_cast<unsigned long long>(highest + 1));
}

// This getter and the three after it ask master() on every call and keep nothing, so code that
// needs several of these values does better to fetch the master once.
std::optional<std::string> QNVersion::originalFileName() const {
    std::shared_ptr<QNMaster> m = master();
    return m ? m->fileName() : std::nullopt;
}

std::optional<std::string> QNVersion::originalFilePath() const {
    std::shared_ptr<QNMaster> m = master();
    return m ? m->masterFilePath() : std::nullopt;
}

platform::Value QNVersion::fileSize() const {
    std::shared_ptr<QNMaster> m = master();
    return m ? m->fileSize() : platform::Value();
}

std::optional<std::string> QNVersion::importGroupName() const {
    std::shared_ptr<QNMaster> m = master();
    return m ? m->importGroupName() : std::nullopt;
}

// ---- Media kind and availability ----

bool QNVersion::isOfMasterType(const char* type) const {
    std::shared_ptr<QNDatabase> db = qnDatabase();
    std::shared_ptr<QNMasterEntity> masters = db->masterEntity();
    // The index answers from row ids without loading the master. It is used only for persisted
    // versions.
    std::shared_ptr<ZbRidIndex> index = masters && isPersisted() ? masters->ridIndexForIndexName("type") : nullptr;
    if (index) {
        platform::Value id = masterId();
        std::shared_ptr<ZbRidList> list = index->indexForValue(platform::Value(type));
        // When the index exists its answer is final: no list for the type, a null master id or an
        // id outside the list all give false, and the master record is not consulted.
        return list && !id.isNull() && list->isSet(id.unsignedLongLongValue());
    }
    std::shared_ptr<QNMaster> m = master();
    return m && m->type() == type;
}

bool QNVersion::isExternallyEditable() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->isExternallyEditable();
}

// Speaks only of a master that was found. A version without a master record gives false here, just
// as it does in the other file checks.
bool QNVersion::isMissing() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->isMissing();
}

bool QNVersion::isFileReference() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->fileIsReference();
}

bool QNVersion::isFileOffline() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->isOffline();
}

bool QNVersion::isFileLikelyAvailable() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->isLikelyAvailable();
}

bool QNVersion::isFileAvailable() const {
    std::shared_ptr<QNMaster> m = master();
    return m && m->isReallyAvailable();
}

// ---- Identity map ----

bool QNVersion::flushModel() {
    // Deleted versions and those without a row are refused before anything is cleared.
    if (isDeleted() || !isPersisted()) return false;
    // Cleared before the base class flushes, and it stays cleared even if the base class then
    // returns false.
    clearSearchablePropertyCache();
    return QNModel::flushModel();
}

std::string QNVersion::description() const {
    std::string d = QNModel::description();
    if (std::optional<std::string> stack = stackUuid()) d += " stackUuid: " + *stack;
    return d;
}

}  // namespace RM31_
