#pragma once
// The table QNCharacterIndex of Properties.rmdb: rows become QNCharIndex
// records, one per byte value, kept in a map from the byte to its record.
// The rows are read once, whole, before any lookup answers from the map: a
// lookup that arrives while the first load runs waits for it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "QNCharIndex.h"
#include "ZbEntity.h"

inline namespace RM31_ {

class QNCharIndexEntity : public ZbEntity {
public:
    QNCharIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

    void saveCharIndexes();
    void loadCharIndexes();
    ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs) override;
    // The record of the byte, or nullptr; loads the rows first.
    QNCharIndexPtr indexForCharacter(uint64_t character);
    void uncacheAllModels() override;
    void uncacheModel(ZbModel& model) override;
    void cacheModel(const ZbModelPtr& model) override;

private:
    std::mutex m_charIndexesCacheLock;
    // Owning, so that a flush of the identity map cannot drop a byte's list
    // (a search would then find nothing); close empties it.
    std::unordered_map<uint64_t, QNCharIndexPtr> m_charIndexesByCharacter;
    std::once_flag m_loadOnce;
};

}  // namespace RM31_
