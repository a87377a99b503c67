#pragma once
// The dynamic value passed around as "an object": argument arrays, property
// lists, archive results, attribute dictionaries, pasteboard data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SharedString.h"

namespace platform {

class ClassDescriptor;
class Value;

// Root of every reference-counted class that can travel inside a Value.
class Object {
public:
    virtual ~Object() = default;
    // "<ClassName: 0x...>" unless a class says otherwise.
    virtual std::string description() const;
    // Identity unless a class says otherwise.
    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual size_t hash() const { return std::hash<const void*>{}(this); }
    // Row-id lists answer true so that a Value holding one reports Kind::RidList.
    virtual bool isRidList() const { return false; }

    // Run-time class identity (ClassDescriptor.h). Every described class
    // overrides classDescriptor(); PLATFORM_DECLARE_CLASS() declares both.
    static const ClassDescriptor& staticClass();
    virtual const ClassDescriptor& classDescriptor() const { return staticClass(); }
    bool isKindOf(const ClassDescriptor& cls) const;    // this class or a subclass of it
    bool isMemberOf(const ClassDescriptor& cls) const;  // exactly this class
    bool respondsTo(std::string_view name) const;

    // Key-value lookup. The free functions platform::valueForKey and
    // valueForKeyPath (KeyValueCoding.h) are the entry points; these are the
    // points a class overrides. The default reads the getter of that name
    // through the descriptor chain, else answers valueForUndefinedKey.
    virtual Value valueForKey(std::string_view key) const;
    // Default: the first component by valueForKey, the rest on its result.
    virtual Value valueForKeyPath(std::string_view path) const;
    // Default: null.
    virtual Value valueForUndefinedKey(std::string_view key) const;
};
using ObjectPtr = std::shared_ptr<Object>;

using Data = std::vector<uint8_t>;

// Seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double seconds = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

using Array = std::vector<Value>;
class ValueSet;
class Dictionary;
class ValueDictionary;

class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Double, String, Data, Date, Array, Set, Dictionary, ValueDictionary, RidList, Object };

    Value() noexcept {}
    Value(std::nullptr_t) {}
    template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
    Value(B b) : m_kind(Kind::Bool) { m_num.b = b; }
    Value(int v) : m_kind(Kind::Int) { m_num.i = v; }
    Value(long v) : m_kind(Kind::Int) { m_num.i = v; }
    Value(long long v) : m_kind(Kind::Int) { m_num.i = v; }
    Value(unsigned v) : m_kind(Kind::Int) { m_num.i = v; }
    Value(unsigned long v) : m_kind(Kind::UInt) { m_num.u = v; }
    Value(unsigned long long v) : m_kind(Kind::UInt) { m_num.u = v; }
    Value(double v) : m_kind(Kind::Double) { m_num.d = v; }
    Value(float v) : m_kind(Kind::Double) { m_num.d = v; }
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s) : Value(std::string(s)) {}
    // A string value sharing the text (no copy); nil makes the null value.
    explicit Value(const SharedString& s);
    Value(Data d);
    Value(Date d) : m_kind(Kind::Date) { m_num.d = d.seconds; }
    // Explicit, so that Array{anArray} is a copy under every compiler rather
    // than a one-element array under some: write Array{Value(anArray)} for that.
    explicit Value(Array a);
    explicit Value(ValueSet s);
    explicit Value(Dictionary d);
    explicit Value(ValueDictionary d);
    Value(ObjectPtr o);
    template <class T, std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>, int> = 0>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isNumber() const { return m_kind == Kind::Bool || m_kind == Kind::Int || m_kind == Kind::UInt || m_kind == Kind::Double; }
    bool isString() const { return m_kind == Kind::String; }
    bool isData() const { return m_kind == Kind::Data; }
    bool isDate() const { return m_kind == Kind::Date; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isSet() const { return m_kind == Kind::Set; }
    bool isDictionary() const { return m_kind == Kind::Dictionary; }
    bool isValueDictionary() const { return m_kind == Kind::ValueDictionary; }
    bool isObject() const { return m_kind == Kind::Object || m_kind == Kind::RidList; }

    // Number accessors convert between number kinds the way the platform's
    // numbers do; non-numbers answer 0 (strings are parsed as leading decimals).
    bool boolValue() const;
    int64_t longLongValue() const;
    uint64_t unsignedLongLongValue() const;
    double doubleValue() const;

    // Kind-checked accessors; the wrong kind answers an empty value.
    const std::string& string() const;
    // The text of a string value, shared rather than copied; nil for other kinds.
    SharedString sharedString() const;
    const Data& data() const;
    Date date() const { return Date{m_kind == Kind::Date ? m_num.d : 0}; }
    const Array& array() const;
    const ValueSet& set() const;
    const Dictionary& dictionary() const;
    const ValueDictionary& valueDictionary() const;
    const ObjectPtr& object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Copy-on-write access for building values in place.
    Array& mutableArray();
    ValueSet& mutableSet();
    Dictionary& mutableDictionary();
    ValueDictionary& mutableValueDictionary();

    // Text as the platform's description: numbers in decimal, strings as they
    // are, dates as "2001-01-01 00:00:00 +0000".
    std::string description() const;

    // Numbers compare by value across kinds; strings and data by bytes;
    // objects by Object::isEqual. A NaN number or date equals a NaN of its kind.
    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
    size_t hash() const;

    Value(const Value& other) : m_kind(other.m_kind) {
        if (holdsRef()) new (&m_ref) std::shared_ptr<void>(other.m_ref);
        else m_num = other.m_num;
    }
    // The moved-from value is null.
    Value(Value&& other) noexcept : m_kind(other.m_kind) { take(other); }
    Value& operator=(const Value& other) {
        if (this == &other) return *this;
        if (!holdsRef()) {
            m_kind = other.m_kind;
            if (holdsRef()) new (&m_ref) std::shared_ptr<void>(other.m_ref);
            else m_num = other.m_num;
            return *this;
        }
        Value copy(other);  // `other` may live inside what this value holds
        return *this = std::move(copy);
    }
    Value& operator=(Value&& other) noexcept {
        if (this == &other) return *this;
        if (holdsRef()) {
            // `other` may live inside what this holds: that goes once `other` is taken.
            Value old(std::move(*this));
            return *this = std::move(other);
        }
        m_kind = other.m_kind;
        take(other);
        return *this;
    }
    ~Value() {
        if (holdsRef()) m_ref.~shared_ptr();
    }

private:
    // Numbers and dates are held in place, everything else behind m_ref:
    // never both, so they share the space.
    bool holdsRef() const { return m_kind >= Kind::String && m_kind != Kind::Date; }
    // Moves the payload of `other`, of kind m_kind already, into this value's
    // free space. The moved-from reference is empty: a number may take its
    // place without its destructor.
    void take(Value& other) noexcept {
        if (holdsRef()) {
            new (&m_ref) std::shared_ptr<void>(std::move(other.m_ref));
            other.m_num = {};
        } else {
            m_num = other.m_num;
        }
        other.m_kind = Kind::Null;
    }
    void setRef(Kind kind, std::shared_ptr<void> ref) noexcept {
        m_kind = kind;
        new (&m_ref) std::shared_ptr<void>(std::move(ref));
    }

    // The first member spans the whole space, so that a number leaves none
    // of it unset.
    union Number {
        uint64_t words[2];
        bool b;
        int64_t i;
        uint64_t u;
        double d;
    };
    Kind m_kind = Kind::Null;
    union {
        Number m_num{};
        std::shared_ptr<void> m_ref;  // string, data, containers or object
    };

    template <class T>
    const T& ref() const { return *static_cast<const T*>(m_ref.get()); }
    template <class T>
    T& mutableRef();
};

