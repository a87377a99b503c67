#pragma once
// One term of a model filter: a field test (ZbModelPredicate) or a nested
// filter (ZbModelFilter). A finished term is only read, so any thread may
// evaluate it.

#include <cstdint>
#include <memory>
#include <string>

#include "Value.h"
#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

class ZbModelFilterTerm : public platform::Object {
public:
    // Whether the row-id indexes alone can answer the term.
    virtual bool canUseRidIndex() const = 0;
    // The term as where-clause text; its marks match appendArgumentsToArgs.
    virtual std::string sql() const = 0;
    // Appends the arguments the term's marks take, in clause order.
    virtual void appendArgumentsToArgs(const platform::Value& args, platform::Array& out) const = 0;
    // The ids that pass, from the indexes (and, for a filter, memory or SQL).
    // With a limit, only ids of it; some answers are the limit narrowed in place.
    virtual std::shared_ptr<ZbRidList> idListForArgsLimitedToIds(const platform::Value& args, const std::shared_ptr<ZbRidList>& limit) const = 0;
    virtual bool modelPassesFilterWithArguments(const ZbModelPtr& model, const platform::Value& args) const = 0;
    virtual std::string descriptionWithIndent(int64_t level) const = 0;
    std::string description() const override { return descriptionWithIndent(0); }
    virtual std::shared_ptr<ZbModelFilterTerm> copyTerm() const = 0;
    virtual bool isFilter() const { return false; }
};

using ZbModelFilterTermPtr = std::shared_ptr<ZbModelFilterTerm>;
using ZbModelFilterTerms = std::vector<ZbModelFilterTermPtr>;

}  // namespace VEMB_PRISMARA_
