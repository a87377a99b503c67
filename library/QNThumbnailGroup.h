#pragma once
// The key of one thumbnail group of one library: the database uuid and the
// group uuid. Immutable; equal keys compare and hash alike.

#include <memory>
#include <string>

#include "Value.h"

inline namespace RM31_ {

class QNThumbnailGroup : public platform::Object {
public:
    QNThumbnailGroup(std::string databaseUuid, std::string groupUuid) : m_databaseUuid(std::move(databaseUuid)), m_groupUuid(std::move(groupUuid)) {}
    const std::string& databaseUuid() const { return m_databaseUuid; }
    const std::string& groupUuid() const { return m_groupUuid; }
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    std::string description() const override { return "<QNThumbnailGroup> groupUuid: " + m_groupUuid + " database: " + m_databaseUuid; }

private:
    const std::string m_databaseUuid;
    const std::string m_groupUuid;
};

}  // namespace RM31_
