/*
 * Loads the entries of one stack, sorts them by order number and keeps two views of them: the
 * ordered list and an index from version uuid to entry. The shared lookup pins a content under the
 * class-wide lock and loads it after letting that lock go; until the load, list and index are
 * unset and lookups find nothing. List, index, pin count and database pointer share one mutex that
 * is not recursive, so a method ending in Locked needs it held by the caller, and a method that
 * takes it must be called without it.
 */
#include "QNStackContent.h"

#include <algorithm>

#include "QNDatabase.h"
#include "QNOrderNumbers.h"
#include "QNStackEntry.h"
#include "QNStackEntryEntity.h"

inline namespace RM31_ {

namespace {

// The class-wide lock of the stack contents.
std::mutex& classLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// The database is held weakly, also when the default one replaces a null argument, so a content
// does not keep its database alive.
QNStackContent::QNStackContent(std::string stackUuid, const std::shared_ptr<QNDatabase>& database)
    : m_database(database ? database : QNDatabase::database()), m_stackUuid(std::move(stackUuid)) {}

std::shared_ptr<QNStackContent> QNStackContent::makeWithStackUuidForDatabase(const std::string& stackUuid, const std::shared_ptr<QNDatabase>& database) {
    // The constructor is private, which rules out make_shared. A shared_ptr must own the object,
    // because indexing an entry calls shared_from_this().
    return std::shared_ptr<QNStackContent>(new QNStackContent(stackUuid, database));
}

QNStackContent::~QNStackContent() {
    // No lock is needed: the last shared_ptr is gone, so no other owner can be inside a method.
    if (!m_stackEntries) return;
    for (const EntryPtr& e : *m_stackEntries) {
        if (e) e->clearStackContentIfOwnedBy(this);
    }
}

std::shared_ptr<QNStackContent> QNStackContent::stackContentForStackUuidForDatabase(const std::optional<std::string>& stackUuid,
                                                                                  const std::shared_ptr<QNDatabase>& database) {
    if (!stackUuid) return nullptr;
    std::shared_ptr<QNStackContent> content;
    bool made = false;
    {
        // Lookup, creation and pinning form one step under the class lock, so a release on another
        // thread cannot drop the content between being found and being pinned.
        std::lock_guard<std::mutex> g(classLock());
        content = findInStackContentCacheForDatabase(*stackUuid, database);
        if (!content) {
            content = makeWithStackUuidForDatabase(*stackUuid, database);
            addToStackContentCache(content);
            made = true;
        }
        content->incrementPinCount();
    }
    // The query runs outside the class lock, so a slow load does not hold up requests for other
    // stacks.
    if (made) content->loadStackContent();
    return content;
}

void QNStackContent::releasePinOn(QNStackContent* content) {
    if (!content || content->decrementPinCount() != 0) return;
    std::lock_guard<std::mutex> g(classLock());
    // The count is read again because another thread may have pinned the content after it fell to
    // 0 and before the class lock was taken.
    if (content->pinCount() == 0) dropFromStackContentCache(content);
}

uint64_t QNStackContent::pinCount() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    return m_pinCount;
}

void QNStackContent::incrementPinCount() {
    std::lock_guard<std::mutex> g(m_spinLock);
    ++m_pinCount;
}

uint64_t QNStackContent::decrementPinCount() {
    std::lock_guard<std::mutex> g(m_spinLock);
    // The count is unsigned; without this test an extra release at 0 would wrap to the largest
    // value.
    if (m_pinCount) --m_pinCount;
    return m_pinCount;
}

std::shared_ptr<QNDatabase> QNStackContent::database() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    // Gives nullptr once the database is gone; loading then ends with an empty list.
    return m_database.lock();
}

void QNStackContent::setDatabase(const std::shared_ptr<QNDatabase>& database) {
    std::lock_guard<std::mutex> g(m_spinLock);
    m_database = database;
}

