/*
 * Evaluates a tree of terms joined by "and" or "or", either to row ids or directly on models.
 * Terms are sorted on arrival into those an index can answer and those it cannot. The index terms
 * run first; the others are then tested on cached models, or by SQL when the cache does not cover
 * the candidates. A nested filter is itself a term, so the same steps repeat at each level. The
 * entity is held weakly and locked for the length of a call.
 */
#include "ZbModelFilter.h"

#include "ZbLockedRidList.h"
#include "ZbModel.h"
#include "ZbModelFilterParser.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

ZbModelFilter::ZbModelFilter(const std::shared_ptr<ZbEntity>& entity, int32_t conjunction) : _entity(entity), _conjunction(conjunction) {}

// The terms go through addPredicates, which is what sorts them for the later evaluation.
std::shared_ptr<ZbModelFilter> ZbModelFilter::initWithEntityConjunctionPredicates(const std::shared_ptr<ZbEntity>& entity, int32_t conjunction,
                                                                                  const ZbModelFilterTerms& terms) {
    auto f = initWithEntityConjunction(entity, conjunction);
    f->addPredicates(terms);
    return f;
}

std::shared_ptr<ZbModelFilter> ZbModelFilter::createFilterForEntityWhere(const std::shared_ptr<ZbEntity>& entity, const std::optional<std::string>& where) {
    if (!where) return nullptr;
    ZbModelFilterParser parser(where, entity);
    return parser.parseModelFilter();
}

// Each term is kept twice: in _predicates, which holds the full order, and in the one of the two
// other lists that fits it. The choice is made here once, so a term's canUseRidIndex answer must
// not change afterwards.
void ZbModelFilter::addPredicate(const ZbModelFilterTermPtr& term) {
    if (!term) return;
    _predicates.push_back(term);
    (term->canUseRidIndex() ? _ridIndexPredicates : _nonRidIndexPredicates).push_back(term);
}

void ZbModelFilter::addPredicates(const ZbModelFilterTerms& terms) {
    for (const auto& t : terms) addPredicate(t);
}

// ---- SQL ----

std::string ZbModelFilter::sqlForPredicates(const ZbModelFilterTerms& terms) const {
    const char* join = _conjunction == kZbFilterOr ? " or " : " and ";
    std::string out;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i) out += join;
        // A nested filter needs parentheses because "and" binds tighter than "or" in SQL: a=1 and
        // (b=2 or c=3) would otherwise also pass rows with c=3 alone.
        out += terms[i]->isFilter() ? "(" + terms[i]->sql() + ")" : terms[i]->sql();
    }
    return out;
}

void ZbModelFilter::appendArgumentsToArgs(const Value& args, Array& out) const {
    // Goes in the order of _predicates, since positional arguments must line up with the
    // placeholders.
    for (const auto& t : _predicates) t->appendArgumentsToArgs(args, out);
}

Value ZbModelFilter::nonRidIndexSqlArgsFromArgs(const Value& args) const {
    // With no index terms the SQL of the other terms is the whole filter, so the arguments fit as
    // given. Otherwise those of the index terms must be left out: for a=? and b=? with a indexed,
    // [5,7] becomes [7].
    if (_ridIndexPredicates.empty()) return args;
    Array out;
    for (const auto& t : _nonRidIndexPredicates) t->appendArgumentsToArgs(args, out);
    return Value(std::move(out));
}

// ---- Ids ----

std::shared_ptr<ZbRidList> ZbModelFilter::ridIndexIdsForArgsLimitedToIds(const Value& args, const std::shared_ptr<ZbRidList>& limit) const {
    // A null answer means that no index had a say, which differs from an empty list, where no id
    // passes.
    if (_ridIndexPredicates.empty()) return nullptr;
    if (_conjunction == kZbFilterAnd) {
        // Each term narrows the running list in place; an empty list ends the chain.
        std::shared_ptr<ZbRidList> running = limit;
        for (const auto& t : _ridIndexPredicates) {
            // The answer of one term is the limit of the next: from {1,2,3,4}, a term passing
            // {2,3} and then one passing {3,9} leave {3}. The caller's limit may be changed by
            // this, so a caller that still needs it passes a copy.
            running = t->idListForArgsLimitedToIds(args, running);
            if (running && running->isEmpty()) break;
        }
        return running;
    }
    if (_conjunction == kZbFilterOr) {
        std::shared_ptr<ZbRidList> result;
        for (const auto& t : _ridIndexPredicates) {
            // Terms may narrow their limit in place: each gets its own copy.
            std::shared_ptr<ZbRidList> answer = t->idListForArgsLimitedToIds(args, limit ? limit->copy() : nullptr);
            if (!answer) continue;
            if (!result) {
                // The first answer becomes the result and later ones are merged into it: {1,4} and
                // {4,6} give {1,4,6}.
                result = std::move(answer);
            } else {
                result->orRids(answer.get());
            }
        }
        return result;
    }
    return nullptr;
}

