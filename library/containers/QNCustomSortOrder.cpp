/*
 * Keeps the hand-made order of one container for one purpose and sorts records by it. The entries
 * are loaded once into a list sorted by order number and a map from object uuid to entry, which
 * have to be changed together. One mutex guards the list, the map, the blacklist and the
 * observers; the sorts copy what they need under it and do the rest unlocked. Records without a
 * place follow the placed ones in either direction. A stack is placed through its stack uuid, and
 * the methods that return uuids then expand it into its versions.
 */
#include "QNCustomSortOrder.h"

#include <algorithm>

#include "QNAlbum.h"
#include "QNChangeObserver.h"
#include "QNCustomSortEntry.h"
#include "QNCustomSortEntryEntity.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNOrderNumbers.h"
#include "QNStackContent.h"
#include "QNStackEntry.h"
#include "QNStackState.h"
#include "QNVersion.h"
#include "SystemLog.h"
#include "ZbModel.h"

inline namespace RM31_ {

using platform::Value;
using platform::ValueSet;

const char* const kCustomPrefix = "custom";
const char* const kDefaultPurpose = "default";
// The prefix and the default purpose joined by a dot.
const char* const kCustomOrderDefault = "custom.default";

namespace {

std::shared_ptr<QNVersion> asVersion(const ZbModelPtr& m) { return std::dynamic_pointer_cast<QNVersion>(m); }

// A version's uuid and stack uuid, read once.
struct VersionKeys {
    ZbModelPtr version;
    std::optional<std::string> uuid;
    std::optional<std::string> stackUuid;
};

// Collects the keys up front so that no record is called while the order's mutex is held.
std::vector<VersionKeys> keysOf(const ZbModelArray& versions) {
    std::vector<VersionKeys> out;
    out.reserve(versions.size());
    for (const ZbModelPtr& m : versions) {
        std::shared_ptr<QNVersion> v = asVersion(m);
        out.push_back(VersionKeys{m, m ? m->uuid() : std::nullopt, v ? v->stackUuid() : std::nullopt});
    }
    return out;
}

std::vector<std::string> uuidsOf(const ZbModelArray& versions) {
    std::vector<std::string> out;
    out.reserve(versions.size());
    for (const ZbModelPtr& m : versions) {
        // Records without a uuid are dropped, so the result can be shorter than the input.
        if (std::optional<std::string> u = m ? m->uuid() : std::nullopt) out.push_back(std::move(*u));
    }
    return out;
}

// The records of the uuids, in row-id order so that unplaced ones come out the same every time.
ZbModelArray versionRecordsByRowId(const Value& uuids, const std::shared_ptr<QNDatabase>& db) {
    std::optional<ZbModelSet> found = db ? QNVersion::modelsForUuidsFromDatabase(uuids, db) : std::nullopt;
    ZbModelArray out;
    if (!found) return out;
    out.assign(found->begin(), found->end());
    std::sort(out.begin(), out.end(), [](const ZbModelPtr& a, const ZbModelPtr& b) { return a->modelId() < b->modelId(); });
    return out;
}

}  // namespace

QNCustomSortOrder::QNCustomSortOrder(const std::string& containerUuid, const std::string& purpose, const DatabasePtr& database)
    : m_database(database), m_containerUuid(containerUuid), m_purpose(purpose) {}

std::shared_ptr<QNCustomSortOrder> QNCustomSortOrder::makeWithContainerUuidPurposeInDatabase(const std::string& containerUuid, const std::string& purpose,
                                                                                             const DatabasePtr& database) {
    // Loading is a separate step because indexing an entry calls shared_from_this, which works
    // only once a shared_ptr owns the order.
    std::shared_ptr<QNCustomSortOrder> order(new QNCustomSortOrder(containerUuid, purpose, database));
    order->loadCustomOrder();
    return order;
}

// Entries are shared and can outlive the order, so their links back to it are cleared here. An
// entry that has since been given to another order keeps that link.
QNCustomSortOrder::~QNCustomSortOrder() {
    if (!m_customEntries) return;
    for (const EntryPtr& e : *m_customEntries) {
        if (e) e->clearCustomSortOrderIfOwnedBy(this);
    }
}

// False means that this call loaded the order and found no rows. A repeated call gives true even
// when the loaded list is empty, so hasCustomOrder is the test for real entries.
bool QNCustomSortOrder::loadCustomOrder() {
    {
        // The mutex is released before the query, so two threads may both read the rows; the
        // second test further down keeps the first result.
        std::lock_guard<std::mutex> g(m_lock);
        if (m_customEntries) return true;
    }
    std::vector<EntryPtr> entries;
    if (DatabasePtr db = database()) {
        if (std::optional<ZbModelSet> rows = QNCustomSortEntry::modelsFromDatabaseWhere(db, std::string("purpose=? and containerUuid=?"),
                                                                                       Value(m_purpose), Value(m_containerUuid))) {
            for (const ZbModelPtr& m : *rows) {
                if (auto e = std::dynamic_pointer_cast<QNCustomSortEntry>(m)) entries.push_back(std::move(e));
            }
        }
    }
    // Equal order numbers keep row order, so the result does not depend on loading.
    std::stable_sort(entries.begin(), entries.end(), OrderNumberThenIdLess());
    std::lock_guard<std::mutex> g(m_lock);
    if (m_customEntries) return true;  // another thread loaded first; that load stays
    // Clears whatever addEntryToIndex put in before the load, so that the map mirrors the list.
    m_uuidToCustomEntry = {};
    if (entries.empty()) {
        // An empty list, unlike none, marks the order as loaded and spares later calls the query.
        m_customEntries.emplace();
        // Runs with the non-recursive m_lock held, so nothing reached from here may take that lock
        // again.
        createChangeOfType(1);
        return false;
    }
    m_uuidToCustomEntry.reserve(entries.size());
    m_customEntries = std::move(entries);
    for (const EntryPtr& e : *m_customEntries) addEntryToIndexLocked(e);
    return true;
}

std::optional<std::vector<QNCustomSortOrder::EntryPtr>> QNCustomSortOrder::customOrderArray() const {
    std::lock_guard<std::mutex> g(m_lock);
    // The caller gets its own list but shares the entries in it. Nothing means not loaded yet, an
    // empty list means loaded without entries.
    return m_customEntries;
}

bool QNCustomSortOrder::hasCustomOrder() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_customEntries && !m_customEntries->empty();
}

