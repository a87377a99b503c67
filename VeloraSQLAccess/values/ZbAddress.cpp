/*
 * Gives an address its equality, hash, text and keyed-archive form, and collects the model ids of
 * many addresses into a ZbRidList or a value set. Decoding goes through initWithCoder, which a
 * static initializer registers by class name. The array and vector versions of each collector
 * share one template, and the forEachAddress overloads hide whether the elements are boxed values
 * or shared pointers.
 */
#include "ZbAddress.h"

#include "ZbFieldTypes.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

constexpr const char* kDatabaseUuidKey = "databaseUuid";

// The constant exists for the side effect of its initializer; the comma expression only supplies a
// value to store.
[[maybe_unused]] const bool kRegistered = (ZbAddress::registerForKeyedUnarchiving(), true);

template <class F>
void forEachAddress(const platform::Array& addresses, F&& f) {
    for (const Value& v : addresses) {
        if (auto a = v.objectAs<ZbAddress>()) f(*a);
    }
}

template <class F>
void forEachAddress(const std::vector<std::shared_ptr<ZbAddress>>& addresses, F&& f) {
    for (const auto& a : addresses) {
        if (a) f(*a);
    }
}

// nullptr depends on the container being empty, not on what was found: a container whose elements
// are all skipped gives an empty list. An address without a model id passes 0 to setRid.
template <class C>
std::shared_ptr<ZbRidList> ridListOf(const C& addresses) {
    if (addresses.empty()) return nullptr;
    auto list = std::make_shared<ZbRidList>();
    forEachAddress(addresses, [&](const ZbAddress& a) { list->setRid(a.modelId()); });
    return list;
}

// Unlike ridListOf, leaves out missing ids: for one address with id 7 and one without, the list
// receives 7 and 0, the set only 7.
template <class C>
platform::ValueSet idsOf(const C& addresses) {
    platform::ValueSet ids;
    forEachAddress(addresses, [&](const ZbAddress& a) {
        if (!a.modelIdAsNumber().isNull()) ids.insert(a.modelIdAsNumber());
    });
    return ids;
}

}  // namespace

const platform::ClassDescriptor& ZbAddress::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<ZbAddress>("ZbAddress", &platform::Object::staticClass())
                                                    .getter<&ZbAddress::databaseUuid>("databaseUuid")
                                                    .getter<&ZbAddress::modelIdAsNumber>("modelIdAsNumber")
                                                    .getter<&ZbAddress::modelId>("modelId")
                                                    .build();
    return d;
}

bool ZbAddress::isEqual(const platform::Object& other) const {
    // Has to come first, since the test for missing parts below would make an incomplete address
    // unequal to itself.
    if (&other == this) return true;
    auto o = dynamic_cast<const ZbAddress*>(&other);
    if (!o || _modelId.isNull() || o->_modelId.isNull() || !_databaseUuid || !o->_databaseUuid) return false;
    return _modelId == o->_modelId && *_databaseUuid == *o->_databaseUuid;
}

// Built from the same two parts that isEqual compares, so equal addresses hash alike. A missing
// part adds 0, and an overflowing sum simply wraps.
size_t ZbAddress::hash() const {
    size_t h = _modelId.isNull() ? 0 : _modelId.hash();
    if (_databaseUuid) h += std::hash<std::string>{}(*_databaseUuid);
    return h;
}

std::string ZbAddress::description() const {
    return classDescriptor().name() + "<" + (_modelId.isNull() ? "(null)" : _modelId.description()) + ",db=" + _databaseUuid.value_or("(null)") + ">";
}

void ZbAddress::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // A missing part is written as a null value under its key, which initWithCoder accepts, so an
    // incomplete address survives the round trip.
    coder.encodeObjectForKey(_databaseUuid ? Value(*_databaseUuid) : Value(), kDatabaseUuidKey);
    coder.encodeObjectForKey(_modelId, ZbModelId);
}

Value ZbAddress::initWithCoder(platform::KeyedUnarchiver& coder) {
    Value modelId = coder.decodeObjectForKey(ZbModelId);
    Value uuid = coder.decodeObjectForKey(kDatabaseUuidKey);
    // Null passes for either part, but a wrong type fails the decoding instead of being treated as
    // missing.
    if ((!modelId.isNull() && !modelId.isNumber()) || (!uuid.isNull() && !uuid.isString())) {
        coder.failWithReason("ZbAddress: modelId must be a number and databaseUuid a string");
        return Value();
    }
    return Value(std::make_shared<ZbAddress>(uuid.isString() ? std::optional<std::string>(uuid.string()) : std::nullopt, modelId));
}

// The name equals the first entry of classHierarchyForArchiver; the two have to change together.
void ZbAddress::registerForKeyedUnarchiving() { platform::KeyedUnarchiver::registerClassDecoderForClassName(&ZbAddress::initWithCoder, "ZbAddress"); }

std::shared_ptr<ZbRidList> ZbAddress::modelIdListForAddresses(const platform::Array& addresses) { return ridListOf(addresses); }
std::shared_ptr<ZbRidList> ZbAddress::modelIdListForAddresses(const std::vector<std::shared_ptr<ZbAddress>>& addresses) { return ridListOf(addresses); }
platform::ValueSet ZbAddress::modelIdsForAddresses(const platform::Array& addresses) { return idsOf(addresses); }
platform::ValueSet ZbAddress::modelIdsForAddresses(const std::vector<std::shared_ptr<ZbAddress>>& addresses) { return idsOf(addresses); }

}  // namespace VEMB_PRISMARA_
