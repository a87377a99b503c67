#pragma once
// The key of one thumbnail group of one library: the database uuid and the
// group uuid. Immutable; equal keys compare and hash alike.

#include <memory>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {
class ZbDatabase;
}

inline namespace RM31_ {

class QNThumbnailGroup : public platform::Object, public std::enable_shared_from_this<QNThumbnailGroup> {
public:
    QNThumbnailGroup(std::string databaseUuid, std::string groupUuid) : m_databaseUuid(std::move(databaseUuid)), m_groupUuid(std::move(groupUuid)) {}
    const std::string& databaseUuid() const { return m_databaseUuid; }
    const std::string& groupUuid() const { return m_groupUuid; }
    // The open database of that uuid; nullptr when none is registered.
    std::shared_ptr<ZbDatabase> database() const;
    // Immutable, so a copy is the same object.
    std::shared_ptr<const QNThumbnailGroup> copy() const { return std::static_pointer_cast<const QNThumbnailGroup>(shared_from_this()); }
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    std::string description() const override { return "<QNThumbnailGroup> groupUuid: " + m_groupUuid + " database: " + m_databaseUuid; }

private:
    const std::string m_databaseUuid;
    const std::string m_groupUuid;
};

}  // namespace RM31_
