#pragma once
// A node that combines its children in memory: the first child's answer is
// the group's, and each further child is intersected with it (limited to the
// running answer), removed from it or added to it. Rating selects go first.
// As SQL text the children are joined by the combine word.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "QNSelect.h"

inline namespace RM31_ {

class QNSelectGroup : public QNSelect {
public:
    QNSelectGroup();
    // initWithCombine:subQueries: the children in the given order, without
    // the rating-first rule.
    QNSelectGroup(int32_t combine, std::vector<QNSelectPtr> subQueries);
    ~QNSelectGroup() override;

    std::shared_ptr<ZbRidList> matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const override;
    std::optional<std::string> queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array& values, platform::Dictionary& variables,
                                                                                          const ZbRidList* limit,
                                                                                          const std::shared_ptr<QNDatabase>& database) const override;
    std::string descriptionWithIndent(int64_t level) const override;

    bool isEmpty() const { return m_subQueries.empty(); }
    // nullptr is ignored; a QNRatingSelect (or a subclass) goes before every
    // other child, anything else after them.
    void addSubQuery(const QNSelectPtr& select);
    const std::vector<QNSelectPtr>& subQueries() const { return m_subQueries; }
    void setCombine(int32_t combine) { m_combine = combine; }
    int32_t combine() const { return m_combine; }
    // Kept, and set on every child present now (not on later ones).
    void setCanceler(std::shared_ptr<ZbKCanceler> canceler) override;

    // ---- Class side: a new group of class T ----
    template <class T = QNSelectGroup>
    static std::shared_ptr<T> groupWithCombineSubQueries(int32_t combine, std::vector<QNSelectPtr> subQueries) {
        auto group = std::make_shared<T>();
        group->setCombine(combine);
        group->m_subQueries = std::move(subQueries);
        return group;
    }
    // Each element through addSubQuery, in order.
    template <class T = QNSelectGroup>
    static std::shared_ptr<T> unionWithSubQueries(const std::vector<QNSelectPtr>& subQueries) {
        return groupAdding<T>(kQNSelectUnion, subQueries);
    }
    template <class T = QNSelectGroup>
    static std::shared_ptr<T> intersectWithSubQueries(const std::vector<QNSelectPtr>& subQueries) {
        return groupAdding<T>(kQNSelectIntersect, subQueries);
    }
    // The argument-list forms.
    static std::shared_ptr<QNSelectGroup> unionSelects(std::initializer_list<QNSelectPtr> selects) { return unionWithSubQueries(selects); }
    static std::shared_ptr<QNSelectGroup> intersectSelects(std::initializer_list<QNSelectPtr> selects) { return intersectWithSubQueries(selects); }

private:
    template <class T>
    static std::shared_ptr<T> groupAdding(int32_t combine, const std::vector<QNSelectPtr>& subQueries) {
        auto group = std::make_shared<T>();
        group->setCombine(combine);
        for (const QNSelectPtr& s : subQueries) group->addSubQuery(s);
        return group;
    }

    int32_t m_combine = kQNSelectIntersect;
    std::vector<QNSelectPtr> m_subQueries;
};

using QNSelectGroupPtr = std::shared_ptr<QNSelectGroup>;

}  // namespace RM31_
