#include "QNVersion.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNVersion::staticClass() {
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
            .getter<&QNVersion::colorLabelIndex>("colorLabelIndex")
            .build();
    return d;
}

}  // namespace RM31_

#include <mutex>
#include <unordered_map>

inline namespace RM31_ {

std::optional<platform::TimeZone> QNVersion::timeZoneForName(const std::optional<std::string>& name) {
    if (!name || name->empty()) return std::nullopt;
    static std::mutex lock;
    static auto* zones = new std::unordered_map<std::string, std::optional<platform::TimeZone>>();
    {
        std::lock_guard<std::mutex> g(lock);
        auto found = zones->find(*name);
        if (found != zones->end()) return found->second;
    }
    std::optional<platform::TimeZone> zone = platform::TimeZone::named(*name);
    std::lock_guard<std::mutex> g(lock);
    return zones->emplace(*name, std::move(zone)).first->second;
}

void QNVersion::cacheVideoPoint(const char* key, std::optional<std::string> v) {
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
    if (!storage) return std::nullopt;
    platform::Value v = storage->objectForKey(platform::Value(key));
    if (!v.isString()) return std::nullopt;
    return v.string();
}

void QNVersion::setImageProxyState(const std::shared_ptr<QNModel>& state) {
    if (!state) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!m_imageProxyState) m_imageProxyState = state;
}

void QNVersion::setSNImageProxyState(const std::shared_ptr<QNModel>& state) {
    if (!state) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    if (!m_snImageProxyState) m_snImageProxyState = state;
}

}  // namespace RM31_
