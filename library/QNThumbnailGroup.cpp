#include "QNThumbnailGroup.h"

#include <functional>

inline namespace RM31_ {

bool QNThumbnailGroup::isEqual(const platform::Object& other) const {
    auto* g = dynamic_cast<const QNThumbnailGroup*>(&other);
    return g && g->m_databaseUuid == m_databaseUuid && g->m_groupUuid == m_groupUuid;
}

size_t QNThumbnailGroup::hash() const { return std::hash<std::string>{}(m_databaseUuid) + std::hash<std::string>{}(m_groupUuid); }

}  // namespace RM31_