bool QNCustomSortOrder::containsObjectUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return false;
    std::lock_guard<std::mutex> g(m_lock);
    return m_uuidToCustomEntry.count(*uuid) != 0;
}

// The caller holds m_lock.
QNCustomSortOrder::EntryPtr QNCustomSortOrder::entryForUuidLocked(const std::string& uuid) const {
    auto it = m_uuidToCustomEntry.find(uuid);
    return it == m_uuidToCustomEntry.end() ? nullptr : it->second;
}

// ---- Sorting ----

ZbModelArray QNCustomSortOrder::sortItemsAscendingUuidSelector(const ZbModelArray& items, bool ascending, const UuidSelector& uuidOf) const {
    // Each item's uuid is fetched before locking because the selector is the caller's code and
    // might call back into this order. A null item or an empty selector counts as having no uuid.
    std::vector<std::optional<std::string>> uuids;
    uuids.reserve(items.size());
    for (const ZbModelPtr& item : items) uuids.push_back(item && uuidOf ? uuidOf(item) : std::nullopt);
    std::unordered_map<std::string, ZbModelPtr> placed;
    ZbModelArray unplaced;
    std::vector<EntryPtr> entries;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (size_t i = 0; i < items.size(); ++i) {
            if (uuids[i] && m_uuidToCustomEntry.count(*uuids[i])) {
                // The map keeps one item per uuid, the last one given.
                placed[*uuids[i]] = items[i];
            } else {
                unplaced.push_back(items[i]);
            }
        }
        // When nothing is placed the list is not copied, and the walk below has nothing to do.
        if (m_customEntries && !placed.empty()) entries = *m_customEntries;
    }
    ZbModelArray out;
    out.reserve(items.size());
    auto take = [&](const EntryPtr& e) {
        std::optional<std::string> u = e->objectUuid();
        if (!u) return;
        auto it = placed.find(*u);
        if (it == placed.end()) return;
        out.push_back(std::move(it->second));
        // Erasing the item keeps it from coming out again if a second entry names the same uuid.
        placed.erase(it);
    };
    // Only the placed items are reversed. With entries A, B, C and items C, X, A the result is A,
    // C, X ascending and C, A, X descending.
    if (ascending) {
        for (const EntryPtr& e : entries) take(e);
    } else {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) take(*it);
    }
    out.insert(out.end(), unplaced.begin(), unplaced.end());
    return out;
}

