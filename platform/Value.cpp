/*
 * Implements a dynamic value and the set and dictionaries built from it. Numbers and dates sit
 * inside the value; other non-null kinds sit behind a shared pointer, so copies are cheap and the
 * mutable accessors clone shared content before handing it out. Equality and hashing are a pair:
 * numbers pass through one normal form for both, and the set and the value-keyed dictionary use
 * them to find their entries. The containers keep entries in a vector for order and positions in a
 * hash index for lookup, so a change to one must be carried into the other.
 */
#include "Value.h"

#include "DateTime.h"
#include "Strings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// The accessors return references, so the wrong-kind case needs objects that outlive the call;
// these constants are what such a reference points at.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const ValueSet kEmptySet;
const Dictionary kEmptyDictionary;
const ValueDictionary kEmptyValueDictionary;
const ObjectPtr kNullObject;

// A number reduced to one comparable form: an exact integer when it has one,
// otherwise a double.
struct Num {
    enum { Signed, Unsigned, Real } form;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

// A number has exactly one form here: 3 and 3.0 both become Signed 3, 2.5 becomes Real, and
// 18446744073709551615 stays Unsigned. Comparing integers as integers keeps 9007199254740993 apart
// from the double 9007199254740992.0, which a comparison as doubles would merge.
Num normalise(const Value& v) {
    Num n{Num::Signed};
    switch (v.kind()) {
        case Value::Kind::Bool:
            n.i = v.boolValue() ? 1 : 0;
            break;
        case Value::Kind::Int:
            n.i = v.longLongValue();
            break;
        case Value::Kind::UInt: {
            uint64_t u = v.unsignedLongLongValue();
            if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                n.i = static_cast<int64_t>(u);
            } else {
                n.form = Num::Unsigned;
                n.u = u;
            }
            break;
        }
        default: {
            double d = v.doubleValue();
            // 2^63 is exactly representable; anything integral below it fits int64.
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                n.i = static_cast<int64_t>(d);
            } else if (std::isfinite(d) && d == std::trunc(d) && d >= 9223372036854775808.0 && d < 18446744073709551616.0) {
                n.form = Num::Unsigned;
                n.u = static_cast<uint64_t>(d);
            } else {
                n.form = Num::Real;
                n.d = d;
            }
        }
    }
    return n;
}