// Runs the index terms first, then settles the remaining terms in memory or by SQL. A null limit
// means no restriction. The list given as limit may be narrowed in place and returned, so it
// should not be one that others rely on.
std::shared_ptr<ZbRidList> ZbModelFilter::idListForArgsLimitedToIds(const Value& args, const std::shared_ptr<ZbRidList>& limit) const {
    std::shared_ptr<ZbRidList> r;
    if (!_ridIndexPredicates.empty()) {
        r = ridIndexIdsForArgsLimitedToIds(args, limit);
    } else if (_conjunction == kZbFilterAnd) {
        // Under "and" the limit is a valid starting point that later terms narrow. Under "or" it
        // would let every id in it pass untested, so r stays null there.
        r = limit;
    }
    if (_nonRidIndexPredicates.empty()) return r;
    std::shared_ptr<ZbEntity> entity = _entity.lock();
    if (!entity) return r;
    const std::shared_ptr<ZbLockedRidList>& cachedIds = entity->allCachedModelIdList();

    if (_conjunction == kZbFilterOr) {
        // The index terms already pass every id of the limit.
        if (limit && r && r->count() >= limit->count()) return r;
        if (!r) r = std::make_shared<ZbRidList>();
        // Testing in memory is complete only when all models are loaded or the whole limit is
        // cached; otherwise an uncached row could pass unnoticed, and the database is asked.
        if (!entity->allModelsLoaded() && (!limit || !limit->isSubsetOf(cachedIds.get()))) {
            entity->insertIntoRidListIdsForColumnWhereArgs(r.get(), ZbModelId, nonRidIndexSql(), nonRidIndexSqlArgsFromArgs(args));
            // The query knows nothing of the limit, so its ids are cut back to it afterwards.
            if (limit) r->andRids(limit.get());
            return r;
        }
        std::shared_ptr<ZbRidList> rest = limit ? limit->copy() : cachedIds->copy();
        // Ids that an index term passed need no further test: limit {1,2,3} with r {2} leaves 1
        // and 3 to check.
        rest->diffRids(r.get());
        if (auto models = entity->cachedModelsForIdListNotFound(rest.get(), nullptr)) {
            for (const ZbModelPtr& m : *models) {
                if (modelPassesPredicatesWithArguments(m, _nonRidIndexPredicates, args)) r->setRid(m->modelId());
            }
        }
        return r;
    }
    if (_conjunction == kZbFilterAnd) {
        if (r && r->isEmpty()) return r;
        // Here the candidates are r, not the limit: if the index terms left only cached ids,
        // memory is enough even when other rows are not loaded.
        if (!entity->allModelsLoaded() && (!r || !r->isSubsetOf(cachedIds.get()))) {
            // The query adds ids to the list it is given, so it needs a list of its own; adding to
            // r would widen the result where "and" must narrow it. With r {1,2} and s {2,5} the
            // intersection is {2}.
            auto s = std::make_shared<ZbRidList>();
            entity->insertIntoRidListIdsForColumnWhereArgs(s.get(), ZbModelId, nonRidIndexSql(), nonRidIndexSqlArgsFromArgs(args));
            if (!r) return s;
            r->andRids(s.get());
            return r;
        }
        // Copied because failing ids are cleared below, and the entity's own list of cached ids
        // must stay intact.
        if (!r) r = cachedIds->copy();
        if (auto models = entity->cachedModelsForIdListNotFound(r.get(), nullptr)) {
            for (const ZbModelPtr& m : *models) {
                if (!modelPassesPredicatesWithArguments(m, _nonRidIndexPredicates, args)) r->clearRid(m->modelId());
            }
        }
        return r;
    }
    return r;
}