ZbModelArray QNCustomSortOrder::sortItemsAscending(const ZbModelArray& items, bool ascending) const {
    // The selector needs no null test, as it is not called for null items.
    return sortItemsAscendingUuidSelector(items, ascending, [](const ZbModelPtr& m) { return m->uuid(); });
}

// Sorts versions, letting a stack's entry win over an entry for the version alone; the latter is
// blacklisted and skipped. A placed stack comes out as one version, the last of its versions in
// the input. With entries S, A, B and versions A and A2 of stack S, then B, then an unplaced X,
// the entry of A is blacklisted and the ascending result is A2, B, X.
ZbModelArray QNCustomSortOrder::sortVersionsAscending(const ZbModelArray& versions, bool ascending) {
    const std::vector<VersionKeys> keys = keysOf(versions);
    std::unordered_map<std::string, ZbModelPtr> remembered;
    ZbModelArray unplaced;
    std::vector<EntryPtr> entries;
    std::unordered_set<const QNCustomSortEntry*> bad;
    std::vector<std::pair<ZbModelPtr, std::string>> newlyBad;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const VersionKeys& k : keys) {
            EntryPtr own = k.uuid ? entryForUuidLocked(*k.uuid) : nullptr;
            EntryPtr byStack = k.stackUuid ? entryForUuidLocked(*k.stackUuid) : nullptr;
            bool isPlaced = false;
            if (byStack) {
                isPlaced = true;
                if (own) {
                    if (!m_badCustomEntries) m_badCustomEntries.emplace();
                    // The insert succeeds only the first time, so an entry is reported once for as
                    // long as it stays blacklisted.
                    if (m_badCustomEntries->insert(own.get()).second) newlyBad.emplace_back(k.version, *k.stackUuid);
                }
            } else {
                // Without an entry for its stack, a version is placed by its own entry.
                isPlaced = own != nullptr;
            }
            if (!isPlaced) {
                unplaced.push_back(k.version);
                continue;
            }
            // Remembered under both keys, because the walk below looks up whatever uuid the entry
            // carries. Versions of one stack overwrite each other under the stack uuid.
            if (k.uuid) remembered[*k.uuid] = k.version;
            if (k.stackUuid) remembered[*k.stackUuid] = k.version;
        }
        if (m_customEntries) entries = *m_customEntries;
        if (m_badCustomEntries) bad = *m_badCustomEntries;
    }
    // Logged after unlocking, since description() calls into the record.
    for (const auto& [version, stack] : newlyBad) {
        platform::systemLogf("WARNING: Version %s is stacked in stack %s, but is in the custom sort order alone - we're putting it on our blacklist.",
                             version ? version->description().c_str() : "(null)", stack.c_str());
    }
    ZbModelArray out;
    out.reserve(versions.size());
    auto take = [&](const EntryPtr& e) {
        if (bad.count(e.get())) return;
        std::optional<std::string> u = e->objectUuid();
        if (!u) return;
        auto it = remembered.find(*u);
        if (it != remembered.end()) out.push_back(it->second);
    };
    if (ascending) {
        for (const EntryPtr& e : entries) take(e);
    } else {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) take(*it);
    }
    out.insert(out.end(), unplaced.begin(), unplaced.end());
    return out;
}

