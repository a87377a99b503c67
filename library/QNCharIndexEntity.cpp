#include "QNCharIndexEntity.h"

#include "KeyedUnarchiver.h"
#include "ZbDatabase.h"
#include "ZbFieldTypes.h"
#include "ZbKResultSet.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Array;
using platform::Value;

namespace {

// The stored list: a row-id-list blob, else a keyed archive of the list
// (read, and marked for rewriting). Anything else reads as an empty list
// to rewrite, as a missing one does.
std::shared_ptr<ZbRidList> listFromStoredData(const std::optional<platform::Data>& data, bool& dirty) {
    dirty = true;
    if (!data || data->empty()) return std::make_shared<ZbRidList>();
    if (auto list = ZbRidList::initWithData(&*data)) {
        dirty = false;
        return list;
    }
    platform::KeyedUnarchiver coder(*data);
    ZbRidList::mapArchiveClassNames(coder);
    if (std::optional<Value> root = coder.decodeTopLevelObjectForKey("root")) {
        if (auto list = root->objectAs<ZbRidList>()) return list->copy();
    }
    return std::make_shared<ZbRidList>();
}

}  // namespace

QNCharIndexEntity::QNCharIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager,
                                     const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex);
    addFieldWithTypeOptions("character", kInteger, kCreateIndex);
    addFieldWithType("stringIds", kDataBlob);
    setModelClass(&QNCharIndex::staticClass());
    m_charIndexesByCharacter.reserve(200);
}

void QNCharIndexEntity::saveCharIndexes() {
    for (const ZbModelPtr& m : cachedModels()) {
        if (auto r = std::dynamic_pointer_cast<QNCharIndex>(m)) r->saveStringIds();
    }
}

void QNCharIndexEntity::loadCharIndexes() {
    // Every row enters the map through cacheModel before any caller returns.
    std::call_once(m_loadOnce, [this] {
        // The id counter is read here, alone: records for bytes without a row
        // take ids from it, on several threads at once.
        ensureNextModelIdKnown();
        (void)modelsWhereArgs(std::nullopt, Value(Array{}));
    });
}

ZbModelPtr QNCharIndexEntity::loadModelFromResultSet(ZbKResultSet& rs) {
    std::shared_ptr<ZbDatabase> db = database();
    Value id = rs.intNumberForColumnIndex(0);
    if (id.isNull()) return nullptr;
    auto record = ZbModel::makeWithModelIdInDatabase<QNCharIndex>(id, db);
    if (!record) return nullptr;
    record->setIsPersisted();
    record->cacheUuid(rs.stringForColumnIndex(1));
    record->cacheCharacter(static_cast<uint64_t>(rs.longForColumnIndex(2)));
    bool dirty = false;
    record->cacheStringIds(listFromStoredData(rs.dataForColumnIndex(3), dirty));
    record->setIsDirty(dirty);
    return record;
}

QNCharIndexPtr QNCharIndexEntity::indexForCharacter(uint64_t character) {
    loadCharIndexes();
    std::lock_guard<std::mutex> g(m_charIndexesCacheLock);
    auto it = m_charIndexesByCharacter.find(character);
    return it == m_charIndexesByCharacter.end() ? nullptr : it->second;
}

void QNCharIndexEntity::cacheModel(const ZbModelPtr& model) {
    if (!model) return;
    ZbEntity::cacheModel(model);
    auto record = std::dynamic_pointer_cast<QNCharIndex>(model);
    if (!record) return;
    std::lock_guard<std::mutex> g(m_charIndexesCacheLock);
    m_charIndexesByCharacter.try_emplace(record->character(), record);
}

void QNCharIndexEntity::uncacheModel(ZbModel& model) {
    if (auto* record = dynamic_cast<QNCharIndex*>(&model)) {
        QNCharIndexPtr dropped;  // released after the lock
        std::lock_guard<std::mutex> g(m_charIndexesCacheLock);
        auto it = m_charIndexesByCharacter.find(record->character());
        if (it != m_charIndexesByCharacter.end() && it->second.get() == record) {
            dropped = std::move(it->second);
            m_charIndexesByCharacter.erase(it);
        }
    }
    ZbEntity::uncacheModel(model);
}

void QNCharIndexEntity::uncacheAllModels() {
    std::unordered_map<uint64_t, QNCharIndexPtr> dropped;  // released after the lock
    {
        std::lock_guard<std::mutex> g(m_charIndexesCacheLock);
        dropped.swap(m_charIndexesByCharacter);
    }
    ZbEntity::uncacheAllModels();
}

}  // namespace RM31_
