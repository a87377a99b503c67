#pragma once
// The keywords of one library by stored name, built from every keyword on
// the first lookup, once, and never refreshed (nothing changes keywords).
// Two threads asking at once build it once; no lookup reads it half built.
// It also remembers the library's favorite keyword, so that the memo goes
// with the library object.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QNKeyword.h"
#include "SpinLock.h"
#include "Value.h"

inline namespace RM31_ {

class QNDatabase;

class QNKeywordIndex : public platform::Object {
public:
    // initWithDatabase: the library that owns the index, not retained.
    explicit QNKeywordIndex(QNDatabase* database) : m_database(database) {}

    // The owning library; nullptr once it closed or went away.
    std::shared_ptr<QNDatabase> database() const;
    void detachDatabase();
    bool hasIndexLoaded() const;
    void createByNameIndex();
    void dropByNameIndex();
    // The keywords stored under exactly that name (a copy); nullopt for none.
    std::optional<std::vector<QNKeywordPtr>> keywordsIndexedByName(const std::optional<std::string>& name);
    // The first keyword of the name whose parent id equals the given one (a
    // null id: a root keyword).
    QNKeywordPtr keywordIndexedByNameWithParentId(const std::optional<std::string>& name, const platform::Value& parentId);
    void addKeywordToByNameIndex(const QNKeywordPtr& keyword);
    void removeKeywordFromByNameIndexForName(const QNKeywordPtr& keyword, const std::optional<std::string>& name);
    std::string description() const override;

    QNKeywordPtr favoriteKeyword() const;
    void setFavoriteKeyword(const QNKeywordPtr& keyword);

private:
    using ByName = std::unordered_map<std::string, std::vector<QNKeywordPtr>>;

    mutable platform::SpinLock m_spinlock;
    QNDatabase* m_database;  // under m_spinlock
    std::unique_ptr<ByName> m_keywordsByName;  // under m_spinlock; nullptr until built
    std::mutex m_buildLock;  // held by the one build, across its query
    mutable std::mutex m_favoriteLock;
    QNKeywordPtr m_favoriteKeyword;
};

}  // namespace RM31_