// Gives version uuids in the album's direction with each stack written out at its place, either in
// full or as one pick. Order within a stack comes from the QNStackEntry rows, not from this
// order's entries.
std::optional<std::vector<std::string>> QNCustomSortOrder::sortVersionUuidsForAlbumStackPicksOnly(const Value& versionUuids, const std::shared_ptr<QNAlbum>& album,
                                                                                                  bool picksOnly) {
    const bool ascending = album ? album->sortAscending() : true;
    DatabasePtr db = database();
    ZbModelArray records = versionRecordsByRowId(versionUuids, db);
    if (records.empty()) return std::nullopt;
    ValueSet stacks;
    for (const ZbModelPtr& m : records) {
        if (std::shared_ptr<QNVersion> v = asVersion(m)) {
            if (std::optional<std::string> s = v->stackUuid()) stacks.insert(Value(*s));
        }
    }
    // Without stacks there is nothing to expand, so the sorted records are converted directly.
    if (stacks.empty()) return uuidsOf(sortVersionsAscending(records, ascending));

    ValueSet picks;
    if (picksOnly && album) {
        std::optional<std::string> albumUuid = album->uuid();
        if (std::optional<ValueSet> p = QNStackState::selectDistinctFromDatabaseWhere("albumPick", db, std::string("albumUuid=? and stackUuid in (#?)"),
                                                                                     albumUuid ? Value(*albumUuid) : Value(), Value(stacks))) {
            picks = std::move(*p);
        }
    }
    std::vector<std::shared_ptr<QNStackEntry>> members;
    // Also restricted to the requested versions, so a stack is not filled up with members the
    // caller did not ask for.
    if (std::optional<ZbModelSet> rows = QNStackEntry::modelsFromDatabaseWhere(db, std::string("stackUuid in (#?) and versionUuid in (#?)"), Value(stacks),
                                                                               versionUuids)) {
        for (const ZbModelPtr& m : *rows) {
            if (auto e = std::dynamic_pointer_cast<QNStackEntry>(m)) members.push_back(std::move(e));
        }
    }
    // The lowest order number has to come first, as the loop below takes the first member of a
    // stack as its provisional pick.
    std::stable_sort(members.begin(), members.end(), OrderNumberThenIdLess());
    std::unordered_map<std::string, std::vector<std::string>> listOfStack;
    for (const auto& e : members) {
        std::optional<std::string> s = e->stackUuid();
        std::optional<std::string> u = e->versionUuid();
        if (!s || !u) continue;
        // In picks-only mode the first member stands in until the album's pick replaces it.
        // Members a, b, c with pick b go from [a] to [b] and stay there; without a pick the result
        // is [a]. Otherwise all three are listed.
        auto [it, first] = listOfStack.try_emplace(*s);
        if (!picksOnly || first) {
            it->second.push_back(*u);
        } else if (picks.contains(Value(*u))) {
            it->second.assign(1, *u);
        }
    }
    std::vector<std::string> out;
    std::unordered_set<std::string> stacksMet;
    for (const ZbModelPtr& m : sortVersionsAscending(records, ascending)) {
        std::shared_ptr<QNVersion> v = asVersion(m);
        std::optional<std::string> s = v ? v->stackUuid() : std::nullopt;
        if (!s) {
            if (std::optional<std::string> u = m->uuid()) out.push_back(std::move(*u));
            continue;
        }
        // A stack without an entry comes out of the sort once per unplaced version, so its list is
        // written only at the first one.
        if (!stacksMet.insert(*s).second) continue;
        auto it = listOfStack.find(*s);
        if (it != listOfStack.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// Like the album variant, but lists every found version of a stack and takes the order within it
// from QNStackContent.
std::optional<std::vector<std::string>> QNCustomSortOrder::sortVersionUuidsAscending(const Value& versionUuids, bool ascending) {
    DatabasePtr db = database();
    ZbModelArray records = versionRecordsByRowId(versionUuids, db);
    if (records.empty()) return std::nullopt;
    std::unordered_map<std::string, ZbModelArray> groups;
    for (const ZbModelPtr& m : records) {
        std::shared_ptr<QNVersion> v = asVersion(m);
        if (std::optional<std::string> s = v ? v->stackUuid() : std::nullopt) groups[*s].push_back(m);
    }
    for (auto& [stack, group] : groups) {
        std::shared_ptr<QNStackContent> content = QNStackContent::stackContentForStackUuidForDatabase(stack, db);
        // Without stack content the group keeps the row-id order in which it was filled.
        if (!content) continue;
        group = content->sortVersionsByStackPosition(group);
        // The content is released only after its last use in this round.
        content->releasePin();
    }
    std::vector<std::string> out;
    std::unordered_set<std::string> stacksMet;
    for (const ZbModelPtr& m : sortVersionsAscending(records, ascending)) {
        std::shared_ptr<QNVersion> v = asVersion(m);
        std::optional<std::string> s = v ? v->stackUuid() : std::nullopt;
        if (!s) {
            if (std::optional<std::string> u = m->uuid()) out.push_back(std::move(*u));
            continue;
        }
        // The whole group is written when its stack is first met; further versions of that stack
        // are passed over.
        if (!stacksMet.insert(*s).second) continue;
        std::vector<std::string> uuids = uuidsOf(groups[*s]);
        out.insert(out.end(), uuids.begin(), uuids.end());
    }
    return out;
}

// Finds where to insert a version into a list already sorted in the same direction, by walking
// entries and list side by side. With entries A, B, C, D and the list A, C, version B gives 1: A
// matches A, then B is met before C. Version D gives 2, the end.
uint64_t QNCustomSortOrder::findIndexForVersionInSortedVersionsAscending(const ZbModelPtr& version, const ZbModelArray& sortedVersions,
                                                                         bool ascending) const {
    // The stack uuid, when there is one, stands for the version.
    auto keyOf = [](const ZbModelPtr& m) -> std::optional<std::string> {
        if (!m) return std::nullopt;
        std::shared_ptr<QNVersion> v = asVersion(m);
        if (std::optional<std::string> s = v ? v->stackUuid() : std::nullopt) return s;
        return m->uuid();
    };
    const std::optional<std::string> key = keyOf(version);
    std::vector<EntryPtr> entries;
    std::unordered_set<const QNCustomSortEntry*> bad;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A version without a place belongs after the placed ones, so it goes to the end.
        if (!key || !m_uuidToCustomEntry.count(*key)) return sortedVersions.size();
        if (m_customEntries) entries = *m_customEntries;
        if (m_badCustomEntries) bad = *m_badCustomEntries;
    }
    if (sortedVersions.empty()) return 0;
    if (!ascending) std::reverse(entries.begin(), entries.end());
    uint64_t count = 0;
    size_t next = 0;
    for (const ZbModelPtr& element : sortedVersions) {
        const std::optional<std::string> elementKey = keyOf(element);
        // The position in the entries carries over from one element to the next, so the entries
        // are walked at most once.
        for (;;) {
            // Reached when the current element has no usable entry left and the version was not
            // met either, for instance because its entry is blacklisted.
            if (next == entries.size()) return count;
            const EntryPtr& e = entries[next++];
            if (bad.count(e.get())) continue;
            const std::optional<std::string> placed = e->objectUuid();
            // The wanted version's turn comes before the current element's, so it goes in front of
            // that element.
            if (placed == key) return count;
            // The extra test matters because two missing uuids compare equal.
            if (placed && placed == elementKey) break;
        }
        ++count;
    }
    return count;
}

// Turns records into the uuids under which an order places them: the stack uuid once, at its first
// version, and otherwise the record's own. Versions a and c of stack S around a single b give S,
// b. Originals are left out, and if nothing else was given the result is an empty list.
std::optional<std::vector<std::string>> QNCustomSortOrder::convertVersionsToUuids(const ZbModelArray& objects) {
    if (objects.empty()) return std::nullopt;
    std::vector<std::string> out;
    std::unordered_set<std::string> stacksMet;
    for (const ZbModelPtr& m : objects) {
        if (!m) continue;
        if (std::shared_ptr<QNVersion> v = asVersion(m)) {
            if (v->isOriginal()) continue;
            if (std::optional<std::string> s = v->stackUuid()) {
                if (stacksMet.insert(*s).second) out.push_back(*s);
                continue;
            }
        }
        if (std::optional<std::string> u = m->uuid()) out.push_back(std::move(*u));
    }
    return out;
}

// ---- Entries ----

std::optional<std::vector<std::string>> QNCustomSortOrder::customOrderedUuids() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_customEntries || m_customEntries->empty()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(m_customEntries->size());
    for (const EntryPtr& e : *m_customEntries) {
        if (std::optional<std::string> u = e->objectUuid()) out.push_back(std::move(*u));
    }
    return out;
}

// The caller holds m_lock. The search goes by order number, not by the entry's identity.
uint64_t QNCustomSortOrder::indexOfOrderNumberLocked(uint64_t orderNumber) const {
    if (!m_customEntries) return kNotFound;
    return indexOfOrderNumberInEntries(*m_customEntries, orderNumber).value_or(kNotFound);
}

uint64_t QNCustomSortOrder::indexOfEntry(const EntryPtr& entry) const {
    if (!entry) return kNotFound;
    const uint64_t orderNumber = entry->orderNumber();
    std::lock_guard<std::mutex> g(m_lock);
    return indexOfOrderNumberLocked(orderNumber);
}

uint64_t QNCustomSortOrder::indexOfObjectUuid(const std::optional<std::string>& uuid) const {
    if (!uuid) return kNotFound;
    std::lock_guard<std::mutex> g(m_lock);
    EntryPtr e = entryForUuidLocked(*uuid);
    return e ? indexOfOrderNumberLocked(e->orderNumber()) : kNotFound;
}

std::optional<platform::IndexSet> QNCustomSortOrder::findIndexesForUuids(const std::vector<std::string>& uuids) const {
    if (uuids.empty()) return std::nullopt;
    platform::IndexSet out;
    for (const std::string& u : uuids) {
        // Each lookup takes the lock for itself, so the set is not one snapshot if the order
        // changes meanwhile. Unknown uuids are left out.
        const uint64_t i = indexOfObjectUuid(u);
        if (i != kNotFound) out.addIndex(i);
    }
    return out;
}

std::vector<std::string> QNCustomSortOrder::objectUuidsAtIndexes(const platform::IndexSet& indexes) const {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_customEntries) return out;
    for (const platform::IndexSet::Range& r : indexes.ranges()) {
        // The last index of a range is included, and indexes past the end are ignored: the range 2
        // to 5 over four entries gives 2 and 3.
        for (uint64_t i = r.first; i <= r.last && i < m_customEntries->size(); ++i) {
            if (std::optional<std::string> u = (*m_customEntries)[i]->objectUuid()) out.push_back(std::move(*u));
        }
    }
    return out;
}

