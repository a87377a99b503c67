#pragma once
// One field test of a model filter: the field, the test, and where the
// compared value comes from (a constant of the clause, one argument, or one
// collection argument).
//
// The index and memory answers differ from SQL on NULL, on purpose: "<>",
// "not like", "not in" and an equal test against a null argument take in the
// rows whose value is null (the null key is a key like any other; a null
// value is unequal to everything), while SQL leaves them out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"
#include "ZbFieldDef.h"
#include "ZbModelFilterTerm.h"

inline namespace VEMB_PRISMARA_ {

class ZbValueSelector;

enum ZbModelPredicateType : int32_t {
    kZbPredicateUnset = 0,
    kZbPredicateEqual = 1,
    kZbPredicateNotEqual = 2,
    kZbPredicateLike = 3,
    kZbPredicateNotLike = 4,
    kZbPredicateIn = 5,
    kZbPredicateNotIn = 6,
    kZbPredicateIsNull = 7,
    kZbPredicateIsNotNull = 8,
};

enum ZbModelPredicateBindType : int32_t {
    kZbBindConstant = 0,    // _bindValue
    kZbBindArgument = 1,    // "?"
    kZbBindCollection = 2,  // "(#?)": a set, an array or a row-id list
};

class ZbModelPredicate : public ZbModelFilterTerm {
public:
    // initWithFieldDef: type 0, bind type 0.
    explicit ZbModelPredicate(ZbFieldDefPtr fieldDef);
    static std::shared_ptr<ZbModelPredicate> initWithFieldDef(ZbFieldDefPtr fieldDef) { return std::make_shared<ZbModelPredicate>(std::move(fieldDef)); }
    static std::shared_ptr<ZbModelPredicate> initWithFieldDefPredicateType(ZbFieldDefPtr fieldDef, int32_t type);
    // Bind type 1 at the position.
    static std::shared_ptr<ZbModelPredicate> initWithFieldDefPredicateTypeArgIndex(ZbFieldDefPtr fieldDef, int32_t type, int64_t argIndex);
    // Bind type 0 with the constant.
    static std::shared_ptr<ZbModelPredicate> initWithFieldDefPredicateTypeBindValue(ZbFieldDefPtr fieldDef, int32_t type, platform::Value bindValue);

    int32_t predicateType() const { return _predicateType; }
    void setPredicateType(int32_t type) { _predicateType = type; }
    int32_t bindType() const { return _bindType; }
    void setBindType(int32_t type) { _bindType = type; }
    const ZbFieldDefPtr& fieldDef() const { return _fieldDef; }
    const std::shared_ptr<ZbValueSelector>& valueSelector() const { return _valueSelector; }
    int64_t argIndex() const { return _argIndex; }
    void setArgIndex(int64_t index) { _argIndex = index; }
    const platform::Value& bindValue() const { return _bindValue; }
    void setBindValue(platform::Value value) { _bindValue = std::move(value); }
    // Like tests: whether the backslash escapes, both in the rendered SQL
    // ("escape '\'") and in memory. The parser sets it from the clause;
    // predicates made in code escape.
    bool escapesWithBackslash() const { return _escapesWithBackslash; }
    void setEscapesWithBackslash(bool v) { _escapesWithBackslash = v; }
    const std::string& fieldName() const;

    // The compared value: the argument at the position for bind types 1 and
    // 2 (null when the arguments are shorter or not an array), the constant
    // for bind type 0.
    platform::Value bindingForArguments(const platform::Value& args) const;

    bool canUseRidIndex() const override;
    std::string sql() const override;
    void appendArgumentsToArgs(const platform::Value& args, platform::Array& out) const override;
    // Only for tests that canUseRidIndex; nullptr for the others.
    std::shared_ptr<ZbRidList> idListForArgsLimitedToIds(const platform::Value& args, const std::shared_ptr<ZbRidList>& limit) const override;
    bool modelPassesFilterWithArguments(const ZbModelPtr& model, const platform::Value& args) const override;
    std::string descriptionWithIndent(int64_t level) const override;
    ZbModelFilterTermPtr copyTerm() const override { return copy(); }
    std::shared_ptr<ZbModelPredicate> copy() const;

    // A string "=" gives 1, "<>" and "!=" 2, "like" 3; anything else 0.
    static int32_t predicateTypeForString(const platform::Value& token);
    // The operator text of a type; nullopt for other codes.
    static std::optional<std::string> stringForPredicateType(int32_t type);
    // A constant as SQL: numbers in decimal, texts as string literals.
    static std::string sqlLiteral(const platform::Value& value);

private:
    std::shared_ptr<ZbRidList> modelIdListFor(const platform::Value& value, const std::shared_ptr<ZbRidList>& limit) const;
    std::shared_ptr<ZbRidList> indexListFor(const platform::Value& value, const std::shared_ptr<ZbRidList>& limit) const;

    int32_t _predicateType = kZbPredicateUnset;
    int32_t _bindType = kZbBindConstant;
    ZbFieldDefPtr _fieldDef;
    std::shared_ptr<ZbValueSelector> _valueSelector;
    int64_t _argIndex = 0;
    platform::Value _bindValue;
    bool _escapesWithBackslash = true;
};

using ZbModelPredicatePtr = std::shared_ptr<ZbModelPredicate>;

}  // namespace VEMB_PRISMARA_