bool QNStackContent::loadStackContent() {
    {
        std::lock_guard<std::mutex> g(m_spinLock);
        if (m_stackEntries) return true;
    }
    std::vector<EntryPtr> entries;
    // database() takes the content's mutex itself, so it is called between the two locked
    // sections.
    std::shared_ptr<QNDatabase> db = database();
    if (db) {
        if (std::optional<ZbModelSet> rows =
                QNStackEntry::modelsFromDatabaseWhere(db, std::string("stackUuid=?"), platform::Value(m_stackUuid))) {
            for (const ZbModelPtr& m : *rows) {
                if (auto e = std::dynamic_pointer_cast<QNStackEntry>(m)) entries.push_back(std::move(e));
            }
        }
    }
    // Equal order numbers keep the row order, so the pick does not wander.
    std::stable_sort(entries.begin(), entries.end(), OrderNumberThenIdLess());
    std::shared_ptr<QNStackContent> self = shared_from_this();
    // The mutex was free during the query and the sort, so the list is tested again before it is
    // set. Otherwise a second loader would replace entries already handed out.
    std::lock_guard<std::mutex> g(m_spinLock);
    if (m_stackEntries) return true;  // another thread loaded it first
    if (entries.empty()) {
        // An engaged but empty list means loaded without entries, as distinct from not loaded, and
        // keeps later calls from querying again. The index stays unset, which the lookups allow
        // for.
        m_stackEntries.emplace();
        return false;
    }
    m_uuidToStackEntry.emplace();
    // The size must be read before the move below empties the local vector.
    m_uuidToStackEntry->reserve(entries.size());
    m_stackEntries = std::move(entries);
    // Indexing follows ascending order, so if two entries share a version uuid, with orders 1 and
    // 3, both stay in the list but the index names the one with 3.
    for (const EntryPtr& e : *m_stackEntries) addEntryToIndexLocked(e);
    return true;
}

bool QNStackContent::hasStack() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    return m_stackEntries && !m_stackEntries->empty();
}

std::optional<std::string> QNStackContent::firstVersionUuid() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    if (!m_stackEntries || m_stackEntries->empty()) return std::nullopt;
    return m_stackEntries->front()->versionUuid();
}

std::optional<std::vector<std::string>> QNStackContent::versionUuids() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    if (!m_stackEntries || m_stackEntries->empty()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(m_stackEntries->size());
    for (const EntryPtr& e : *m_stackEntries) {
        // Entries without a version uuid are skipped, so a position here can differ from the
        // position in stackEntries().
        if (std::optional<std::string> u = e->versionUuid()) out.push_back(std::move(*u));
    }
    return out;
}

std::optional<std::vector<QNStackContent::EntryPtr>> QNStackContent::stackEntries() const {
    std::lock_guard<std::mutex> g(m_spinLock);
    return m_stackEntries;
}

ZbModelArray QNStackContent::sortVersionsByStackPosition(const ZbModelArray& versions) const {
    std::unordered_map<std::string, ZbModelPtr> members;
    // Copied before the lock below, since stackEntries() locks the same mutex.
    std::optional<std::vector<EntryPtr>> entries = stackEntries();
    {
        std::lock_guard<std::mutex> g(m_spinLock);
        if (m_uuidToStackEntry) {
            for (const ZbModelPtr& v : versions) {
                std::optional<std::string> u = v ? v->uuid() : std::nullopt;
                // If two given records have the same uuid, the later one replaces the earlier.
                if (u && m_uuidToStackEntry->count(*u)) members[*u] = v;
            }
        }
    }
    ZbModelArray out;
    if (!entries) return out;
    for (const EntryPtr& e : *entries) {
        std::optional<std::string> u = e->versionUuid();
        if (!u) continue;
        auto it = members.find(*u);
        if (it == members.end()) continue;
        out.push_back(std::move(it->second));
        // Erasing the used record keeps it from coming out twice. With entries A, B, C and given
        // records C, X, A the result is A, C; X is no member and is dropped.
        members.erase(it);
    }
    return out;
}

uint64_t QNStackContent::indexOfOrderNumberLocked(uint64_t orderNumber) const {
    if (!m_stackEntries) return kNotFound;
    return indexOfOrderNumberInEntries(*m_stackEntries, orderNumber).value_or(kNotFound);
}