void QNCustomSortOrder::appendEntryForObjectUuid(const std::optional<std::string>& uuid) {
    // The first entry gets 256 and each later one the last number plus 256, so after 768 comes
    // 1024. That leaves 255 free numbers between neighbours.
    uint64_t orderNumber = 256;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_customEntries) m_customEntries.emplace();
        if (!m_customEntries->empty()) orderNumber = m_customEntries->back()->orderNumber() + 256;
    }
    // Made outside the lock, since making an entry persists it and notifies the library. A missing
    // uuid gives no entry, and nothing is appended.
    EntryPtr entry = QNCustomSortEntry::makeWithContainerUuidPurposeObjectUuidOrderNumberInDatabase(m_containerUuid, m_purpose, uuid, orderNumber, database());
    if (!entry) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_customEntries->push_back(entry);
    addEntryToIndexLocked(entry);
}

// Takes the entry out of the list, the map and the blacklist and hands it to the caller; the
// stored row is not touched here. An index past the end gives nullptr.
QNCustomSortOrder::EntryPtr QNCustomSortOrder::removeEntryAtIndex(uint64_t index) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_customEntries || index >= m_customEntries->size()) return nullptr;
    EntryPtr entry = (*m_customEntries)[index];
    removeEntryFromIndexLocked(entry);
    m_customEntries->erase(m_customEntries->begin() + static_cast<std::ptrdiff_t>(index));
    return entry;
}

