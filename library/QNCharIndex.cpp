/*
 * Finds the index records for the bytes of a text and keeps each record's id list ready to save.
 * Lookup asks the table's entity, which loads its rows once, and falls back to a new record. The
 * list and its dirty flag are guarded by one spin lock; adding or removing ids raises the flag,
 * and saveStringIds writes the list only while it is raised.
 */
#include "QNCharIndex.h"

#include <unordered_set>

#include "ClassDescriptor.h"
#include "QNCharIndexEntity.h"
#include "QNDatabase.h"
#include "Strings.h"
#include "ZbRidList.h"
#include "ZbUuidCreator.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNCharIndex::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNCharIndex>("QNCharIndex", &QNModel::staticClass()).getter<&QNCharIndex::character>("character").build();
    return d;
}

// The list is never null: it starts empty here and cacheStringIds replaces a null one, so the
// other methods use it unchecked.
QNCharIndex::QNCharIndex() : _stringIds(std::make_shared<ZbRidList>()) {}
QNCharIndex::~QNCharIndex() = default;

QNCharIndexPtr QNCharIndex::makeWithCharacterInDatabase(uint64_t character, const std::shared_ptr<QNDatabase>& database) {
    auto record = ZbUuidModel::makeWithUuidInDatabase<QNCharIndex>(ZbUuidCreator::universallyUniqueString(), database);
    if (!record) return nullptr;
    record->cacheCharacter(character);
    record->persist();
    return record;
}

std::optional<std::vector<QNCharIndexPtr>> QNCharIndex::charIndexesForStringForDatabase(const std::optional<std::string>& text,
                                                                                        const std::shared_ptr<QNDatabase>& database) {
    if (!text || text->empty()) return std::nullopt;
    std::shared_ptr<QNCharIndexEntity> table = database ? database->charIndexEntity() : nullptr;
    if (table) table->loadCharIndexes();
    std::optional<std::vector<QNCharIndexPtr>> result;
    std::unordered_set<uint64_t> seen;
    for (char c : platform::lowercaseDecomposedString(*text)) {
        const uint64_t byte = static_cast<unsigned char>(c);
        // Skips the space and control bytes and repeats: "Ab a" gives records for 0x61 and 0x62
        // only. A decomposed "é" gives three, for 0x65, 0xCC and 0x81.
        if (byte <= 0x20 || !seen.insert(byte).second) continue;
        QNCharIndexPtr record = table ? table->indexForCharacter(byte) : nullptr;
        if (!record) record = makeWithCharacterInDatabase(byte, database);
        if (!record) continue;
        if (!result) result.emplace();
        result->push_back(std::move(record));
    }
    return result;
}

void QNCharIndex::saveStringIds() {
    platform::Data blob;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (!_isDirty) return;
        // Cleared under the same lock as the encoding, so an id added after it raises the flag
        // again for the next save. The field is written once the lock is free.
        _isDirty = false;
        blob = _stringIds->encodeAsData();
    }
    writeValueToField(platform::Value(std::move(blob)), "stringIds");
}

void QNCharIndex::removeStringIds(const ZbRidList* ids) {
    if (!ids || ids->isEmpty()) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _stringIds->diffRids(ids);
    _isDirty = true;
}

bool QNCharIndex::addStringId(uint64_t stringId) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    const bool added = _stringIds->setRid(stringId);
    // An id that setRid does not report as new leaves the flag as it was, which avoids a needless
    // write.
    if (added) _isDirty = true;
    return added;
}

void QNCharIndex::setIsDirty(bool dirty) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _isDirty = dirty;
}

bool QNCharIndex::isDirty() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _isDirty;
}

// Leaves the dirty flag alone; the loader sets it separately with setIsDirty.
void QNCharIndex::cacheStringIds(std::shared_ptr<ZbRidList> ids) {
    if (!ids) ids = std::make_shared<ZbRidList>();
    // Declared before the guard because locals are destroyed in reverse order.
    std::shared_ptr<ZbRidList> old;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    old = std::exchange(_stringIds, std::move(ids));
}

std::shared_ptr<ZbRidList> QNCharIndex::stringIds() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->copy();
}

std::string QNCharIndex::description() const {
    uint64_t count = 0;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        count = _stringIds->count();
    }
    return "QNCharIndex for character: " + std::to_string(character()) + " with " + std::to_string(count) + " stringIds";
}

}  // namespace RM31_
