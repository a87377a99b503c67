#pragma once
// One row of the QNStackContent table: one member of a stack, with its place
// in stack order (ascending order numbers). The stack content that indexes
// the entry points at it without being retained by it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNModel.h"
#include "QNOwnerLink.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDatabase;
class QNStackContent;

class QNStackEntry : public QNModel, public ZbModelQueries<QNStackEntry> {
public:
    PLATFORM_DECLARE_CLASS()

    // initWithStackUuid:versionUuid:orderNumber:inDatabase: an entry that is
    // not stored (model id 0); nullptr without a stack uuid.
    static std::shared_ptr<QNStackEntry> makeWithStackUuidVersionUuidOrderNumberInDatabase(const std::optional<std::string>& stackUuid,
                                                                                         const std::optional<std::string>& versionUuid,
                                                                                         uint64_t orderNumber,
                                                                                         const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<QNStackEntry> makeWithStackUuidVersionUuidInDatabase(const std::optional<std::string>& stackUuid,
                                                                              const std::optional<std::string>& versionUuid,
                                                                              const std::shared_ptr<QNDatabase>& database) {
        return makeWithStackUuidVersionUuidOrderNumberInDatabase(stackUuid, versionUuid, 0, database);
    }

    std::optional<std::string> stackUuid() const { return lockedGet(m_stackUuid); }
    std::optional<std::string> versionUuid() const { return lockedGet(m_versionUuid); }
    uint64_t orderNumber() const { return lockedGet(m_orderNumber); }

    void cacheStackUuid(std::optional<std::string> v) { lockedSet(m_stackUuid, std::move(v)); }
    void cacheVersionUuid(std::optional<std::string> v) { lockedSet(m_versionUuid, std::move(v)); }
    void cacheOrderNumber(int64_t v) { lockedSet(m_orderNumber, static_cast<uint64_t>(v)); }

    // The back pointer, not retained.
    std::shared_ptr<QNStackContent> stackContent() const { return m_stackContent.owner(); }
    void setStackContent(const std::shared_ptr<QNStackContent>& content) { m_stackContent.setOwner(content); }
    // Clears the back pointer only while it names `content`: entries are
    // shared through the identity map, and a later content may have taken them.
    void clearStackContentIfOwnedBy(const QNStackContent* content) { m_stackContent.clearIfOwnedBy(content); }

    std::string description() const override;

    // The entries of the stacks, in the default database.
    static std::optional<ZbModelSet> stackEntriesWithStackUuidIn(const platform::Value& stackUuids);
    static std::optional<ZbModelSet> stackEntriesWithStackUuid(const std::optional<std::string>& stackUuid);

private:
    QNOwnerLink<QNStackContent> m_stackContent;
    std::optional<std::string> m_stackUuid;
    std::optional<std::string> m_versionUuid;
    uint64_t m_orderNumber = 0;
};

using QNStackEntryPtr = std::shared_ptr<QNStackEntry>;

}  // namespace RM31_