void QNCustomSortOrder::addEntryToIndexLocked(const EntryPtr& entry) {
    if (!entry) return;
    std::optional<std::string> u = entry->objectUuid();
    if (!u) return;
    // The link back does not retain the order, which avoids a cycle between it and its entries.
    entry->setCustomSortOrder(shared_from_this());
    // A later entry for the same uuid replaces the earlier one in the map.
    m_uuidToCustomEntry[*u] = entry;
}

void QNCustomSortOrder::addEntryToIndex(const EntryPtr& entry) {
    std::lock_guard<std::mutex> g(m_lock);
    addEntryToIndexLocked(entry);
}

void QNCustomSortOrder::removeEntryFromIndexLocked(const EntryPtr& entry) {
    if (!entry) return;
    // The blacklist holds raw addresses, so an entry has to leave it on removal; a new entry at
    // the same address would otherwise be skipped in sorts.
    if (m_badCustomEntries) {
        m_badCustomEntries->erase(entry.get());
        if (m_badCustomEntries->empty()) m_badCustomEntries.reset();
    }
    std::optional<std::string> u = entry->objectUuid();
    // An entry without an object uuid was not put in the map, so there is nothing more to undo.
    if (!u) return;
    entry->clearCustomSortOrderIfOwnedBy(this);
    auto it = m_uuidToCustomEntry.find(*u);
    // The uuid may by now belong to another entry, which must keep its place in the map.
    if (it != m_uuidToCustomEntry.end() && it->second == entry) m_uuidToCustomEntry.erase(it);
}