struct ValueHash {
    size_t operator()(const Value& v) const { return v.hash(); }
};

// Unordered in meaning, insertion-ordered in enumeration so that two walks of
// one set see the same order.
class ValueSet {
public:
    ValueSet() = default;
    ValueSet(std::initializer_list<Value> items);
    bool insert(const Value& v);  // false when already present
    bool erase(const Value& v);
    bool contains(const Value& v) const { return m_index.count(v) != 0; }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); m_index.clear(); }
    const std::vector<Value>& items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    friend bool operator==(const ValueSet& a, const ValueSet& b);

private:
    std::vector<Value> m_items;
    std::unordered_map<Value, size_t, ValueHash> m_index;
};

// String keys, insertion order kept; setting an existing key replaces its value in place.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;
    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    void reserve(size_t n) { m_entries.reserve(n); }
    void set(const std::string& key, Value v);
    bool erase(const std::string& key);
    const Value* find(std::string_view key) const;
    // The null value when the key is missing.
    const Value& get(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); m_index.clear(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    // Key order does not matter for equality.
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    // Small dictionaries (most of them) are searched in order; the index is
    // made once a dictionary grows past kLinearLimit entries.
    static constexpr size_t kLinearLimit = 24;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_index;
    void reindex();
    const Value* linearFind(std::string_view key) const;
};

// Keys of any kind, equal and hashed as Values are: numbers stay numbers, and
// 1, 1.0 and true are one key while "1" is another. Insertion order kept;
// setting an existing key replaces its value in place and keeps the key that
// was stored first.
class ValueDictionary {
public:
    using Entry = std::pair<Value, Value>;
    ValueDictionary() = default;
    ValueDictionary(std::initializer_list<Entry> entries);
    void set(const Value& key, Value v);
    bool erase(const Value& key);
    const Value* find(const Value& key) const;
    Value* find(const Value& key);
    // The null value when the key is missing.
    const Value& get(const Value& key) const;
    // The value under the key, stored first as `initial` when the key is
    // missing; for filling nested collections in place. The reference holds
    // until the next change of the dictionary.
    Value& findOrInsert(const Value& key, Value initial);
    bool contains(const Value& key) const { return m_index.count(key) != 0; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); m_index.clear(); }
    const std::vector<Entry>& entries() const { return m_entries; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    Array allKeys() const;
    Array allValues() const;
    // Key order does not matter for equality.
    friend bool operator==(const ValueDictionary& a, const ValueDictionary& b);

private:
    std::vector<Entry> m_entries;
    std::unordered_map<Value, size_t, ValueHash> m_index;
};

const Value& nullValue();

}  // namespace platform

template <>
struct std::hash<platform::Value> {
    size_t operator()(const platform::Value& v) const { return v.hash(); }
};
