/*
 * Evaluates by subtraction: it copies the limit, or the library's full version list without one,
 * and takes out what the child matches under the same limit. The child may be missing, and then
 * nothing is taken out.
 */
#include "QNInvertSelect.h"

#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

QNInvertSelect::QNInvertSelect(QNSelectPtr select) : m_select(std::move(select)) {}

QNInvertSelect::~QNInvertSelect() = default;

void QNInvertSelect::setCanceler(std::shared_ptr<ZbKCanceler> canceler) {
    QNSelect::setCanceler(canceler);
    if (m_select) m_select->setCanceler(canceler);
}

std::shared_ptr<ZbRidList> QNInvertSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit,
                                                                                   const std::shared_ptr<QNDatabase>& database) const {
    std::shared_ptr<ZbRidList> base;
    if (limit) {
        // Copied because the child's answer is subtracted in place and the limit belongs to the
        // caller.
        base = limit->copy();
    } else {
        std::shared_ptr<QNRatingIndex> index = database ? database->ratingIndex() : nullptr;
        std::shared_ptr<ZbRidList> all = index ? index->allVersionIds() : nullptr;
        // Without a database, rating index or version list there is nothing to invert, and the
        // answer is empty.
        base = all ? all->copy() : std::make_shared<ZbRidList>();
    }
    // An empty base has nothing to lose, so the child is not run. With the limit 1, 2, 3 and a
    // child that matches 2, the answer is 1, 3.
    if (m_select && !base->isEmpty()) {
        std::shared_ptr<ZbRidList> removed = m_select->matchingVersionIdsLimitedToFromDatabase(limit, database);
        if (removed) base->diffRids(removed.get());
    }
    return base;
}

std::optional<std::string> QNInvertSelect::queryWithBindingValuesBindingVariablesLimitedToFromDatabase(platform::Array&, platform::Dictionary&,
                                                                                                      const ZbRidList*,
                                                                                                      const std::shared_ptr<QNDatabase>&) const {
    // A caller that needs SQL text gets none from this node; its answer comes only from the list
    // method above.
    return std::nullopt;
}

std::string QNInvertSelect::descriptionWithIndent(int64_t level) const {
    return QNWherePredicate::indentForLevel(level) + "INVERT: " + (m_select ? m_select->descriptionWithIndent(0) : std::string("(null)"));
}

}  // namespace RM31_
