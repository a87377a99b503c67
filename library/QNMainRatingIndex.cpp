/*
 * Keeps lists of model ids by minimum rating, next to one list of all ids, so that a query for a
 * rating or more takes a single list. The lists are cumulative: a model rated 4 is in ">=0" to
 * ">=4" but not in "=5". An id has to be in the "all" list before its rating can be set. Changes
 * mark lists as dirty, and saving writes only those.
 */
#include "QNMainRatingIndex.h"

#include "ZbLockedDictionary.h"
#include "ZbLockedRidList.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// Load order: the keys a freshly loaded index always holds.
constexpr const char* kKeys[] = {"all", ">=0", ">=1", ">=2", ">=3", ">=4", "=5"};

}  // namespace

const char* QNMainRatingIndex::keyForMinimumRating(int64_t rating) {
    if (rating < 0 || rating > 5) return nullptr;
    // The "all" key in front shifts the ratings by one: 3 gives entry 4, ">=3", and 5 gives entry
    // 6, "=5".
    return kKeys[rating + 1];
}

QNMainRatingIndex::QNMainRatingIndex(std::string indexName, std::shared_ptr<ZbRidIndexStore> indexEntity)
    : ZbRidIndex(std::move(indexName), "modelId", std::move(indexEntity)) {}

void QNMainRatingIndex::setIndexForKey(const ZbRidList* list, const std::string& key) {
    // Readers share the stored list while upkeep changes it: a locked copy.
    auto copy = std::make_shared<ZbLockedRidList>(list);
    // The key is made and the stored lists are read before the guard is taken, which keeps that
    // work out of the spinlock.
    const platform::Value k(key);
    readStoredListsIfUnread();
    Guard g(_spinlock);
    storeLoadedListForKey(copy, k);
}

std::shared_ptr<ZbRidList> QNMainRatingIndex::indexForRatingOrMore(int64_t rating) const {
    // -1 asks for all models, rated or not; other values outside 0 to 5 give null.
    if (rating == -1) return allModelIds();
    const char* key = keyForMinimumRating(rating);
    return key ? listForKey(std::string(key)) : nullptr;
}

void QNMainRatingIndex::addModelId(uint64_t rid) {
    const platform::Value key(kAllKey);
    readStoredListsIfUnread();
    Guard g(_spinlock);
    // The rating lists stay as they are until setMainRatingForModelId is called for this id.
    if (std::shared_ptr<ZbRidList> all = loadedListForKey(key)) all->setRid(rid);
}

bool QNMainRatingIndex::setMainRatingForModelId(int64_t rating, uint64_t rid) {
    const platform::Value allKey(kAllKey);
    platform::Value keys[6];
    for (int64_t k = 0; k <= 5; ++k) keys[k] = platform::Value(keyForMinimumRating(k));
    readStoredListsIfUnread();
    Guard g(_spinlock);
    std::shared_ptr<ZbRidList> all = loadedListForKey(allKey);
    if (!all || !all->isSet(rid)) return false;
    bool changed = false;
    for (int64_t k = 0; k <= 5; ++k) {
        std::shared_ptr<ZbRidList> list = loadedListForKey(keys[k]);
        if (!list) continue;
        const bool was = list->isSet(rid);
        // Going from 2 to 4 adds the id to ">=3" and ">=4" only; a rating of -1 takes it out of
        // all six. Lists that are already right are not touched, so they do not become dirty.
        if (rating >= k && !was) {
            list->setRid(rid);
            changed = true;
        } else if (rating < k && was) {
            list->clearRid(rid);
            changed = true;
        }
    }
    return changed;
}

void QNMainRatingIndex::removeFromIndex(ZbIndexedModel& model) { removeRidFromIndex(model.indexedModelId()); }

bool QNMainRatingIndex::isDirty() const {
    for (const auto& [key, list] : keyedLists()) {
        if (list->isDirty()) return true;
    }
    return false;
}

void QNMainRatingIndex::loadIndex() {
    std::shared_ptr<ZbLockedDictionary> loaded;
    if (_indexEntity) loaded = _indexEntity->ridIndexesByValueForIndexName(_indexName);
    if (!loaded) loaded = std::make_shared<ZbLockedDictionary>();
    // Read at once: the load checks the "all" list as soon as it has it.
    setLoadedDictionary(std::move(loaded));
    // Keys without a stored list get one made from null, so later updates find a list to change.
    for (const char* key : kKeys) {
        if (!listForKey(std::string(key))) setIndexForKey(nullptr, key);
    }
}

void QNMainRatingIndex::saveIndex() {
    for (const auto& [key, list] : keyedLists()) {
        if (!list->isDirty()) continue;
        std::shared_ptr<ZbRidList> snapshot;
        {
            // The row is written from a snapshot, so no SQL runs under the lock.
            Guard g(_spinlock);
            // Cleared together with the copy, before the write; if it were cleared afterwards, a
            // change made during the write would lose its mark and not be saved.
            list->setIsDirty(false);
            snapshot = list->copy();
        }
        if (_indexEntity) _indexEntity->updateRidIndexIndexNameValue(snapshot.get(), _indexName, key);
    }
}

}  // namespace RM31_
