/*
 * Tests one field of an entity and can answer in three ways that share one predicate type and
 * binding. idListForArgsLimitedToIds builds row-id lists from the field's index or from the given
 * model ids, and canUseRidIndex decides whether that way is open. modelPassesFilterWithArguments
 * compares the value held by a model. sql writes the test as text, and appendArgumentsToArgs
 * supplies what its marks take. Evaluation only reads the predicate, but it may change a limit
 * list passed in.
 */
#include "ZbModelPredicate.h"

#include <unordered_set>

#include "ZbFieldTypes.h"
#include "ZbLockedDictionary.h"
#include "ZbModel.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"
#include "ZbValueSelector.h"
#include "compareUsingLike.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

namespace {

// The elements of a collection argument; a row-id list gives its ids as
// numbers. Anything else has none.
bool collectionElements(const Value& v, Array& out) {
    if (v.isArray()) {
        out = v.array();
        return true;
    }
    if (v.isSet()) {
        out = v.set().items();
        return true;
    }
    if (auto list = v.objectAs<ZbRidList>()) {
        out = list->asArrayOfNumbers();
        return true;
    }
    // The callers here ignore the result and pass an empty array, so a null or a single value acts
    // like an empty list.
    return false;
}

std::string indent(int64_t level) { return level < 1 ? std::string() : std::string(static_cast<size_t>(level) * 4, ' '); }

}  // namespace

ZbModelPredicate::ZbModelPredicate(ZbFieldDefPtr fieldDef) : _fieldDef(std::move(fieldDef)) {
    if (_fieldDef) {
        const std::string& name = _fieldDef->fieldName();
        // The membership test against a row-id list accepts numbers only, so the model id is
        // fetched under modelIdAsNumber and not its field name. Without a field definition there
        // is no selector, and no model passes.
        _valueSelector = ZbValueSelector::initWithSelectorName(name == ZbModelId ? std::string("modelIdAsNumber") : name);
    }
}

std::shared_ptr<ZbModelPredicate> ZbModelPredicate::initWithFieldDefPredicateType(ZbFieldDefPtr fieldDef, int32_t type) {
    auto p = initWithFieldDef(std::move(fieldDef));
    p->_predicateType = type;
    return p;
}

std::shared_ptr<ZbModelPredicate> ZbModelPredicate::initWithFieldDefPredicateTypeArgIndex(ZbFieldDefPtr fieldDef, int32_t type, int64_t argIndex) {
    auto p = initWithFieldDefPredicateType(std::move(fieldDef), type);
    // The parser changes this to kZbBindCollection for a list mark; both kinds read _argIndex.
    p->_bindType = kZbBindArgument;
    p->_argIndex = argIndex;
    return p;
}

std::shared_ptr<ZbModelPredicate> ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(ZbFieldDefPtr fieldDef, int32_t type, Value bindValue) {
    auto p = initWithFieldDefPredicateType(std::move(fieldDef), type);
    p->_bindType = kZbBindConstant;
    p->_bindValue = std::move(bindValue);
    return p;
}

std::shared_ptr<ZbModelPredicate> ZbModelPredicate::copy() const {
    auto p = initWithFieldDef(_fieldDef);
    // These members are carried over one by one, so a new one has to be added here or copies lose
    // it.
    p->_predicateType = _predicateType;
    p->_bindType = _bindType;
    p->_argIndex = _argIndex;
    p->_bindValue = _bindValue;
    p->_escapesWithBackslash = _escapesWithBackslash;
    return p;
}

const std::string& ZbModelPredicate::fieldName() const {
    // The name is returned by reference, so the empty one has to outlive the call.
    static const std::string none;
    return _fieldDef ? _fieldDef->fieldName() : none;
}

// ---- Arguments ----

Value ZbModelPredicate::bindingForArguments(const Value& args) const {
    switch (_bindType) {
        case kZbBindConstant: return _bindValue;
        case kZbBindArgument:
        case kZbBindCollection:
            // A position outside the array, or arguments that are no array, give null.
            if (args.isArray() && _argIndex >= 0 && static_cast<uint64_t>(_argIndex) < args.array().size()) return args.array()[static_cast<size_t>(_argIndex)];
            return Value();
        default: return Value();
    }
}

