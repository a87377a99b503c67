/*
 * Answers a rating criterion with set operations on row-id lists from the database's rating index,
 * where the list for r holds the versions rated r or more. The first predicate of the where clause
 * gives the comparator and the values. The answer starts from the limit list, all versions or the
 * list for r, and what lies outside the wanted ratings is then taken away. This is done on copies,
 * because the lists returned by live() belong to the index. A predicate form that cannot be read
 * this way goes to QNSelect's own implementation.
 */
#include "QNRatingSelect.h"

#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The rating lists by minimum rating: every rating reaches -1, none reaches 6.
class Lists {
public:
    explicit Lists(const std::shared_ptr<QNDatabase>& database) : m_index(database ? database->ratingIndex() : nullptr) {}

    // A new list the caller owns.
    std::shared_ptr<ZbRidList> copyOf(int64_t rating) const {
        std::shared_ptr<ZbRidList> list = live(rating);
        return list ? list->copy() : std::make_shared<ZbRidList>();
    }
    std::shared_ptr<ZbRidList> live(int64_t rating) const {
        // No rating lies above 5, so such a request gets null, which copyOf turns into a new empty
        // list.
        if (!m_index || rating > 5) return nullptr;
        return rating <= -1 ? m_index->allVersionIds() : m_index->indexForRatingOrMore(rating);
    }

private:
    std::shared_ptr<QNRatingIndex> m_index;
};

}  // namespace

std::shared_ptr<ZbRidList> QNRatingSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit, const std::shared_ptr<QNDatabase>& database) const {
    if (limit && limit->isEmpty()) return std::make_shared<ZbRidList>();
    const Lists lists(database);
    // B, or a copy of All.
    auto base = [&] { return limit ? limit->copy() : lists.copyOf(-1); };
    // B ∩ I(r), or a copy of I(r).
    auto within = [&](int64_t r) {
        std::shared_ptr<ZbRidList> l = lists.copyOf(r);
        if (limit) l->andRids(limit);
        return l;
    };
    std::shared_ptr<QNWherePredicate> predicate =
        whereClause() && !whereClause()->isEmpty() ? std::dynamic_pointer_cast<QNWherePredicate>(whereClause()->predicates().front()) : nullptr;
    // A select made without a where clause restricts nothing and yields the limit or all versions.
    // The compiler's colorLabelSelect uses this for a criterion without a value.
    if (!predicate) return base();
    const platform::Array& values = predicate->values();
    const int64_t r = values.empty() ? 0 : values[0].longLongValue();

    if (predicate->predicateType() == kQNPredicateAndRange && values.size() >= 2) {
        const int64_t s = values[1].longLongValue();
        std::shared_ptr<ZbRidList> answer = within(r);
        if (s < 5) answer->diffRids(lists.live(s + 1).get());
        return answer;
    }
    if (predicate->predicateType() != kQNPredicateCompare || values.empty() || !predicate->comparator()) {
        return QNSelect::matchingVersionIdsLimitedToFromDatabase(limit, database);
    }
    const std::string& c = *predicate->comparator();
    if (c == ">=") return within(r);
    if (c == "<=") {
        std::shared_ptr<ZbRidList> answer = base();
        if (r <= 4) answer->diffRids(lists.live(r + 1).get());
        return answer;
    }
    if (c == "=") {
        // Exactly r is "r or more" without "r + 1 or more": for r = 3 the list for 3 loses the
        // list for 4. For 5 there is nothing above to subtract.
        std::shared_ptr<ZbRidList> answer = within(r);
        if (r < 5) answer->diffRids(lists.live(r + 1).get());
        return answer;
    }
    if (c == "<>") {
        std::shared_ptr<ZbRidList> answer = base();
        if (r == 5) {
            answer->diffRids(lists.live(5).get());
        } else if (r == -1) {
            // Everything except -1 is whatever reaches 0, so one intersection replaces building
            // the list of exactly -1.
            std::shared_ptr<ZbRidList> rated = lists.live(0);
            if (rated) {
                answer->andRids(rated.get());
            } else {
                answer->empty();
            }
        } else {
            std::shared_ptr<ZbRidList> exactly = lists.copyOf(r);
            exactly->diffRids(lists.live(r + 1).get());
            answer->diffRids(exactly.get());
        }
        return answer;
    }
    if (c == "<") {
        if (r < 0) return std::make_shared<ZbRidList>();
        std::shared_ptr<ZbRidList> answer = base();
        answer->diffRids(lists.live(r).get());
        return answer;
    }
    if (c == ">") {
        if (r > 4) return std::make_shared<ZbRidList>();
        return within(r + 1);
    }
    return QNSelect::matchingVersionIdsLimitedToFromDatabase(limit, database);
}

}  // namespace RM31_
