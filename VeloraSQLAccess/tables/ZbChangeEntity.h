#pragma once
// A change table: one row per change of an object (by uuid), with either a
// caller's change type or the mask of the changed fields (type 0), the date
// and the database where the change was made (null: this one). The queries
// answer what a synchronisation asks: which uuids changed since a date, with
// their combined masks, overall or per originating database.
//
// A change table of a join table declares its own columns; its queries take
// a key expression in place of changeUuid, which must be a declared field of
// the entity (a derived field for a joined key): no caller's text reaches SQL.
//
// Every query waits for the entity's queued writes first. Writes do nothing
// on a read-only connection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DateTime.h"
#include "ZbCombinedMask.h"
#include "ZbEntity.h"
#include "ZbStatementSlot.h"

inline namespace VEMB_PRISMARA_ {

extern const char* const ZbChangeUuid;    // "changeUuid"
extern const char* const ZbChangeType;    // "changeType"
extern const char* const ZbChangeMask;    // "changeMask"
extern const char* const ZbChangeDate;    // "changeDate"
extern const char* const ZbChangeDbUuid;  // "changeDbUuid"
extern const char* const ZbChangeTable;   // "table"

class ZbChangeEntity : public ZbEntity {
public:
    struct JoinTable {};

    // The six columns of a change table.
    ZbChangeEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database);
    // initWithJoinTableName:...: no columns (the subclass declares them).
    ZbChangeEntity(JoinTable, std::string joinTableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database);
    ~ZbChangeEntity() override;

    // Limits are collections (array or set) of keys; a null value is no
    // limit. Answers: key to ZbCombinedMask, and key to (database uuid to
    // ZbCombinedMask), masks ORed over the modification rows dated at or
    // after the date. An empty limit matches nothing in the forms keyed by
    // changeUuid and limits nothing in the key-expression forms.
    platform::Dictionary modifiedUuidsForDbToMasksForConcatenatedChangeUuidAfterDateLimitToUuidsExcludeDbUuid(
        const std::string& keyExpression, platform::Date date, const platform::Value& limit, const std::optional<std::string>& excludeDbUuid);
    platform::Dictionary modifiedUuidsToMasksForConcatenatedChangeUuidAfterDateLimitToUuids(const std::string& keyExpression, platform::Date date,
                                                                                             const platform::Value& limit);
    // Key to database uuid, and the set of keys, of the rows of the type.
    std::optional<platform::ValueDictionary> uuidToDbMapForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(const std::string& keyExpression,
                                                                                                                 int32_t type, platform::Date date,
                                                                                                                 const platform::Value& limit);
    std::optional<platform::ValueSet> uuidsForConcatenatedChangeUuidChangeTypeAfterDateLimitToUuids(const std::string& keyExpression, int32_t type,
                                                                                                      platform::Date date, const platform::Value& limit);
    platform::Dictionary modifiedUuidsForDbToMasksAfterDateLimitToUuidsExcludeDbUuid(platform::Date date, const platform::Value& limit,
                                                                                     const std::optional<std::string>& excludeDbUuid);
    platform::Dictionary modifiedUuidsToMasksAfterDateLimitToUuids(platform::Date date, const platform::Value& limit);
    std::optional<platform::ValueDictionary> uuidToDbMapForChangeTypeAfterDateLimitToUuids(int32_t type, platform::Date date, const platform::Value& limit);
    std::optional<platform::ValueSet> uuidsForChangeTypeAfterDateLimitToUuids(int32_t type, platform::Date date, const platform::Value& limit);
    std::optional<platform::ValueSet> uuidsForChangeType(int32_t type);

    // Rewrites mask and date (now when none) of one row.
    void updateChangeForModelIdNewMaskChangeDate(const platform::Value& modelId, uint64_t mask, std::optional<platform::Date> changeDate);
    // A mask of all ones means no mask. nullopt without a uuid or a date.
    std::optional<platform::Dictionary> infoDictionaryForChangeForUuidTypeMaskChangeDateChangeDbUuid(const std::optional<std::string>& uuid, int32_t type,
                                                                                                     uint64_t mask, std::optional<platform::Date> changeDate,
                                                                                                     const std::optional<std::string>& changeDbUuid);
    // One change per uuid of the collection; the row ids recorded.
    platform::ValueSet createChangeForUuidsTypeMaskChangeDateChangeDbUuid(const platform::Value& uuids, int32_t type, uint64_t mask,
                                                                          std::optional<platform::Date> changeDate,
                                                                          const std::optional<std::string>& changeDbUuid);
    // The new row id; null when nothing was recorded. The date defaults to now.
    platform::Value createChangeForUuidTypeMaskChangeDateChangeDbUuid(const std::optional<std::string>& uuid, int32_t type, uint64_t mask,
                                                                      std::optional<platform::Date> changeDate,
                                                                      const std::optional<std::string>& changeDbUuid);
    // Copied rows carry their originating database.
    ZbPreparedSqlPtr readForDupSqlWhere(const Where& where) override;
    // While set, only changes carrying a database uuid are recorded and no
    // mask is updated.
    void setIgnoreCurrentDatabaseChanges(bool ignore) { _ignoreCurrentDatabaseChanges.store(ignore); }
    bool ignoreCurrentDatabaseChanges() const { return _ignoreCurrentDatabaseChanges.load(); }

    // Every joined key of one element of each; a new set.
    static platform::ValueSet concatenateUuidSetSecondSet(const platform::Value& first, const platform::Value& second);
    // "first#second"; nullopt when either is missing.
    static std::optional<std::string> concatenateUuidsSecondUuid(const std::optional<std::string>& first, const std::optional<std::string>& second);

private:
    ZbPreparedSqlPtr updateMaskSql();
    std::string ownDatabaseUuid() const;
    bool isKeyField(const std::string& keyExpression) const;
    // Runs a statement made for this call over (key, mask[, database uuid])
    // rows, ORing each mask into the per-key (and per-database) entry; rows
    // whose key `keep` refuses are skipped.
    template <class Keep>
    platform::Dictionary collectMasks(const std::string& sql, const platform::Value& args, bool perDatabase, Keep&& keep);

    ZbStatementSlot _updateMaskSql;
    std::atomic<bool> _ignoreCurrentDatabaseChanges{false};
};

}  // namespace VEMB_PRISMARA_