void ZbModelPredicate::appendArgumentsToArgs(const Value& args, Array& out) const {
    // sql() writes constants into the text without a mark, so appending them would shift the
    // arguments that follow.
    if (_bindType != kZbBindArgument && _bindType != kZbBindCollection) return;
    // Positions refer to the full argument array, while the output has no gaps: when the term at
    // position 0 is left out, the arguments [7, 9] give just [9] for the term at position 1.
    if (args.isArray() && _argIndex >= 0 && static_cast<uint64_t>(_argIndex) < args.array().size()) out.push_back(args.array()[static_cast<size_t>(_argIndex)]);
}

// ---- Index answers ----

bool ZbModelPredicate::canUseRidIndex() const {
    if (!_fieldDef) return false;
    switch (_predicateType) {
        case kZbPredicateUnset:
        case kZbPredicateLike:
        // An index is looked up by a whole value, which a pattern is not.
        case kZbPredicateNotLike: return false;
        default: break;
    }
    if (const auto& index = _fieldDef->ridIndex()) {
        // A null-only index keeps one list for every value but null: it
        // answers the null tests only.
        if (index->isNullOnlyIndex()) return _predicateType == kZbPredicateIsNull || _predicateType == kZbPredicateIsNotNull;
        return true;
    }
    // Without an index these two can still be answered, because the given numbers are themselves
    // the ids. Their negations would need a list of all ids to subtract from.
    if (_fieldDef->fieldName() == ZbModelId) return _predicateType == kZbPredicateEqual || _predicateType == kZbPredicateIn;
    return false;
}

std::shared_ptr<ZbRidList> ZbModelPredicate::idListForArgsLimitedToIds(const Value& args, const std::shared_ptr<ZbRidList>& limit) const {
    // Null means that the indexes cannot answer, whereas a test that matches nothing gives an
    // empty list. Callers have to keep the two apart.
    if (!canUseRidIndex()) return nullptr;
    // The null tests look up the null key.
    bool nullTest = _predicateType == kZbPredicateIsNull || _predicateType == kZbPredicateIsNotNull;
    Value value = nullTest ? Value() : bindingForArguments(args);
    if (_fieldDef->ridIndex()) return indexListFor(value, limit);
    return modelIdListFor(value, limit);
}

std::shared_ptr<ZbRidList> ZbModelPredicate::modelIdListFor(const Value& value, const std::shared_ptr<ZbRidList>& limit) const {
    // As in SQL, "modelId=NULL" and "modelId in ()" match no row: a null
    // value gives an empty list (never "no restriction").
    std::shared_ptr<ZbRidList> ids;
    if (value.isNull()) {
        ids = std::make_shared<ZbRidList>();
    } else if (_predicateType == kZbPredicateEqual) {
        ids = ZbRidList::listFromNumbers(Value(Array{value}));
    } else {
        Array elements;
        collectionElements(value, elements);
        ids = ZbRidList::listFromNumbers(Value(std::move(elements)));
    }
    // The new list is narrowed and the limit is left alone: ids 3, 5, 9 with the limit 5, 9, 12
    // give 5, 9. indexListFor may narrow the limit itself, so callers should go on with the
    // returned list.
    if (limit) ids->andRids(limit.get());
    return ids;
}

