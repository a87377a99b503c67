#pragma once
// A table of distinct strings, each with a numeric id, so that other tables
// store a repeated text once. Two caches (id to string, string to id) always
// hold the same pairs; a character index of the stored strings narrows
// substring searches. The rows never become models.
//
// Once every row is cached the caches are the whole truth: lookups and
// additions run no SQL. On a read-only database nothing new gets an id.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZbEntity.h"
#include "ZbStatementSlot.h"
#include "ZbStringIdCache.h"

inline namespace VEMB_PRISMARA_ {

class ZbCharIndexEntity;
class ZbRidList;

extern const char* const ZbPropertyStringValue;  // "stringProperty"

class ZbUniqueStringEntity : public ZbEntity {
public:
    // The character-index table is named after the table with
    // kCharIndexTableSuffix when no name is given. The index entity is
    // registered with the database, which closes it with the others.
    ZbUniqueStringEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
        : ZbUniqueStringEntity(std::move(tableName), std::nullopt, std::move(manager), database) {}
    ZbUniqueStringEntity(std::string tableName, const std::optional<std::string>& charIndexTableName, std::shared_ptr<ZbKDatabaseManager> manager,
                         const std::shared_ptr<ZbDatabase>& database);
    ~ZbUniqueStringEntity() override;

    void setCharIndexEntity(std::shared_ptr<ZbCharIndexEntity> entity);
    std::shared_ptr<ZbCharIndexEntity> charIndexEntity() const;
    bool allStringsCached() const { return _allStringsCached.load(); }

    // Candidate ids of the strings containing the text, through the search
    // form of the text (none in this class, so no candidates).
    std::shared_ptr<ZbRidList> possibleStringIdsForString(const std::optional<std::string>& text);
    std::shared_ptr<ZbRidList> possibleStringIdsForStringUsingCharIndexes(const std::optional<std::string>& text, int32_t types);

    // Loads, in one statement each, what the caches miss.
    void cacheStringsForStrings(const std::vector<std::string>& strings);
    void cacheStringsForStringIds(const ZbRidList* ids);
    void cacheAllStrings();

    // Boxed ids; null for none. Nil and empty strings have no id.
    platform::Value stringIdForString(const std::optional<std::string>& string);
    std::optional<std::string> stringForStringId(const platform::Value& stringId);
    void reindexStringsForStringIds(const std::shared_ptr<ZbRidList>& ids);
    void addStringProperties(const std::vector<std::string>& strings);
    // For a string known not to be stored unless cached.
    platform::Value initialStringProperty(const std::optional<std::string>& string);
    // The string's id, stored when new.
    platform::Value addStringProperty(const std::optional<std::string>& string);
    void addCharIndexForStringWithStringId(const std::string& string, const platform::Value& stringId);
    ZbPreparedSqlPtr createStringSql();
    void deleteStringsForIds(const std::shared_ptr<ZbRidList>& ids);
    void uncacheStringsForIds(const ZbRidList* ids);
    void uncacheAllStrings();
    platform::Value cachedStringIdForString(const std::string& string) const;
    std::optional<std::string> cachedStringForId(const platform::Value& stringId) const;
    void uncacheStringById(const std::optional<std::string>& string, const platform::Value& stringId);
    // Enters the pair unless the string is cached; answers the string's cached id.
    platform::Value cacheStringById(const std::optional<std::string>& string, const platform::Value& stringId);
    void saveIndexes();
    // The form a string is searched by; none in this class.
    virtual std::optional<std::string> searchStringForString(const std::string& string);

    // Copies the rows, then the character index's rows into the target's.
    void copyRecordsToEntityWithCancelerWhereArgs(const std::shared_ptr<ZbEntity>& target, const std::shared_ptr<ZbKCanceler>& canceler,
                                                  const Where& where, const platform::Value& args) override;
    void copyRecordsToEntityWhereArgs(const std::shared_ptr<ZbEntity>& target, const Where& where, const platform::Value& args) override;
    // The table, then the character-index table; answers the first.
    bool createTableIfMissing() override;
    void waitForOutstandingWrites() override;

private:
    bool acceptsNewStrings() const;
    // Reads (id, string) rows of the clause into the caches; answers whether
    // the rows were read to the end.
    bool loadStringsWhereArgs(const Where& where, const platform::Value& args);
    // A new id cached for the string; its row queued and the string indexed
    // unless another thread cached the string first (its id is the answer).
    platform::Value storeNewString(const std::string& string);

    ZbStatementSlot _createStringSql;
    ZbStringIdCache _stringCache{10000};
    std::atomic<bool> _allStringsCached{false};
    std::once_flag _nextIdKnown;
    mutable platform::Mutex _charIndexLock;  // a leaf: the pointer only
    std::shared_ptr<ZbCharIndexEntity> _charIndexEntity GUARDED_BY(_charIndexLock);
};

}  // namespace VEMB_PRISMARA_
