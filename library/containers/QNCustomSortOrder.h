#pragma once
// The hand-made order of one container (an album, folder or project) for one
// purpose: its QNCustomSortOrder rows, read once at creation in ascending
// order number and never again, and the sorting of items, versions and
// version uuids by them. A placed stack stands for its members: the entry
// of a stack's uuid places them, and a member's own entry is then put on
// the order's blacklist (reported once).
//
// The order's lock guards the entries, the uuid index, the blacklist and the
// observers; it is never held across a query or a call into another order
// or container. Entries point back at the order without retaining it; the
// order clears those pointers when it goes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "IndexSet.h"
#include "Value.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNAlbum;
class QNCustomSortEntry;
class QNDatabase;

extern const char* const kCustomPrefix;        // "custom"
extern const char* const kDefaultPurpose;      // "default"
extern const char* const kCustomOrderDefault;  // "custom.default"

class QNCustomSortOrder : public platform::Object, public std::enable_shared_from_this<QNCustomSortOrder> {
public:
    using EntryPtr = std::shared_ptr<QNCustomSortEntry>;
    using DatabasePtr = std::shared_ptr<QNDatabase>;
    using UuidSelector = std::function<std::optional<std::string>(const ZbModelPtr&)>;
    static constexpr uint64_t kNotFound = static_cast<uint64_t>(INT64_MAX);

    // initWithContainerUuid:purpose:inDatabase:, loaded at once.
    static std::shared_ptr<QNCustomSortOrder> makeWithContainerUuidPurposeInDatabase(const std::string& containerUuid, const std::string& purpose,
                                                                                     const DatabasePtr& database);
    ~QNCustomSortOrder() override;
    QNCustomSortOrder(const QNCustomSortOrder&) = delete;
    QNCustomSortOrder& operator=(const QNCustomSortOrder&) = delete;

    DatabasePtr database() const { return m_database.lock(); }
    const std::string& containerUuid() const { return m_containerUuid; }
    const std::string& purpose() const { return m_purpose; }
    // A copy of the entries in order; nothing before loading.
    std::optional<std::vector<EntryPtr>> customOrderArray() const;
    bool hasCustomOrder() const;
    bool containsObjectUuid(const std::optional<std::string>& uuid) const;
    // Reads the rows the first time; true when there are any.
    bool loadCustomOrder();

    // ---- Sorting ----
    // Items with an entry first, in entry order (reversed when descending),
    // then the others in the order met. A later item of one uuid replaces
    // an earlier one.
    ZbModelArray sortItemsAscendingUuidSelector(const ZbModelArray& items, bool ascending, const UuidSelector& uuidOf) const;
    ZbModelArray sortItemsAscending(const ZbModelArray& items, bool ascending) const;
    // Version records; a placed stack yields one version at the stack's place.
    ZbModelArray sortVersionsAscending(const ZbModelArray& versions, bool ascending);
    // The album's version uuids in its order, stacks by their members in
    // stack order or only their pick; nothing when no uuid has a record.
    // Whether the album shows picks only comes from its stored queries, so
    // this one is defined with the query engine.
    std::optional<std::vector<std::string>> sortVersionUuidsForAlbum(const platform::Value& versionUuids, const std::shared_ptr<QNAlbum>& album);
    std::optional<std::vector<std::string>> sortVersionUuidsForAlbumStackPicksOnly(const platform::Value& versionUuids, const std::shared_ptr<QNAlbum>& album,
                                                                                   bool picksOnly);
    std::optional<std::vector<std::string>> sortVersionUuidsAscending(const platform::Value& versionUuids, bool ascending);
    // Where a version would go in an array already sorted by this order.
    uint64_t findIndexForVersionInSortedVersionsAscending(const ZbModelPtr& version, const ZbModelArray& sortedVersions, bool ascending) const;
    // The uuids that place the objects, in order; nothing for none.
    static std::optional<std::vector<std::string>> convertVersionsToUuids(const ZbModelArray& objects);

    // ---- Entries ----
    std::optional<std::vector<std::string>> customOrderedUuids() const;
    uint64_t indexOfEntry(const EntryPtr& entry) const;
    uint64_t indexOfObjectUuid(const std::optional<std::string>& uuid) const;
    std::optional<platform::IndexSet> findIndexesForUuids(const std::vector<std::string>& uuids) const;
    std::vector<std::string> objectUuidsAtIndexes(const platform::IndexSet& indexes) const;
    // In memory only: the order number is the last one plus 256 (256 for the first).
    void appendEntryForObjectUuid(const std::optional<std::string>& uuid);
    EntryPtr removeEntryAtIndex(uint64_t index);
    void addEntryToIndex(const EntryPtr& entry);
    void removeEntryFromIndex(const EntryPtr& entry);
    void removeEntry(const EntryPtr&) {}
    void createChangeOfType(int64_t) {}
    // The blacklisted entries' object uuids (for inspection).
    std::vector<std::string> badObjectUuids() const;

    // Observers are held without being retained, each once; only objects
    // that hear of changes are taken.
    void addChangeObserver(const std::shared_ptr<platform::Object>& observer);
    void removeChangeObserver(const platform::Object* observer);
    size_t observerCount() const;

    std::string description() const override;

    // ---- Class side ----
    static std::optional<platform::ValueSet> purposesForContainerUuidFromDatabase(const std::optional<std::string>& containerUuid,
                                                                                  const DatabasePtr& database);
    static std::optional<ZbModelSet> containersWithCustomOrdersContainingAnyOfUuidsFromDatabase(const platform::Value& uuids,
                                                                                                const DatabasePtr& database);

private:
    QNCustomSortOrder(const std::string& containerUuid, const std::string& purpose, const DatabasePtr& database);
    EntryPtr entryForUuidLocked(const std::string& uuid) const;
    uint64_t indexOfOrderNumberLocked(uint64_t orderNumber) const;
    void addEntryToIndexLocked(const EntryPtr& entry);
    void removeEntryFromIndexLocked(const EntryPtr& entry);

    std::weak_ptr<QNDatabase> m_database;
    const std::string m_containerUuid;
    const std::string m_purpose;
    mutable std::mutex m_lock;
    std::optional<std::vector<EntryPtr>> m_customEntries;
    std::unordered_map<std::string, EntryPtr> m_uuidToCustomEntry;
    std::optional<std::unordered_set<const QNCustomSortEntry*>> m_badCustomEntries;
    struct Observer {
        std::weak_ptr<platform::Object> object;
        const platform::Object* identity;
    };
    std::vector<Observer> m_observers;
};

using QNCustomSortOrderPtr = std::shared_ptr<QNCustomSortOrder>;

}  // namespace RM31_
