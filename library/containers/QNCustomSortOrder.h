#pragma once
// The hand-made order of one container (an album, folder or project) for one
// purpose: its QNCustomSortOrder rows, read once at creation in ascending
// order number, and the sorting of items by them. What folders need of it;
// the version sorting of albums comes with the albums.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Value.h"
#include "ZbModelSet.h"

inline namespace RM31_ {

class QNCustomSortEntry;
class QNDatabase;

extern const char* const kCustomPrefix;       // "custom"
extern const char* const kDefaultPurpose;     // "default"
extern const char* const kCustomOrderDefault;  // "custom.default"

class QNCustomSortOrder : public platform::Object {
public:
    // initWithContainerUuid:purpose:inDatabase:, loaded at once.
    static std::shared_ptr<QNCustomSortOrder> makeWithContainerUuidPurposeInDatabase(const std::string& containerUuid, const std::string& purpose,
                                                                                     const std::shared_ptr<QNDatabase>& database);

    std::shared_ptr<QNDatabase> database() const { return m_database.lock(); }
    const std::string& containerUuid() const { return m_containerUuid; }
    const std::string& purpose() const { return m_purpose; }
    bool hasCustomOrder() const;
    bool containsObjectUuid(const std::optional<std::string>& uuid) const;
    // Reads the rows the first time; YES when there are any.
    bool loadCustomOrder();
    std::optional<std::vector<std::string>> customOrderedUuids() const;
    // Items with an entry first, in entry order (reversed when descending),
    // then the others in the order met. A later item of one uuid replaces
    // an earlier one.
    ZbModelArray sortItemsAscending(const ZbModelArray& items, bool ascending) const;
    // Observers are held without being retained, each once.
    void addChangeObserver(const std::shared_ptr<platform::Object>& observer);
    void removeChangeObserver(const std::shared_ptr<platform::Object>& observer);
    std::string description() const override;

private:
    QNCustomSortOrder(const std::string& containerUuid, const std::string& purpose, const std::shared_ptr<QNDatabase>& database);

    std::weak_ptr<QNDatabase> m_database;
    const std::string m_containerUuid;
    const std::string m_purpose;
    mutable std::mutex m_lock;  // the entries and observers
    std::optional<std::vector<std::shared_ptr<QNCustomSortEntry>>> m_customEntries;
    std::unordered_map<std::string, size_t> m_uuidToCustomEntry;
    std::vector<std::weak_ptr<platform::Object>> m_observers;
};

}  // namespace RM31_
