/*
 * Answers a criterion on a version's flag by testing its predicate on the two values the flag can
 * take, 0 and 1, and choosing a set from the two results. If only 1 passes, the answer is the
 * flagged versions within the limit. If 0 passes, it starts from the limit, or from the whole
 * library without one, and takes the flagged versions out unless 1 passes too. If neither passes,
 * the answer is empty.
 */
#include "QNBoolIndexSelect.h"

#include "QNDatabase.h"
#include "QNRatingIndex.h"
#include "QNVersionEntity.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "ZbAdminDataEntity.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

bool compares(double flag, const std::optional<std::string>& comparator, const platform::Value& value) {
    // Without a comparator, or with a value that is neither number nor text, nothing matches. For
    // "<>" with the value 1, flag 0 passes and flag 1 does not, which selects the versions without
    // the flag.
    if (!comparator || (!value.isNumber() && !value.isString())) return false;
    const double v = value.doubleValue();
    const std::string& c = *comparator;
    if (c == "=") return flag == v;
    if (c == "<>" || c == "!=") return flag != v;
    if (c == ">") return flag > v;
    if (c == ">=") return flag >= v;
    if (c == "<") return flag < v;
    if (c == "<=") return flag <= v;
    return false;
}

// Whether a version whose flag holds `flag` (0 or 1) passes the predicate.
bool passes(const QNWherePredicate& p, double flag) {
    const platform::Array& values = p.values();
    const platform::Value first = values.empty() ? platform::Value() : values[0];
    const platform::Value second = values.size() < 2 ? platform::Value() : values[1];
    switch (p.predicateType()) {
        case kQNPredicateCompare:
            // The null tests come as comparators without a useful value, so they are settled
            // before any comparison. A flag here is 0 or 1 and never null: "is not null" holds for
            // both, "is null" for neither.
            if (p.comparator() && *p.comparator() == "is not null") return true;
            if (p.comparator() && *p.comparator() == "is null") return false;
            return compares(flag, p.comparator(), first);
        case kQNPredicateAndRange: return compares(flag, p.comparator(), first) && compares(flag, p.altComparator(), second);
        case kQNPredicateOrRange: return compares(flag, p.comparator(), first) || compares(flag, p.altComparator(), second);
        case kQNPredicateNotNull: return true;
        default: return false;
    }
}

// The versions with the flag set: the boolean row-id index of the column, or
// without one the admin-data list; a missing list is empty.
std::shared_ptr<ZbRidList> versionsWithFlag(const std::string& column, const std::shared_ptr<QNDatabase>& database) {
    std::shared_ptr<QNVersionEntity> versions = database->versionEntity();
    if (std::shared_ptr<ZbRidIndex> index = versions ? versions->ridIndexForFieldName(column) : nullptr) {
        std::shared_ptr<ZbRidList> list = index->indexForBoolValue(true);
        // Copied because the caller narrows the answer in place, which must not change the index's
        // own list.
        return list ? list->copy() : std::make_shared<ZbRidList>();
    }
    std::shared_ptr<ZbAdminDataEntity> admin = database->adminDataEntity();
    // Every name but "isFlagged" leads to the hidden list, so callers must let only the two known
    // columns through.
    const std::string name = column == "isFlagged" ? "flaggedVersionIds" : "hiddenVersionIds";
    std::optional<platform::Data> blob = admin ? admin->blobPropertyForAreaPropertyName(std::string("database"), name) : std::nullopt;
    std::shared_ptr<ZbRidList> list = blob ? ZbRidList::initWithData(&*blob) : nullptr;
    return list ? list : std::make_shared<ZbRidList>();
}

}  // namespace

std::shared_ptr<ZbRidList> QNBoolIndexSelect::matchingVersionIdsLimitedToFromDatabase(const ZbRidList* limit,
                                                                                      const std::shared_ptr<QNDatabase>& database) const {
    auto answer = std::make_shared<ZbRidList>();
    // A null limit means no limit, while an empty one leaves nothing to match.
    if (limit && limit->isEmpty()) return answer;
    std::shared_ptr<QNWherePredicate> predicate =
        whereClause() && !whereClause()->isEmpty() ? std::dynamic_pointer_cast<QNWherePredicate>(whereClause()->predicates().front()) : nullptr;
    if (!predicate || !database) return answer;
    const std::string& column = predicate->predicateKey();
    if (column != "isFlagged" && column != "isHidden") return answer;
    // The predicate is tried on both flag values, which covers every comparator at once. "= 1"
    // passes only for 1, "< 1" only for 0, ">= 0" for both and "> 1" for neither.
    const bool unset = passes(*predicate, 0);
    const bool set = passes(*predicate, 1);
    if (!unset && !set) return answer;
    std::shared_ptr<ZbRidList> flagged = versionsWithFlag(column, database);
    // Only flagged versions pass, so the whole library need not be read.
    if (set && !unset) {
        if (limit) flagged->andRids(limit);
        return flagged;
    }
    if (limit) {
        // The limit belongs to the caller, so the subtraction below works on a copy.
        answer = limit->copy();
    } else {
        std::shared_ptr<QNRatingIndex> index = database->ratingIndex();
        std::shared_ptr<ZbRidList> all = index ? index->allVersionIds() : nullptr;
        if (all) answer = all->copy();
    }
    // When flagged versions pass as well, nothing is taken out and the whole base is the answer.
    if (!set) answer->diffRids(flagged.get());
    return answer;
}

}  // namespace RM31_