// The platform's numbers take NaN as equal to NaN; dates follow the same rule
// so that equality and hashing agree for every kind.
bool realsEqual(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
// NaNs can have different bit patterns, yet realsEqual takes them as equal, so they share one
// fixed hash.
size_t realHash(double d) { return std::isnan(d) ? 0x7ff8 : std::hash<double>{}(d); }

bool numbersEqual(const Value& a, const Value& b) {
    Num x = normalise(a), y = normalise(b);
    if (x.form != y.form) return false;
    switch (x.form) {
        case Num::Signed: return x.i == y.i;
        case Num::Unsigned: return x.u == y.u;
        default: return realsEqual(x.d, y.d);
    }
}

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

std::string doubleText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[40];
    // Shortest text that reads back as the same double.
    for (int prec = 1; prec <= 17; ++prec) {
        // 0.25 fails at one digit and stops at two, as "0.25". 17 significant digits are enough
        // for any IEEE double, so the loop ends with a faithful text. NaN has to be gone by now,
        // since it equals nothing, itself included.
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

// "2001-01-01 00:00:00 +0000": the instant in UTC, to the second.
std::string dateText(double seconds) {
    if (!std::isfinite(seconds)) return doubleText(seconds);
    DateComponents c = componentsOfDate(Date{seconds}, TimeZone::utc());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return buf;
}

}  // namespace

// A null pointer gives the empty string, whereas a nil SharedString below leaves the value null.
// setRef builds the pointer in the union without destroying what was there, so it may run just on
// a value that holds no reference, as in these constructors.
Value::Value(const char* s) { setRef(Kind::String, std::make_shared<std::string>(s ? s : "")); }
Value::Value(std::string s) { setRef(Kind::String, std::make_shared<std::string>(std::move(s))); }
Value::Value(const SharedString& s) {
    // Value strings are never changed in place, so the text can be shared as it is.
    if (s) setRef(Kind::String, std::const_pointer_cast<std::string>(s.sharedText()));
}
Value::Value(Data d) { setRef(Kind::Data, std::make_shared<Data>(std::move(d))); }
Value::Value(Array a) { setRef(Kind::Array, std::make_shared<Array>(std::move(a))); }
Value::Value(ValueSet s) { setRef(Kind::Set, std::make_shared<ValueSet>(std::move(s))); }
Value::Value(Dictionary d) { setRef(Kind::Dictionary, std::make_shared<Dictionary>(std::move(d))); }
Value::Value(ValueDictionary d) { setRef(Kind::ValueDictionary, std::make_shared<ValueDictionary>(std::move(d))); }
Value::Value(ObjectPtr o) {
    // A null pointer leaves the value null, so an object kind never wraps one; operator==, hash
    // and description rely on this and dereference without a check.
    if (!o) return;
    const Kind kind = o->isRidList() ? Kind::RidList : Kind::Object;
    setRef(kind, std::make_shared<ObjectPtr>(std::move(o)));
}

bool Value::boolValue() const {
    switch (m_kind) {
        case Kind::Bool: return m_num.b;
        case Kind::Int: return m_num.i != 0;
        case Kind::UInt: return m_num.u != 0;
        case Kind::Double: return m_num.d != 0;
        case Kind::String: return platform::boolValue(ref<std::string>());
        default: return false;
    }
}

// Doubles are cut toward zero and clamped: -2.7 gives -2 and 1e300 gives the largest int64. A UInt
// above that range keeps its bits, so 18446744073709551615 gives -1. Dates answer 0 here, though
// doubleValue gives their seconds.
int64_t Value::longLongValue() const {
    switch (m_kind) {
        case Kind::Bool: return m_num.b ? 1 : 0;
        case Kind::Int: return m_num.i;
        case Kind::UInt: return static_cast<int64_t>(m_num.u);
        case Kind::Double: {
            double d = m_num.d;
            if (std::isnan(d)) return 0;
            // The largest int64 is not representable as a double, so the limit is 2^63 itself;
            // casting a value at or beyond it would be undefined behaviour.
            if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
            if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(d);
        }
        case Kind::String: return platform::integerValue(ref<std::string>());
        default: return 0;
    }
}

uint64_t Value::unsignedLongLongValue() const {
    switch (m_kind) {
        case Kind::UInt: return m_num.u;
        case Kind::Double: {
            double d = m_num.d;
            if (d >= 0 && d < 18446744073709551616.0) return static_cast<uint64_t>(d);
            if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
            // Reached by negatives and NaN: -1.0 goes through -1 to 18446744073709551615, and NaN
            // ends as 0.
            return static_cast<uint64_t>(longLongValue());
        }
        default: return static_cast<uint64_t>(longLongValue());
    }
}

double Value::doubleValue() const {
    switch (m_kind) {
        case Kind::Bool: return m_num.b ? 1 : 0;
        case Kind::Int: return static_cast<double>(m_num.i);
        case Kind::UInt: return static_cast<double>(m_num.u);
        case Kind::Double:
        case Kind::Date: return m_num.d;
        case Kind::String: return platform::doubleValue(ref<std::string>());
        default: return 0;
    }
}

const std::string& Value::string() const { return m_kind == Kind::String ? ref<std::string>() : kEmptyString; }

SharedString Value::sharedString() const {
    if (m_kind != Kind::String) return SharedString();
    return SharedString(std::static_pointer_cast<const std::string>(m_ref));
}
const Data& Value::data() const { return m_kind == Kind::Data ? ref<Data>() : kEmptyData; }
const Array& Value::array() const { return m_kind == Kind::Array ? ref<Array>() : kEmptyArray; }
const ValueSet& Value::set() const { return m_kind == Kind::Set ? ref<ValueSet>() : kEmptySet; }
const Dictionary& Value::dictionary() const { return m_kind == Kind::Dictionary ? ref<Dictionary>() : kEmptyDictionary; }
const ValueDictionary& Value::valueDictionary() const {
    return m_kind == Kind::ValueDictionary ? ref<ValueDictionary>() : kEmptyValueDictionary;
}
const ObjectPtr& Value::object() const { return isObject() ? ref<ObjectPtr>() : kNullObject; }

// Content shared with another value is cloned first, so that the write stays private. The clone is
// one level deep: nested values still share their content and are cloned in turn through their own
// mutable accessors. A reference from here must be fetched again after the value is copied, since
// the copy shares the same storage.
template <class T>
T& Value::mutableRef() {
    if (m_ref.use_count() > 1) m_ref = std::make_shared<T>(ref<T>());
    return *static_cast<T*>(m_ref.get());
}

Array& Value::mutableArray() {
    // A value of another kind is dropped and replaced by an empty array, so a null value can be
    // filled directly. The three accessors below do the same for their kinds.
    if (m_kind != Kind::Array) *this = Value(Array{});
    return mutableRef<Array>();
}
ValueSet& Value::mutableSet() {
    if (m_kind != Kind::Set) *this = Value(ValueSet{});
    return mutableRef<ValueSet>();
}
Dictionary& Value::mutableDictionary() {
    if (m_kind != Kind::Dictionary) *this = Value(Dictionary{});
    return mutableRef<Dictionary>();
}
ValueDictionary& Value::mutableValueDictionary() {
    if (m_kind != Kind::ValueDictionary) *this = Value(ValueDictionary{});
    return mutableRef<ValueDictionary>();
}

std::string Value::description() const {
    switch (m_kind) {
        case Kind::Null: return "<null>";
        case Kind::Bool: return m_num.b ? "1" : "0";
        case Kind::Int: return std::to_string(m_num.i);
        case Kind::UInt: return std::to_string(m_num.u);
        case Kind::Double: return doubleText(m_num.d);
        case Kind::Date: return dateText(m_num.d);
        case Kind::String: return ref<std::string>();
        case Kind::Data: {
            static const char* hex = "0123456789abcdef";
            std::string s = "<";
            const Data& d = ref<Data>();
            for (size_t i = 0; i < d.size(); ++i) {
                // Bytes go in groups of four: 01 02 03 04 05 prints as <01020304 05>.
                if (i && i % 4 == 0) s += ' ';
                s += hex[d[i] >> 4];
                s += hex[d[i] & 15];
            }
            return s + ">";
        }
        case Kind::Array:
        case Kind::Set: {
            const std::vector<Value>& items = m_kind == Kind::Array ? ref<Array>() : ref<ValueSet>().items();
            std::string s = "(";
            for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i].description();
            return s + ")";
        }
        case Kind::Dictionary: {
            std::string s = "{";
            for (const auto& [k, v] : ref<Dictionary>()) s += k + " = " + v.description() + "; ";
            return s + "}";
        }
        case Kind::ValueDictionary: {
            std::string s = "{";
            for (const auto& [k, v] : ref<ValueDictionary>()) s += k.description() + " = " + v.description() + "; ";
            return s + "}";
        }
        case Kind::RidList:
        case Kind::Object: return ref<ObjectPtr>()->description();
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    // Numbers go first because their kinds may differ while their values match, as with 1, 1.0 and
    // true.
    if (a.isNumber() && b.isNumber()) return numbersEqual(a, b);
    if (a.m_kind != b.m_kind) {
        // A row-id list and a plain object can still be the same object.
        return a.isObject() && b.isObject() && a.object()->isEqual(*b.object());
    }
    switch (a.m_kind) {
        case Value::Kind::Null: return true;
        case Value::Kind::Date: return realsEqual(a.m_num.d, b.m_num.d);
        // Copies of a value share one pointer, so this test spares them the content comparison;
        // the container cases below do likewise.
        case Value::Kind::String: return a.m_ref == b.m_ref || a.ref<std::string>() == b.ref<std::string>();
        case Value::Kind::Data: return a.m_ref == b.m_ref || a.ref<Data>() == b.ref<Data>();
        case Value::Kind::Array: return a.m_ref == b.m_ref || a.ref<Array>() == b.ref<Array>();
        case Value::Kind::Set: return a.m_ref == b.m_ref || a.ref<ValueSet>() == b.ref<ValueSet>();
        case Value::Kind::Dictionary: return a.m_ref == b.m_ref || a.ref<Dictionary>() == b.ref<Dictionary>();
        case Value::Kind::ValueDictionary: return a.m_ref == b.m_ref || a.ref<ValueDictionary>() == b.ref<ValueDictionary>();
        case Value::Kind::RidList:
        case Value::Kind::Object: return a.object() == b.object() || a.object()->isEqual(*b.object());
        default: return false;
    }
}

// Values that compare equal must hash equal, or the unordered maps keyed by Value would miss them.
// Hence numbers hash their normal form and both object kinds use the object's own hash; a class
// overriding isEqual has to keep hash in step. An object's hash must also hold still while the
// object serves as a key.
size_t Value::hash() const {
    switch (m_kind) {
        case Kind::Null: return 0x6e756c6c;
        case Kind::Bool:
        case Kind::Int:
        case Kind::UInt:
        case Kind::Double: {
            Num n = normalise(*this);
            if (n.form == Num::Signed) return std::hash<int64_t>{}(n.i);
            if (n.form == Num::Unsigned) return std::hash<uint64_t>{}(n.u);
            return realHash(n.d);
        }
        case Kind::Date: return mix(0xda7e, realHash(m_num.d));
        case Kind::String: return std::hash<std::string>{}(ref<std::string>());
        case Kind::Data: {
            const Data& d = ref<Data>();
            return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Kind::Array: {
            size_t h = 0xa77a;
            for (const Value& v : ref<Array>()) h = mix(h, v.hash());
            return h;
        }
        case Kind::Set: {
            size_t h = 0x5e7;
            for (const Value& v : ref<ValueSet>()) h += v.hash();  // order-free
            return h;
        }
        case Kind::Dictionary: {
            size_t h = 0xd1c7;
            // Adding the entries makes their order irrelevant, as equality demands, while mix
            // binds key to value so that swapping two values normally changes the result.
            for (const auto& [k, v] : ref<Dictionary>()) h += mix(std::hash<std::string>{}(k), v.hash());
            return h;
        }
        case Kind::ValueDictionary: {
            size_t h = 0xd1c8;
            for (const auto& [k, v] : ref<ValueDictionary>()) h += mix(k.hash(), v.hash());
            return h;
        }
        case Kind::RidList:
        case Kind::Object: return ref<ObjectPtr>()->hash();
    }
    return 0;
}

ValueSet::ValueSet(std::initializer_list<Value> items) {
    for (const Value& v : items) insert(v);
}

bool ValueSet::insert(const Value& v) {
    // The new item's position is the size before the push, and m_index must map each item to its
    // place in m_items. A duplicate changes nothing: after 1, inserting 1.0 returns false and 1
    // stays.
    auto [it, added] = m_index.emplace(v, m_items.size());
    if (added) m_items.push_back(v);
    return added;
}

bool ValueSet::erase(const Value& v) {
    auto it = m_index.find(v);
    if (it == m_index.end()) return false;
    size_t pos = it->second;
    m_index.erase(it);
    m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(pos));
    // Items behind the gap moved down by one: erasing a from a, b, c leaves b at 0 and c at 1, so
    // their index entries are rewritten. The cost grows with the number of items behind.
    for (size_t i = pos; i < m_items.size(); ++i) m_index[m_items[i]] = i;
    return true;
}

bool operator==(const ValueSet& a, const ValueSet& b) {
    if (a.size() != b.size()) return false;
    for (const Value& v : a) {
        if (!b.contains(v)) return false;
    }
    return true;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) set(k, v);
}

