#pragma once
// The compiled form of a restricted where clause over one entity: terms
// (field tests and nested filters) joined by one conjunction. A filter
// answers its clause from the entity's row-id indexes first, then from the
// cached models, and runs one SQL statement for the other terms only when
// some candidate rows have no cached model.
//
// The entity owns its filters; a filter does not keep its entity alive.
// A finished filter is only read, so several threads may evaluate it at once.
// The entity knows a filter as a ZbEntityMemoryFilter and makes it through
// makeMemoryFilterForEntityWhere, which the opening database hands to it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"
#include "ZbEntity.h"
#include "ZbEntityMemoryFilter.h"
#include "ZbModelFilterTerm.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

enum ZbModelFilterConjunction : int32_t { kZbFilterAnd = 0, kZbFilterOr = 1 };

class ZbModelFilter : public ZbModelFilterTerm, public ZbEntityMemoryFilter {
public:
    // initWithEntity:conjunction:
    ZbModelFilter(const std::shared_ptr<ZbEntity>& entity, int32_t conjunction);
    static std::shared_ptr<ZbModelFilter> initWithEntityConjunction(const std::shared_ptr<ZbEntity>& entity, int32_t conjunction) {
        return std::make_shared<ZbModelFilter>(entity, conjunction);
    }
    static std::shared_ptr<ZbModelFilter> initWithEntityConjunctionPredicates(const std::shared_ptr<ZbEntity>& entity, int32_t conjunction,
                                                                              const ZbModelFilterTerms& terms);
    // The parsed clause; nullptr for no clause or one outside the grammar.
    static std::shared_ptr<ZbModelFilter> createFilterForEntityWhere(const std::shared_ptr<ZbEntity>& entity, const std::optional<std::string>& where);
    // The same as the entity's memory-filter maker.
    static ZbEntityMemoryFilterPtr makeMemoryFilterForEntityWhere(const std::shared_ptr<ZbEntity>& entity, const std::optional<std::string>& where) {
        return createFilterForEntityWhere(entity, where);
    }

    // Appends the term and files it with the index terms or the others; a
    // null term is ignored.
    void addPredicate(const ZbModelFilterTermPtr& term);
    void addPredicates(const ZbModelFilterTerms& terms);

    std::shared_ptr<ZbEntity> entity() const { return _entity.lock(); }
    void setEntity(const std::shared_ptr<ZbEntity>& entity) { _entity = entity; }
    int32_t conjunction() const { return _conjunction; }
    void setConjunction(int32_t conjunction) { _conjunction = conjunction; }
    const ZbModelFilterTerms& predicates() const { return _predicates; }
    const ZbModelFilterTerms& ridIndexPredicates() const { return _ridIndexPredicates; }
    const ZbModelFilterTerms& nonRidIndexPredicates() const { return _nonRidIndexPredicates; }
    bool isEmpty() const { return _predicates.empty(); }
    bool isFilter() const override { return true; }

    // ---- SQL ----
    bool canUseRidIndex() const override { return _nonRidIndexPredicates.empty(); }
    std::string sql() const override { return sqlForPredicates(_predicates); }
    // The terms outside the indexes; with nonRidIndexSqlArgsFromArgs a where
    // clause and argument array whose marks and arguments match one for one.
    std::string nonRidIndexSql() const { return sqlForPredicates(_nonRidIndexPredicates); }
    std::string sqlForPredicates(const ZbModelFilterTerms& terms) const;
    void appendArgumentsToArgs(const platform::Value& args, platform::Array& out) const override;
    // The arguments unchanged when no term is answered from the indexes.
    platform::Value nonRidIndexSqlArgsFromArgs(const platform::Value& args) const;

    // ---- Ids ----
    std::shared_ptr<ZbRidList> idListForArgsLimitedToIds(const platform::Value& args, const std::shared_ptr<ZbRidList>& limit) const override;
    std::shared_ptr<ZbRidList> idListForArgs(const platform::Value& args) const override { return idListForArgsLimitedToIds(args, nullptr); }
    // The combined answer of the index terms; nullptr when there are none.
    std::shared_ptr<ZbRidList> ridIndexIdsForArgsLimitedToIds(const platform::Value& args, const std::shared_ptr<ZbRidList>& limit) const;

    // ---- Models ----
    std::optional<ZbModelSet> modelsForArgsLimitedToIds(const platform::Value& args, const std::shared_ptr<ZbRidList>& limit) const;
    std::optional<ZbModelSet> modelsForArgs(const platform::Value& args) const override { return modelsForArgsLimitedToIds(args, nullptr); }
    // The entity's cached models that pass; nullopt when none does.
    std::optional<ZbModelSet> filterModelsFromEntityWithArgs(const std::shared_ptr<ZbEntity>& entity, const platform::Value& args) const override;
    // The models of the collection that pass; nullopt when none does (and
    // for an empty collection).
    std::optional<ZbModelSet> setOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const override;
    std::optional<ZbModelSet> setOfModelsPassingFilterWithArgs(const ZbModelSet& models, const platform::Value& args) const {
        return setOfModelsPassingFilterWithArgs(ZbModelArray(models.begin(), models.end()), args);
    }
    // The same in the collection's order.
    std::optional<ZbModelArray> arrayOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const override;
    // The first model in the collection's order that passes.
    ZbModelPtr anyOfModelsPassingFilterWithArgs(const ZbModelArray& models, const platform::Value& args) const override;
    bool modelPassesFilterWithArguments(const ZbModelPtr& model, const platform::Value& args) const override {
        return modelPassesPredicatesWithArguments(model, _predicates, args);
    }
    // "or": the first term that passes (an empty list passes); "and": no term fails.
    bool modelPassesPredicatesWithArguments(const ZbModelPtr& model, const ZbModelFilterTerms& terms, const platform::Value& args) const;

    // ---- Descriptions and copies ----
    std::string descriptionWithIndent(int64_t level) const override;
    std::string description() const override;
    static std::string indentForLevel(int64_t level);
    ZbModelFilterTermPtr copyTerm() const override { return copy(); }
    std::shared_ptr<ZbModelFilter> copy() const;

private:
    // The models of a collection that pass, in its order.
    ZbModelArray passingModels(const ZbModelArray& models, const platform::Value& args) const;
    // Whether the row-id index table of the entity holds model ids.
    static bool indexesHoldModelIds(const ZbEntity& entity);

    std::weak_ptr<ZbEntity> _entity;
    int32_t _conjunction;
    ZbModelFilterTerms _predicates;
    ZbModelFilterTerms _ridIndexPredicates;
    ZbModelFilterTerms _nonRidIndexPredicates;
};

using ZbModelFilterPtr = std::shared_ptr<ZbModelFilter>;

}  // namespace VEMB_PRISMARA_
