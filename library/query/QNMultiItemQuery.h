#pragma once
// A group of a stored query: groups and criteria combined by a match type.
// The top of every stored query is a group of type 1. A group observes its
// items; every change it hears of, or makes itself, moves its sequence
// number on, marks its compiled select stale and is passed to its own
// observers (a parent group, an album), which it does not retain.

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QNQuery.h"
#include "Value.h"
#include "ZbLockedArray.h"

inline namespace RM31_ {

class QNDatabase;

class QNMultiItemQuery final : public QNQuery {
public:
    // A disabled group of the type with match type 0 and no items; type 1
    // is the default album query.
    static std::shared_ptr<QNMultiItemQuery> initWithQueryType(int32_t type);
    // No dictionary, or an empty one, gives the default album query.
    static std::shared_ptr<QNMultiItemQuery> initWithInfoDictionary(const platform::Dictionary* dictionary);
    static std::shared_ptr<QNMultiItemQuery> initWithDefaultForAlbumWithRating(bool rating);

    // The default items.
    static std::shared_ptr<QNQuery> defaultFlaggedQuery();
    static std::shared_ptr<QNQuery> defaultGeneralQuery();
    static std::shared_ptr<QNQuery> defaultColorLabelQuery();

    ~QNMultiItemQuery() override;

    // ---- QNQuery ----
    bool hasEnabledAlbumCriteria() const override;
    bool affectedByKeyPathChangePreviousMainRatingCurrentMainRating(const std::optional<std::string>&, const platform::Value&,
                                                                    const platform::Value&) const override {
        return false;
    }
    std::optional<platform::Dictionary> infoDictionary() const override;
    void observeChangeToObjectForKeyPath(const platform::ObjectPtr& object, const std::optional<std::string>& keyPath) override;
    void addChangeObserver(const platform::ObjectPtr& observer) override;
    void removeChangeObserver(const platform::Object* observer) override;
    void setType(int32_t type) override;
    int64_t type() const override { return m_type; }
    void setIsEnabled(bool enabled) override;
    bool isEnabled() const override { return m_isEnabled; }
    std::shared_ptr<QNQuery> copy() const override;
    void remapFaceKeys(const platform::ValueDictionary& map) override;
    std::string description() const override { return descriptionForEnabledOnly(true); }
    std::string descriptionForEnabledOnly(bool enabledOnly) const;

    // ---- Fields ----
    int32_t matchType() const { return m_matchType; }
    void setMatchType(int32_t matchType);
    bool stackPicksOnly() const { return m_stackPicksOnly; }
    void setStackPicksOnly(bool stackPicksOnly);
    // The legacy "ignore stack groupings" value, when the stored query had only that.
    std::optional<bool> preConversionIgnoreStackGroupings() const { return m_preConversionIgnoreStackGroupings; }
    uint64_t sequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(uint64_t sequenceNumber) { m_sequenceNumber = sequenceNumber; }
    std::string conjunction() const;
    void setConjunction(const std::string& conjunction);
    bool allowsSubqueries() const { return m_matchType != kQNQueryMatchExists && m_matchType != kQNQueryMatchNotExists; }

    // ---- Items ----
    std::vector<QNQueryPtr> subqueries() const;
    std::vector<QNQueryPtr> enabledSubqueries() const;
    bool hasEnabledSubqueries() const;
    QNQueryPtr subqueryWithType(int64_t type) const;
    std::vector<QNQueryPtr> subqueriesWithType(int64_t type) const;
    void addSubquery(const QNQueryPtr& item);
    void addSubqueryAtIndex(const QNQueryPtr& item, uint64_t index);
    void removeSubquery(const QNQueryPtr& item);
    void setSubqueries(const std::vector<QNQueryPtr>& items);
    bool hasEnabledPredicates() const;
    void upgradeFilter();

    // ---- Compiled select ----
    // Compiled for evaluation on `database`, kept until the query changes or
    // another database asks.
    std::shared_ptr<QNSelect> selectForQueryFromDatabase(const std::shared_ptr<QNDatabase>& database);
    // The same for the process default database.
    std::shared_ptr<QNSelect> selectForQuery();
    void setSelectIsStale() { m_selectIsStale = true; }
    bool selectIsStale() const { return m_selectIsStale; }

    // ---- Observers ----
    void addChangeObservers(const std::vector<platform::ObjectPtr>& observers);
    void removeAllChangeObservers() { m_observers.clear(); }
    // Nothing when there is none.
    std::optional<std::vector<platform::ObjectPtr>> allChangeObservers() const;

    QNMultiItemQuery();

private:
    struct Observer {
        std::weak_ptr<platform::Object> object;
        const platform::Object* identity;
    };

    std::shared_ptr<QNMultiItemQuery> self() { return std::static_pointer_cast<QNMultiItemQuery>(shared_from_this()); }
    void reportChange(const char* keyPath);
    void buildDefaultAlbumQuery();
    // Registers this group as the item's observer and inserts it, without a report.
    void insertItem(const QNQueryPtr& item, std::optional<uint64_t> index);

    bool m_isEnabled = false;
    int32_t m_matchType = 0;
    bool m_stackPicksOnly = false;
    std::optional<bool> m_preConversionIgnoreStackGroupings;
    int32_t m_type = 0;
    std::shared_ptr<ZbLockedArray> m_subqueries = std::make_shared<ZbLockedArray>();
    std::vector<Observer> m_observers;
    // The compiled select and the database it was compiled for, under the lock.
    std::mutex m_selectLock;
    std::shared_ptr<QNSelect> m_select;
    std::weak_ptr<QNDatabase> m_selectDatabase;
    bool m_selectCompiled = false;
    std::atomic<bool> m_selectIsStale{false};
    uint64_t m_sequenceNumber = 0;
};

}  // namespace RM31_