std::shared_ptr<ZbRidList> ZbModelPredicate::indexListFor(const Value& value, const std::shared_ptr<ZbRidList>& limit) const {
    // Relies on the field having an index, which idListForArgsLimitedToIds checks before the call.
    ZbRidIndex& index = *_fieldDef->ridIndex();
    auto keyedLists = [&index] {
        std::vector<std::pair<std::string, std::shared_ptr<ZbRidList>>> out;
        if (auto dict = index.indexesByValue()) {
            for (const auto& [key, object] : dict->entries()) {
                if (auto list = object.objectAs<ZbRidList>()) out.emplace_back(key.string(), std::move(list));
            }
        }
        return out;
    };
    switch (_predicateType) {
        case kZbPredicateEqual:
        case kZbPredicateIsNull: {
            std::shared_ptr<ZbRidList> list = index.indexForValue(value);
            // The index's own list must not be handed out, since a caller may pass the result on
            // as a limit and have it narrowed in place; hence the copy.
            if (!limit) return list ? list->copy() : std::make_shared<ZbRidList>();
            if (list) {
                limit->andRids(list.get());
            } else {
                // No list under the value means that no id of the limit can match.
                limit->empty();
            }
            return limit;
        }
        case kZbPredicateNotEqual:
        case kZbPredicateIsNotNull: {
            // Subtracting from the limit saves building the union of the other lists. With ids 1,
            // 2 under A, 3 under B and 4 under C, "<> A" limited to 2, 3 leaves 3; without a limit
            // the union below gives 3, 4.
            if (limit) {
                if (auto list = index.indexForValue(value)) limit->diffRids(list.get());
                return limit;
            }
            // The dictionary is keyed by the index's text form, so the value is converted before
            // comparing. For "is not null" the value is null, and its key is the one left out.
            std::string skip = index.convertValueToIndexKey(value);
            auto out = std::make_shared<ZbRidList>();
            for (const auto& [key, list] : keyedLists()) {
                if (key != skip) out->orRids(list.get());
            }
            return out;
        }
        case kZbPredicateIn: {
            // The union has to be complete before the limit applies, as narrowing by each list in
            // turn would keep only ids found in all of them. Lists 1, 2 and 3 with the limit 2, 3,
            // 7 give 2, 3.
            auto out = std::make_shared<ZbRidList>();
            Array elements;
            collectionElements(value, elements);
            for (const Value& e : elements) {
                if (auto list = index.indexForValue(e)) out->orRids(list.get());
            }
            if (limit) out->andRids(limit.get());
            return out;
        }
        case kZbPredicateNotIn: {
            Array elements;
            collectionElements(value, elements);
            if (limit) {
                // Exclusions, unlike the "in" lists, can be applied one by one, since an id in any
                // of them has to go. An empty collection leaves the limit whole.
                for (const Value& e : elements) {
                    if (auto list = index.indexForValue(e)) limit->diffRids(list.get());
                }
                return limit;
            }
            std::unordered_set<std::string> skip;
            // An element that the index does not hold adds a key that matches no entry, which does
            // no harm.
            for (const Value& e : elements) skip.insert(index.convertValueToIndexKey(e));
            auto out = std::make_shared<ZbRidList>();
            for (const auto& [key, list] : keyedLists()) {
                if (!skip.count(key)) out->orRids(list.get());
            }
            return out;
        }
        default: return nullptr;
    }
}

// ---- Memory ----

bool ZbModelPredicate::modelPassesFilterWithArguments(const ZbModelPtr& model, const Value& args) const {
    if (!model || !_valueSelector) return false;
    Value v = _valueSelector->valueFromTarget(model);
    Value b = bindingForArguments(args);
    switch (_predicateType) {
        // A null field equals nothing, not even a null binding. The "<>" test is the exact
        // negation, so a null field passes it whatever the binding.
        case kZbPredicateEqual: return !v.isNull() && v == b;
        case kZbPredicateNotEqual: return v.isNull() || v != b;
        case kZbPredicateLike:
        case kZbPredicateNotLike: {
            // Both sides have to be texts; a null or a number counts as no match, so it fails
            // "like" and passes "not like".
            bool matches = v.isString() && b.isString() && likeMatches(b.string(), v.string(), _escapesWithBackslash);
            return _predicateType == kZbPredicateLike ? matches : !matches;
        }
        case kZbPredicateIn:
        case kZbPredicateNotIn: {
            // A binding that is none of the three collection forms leaves this false: "in" then
            // fails and "not in" passes, in line with the empty list collectionElements leaves.
            bool contains = false;
            if (b.isSet()) {
                contains = b.set().contains(v);
            } else if (b.isArray()) {
                for (const Value& e : b.array()) {
                    if (e == v) {
                        contains = true;
                        break;
                    }
                }
            } else if (auto list = b.objectAs<ZbRidList>()) {
                // A text value is not converted, so it matches no id even when it reads like a
                // number.
                contains = v.isNumber() && list->isSet(v.unsignedLongLongValue());
            }
            return _predicateType == kZbPredicateIn ? contains : !contains;
        }
        case kZbPredicateIsNull: return v.isNull();
        case kZbPredicateIsNotNull: return !v.isNull();
        default: return false;
    }
}

// ---- Text ----

int32_t ZbModelPredicate::predicateTypeForString(const Value& token) {
    // Knows operators of one token only; the parser itself puts together "not like", "in" and the
    // null tests.
    if (!token.isString()) return kZbPredicateUnset;
    const std::string& s = token.string();
    if (s == "=") return kZbPredicateEqual;
    if (s == "<>" || s == "!=") return kZbPredicateNotEqual;
    if (s == "like") return kZbPredicateLike;
    return kZbPredicateUnset;
}

