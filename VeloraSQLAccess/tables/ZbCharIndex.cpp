/*
 * Holds one character code together with the list of string ids recorded for it. The record's spin
 * lock guards the list, while the code is an atomic read without a lock. Ids are added and removed
 * in memory only; saveStringIds later writes the whole list as one blob if it is dirty. Readers
 * get a copy, a count or an encoded blob, so the live list does not leave the lock.
 */
#include "ZbCharIndex.h"

#include "ZbEntity.h"
#include "ZbRidList.h"
#include "ZbUuidCreator.h"

inline namespace VEMB_PRISMARA_ {

const char* const ZbCharIndexCharacter = "character";
const char* const ZbCharIndexStringIds = "stringIds";

const platform::ClassDescriptor& ZbCharIndex::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<ZbCharIndex>("ZbCharIndex", &ZbUuidModel::staticClass()).getter<&ZbCharIndex::character>("character").build();
    return d;
}

// The list is never null: it starts empty here and cacheStringIds replaces a null with an empty
// one. The other methods rely on this and use it unchecked.
ZbCharIndex::ZbCharIndex() : _stringIds(std::make_shared<ZbRidList>()) {}
ZbCharIndex::~ZbCharIndex() = default;

std::shared_ptr<ZbCharIndex> ZbCharIndex::makeUnpersistedWithCharacterForEntity(uint64_t character, const std::shared_ptr<ZbEntity>& entity) {
    std::optional<std::string> uuid = ZbUuidCreator::universallyUniqueString();
    if (!uuid || !entity) return nullptr;
    auto record = ZbUuidModel::makeWithUuidForEntity<ZbCharIndex>(std::move(uuid), entity);
    if (!record) return nullptr;
    // The code must be set before the record is mapped, since the entity's map takes its key from
    // character().
    record->cacheCharacter(character);
    return record;
}

std::shared_ptr<ZbCharIndex> ZbCharIndex::makeWithCharacterForEntity(uint64_t character, const std::shared_ptr<ZbEntity>& entity) {
    auto record = makeUnpersistedWithCharacterForEntity(character, entity);
    if (record) record->persist();
    return record;
}

void ZbCharIndex::saveStringIds() {
    platform::Data blob;
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (!_stringIds->isDirty()) return;
        // Clearing the flag and encoding under one lock lets no change slip in between them. The
        // write itself waits until the spin lock is free.
        _stringIds->setIsDirty(false);
        blob = _stringIds->encodeAsData();
    }
    writeValueToField(platform::Value(std::move(blob)), ZbCharIndexStringIds);
}

void ZbCharIndex::removeStringIds(const ZbRidList* ids) {
    if (!ids || ids->isEmpty()) return;
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _stringIds->diffRids(ids);
}

bool ZbCharIndex::removeStringId(uint64_t stringId) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->clearRid(stringId);
}

bool ZbCharIndex::addStringId(uint64_t stringId) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->setRid(stringId);
}

void ZbCharIndex::setIsDirty(bool dirty) {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    _stringIds->setIsDirty(dirty);
}

bool ZbCharIndex::isDirty() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->isDirty();
}

void ZbCharIndex::cacheStringIds(std::shared_ptr<ZbRidList> ids) {
    if (!ids) ids = std::make_shared<ZbRidList>();
    std::shared_ptr<ZbRidList> old;  // released after the lock
    std::lock_guard<platform::SpinLock> g(_spinlock);
    old = std::exchange(_stringIds, std::move(ids));
}

std::shared_ptr<ZbRidList> ZbCharIndex::stringIds() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->copy();
}

uint64_t ZbCharIndex::stringIdCount() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->count();
}

platform::Data ZbCharIndex::stringIdsData() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    return _stringIds->encodeAsData();
}

int32_t ZbCharIndex::charIndexTypeForCharacter(uint64_t character) {
    // The ranges are tested from the highest down, as each lower bound also admits the codes above
    // it: 290704 is a trigraph, 10004 a digraph, 1101 a repeated byte, 101 a single one.
    if (character >= kTrigraphCharsOffset) return kZbCharIndexTrigraph;
    if (character >= kDigraphCharsOffset) return kZbCharIndexDigraph;
    if (character >= kDoubleCharOffset) return kZbCharIndexRepeated;
    return kZbCharIndexSingle;
}

std::string ZbCharIndex::description() const {
    return "ZbCharIndex for character: " + std::to_string(character()) + " with " + std::to_string(stringIdCount()) + " stringIds";
}

}  // namespace VEMB_PRISMARA_
