/*
 * Keeps a map from name to keywords for one library, built on the first lookup from all its
 * keywords. The build runs under its own mutex and publishes the finished map under the spin lock,
 * which guards the map and the database pointer and is held only for short steps. Lookups hand out
 * copies, so callers never hold a reference into the map. The favorite keyword is separate state
 * with its own mutex.
 */
#include "QNKeywordIndex.h"

#include "QNDatabase.h"

inline namespace RM31_ {

std::shared_ptr<QNDatabase> QNKeywordIndex::database() const {
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    if (!m_database) return nullptr;
    // Locking the weak reference gives nullptr when the library's last owner has already let go,
    // instead of reviving an object that is being destroyed.
    return std::dynamic_pointer_cast<QNDatabase>(m_database->weak_from_this().lock());
}

void QNKeywordIndex::detachDatabase() {
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    m_database = nullptr;
}

bool QNKeywordIndex::hasIndexLoaded() const {
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    return m_keywordsByName != nullptr;
}

void QNKeywordIndex::createByNameIndex() {
    if (hasIndexLoaded()) return;
    // One build at a time; a second caller waits and finds it built.
    std::lock_guard<std::mutex> build(m_buildLock);
    // Checked again because another thread may have finished the build while this one waited for
    // the mutex. The spin lock is not held here, as hasIndexLoaded() and database() each take it
    // themselves.
    if (hasIndexLoaded()) return;
    std::shared_ptr<QNDatabase> library = database();
    // Without a library nothing is stored, so a later lookup tries again.
    if (!library) return;
    std::optional<ZbModelSet> all = QNKeyword::allKeywordsFromDatabase(library);
    auto made = std::make_unique<ByName>();
    made->reserve(all ? all->size() : 0);
    if (all) {
        for (const ZbModelPtr& m : *all) {
            auto k = std::dynamic_pointer_cast<QNKeyword>(m);
            if (!k) continue;
            if (std::optional<std::string> name = k->name()) (*made)[*name].push_back(std::move(k));
        }
    }
    // Entries of one name in row order, so answers do not depend on load order.
    for (auto& [name, keywords] : *made) {
        std::sort(keywords.begin(), keywords.end(), [](const QNKeywordPtr& a, const QNKeywordPtr& b) { return a->modelId() < b->modelId(); });
    }
    // The map is filled and sorted before this point, so other threads wait only for a pointer to
    // move and not for the query.
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    m_keywordsByName = std::move(made);
}

void QNKeywordIndex::dropByNameIndex() {
    // Has to be declared before the guard: locals are destroyed in reverse order, so the map is
    // freed once the spin lock is open.
    std::unique_ptr<ByName> dropped;  // released after the lock
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    dropped = std::move(m_keywordsByName);
}

std::optional<std::vector<QNKeywordPtr>> QNKeywordIndex::keywordsIndexedByName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    createByNameIndex();
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    if (!m_keywordsByName) return std::nullopt;
    auto it = m_keywordsByName->find(*name);
    if (it == m_keywordsByName->end()) return std::nullopt;
    return it->second;
}

QNKeywordPtr QNKeywordIndex::keywordIndexedByNameWithParentId(const std::optional<std::string>& name, const platform::Value& parentId) {
    std::optional<std::vector<QNKeywordPtr>> keywords = keywordsIndexedByName(name);
    if (!keywords) return nullptr;
    for (const QNKeywordPtr& k : *keywords) {
        const platform::Value p = k->parentId();
        // A null parent id matches only keywords without a parent, and a given one never matches
        // those.
        if (parentId.isNull() ? p.isNull() : (!p.isNull() && p == parentId)) return k;
    }
    return nullptr;
}

void QNKeywordIndex::addKeywordToByNameIndex(const QNKeywordPtr& keyword) {
    if (!keyword) return;
    std::optional<std::string> name = keyword->name();
    if (!name) return;
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    if (!m_keywordsByName) return;
    std::vector<QNKeywordPtr>& keywords = (*m_keywordsByName)[*name];
    // Duplicates are recognized by object, not by row id. A new keyword goes to the end of its
    // list, whatever its row id.
    if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) keywords.push_back(keyword);
}

// The name is passed in and not read from the keyword, so an entry can be removed under a name the
// keyword no longer has.
void QNKeywordIndex::removeKeywordFromByNameIndexForName(const QNKeywordPtr& keyword, const std::optional<std::string>& name) {
    if (!keyword || !name) return;
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    if (!m_keywordsByName) return;
    auto it = m_keywordsByName->find(*name);
    if (it == m_keywordsByName->end()) return;
    std::erase(it->second, keyword);
    // An emptied list is erased so that a lookup of the name gives nullopt and not an empty
    // vector.
    if (it->second.empty()) m_keywordsByName->erase(it);
}

std::string QNKeywordIndex::description() const {
    std::string out = "QNKeywordIndex:\n";
    std::lock_guard<platform::SpinLock> g(m_spinlock);
    if (!m_keywordsByName) return out + "(null)";
    out += "{\n";
    for (const auto& [name, keywords] : *m_keywordsByName) out += "    " + name + " = " + std::to_string(keywords.size()) + " keywords;\n";
    return out + "}";
}

QNKeywordPtr QNKeywordIndex::favoriteKeyword() const {
    std::lock_guard<std::mutex> g(m_favoriteLock);
    return m_favoriteKeyword;
}

void QNKeywordIndex::setFavoriteKeyword(const QNKeywordPtr& keyword) {
    if (!keyword) return;
    std::lock_guard<std::mutex> g(m_favoriteLock);
    // The first keyword set stays; later calls change nothing.
    if (!m_favoriteKeyword) m_favoriteKeyword = keyword;
}

}  // namespace RM31_
