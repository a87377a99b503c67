#pragma once
// The members of one stack in stack order (ascending order numbers), read
// from the QNStackContent table. Every request loads a content of its own:
// the stack-content cache keeps nothing. The content indexes its entries by
// version uuid and points them back at itself; it clears those back pointers
// when it goes, so an entry never names a content that is gone.
//
// The entry list is replaced and read under the content's lock, never held
// across a query.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "IndexSet.h"
#include "SpinLock.h"
#include "Value.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNDatabase;
class QNStackEntry;

class QNStackContent : public platform::Object, public std::enable_shared_from_this<QNStackContent> {
public:
    using EntryPtr = std::shared_ptr<QNStackEntry>;
    static constexpr uint64_t kNotFound = static_cast<uint64_t>(INT64_MAX);

    // The content of the stack, loaded and pinned once; nullptr for a nil uuid.
    static std::shared_ptr<QNStackContent> stackContentForStackUuidForDatabase(const std::optional<std::string>& stackUuid,
                                                                              const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<QNStackContent> stackContentForStackUuid(const std::optional<std::string>& stackUuid) {
        return stackContentForStackUuidForDatabase(stackUuid, nullptr);
    }
    // initWithStackUuid:forDatabase: (the default database for nullptr); nothing loaded.
    static std::shared_ptr<QNStackContent> makeWithStackUuidForDatabase(const std::string& stackUuid, const std::shared_ptr<QNDatabase>& database);
    static std::shared_ptr<QNStackContent> makeWithStackUuid(const std::string& stackUuid) { return makeWithStackUuidForDatabase(stackUuid, nullptr); }
    ~QNStackContent() override;
    QNStackContent(const QNStackContent&) = delete;
    QNStackContent& operator=(const QNStackContent&) = delete;

    // ---- Pins ----
    void releasePin() { releasePinOn(this); }
    static void releasePinOn(QNStackContent* content);
    uint64_t pinCount() const;
    void incrementPinCount();
    uint64_t decrementPinCount();

    // ---- The cache that keeps nothing ----
    static std::shared_ptr<QNStackContent> findInStackContentCacheForDatabase(const std::string&, const std::shared_ptr<QNDatabase>&) { return nullptr; }
    static void addToStackContentCache(const std::shared_ptr<QNStackContent>&) {}
    static void dropFromStackContentCache(const QNStackContent*) {}
    static std::optional<platform::Array> recoverStackForVersions(const platform::Value&) { return std::nullopt; }

    // ---- Writes: nothing in a read-only library ----
    void appendEntry(const EntryPtr&) {}
    void insertEntryAtIndex(const EntryPtr&, uint64_t) {}
    void removeEntry(const EntryPtr&) {}

    // Reads the members once; true when the stack has any.
    bool loadStackContent();
    bool hasStack() const;
    std::shared_ptr<QNDatabase> database() const;
    void setDatabase(const std::shared_ptr<QNDatabase>& database);
    const std::string& stackUuid() const { return m_stackUuid; }
    std::optional<std::string> firstVersionUuid() const;
    std::optional<std::vector<std::string>> versionUuids() const;
    // The members among the given version records, in stack order, each once.
    ZbModelArray sortVersionsByStackPosition(const ZbModelArray& versions) const;
    uint64_t indexOfEntry(const EntryPtr& entry) const;
    uint64_t indexOfVersionUuid(const std::optional<std::string>& versionUuid) const;
    platform::Value orderNumberForVersionUuid(const std::optional<std::string>& versionUuid) const;
    std::optional<platform::IndexSet> findIndexesForUuids(const std::vector<std::string>& uuids) const;
    EntryPtr removeEntryAtIndex(uint64_t index);
    void addEntryToIndex(const EntryPtr& entry);
    void removeEntryFromIndex(const EntryPtr& entry);
    // A copy of the entries in stack order; nothing before loading.
    std::optional<std::vector<EntryPtr>> stackEntries() const;
    std::string description() const override;

private:
    QNStackContent(std::string stackUuid, const std::shared_ptr<QNDatabase>& database);
    uint64_t indexOfOrderNumberLocked(uint64_t orderNumber) const;
    void addEntryToIndexLocked(const EntryPtr& entry);

    std::weak_ptr<QNDatabase> m_database;
    const std::string m_stackUuid;
    std::optional<std::vector<EntryPtr>> m_stackEntries;
    std::optional<std::unordered_map<std::string, EntryPtr>> m_uuidToStackEntry;
    uint64_t m_pinCount = 0;
    mutable std::mutex m_spinLock;
};

using QNStackContentPtr = std::shared_ptr<QNStackContent>;

}  // namespace RM31_