// ---- Models ----

std::optional<ZbModelSet> ZbModelFilter::modelsForArgsLimitedToIds(const Value& args, const std::shared_ptr<ZbRidList>& limit) const {
    std::shared_ptr<ZbEntity> entity = _entity.lock();
    if (!entity) return std::nullopt;
    std::shared_ptr<ZbRidList> ids = idListForArgsLimitedToIds(args, limit);
    return entity->modelsForIdList(ids.get());
}

// Index lists can hold the ids of another column. Those must not be used to look up models by
// modelId.
bool ZbModelFilter::indexesHoldModelIds(const ZbEntity& entity) {
    const auto& side = entity.ridIndexEntity();
    return side && side->returnsIdsForColumn(ZbModelId);
}

// Works on cached models only and never asks the database for uncached rows. No passing model
// gives nullopt, not an empty set.
std::optional<ZbModelSet> ZbModelFilter::filterModelsFromEntityWithArgs(const std::shared_ptr<ZbEntity>& entity, const Value& args) const {
    if (!entity) return std::nullopt;
    std::shared_ptr<ZbEntity> own = _entity.lock();
    // Index lists are bypassed when there are no index terms, or when the side table holds ids of
    // another column; then the complete filter is tested on each cached model.
    bool scan = _ridIndexPredicates.empty() || (own && own->ridIndexEntity() && !indexesHoldModelIds(*own));
    if (scan) {
        // A snapshot of the cached models, tested with no lock held.
        ZbModelSet passing;
        for (const ZbModelPtr& m : entity->cachedModels()) {
            if (modelPassesFilterWithArguments(m, args)) passing.insert(m);
        }
        if (passing.empty()) return std::nullopt;
        return passing;
    }
    std::shared_ptr<ZbRidList> ids = ridIndexIdsForArgsLimitedToIds(args, nullptr);
    std::optional<ZbModelSet> found = entity->cachedModelsForIdListNotFound(ids.get(), nullptr);
    if (_nonRidIndexPredicates.empty()) return found;
    ZbModelSet passing;
    if (_conjunction == kZbFilterOr) {
        if (found) passing = *found;
        for (const ZbModelPtr& m : entity->cachedModels()) {
            // Under "or" a model that failed the index terms can still pass one of the others, so
            // the remaining cached models are tested too.
            if (!passing.count(m) && modelPassesPredicatesWithArguments(m, _nonRidIndexPredicates, args)) passing.insert(m);
        }
    } else if (found) {
        for (const ZbModelPtr& m : *found) {
            if (modelPassesPredicatesWithArguments(m, _nonRidIndexPredicates, args)) passing.insert(m);
        }
    }
    if (passing.empty()) return std::nullopt;
    return passing;
}

// Keeps the order of the given models, and repeated ones stay repeated. Under "or" the whole
// filter is tested on each model; under "and" the indexes first cut down the candidates where they
// can.
ZbModelArray ZbModelFilter::passingModels(const ZbModelArray& models, const Value& args) const {
    ZbModelArray out;
    if (models.empty()) return out;
    if (_conjunction == kZbFilterOr) {
        for (const ZbModelPtr& m : models) {
            if (modelPassesFilterWithArguments(m, args)) out.push_back(m);
        }
        return out;
    }
    const ZbModelFilterTerms* terms = &_nonRidIndexPredicates;
    const ZbModelArray* candidates = &models;
    ZbModelArray narrowed;
    if (!_ridIndexPredicates.empty()) {
        std::shared_ptr<ZbEntity> entity = _entity.lock();
        if (entity && indexesHoldModelIds(*entity)) {
            ZbRidList ids;
            for (const ZbModelPtr& m : models) {
                if (m) ids.setRid(m->modelId());
            }
            // Given a copy because the terms may narrow their limit in place, and the count of ids
            // is compared on the next line.
            std::shared_ptr<ZbRidList> passing = ridIndexIdsForArgsLimitedToIds(args, ids.copy());
            // Fewer passing ids than given ones means something was filtered out: ids {4,7,9} with
            // {4,9} passing is 2 < 3, and the model with id 7 is dropped. With equal counts the
            // given array serves without a copy.
            if (passing && passing->count() < ids.count()) {
                // The given models whose ids the index terms pass, in order.
                for (const ZbModelPtr& m : models) {
                    if (m && passing->isSet(m->modelId())) narrowed.push_back(m);
                }
                candidates = &narrowed;
            }
        } else {
            // The indexes cannot answer for model ids here, so their terms are tested on the
            // models along with the others.
            terms = &_predicates;
        }
    }
    for (const ZbModelPtr& m : *candidates) {
        if (modelPassesPredicatesWithArguments(m, *terms, args)) out.push_back(m);
    }
    return out;
}

