#pragma once
// The table QNUniqueString of Properties.rmdb: every metadata text stored
// once, referred to by its row id (the string id). Its rows never become
// records. Two caches, id to text and text to id, always hold the same pairs
// under one mutex; the first id cached for a text wins.
//
// Nothing new gets an id on a read-only library: an id without a row would
// be a wrong answer for every later lookup of the text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ClassDescriptor.h"
#include "ZbEntity.h"
#include "ZbStatementSlot.h"
#include "ZbStringIdCache.h"

inline namespace VEMB_PRISMARA_ {
class ZbRidList;
}

inline namespace RM31_ {

class QNUniqueStringEntity : public ZbEntity {
public:
    PLATFORM_DECLARE_CLASS()
    QNUniqueStringEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

    // One statement each for what the caches miss; lists of any length.
    void cacheStringsForStrings(const std::vector<std::string>& strings);
    void cacheStringsForStringIds(const ZbRidList* ids);
    // Boxed ids; null for none. Nil and empty texts have no id.
    platform::Value stringIdForString(const std::optional<std::string>& string);
    std::optional<std::string> stringForStringId(const platform::Value& stringId);
    void addStringProperties(const std::vector<std::string>& strings);
    // For a text the caches would hold if the table had it.
    platform::Value initialStringProperty(const std::optional<std::string>& string);
    platform::Value addStringProperty(const std::optional<std::string>& string);
    void addCharIndexForStringWithStringId(const std::string& string, const platform::Value& stringId);
    ZbPreparedSqlPtr createStringSql();
    void deleteStringsForIds(const std::shared_ptr<ZbRidList>& ids);
    void uncacheStringsForIds(const ZbRidList* ids);
    void uncacheAllStrings();
    platform::Value cachedStringIdForString(const std::string& string) const;
    std::optional<std::string> cachedStringForId(const platform::Value& stringId) const;
    void uncacheStringById(const std::optional<std::string>& string, const platform::Value& stringId);
    // Enters the pair unless the text has an id; answers the text's id.
    platform::Value cacheStringById(const std::optional<std::string>& string, const platform::Value& stringId);

private:
    bool acceptsNewStrings() const;
    // Reads (id, text) rows of the clause into the caches.
    void loadStringsWhereArgs(const char* operation, const std::string& where, const platform::Value& args);
    // Inserts the text under a new id unless another thread cached it first.
    platform::Value storeNewString(const std::string& string);

    ZbStatementSlot m_createStringSql;
    ZbStringIdCache m_stringCache{5000};
    std::once_flag m_nextIdKnown;
};

}  // namespace RM31_
