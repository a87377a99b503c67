#pragma once
// The side table that keeps an entity's row-id indexes, as the indexes see
// it. ZbRidIndexEntity is the implementation; the indexes sit below it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

inline namespace VEMB_PRISMARA_ {

class ZbLockedDictionary;
class ZbRidList;

class ZbRidIndexStore {
public:
    virtual const std::string& tableName() const = 0;
    virtual bool allowsDuplicateIds() const = 0;
    // Key to locked list for one index; nullptr when no row gave a list.
    virtual std::shared_ptr<ZbLockedDictionary> ridIndexesByValueForIndexName(const std::optional<std::string>& indexName) = 0;
    virtual void updateRidIndexIndexNameValue(const ZbRidList* list, const std::optional<std::string>& indexName,
                                              const std::optional<std::string>& value) = 0;
    virtual void deleteForIndexName(const std::optional<std::string>& indexName) = 0;
    virtual void deleteForIndexNameValue(const std::optional<std::string>& indexName, const std::optional<std::string>& value) = 0;
    // Runs `read` holding the lock of the connection the table is read
    // through, once its queued writes are done.
    virtual void runWithConnectionHeld(const std::function<void()>& read) = 0;

protected:
    ~ZbRidIndexStore() = default;
};

}  // namespace VEMB_PRISMARA_
