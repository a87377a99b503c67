/*
 * Creates thumbnail state records for versions, publishes their getters by name, and converts
 * between the stored size and boxed numbers. Creation runs from a version through initForVersion
 * to the longer initializer, which needs a table entity for a new row id before it can make and
 * fill the record. Width and height live together in one FloatSize, so setting either half alone
 * has to be done under the lock.
 */
#include "SNImageProxyState.h"

#include <cmath>

#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNVersion.h"
#include "SNImageProxyStateEntity.h"

inline namespace RM31_ {

const platform::ClassDescriptor& SNImageProxyState::staticClass() {
    // A function-local static: the descriptor is built on the first call and reused after that.
    // The getter names are spelled like the columns that SNImageProxyStateEntity adds, so a rename
    // has to be made in both places.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<SNImageProxyState>("SNImageProxyState", &QNModel::staticClass())
            .getter<&SNImageProxyState::versionUuid>("versionUuid")
            .getter<&SNImageProxyState::versionId>("versionId")
            .getter<&SNImageProxyState::thumbnailsCurrent>("thumbnailsCurrent")
            .getter<&SNImageProxyState::thumbnailCacheIndex>("thumbnailCacheIndex")
            .getter<&SNImageProxyState::thumbnailRendered>("thumbnailRendered")
            .getter<&SNImageProxyState::thumbnailPath>("thumbnailPath")
            .getter<&SNImageProxyState::thumbnailRotation>("thumbnailRotation")
            .getter<&SNImageProxyState::thumbnailFilesize>("thumbnailFilesize")
            .getter<&SNImageProxyState::thumbnailWidth>("thumbnailWidth")
            .getter<&SNImageProxyState::thumbnailHeight>("thumbnailHeight")
            .build();
    return d;
}

namespace {

// A double's whole part, boxed; NaN and values out of range give 0.
platform::Value wholePart(double v) {
    // The bound lies just under 2 to the power 63, about 9.223e18, because casting a double
    // outside the range of long long is undefined. 120.9 gives 120 and -3.7 gives -3.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return platform::Value(0LL);
    return platform::Value(static_cast<long long>(v));
}

// A null value counts as 0, so caching a null width or height sets that half of the size to zero.
double numberPart(const platform::Value& v) { return v.isNull() ? 0.0 : static_cast<double>(v.longLongValue()); }

}  // namespace

void SNImageProxyState::cacheThumbnailHeightColumn(double height) {
    // Locks for itself because it changes one half of m_thumbnailSize in place. Reading the size,
    // changing it and storing it whole would take two separate locked steps, and a width set
    // between them would be lost.
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_thumbnailSize.height = height;
}

void SNImageProxyState::cacheThumbnailWidthColumn(double width) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_thumbnailSize.width = width;
}

// The boxed setters pass through longLongValue and so store whole numbers, while the column
// setters keep the fraction of the double they get.
void SNImageProxyState::cacheThumbnailWidth(const platform::Value& width) { cacheThumbnailWidthColumn(numberPart(width)); }
void SNImageProxyState::cacheThumbnailHeight(const platform::Value& height) { cacheThumbnailHeightColumn(numberPart(height)); }

platform::Value SNImageProxyState::thumbnailWidth() const { return wholePart(thumbnailSize().width); }
platform::Value SNImageProxyState::thumbnailHeight() const { return wholePart(thumbnailSize().height); }

std::shared_ptr<SNImageProxyState> SNImageProxyState::initForVersionIdVersionUuidPersistInDatabase(const platform::Value& versionId,
                                                                                                   const std::optional<std::string>& versionUuid,
                                                                                                   bool persist,
                                                                                                   const std::shared_ptr<ZbDatabase>& database) {
    // The uuid is required, but versionId is not tested and is stored as given.
    if (!versionUuid) return nullptr;
    std::shared_ptr<ZbDatabase> db = database ? database : QNDatabase::database();
    // Only a QNDatabase offers the entity that hands out row ids. With another kind of database,
    // or none at all, the cast gives null and no state is made.
    auto qn = std::dynamic_pointer_cast<QNDatabase>(db);
    std::shared_ptr<SNImageProxyStateEntity> entity = qn ? qn->snImageProxyStateEntity() : nullptr;
    if (!entity) return nullptr;
    auto state = ZbModel::makeWithModelIdInDatabase<SNImageProxyState>(platform::Value(static_cast<unsigned long long>(entity->nextModelId())), db);
    if (!state) return nullptr;
    state->cacheVersionId(versionId);
    state->cacheVersionUuid(versionUuid);
    state->cacheThumbnailRendered(0);
    // Comes last, so that the version's id and uuid and the render state are already set when the
    // record is persisted.
    if (persist) state->persist();
    return state;
}

std::shared_ptr<SNImageProxyState> SNImageProxyState::initForVersion(const std::shared_ptr<QNVersion>& version) {
    if (!version) return nullptr;
    // The state follows its version: it is persisted only if the version is, and lives in the
    // version's database. If that is null, the initializer above falls back to
    // QNDatabase::database().
    return initForVersionIdVersionUuidPersistInDatabase(version->modelIdAsNumber(), version->uuid(), version->isPersisted(), version->database());
}

}  // namespace RM31_
