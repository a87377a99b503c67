/*
 * Compares and hashes a key by its two uuids, and looks the database up afresh at each call
 * instead of holding it.
 */
#include "QNThumbnailGroup.h"

#include <functional>

#include "QNDatabase.h"

inline namespace RM31_ {

bool QNThumbnailGroup::isEqual(const platform::Object& other) const {
    auto* g = dynamic_cast<const QNThumbnailGroup*>(&other);
    return g && g->m_databaseUuid == m_databaseUuid && g->m_groupUuid == m_groupUuid;
}

std::shared_ptr<ZbDatabase> QNThumbnailGroup::database() const {
    std::shared_ptr<ZbDatabase> db = QNDatabase::databaseForUuid(m_databaseUuid);
    return db == ZbDatabase::noDatabase() ? nullptr : db;
}

// Swapping the two uuids gives the same sum; isEqual still tells such keys apart.
size_t QNThumbnailGroup::hash() const { return std::hash<std::string>{}(m_databaseUuid) + std::hash<std::string>{}(m_groupUuid); }

}  // namespace RM31_