void Dictionary::set(const std::string& key, Value v) {
    // An empty index means linear search: m_index is filled just while there are more than
    // kLinearLimit (24) entries. find and erase depend on this too, so the two members must change
    // together.
    if (m_index.empty()) {
        for (Entry& e : m_entries) {
            if (e.first == key) {
                e.second = std::move(v);
                return;
            }
        }
        m_entries.emplace_back(key, std::move(v));
        if (m_entries.size() > kLinearLimit) reindex();
        return;
    }
    auto it = m_index.find(key);
    if (it != m_index.end()) {
        m_entries[it->second].second = std::move(v);
        return;
    }
    m_index.emplace(key, m_entries.size());
    m_entries.emplace_back(key, std::move(v));
}

bool Dictionary::erase(const std::string& key) {
    size_t at = 0;
    if (m_index.empty()) {
        while (at < m_entries.size() && m_entries[at].first != key) ++at;
        if (at == m_entries.size()) return false;
    } else {
        auto it = m_index.find(key);
        if (it == m_index.end()) return false;
        at = it->second;
    }
    m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(at));
    // Removal shifts later positions, so the index is rebuilt while more than 24 entries remain.
    // Going from 25 to 24 empties it, which switches find and set back to linear search.
    if (m_entries.size() > kLinearLimit) reindex();
    else m_index.clear();
    return true;
}