std::optional<std::string> ZbModelPredicate::stringForPredicateType(int32_t type) {
    // The blanks belong to the operator because sql() joins name, operator and value without
    // adding any: "age=?" but "age in (1,2)".
    switch (type) {
        case kZbPredicateEqual: return "=";
        case kZbPredicateNotEqual: return "<>";
        case kZbPredicateLike: return " like ";
        case kZbPredicateNotLike: return " not like ";
        case kZbPredicateIn: return " in ";
        case kZbPredicateNotIn: return " not in ";
        case kZbPredicateIsNull: return " is null";
        case kZbPredicateIsNotNull: return " is not null";
        default: return std::nullopt;
    }
}

std::string ZbModelPredicate::sqlLiteral(const Value& value) {
    // Numbers go in bare; other values except null are quoted as their description, so the text
    // it's becomes 'it''s'.
    if (value.isNumber()) return value.description();
    if (value.isNull()) return "NULL";
    std::string text = value.description();
    std::string out = "'";
    for (char c : text) {
        // A quote inside the text is doubled, so the literal cannot end early.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string ZbModelPredicate::sql() const {
    std::optional<std::string> op = stringForPredicateType(_predicateType);
    // An unset type has no operator text and gives an empty string, not half a test.
    if (!op) return std::string();
    std::string value;
    // A constant leaves value empty here, because the branches below write a list and a single
    // literal differently.
    switch (_bindType) {
        case kZbBindArgument: value = "?"; break;
        case kZbBindCollection: value = "#?"; break;
        default: break;
    }
    const std::string& name = fieldName();
    switch (_predicateType) {
        case kZbPredicateLike:
        case kZbPredicateNotLike:
            if (_bindType == kZbBindConstant) value = sqlLiteral(_bindValue);
            // Written only with the flag set, so that SQL is told of the backslash exactly when
            // likeMatches is.
            return name + *op + value + (_escapesWithBackslash ? " escape '\\'" : "");
        case kZbPredicateIn:
        case kZbPredicateNotIn:
            if (_bindType == kZbBindConstant) {
                if (auto list = _bindValue.objectAs<ZbRidList>()) {
                    value = list->asCommaSeparatedString();
                } else if (_bindValue.isSet() || _bindValue.isArray()) {
                    const Array& items = _bindValue.isSet() ? _bindValue.set().items() : _bindValue.array();
                    // Each element becomes a literal of its own, with commas only in between: the
                    // number 1 and the text b give "(1,'b')".
                    for (size_t i = 0; i < items.size(); ++i) value += (i ? "," : "") + sqlLiteral(items[i]);
                } else {
                    value = sqlLiteral(_bindValue);
                }
            }
            return name + *op + "(" + value + ")";
        case kZbPredicateIsNull:
        case kZbPredicateIsNotNull: return name + *op;
        default:
            if (_bindType == kZbBindConstant) value = sqlLiteral(_bindValue);
            return name + *op + value;
    }
}

std::string ZbModelPredicate::descriptionWithIndent(int64_t level) const {
    // This text is for reading, not for SQL: the value shows as a mark and the binding is named
    // after it. Each level indents by four spaces.
    std::string out = indent(level);
    const std::string& name = fieldName();
    switch (_predicateType) {
        case kZbPredicateEqual: out += name + " = ?"; break;
        case kZbPredicateNotEqual: out += name + " <> ?"; break;
        case kZbPredicateLike: out += name + " like ? escape '\\'"; break;
        case kZbPredicateNotLike: out += name + " not like ? escape '\\'"; break;
        case kZbPredicateIn: out += name + " in (#?)"; break;
        case kZbPredicateNotIn: out += name + " not in (#?)"; break;
        case kZbPredicateIsNull: out += name + " is null"; break;
        case kZbPredicateIsNotNull: out += name + " is not null"; break;
        default: out += "ZbModelPredicate: Invalid/Unknown predicate type (" + std::to_string(_predicateType) + ") with fieldDef of " + name; break;
    }
    if (_bindType != kZbBindConstant) {
        out += " binding to argument position " + std::to_string(_argIndex) + "\n";
    } else {
        out += " with constant binding: " + (_bindValue.isNull() ? std::string("(null)") : _bindValue.description()) + "\n";
    }
    return out;
}

}  // namespace VEMB_PRISMARA_