std::optional<ZbModelSet> ZbModelFilter::setOfModelsPassingFilterWithArgs(const ZbModelArray& models, const Value& args) const {
    ZbModelArray passing = passingModels(models, args);
    if (passing.empty()) return std::nullopt;
    ZbModelSet out;
    out.reserve(models.size());
    // The set drops repeats that passingModels keeps.
    out.insert(passing.begin(), passing.end());
    return out;
}

std::optional<ZbModelArray> ZbModelFilter::arrayOfModelsPassingFilterWithArgs(const ZbModelArray& models, const Value& args) const {
    ZbModelArray passing = passingModels(models, args);
    if (passing.empty()) return std::nullopt;
    return passing;
}

// Tests one model at a time and stops at the first that passes, without preparing any id list.
ZbModelPtr ZbModelFilter::anyOfModelsPassingFilterWithArgs(const ZbModelArray& models, const Value& args) const {
    for (const ZbModelPtr& m : models) {
        if (modelPassesFilterWithArguments(m, args)) return m;
    }
    return nullptr;
}

// Tests just the terms handed in, so a caller can leave out those an index has already answered.
// Any conjunction other than "and" is treated as "or".
bool ZbModelFilter::modelPassesPredicatesWithArguments(const ZbModelPtr& model, const ZbModelFilterTerms& terms, const Value& args) const {
    if (_conjunction != kZbFilterAnd) {
        // An empty "or" would fail by its loop alone; this lets a filter without terms pass, as an
        // empty "and" does.
        if (terms.empty()) return true;
        for (const auto& t : terms) {
            if (t->modelPassesFilterWithArguments(model, args)) return true;
        }
        return false;
    }
    for (const auto& t : terms) {
        if (!t->modelPassesFilterWithArguments(model, args)) return false;
    }
    return true;
}

// ---- Descriptions and copies ----

std::string ZbModelFilter::indentForLevel(int64_t level) { return level < 1 ? std::string() : std::string(static_cast<size_t>(level) * 4, ' '); }

std::string ZbModelFilter::descriptionWithIndent(int64_t level) const {
    if (_predicates.empty()) return "Model filter with no subordinate model predicates: (it's empty)";
    std::string out;
    for (size_t i = 0; i < _predicates.size(); ++i) {
        if (i) out += indentForLevel(level) + (_conjunction == kZbFilterOr ? "or\n" : "and\n");
        // A nested filter is indented one level deeper, which is four more spaces for its joining
        // words.
        out += _predicates[i]->descriptionWithIndent(_predicates[i]->isFilter() ? level + 1 : level);
    }
    return out;
}

std::string ZbModelFilter::description() const {
    auto list = [](const ZbModelFilterTerms& terms) {
        std::string out = "(\n";
        for (size_t i = 0; i < terms.size(); ++i) out += (i ? ",\n" : "") + terms[i]->descriptionWithIndent(1);
        return out + ")";
    };
    return descriptionWithIndent(0) + "\nRidIndex Predicates: " + list(_ridIndexPredicates) + "\nNon-RidIndex Predicates: " + list(_nonRidIndexPredicates);
}

std::shared_ptr<ZbModelFilter> ZbModelFilter::copy() const {
    auto f = initWithEntityConjunction(_entity.lock(), _conjunction);
    f->_entity = _entity;
    // Terms are copied, not shared, and addPredicate sorts the copies into the index and non-index
    // lists again.
    for (const auto& t : _predicates) f->addPredicate(t->copyTerm());
    return f;
}

}  // namespace VEMB_PRISMARA_