void Dictionary::reindex() {
    m_index.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(m_entries[i].first, i);
}

const Value* Dictionary::linearFind(std::string_view key) const {
    for (const Entry& e : m_entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

const Value* Dictionary::find(std::string_view key) const {
    if (m_index.empty()) return linearFind(key);
    auto it = m_index.find(std::string(key));
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

// A missing key and a stored null look the same here; find tells them apart.
const Value& Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const Value* o = b.find(k);
        if (!o || *o != v) return false;
    }
    return true;
}

ValueDictionary::ValueDictionary(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) set(k, v);
}

void ValueDictionary::set(const Value& key, Value v) { findOrInsert(key, Value()) = std::move(v); }

Value& ValueDictionary::findOrInsert(const Value& key, Value initial) {
    // emplace leaves an existing entry alone, so it->second is the old position or the new last
    // one, and the return works for both. The initial value is dropped when the key is present.
    auto [it, added] = m_index.emplace(key, m_entries.size());
    if (added) m_entries.emplace_back(key, std::move(initial));
    return m_entries[it->second].second;
}

bool ValueDictionary::erase(const Value& key) {
    auto it = m_index.find(key);
    if (it == m_index.end()) return false;
    size_t pos = it->second;
    m_index.erase(it);
    m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(pos));
    for (size_t i = pos; i < m_entries.size(); ++i) m_index[m_entries[i].first] = i;
    return true;
}

const Value* ValueDictionary::find(const Value& key) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

// The caller may change the value through this pointer but cannot reach the key, whose hash the
// index depends on. The pointer is good until entries are added or removed.
Value* ValueDictionary::find(const Value& key) {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

const Value& ValueDictionary::get(const Value& key) const {
    const Value* v = find(key);
    return v ? *v : nullValue();
}

// Keys come out in entry order, as the values of allValues do, so position i in both arrays
// belongs to one entry.
Array ValueDictionary::allKeys() const {
    Array keys;
    keys.reserve(m_entries.size());
    for (const auto& e : m_entries) keys.push_back(e.first);
    return keys;
}

Array ValueDictionary::allValues() const {
    Array values;
    values.reserve(m_entries.size());
    for (const auto& e : m_entries) values.push_back(e.second);
    return values;
}

bool operator==(const ValueDictionary& a, const ValueDictionary& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const Value* o = b.find(k);
        if (!o || *o != v) return false;
    }
    return true;
}

const Value& nullValue() {
    // Built on the first call and kept until exit, so the get methods can return a reference to
    // it, even while other static objects are still being built.
    static const Value v;
    return v;
}

}  // namespace platform