uint64_t QNStackContent::indexOfEntry(const EntryPtr& entry) const {
    if (!entry) return kNotFound;
    // The position is looked up by order number, not by comparing pointers.
    const uint64_t orderNumber = entry->orderNumber();
    std::lock_guard<std::mutex> g(m_spinLock);
    return indexOfOrderNumberLocked(orderNumber);
}

uint64_t QNStackContent::indexOfVersionUuid(const std::optional<std::string>& versionUuid) const {
    if (!versionUuid) return kNotFound;
    EntryPtr entry;
    {
        std::lock_guard<std::mutex> g(m_spinLock);
        if (!m_uuidToStackEntry) return kNotFound;
        auto it = m_uuidToStackEntry->find(*versionUuid);
        if (it == m_uuidToStackEntry->end()) return kNotFound;
        entry = it->second;
    }
    // Called after the lock above is released, because indexOfEntry() locks again.
    return indexOfEntry(entry);
}

platform::Value QNStackContent::orderNumberForVersionUuid(const std::optional<std::string>& versionUuid) const {
    if (!versionUuid) return platform::Value();
    std::lock_guard<std::mutex> g(m_spinLock);
    if (!m_uuidToStackEntry) return platform::Value();
    auto it = m_uuidToStackEntry->find(*versionUuid);
    if (it == m_uuidToStackEntry->end()) return platform::Value();
    // An order number of 0 is a real answer; an unknown uuid gives an empty Value instead.
    return platform::Value(static_cast<unsigned long long>(it->second->orderNumber()));
}

std::optional<platform::IndexSet> QNStackContent::findIndexesForUuids(const std::vector<std::string>& uuids) const {
    if (uuids.empty()) return std::nullopt;
    platform::IndexSet out;
    for (const std::string& u : uuids) {
        const uint64_t i = indexOfVersionUuid(u);
        // Unknown uuids are left out. If none is known the result is an empty set, while an empty
        // request gives nothing at all.
        if (i != kNotFound) out.addIndex(i);
    }
    return out;
}

QNStackContent::EntryPtr QNStackContent::removeEntryAtIndex(uint64_t index) {
    EntryPtr entry;
    {
        std::lock_guard<std::mutex> g(m_spinLock);
        // This bound also turns away kNotFound, so the result of a failed index lookup can be
        // passed in directly.
        if (!m_stackEntries || index >= m_stackEntries->size()) return nullptr;
        entry = (*m_stackEntries)[index];
        m_stackEntries->erase(m_stackEntries->begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Must follow the locked block, as it takes the mutex again.
    removeEntryFromIndex(entry);
    return entry;
}

void QNStackContent::addEntryToIndexLocked(const EntryPtr& entry) {
    if (!m_uuidToStackEntry) m_uuidToStackEntry.emplace();
    if (!entry) return;
    std::optional<std::string> u = entry->versionUuid();
    if (!u) return;
    // The entry now points at this content, replacing any content it named before.
    entry->setStackContent(shared_from_this());
    (*m_uuidToStackEntry)[*u] = entry;
}

void QNStackContent::addEntryToIndex(const EntryPtr& entry) {
    std::lock_guard<std::mutex> g(m_spinLock);
    addEntryToIndexLocked(entry);
}

void QNStackContent::removeEntryFromIndex(const EntryPtr& entry) {
    if (!entry) return;
    std::optional<std::string> u = entry->versionUuid();
    if (!u) return;
    // Leaves the pointer alone if another content has since taken the entry.
    entry->clearStackContentIfOwnedBy(this);
    std::lock_guard<std::mutex> g(m_spinLock);
    if (m_uuidToStackEntry) m_uuidToStackEntry->erase(*u);
}

std::string QNStackContent::description() const {
    std::string out = "QNStackContent <" + platform::addressText(this) + "> for stack " + m_stackUuid + ":\n";
    // Works on a copy, so the entries build their texts without the content's mutex held.
    std::optional<std::vector<EntryPtr>> entries = stackEntries();
    if (!entries) return out + "no stack entries loaded yet\n";
    if (entries->empty()) return out + "no stack entries\n";
    for (const EntryPtr& e : *entries) out += "  " + e->description() + "\n";
    return out;
}

}  // namespace RM31_