void QNCustomSortOrder::removeEntryFromIndex(const EntryPtr& entry) {
    std::lock_guard<std::mutex> g(m_lock);
    removeEntryFromIndexLocked(entry);
}

std::vector<std::string> QNCustomSortOrder::badObjectUuids() const {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_badCustomEntries || !m_customEntries) return out;
    // Walking the list rather than the unordered blacklist returns the uuids in sort order.
    for (const EntryPtr& e : *m_customEntries) {
        if (!m_badCustomEntries->count(e.get())) continue;
        if (std::optional<std::string> u = e->objectUuid()) out.push_back(std::move(*u));
    }
    return out;
}

// ---- Observers ----

void QNCustomSortOrder::addChangeObserver(const std::shared_ptr<platform::Object>& observer) {
    // Objects that are not change observers, null included, are ignored.
    if (!dynamic_cast<QNChangeObserver*>(observer.get())) return;
    std::lock_guard<std::mutex> g(m_lock);
    // Dead observers go first because the duplicate test compares addresses, and a new object can
    // get the address of a destroyed one.
    std::erase_if(m_observers, [](const Observer& o) { return o.object.expired(); });
    for (const Observer& o : m_observers) {
        if (o.identity == observer.get()) return;
    }
    // The observer is not retained; the address beside the weak reference still identifies it
    // after that reference has expired.
    m_observers.push_back(Observer{observer, observer.get()});
}

// Matching by address also works for an observer that is already being destroyed.
void QNCustomSortOrder::removeChangeObserver(const platform::Object* observer) {
    std::lock_guard<std::mutex> g(m_lock);
    std::erase_if(m_observers, [&](const Observer& o) { return o.identity == observer || o.object.expired(); });
}

size_t QNCustomSortOrder::observerCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<size_t>(std::count_if(m_observers.begin(), m_observers.end(), [](const Observer& o) { return !o.object.expired(); }));
}

std::string QNCustomSortOrder::description() const {
    std::string out = "QNCustomSortOrder <" + platform::addressText(this) + "> for container " + m_containerUuid + " for purpose " + m_purpose + ":\n";
    // The list and the blacklist are each fetched under their own lock, so m_lock must not be held
    // when this is called.
    std::optional<std::vector<EntryPtr>> entries = customOrderArray();
    if (!entries) return out + "no custom sort entries loaded yet\n";
    if (entries->empty()) {
        out += "no custom sort entries\n";
    } else {
        for (const EntryPtr& e : *entries) out += "  " + e->description() + "\n";
    }
    std::vector<std::string> bad = badObjectUuids();
    if (!bad.empty()) {
        std::string list;
        for (const std::string& u : bad) list += (list.empty() ? "" : ", ") + u;
        out += "bad custom sort entries: (" + list + ")\n";
    }
    return out;
}

// ---- Class side ----

std::optional<ValueSet> QNCustomSortOrder::purposesForContainerUuidFromDatabase(const std::optional<std::string>& containerUuid, const DatabasePtr& database) {
    return QNCustomSortEntry::selectDistinctFromDatabaseWhere("purpose", database, std::string("containerUuid=?"),
                                                              containerUuid ? Value(*containerUuid) : Value());
}

std::optional<ZbModelSet> QNCustomSortOrder::containersWithCustomOrdersContainingAnyOfUuidsFromDatabase(const Value& uuids, const DatabasePtr& database) {
    std::optional<ValueSet> containers = QNCustomSortEntry::containerUuidsForCustomSortsContainingUuidsInFromDatabase(uuids, database);
    if (!containers || containers->empty()) return std::nullopt;
    const Value containerUuids(*containers);
    std::optional<ZbModelSet> albums = QNAlbum::modelsForUuidsFromDatabase(containerUuids, database);
    const size_t albumCount = albums ? albums->size() : 0;
    // Every uuid has been found as an album, so the folder query can be skipped. With three
    // containers and two albums, the folders are asked as well.
    if (albumCount >= containers->size()) return albums;
    std::optional<ZbModelSet> folders = QNFolder::modelsForUuidsFromDatabase(containerUuids, database);
    if (!albums || albums->empty()) return folders;
    if (!folders || folders->empty()) return albums;
    // Both kinds are returned in one set, with the folders added to the albums.
    for (const ZbModelPtr& f : *folders) albums->insert(f);
    return albums;
}

}  // namespace RM31_
