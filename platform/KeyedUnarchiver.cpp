/*
 * Turns a keyed archive, held as a property list, into Values. open checks the archive's shape and
 * keeps pointers into the stored list. Key lookups then read the object on top of the frame stack,
 * or "$top" when the stack is empty. decodeObjectAt follows a reference: it answers from the memo,
 * or finds the class record and a decoder, pushes a frame and runs the decoder, which calls back
 * into the same decode methods. The first failure sticks: later lookups find nothing, and the
 * result of a decoder that was running is dropped.
 */
#include "KeyedUnarchiver.h"

#include <mutex>

namespace platform {

namespace {

// The accessors return references, so outside a class decoder these empty objects give them
// something lasting to refer to.
const std::string kEmpty;
const std::vector<std::string> kNoClasses;
const Dictionary kNoDictionary;

// Kinds taken as they stand. A dictionary is left out because inside "$objects" it is an archived
// object that needs its class decoded.
bool isScalar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Double:
        case Value::Kind::String:
        case Value::Kind::Data:
        case Value::Kind::Date: return true;
        default: return false;
    }
}

// A missing "NS.objects" has already failed the decode inside the call, so the null answer is not
// mistaken for an empty array; an empty reference list gives an empty array.
Value decodeArray(KeyedUnarchiver& u) {
    std::optional<Array> items = u.decodeObjectReferencesForKey("NS.objects");
    return items ? Value(std::move(*items)) : Value();
}

Value decodeSet(KeyedUnarchiver& u) {
    std::optional<Array> items = u.decodeObjectReferencesForKey("NS.objects");
    if (!items) return {};
    ValueSet set;
    for (const Value& v : *items) set.insert(v);
    return Value(std::move(set));
}

Value decodeDictionary(KeyedUnarchiver& u) {
    std::optional<Array> keys = u.decodeObjectReferencesForKey("NS.keys");
    if (!keys) return {};
    std::optional<Array> values = u.decodeObjectReferencesForKey("NS.objects");
    if (!values) return {};
    // Keys and objects pair up by position, and the loop below indexes both arrays by the number
    // of keys, so the counts must agree first.
    if (keys->size() != values->size()) {
        u.failWithReason("dictionary keys and objects differ in count");
        return {};
    }
    Dictionary dict;
    for (size_t i = 0; i < keys->size(); ++i) {
        if (!(*keys)[i].isString()) {
            u.failWithReason("dictionary key is not a string");
            return {};
        }
        dict.set((*keys)[i].string(), (*values)[i]);
    }
    return Value(std::move(dict));
}

Value decodeString(KeyedUnarchiver& u) {
    Value s = u.decodeObjectForKey("NS.string");
    // The text may be inline or a reference. A missing key or a reference to "$null" gives a null
    // Value, which fails here.
    if (!s.isString()) {
        u.failWithReason("string object without NS.string");
        return {};
    }
    return s;
}

Value decodeData(KeyedUnarchiver& u) {
    std::optional<Data> d = u.decodeBytesForKey("NS.data");
    if (!d) {
        u.failWithReason("data object without NS.data");
        return {};
    }
    return Value(std::move(*d));
}

// A missing "NS.time" gives a date of 0 instead of a failure, unlike a missing "NS.string" or
// "NS.data".
Value decodeDate(KeyedUnarchiver& u) { return Value(Date{u.decodeDoubleForKey("NS.time")}); }

Value decodeNull(KeyedUnarchiver&) { return {}; }

// Built with the standard decoders on first use and then shared by unarchivers on all threads, so
// later reads and changes of decoders hold the mutex.
struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, KeyedClassDecoder> decoders;

    Registry() {
        for (const char* n : {"NSArray", "NSMutableArray"}) decoders[n] = decodeArray;
        for (const char* n : {"NSSet", "NSMutableSet"}) decoders[n] = decodeSet;
        for (const char* n : {"NSDictionary", "NSMutableDictionary"}) decoders[n] = decodeDictionary;
        for (const char* n : {"NSString", "NSMutableString"}) decoders[n] = decodeString;
        for (const char* n : {"NSData", "NSMutableData"}) decoders[n] = decodeData;
        // Calendar dates keep their instant; their time zone is not kept.
        for (const char* n : {"NSDate", "NSCalendarDate"}) decoders[n] = decodeDate;
        decoders["NSNull"] = decodeNull;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

KeyedUnarchiver::KeyedUnarchiver(const Data& data) : KeyedUnarchiver(data.data(), data.size()) {}

KeyedUnarchiver::KeyedUnarchiver(const uint8_t* bytes, size_t size) { open(propertyListFromData(bytes, size)); }

KeyedUnarchiver::KeyedUnarchiver(Value archivePlist) { open(std::move(archivePlist)); }

void KeyedUnarchiver::open(Value plist) {
    // Stored before anything is looked up, because m_objects, m_top and the frames point into this
    // member; it must not change afterwards.
    m_plist = std::move(plist);
    const Dictionary& d = m_plist.dictionary();
    const Value& archiver = d.get("$archiver");
    const Value& objects = d.get("$objects");
    const Value& top = d.get("$top");
    if (!m_plist.isDictionary() || archiver.string() != "NSKeyedArchiver" || !d.get("$version").isNumber() ||
        !objects.isArray() || !top.isDictionary()) {
        failWithReason("not a keyed archive");
        return;
    }
    m_objects = &objects.array();
    m_top = &top.dictionary();
    // Both vectors run parallel to "$objects", with one slot for each index a reference can name.
    m_state.assign(m_objects->size(), State::Unseen);
    m_memo.resize(m_objects->size());
}

std::optional<Value> KeyedUnarchiver::unarchiveTopLevelObjectWithData(const Data& data, std::string_view key) {
    KeyedUnarchiver u(data);
    return u.decodeTopLevelObjectForKey(key);
}

std::optional<Value> KeyedUnarchiver::decodeTopLevelObjectForKey(std::string_view key) {
    // Refused inside a class decoder, where the key would be looked up in the current object
    // instead of "$top".
    if (m_failed || !m_frames.empty()) return std::nullopt;
    Value v = decodeObjectForKey(key);
    // Keeps failure apart from absence: a missing key reaches the return below as a null Value
    // inside a filled optional.
    if (m_failed) return std::nullopt;
    return v;
}

void KeyedUnarchiver::registerClassDecoderForClassName(KeyedClassDecoder decoder, const std::string& className) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (decoder) {
        r.decoders[className] = std::move(decoder);
    } else {
        r.decoders.erase(className);
    }
}

void KeyedUnarchiver::setClassForClassName(KeyedClassDecoder decoder, const std::string& className) {
    if (decoder) {
        m_classes[className] = std::move(decoder);
    } else {
        // Erasing the local entry does not block the class; lookups fall back to the process-wide
        // decoder for that name, if there is one.
        m_classes.erase(className);
    }
}

void KeyedUnarchiver::failWithReason(std::string reason) {
    if (m_failed) return;  // the first reason is the useful one
    m_failed = true;
    m_reason = std::move(reason);
}

const Dictionary& KeyedUnarchiver::currentObjectDictionary() const {
    if (!m_frames.empty()) return *m_frames.back().dict;
    // m_top stays null when open rejected the archive, so callers then see an empty dictionary.
    return m_top ? *m_top : kNoDictionary;
}

const std::string& KeyedUnarchiver::className() const {
    return m_frames.empty() ? kEmpty : m_frames.back().cls->name;
}

const std::vector<std::string>& KeyedUnarchiver::classHierarchy() const {
    return m_frames.empty() ? kNoClasses : m_frames.back().cls->classes;
}

const std::string& KeyedUnarchiver::decodedClassName() const {
    return m_frames.empty() ? kEmpty : *m_frames.back().chosen;
}

const Value* KeyedUnarchiver::rawValue(std::string_view key) const {
    // When open fails, m_objects stays null. Answering no value here stops the decode methods
    // before they would use it.
    if (m_failed) return nullptr;
    return currentObjectDictionary().find(key);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return rawValue(key) != nullptr; }

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    const Value* v = rawValue(key);
    if (!v) return {};
    if (asUid(*v)) return decodeReference(*v);
    if (isScalar(*v)) return *v;
    // An inline array or dictionary ends up here; reference arrays are read through
    // decodeObjectReferencesForKey instead.
    failWithReason("value for key " + std::string(key) + " is not an object reference");
    return {};
}

Value KeyedUnarchiver::decodeReference(const Value& ref) {
    const Uid* uid = asUid(ref);
    if (!uid) {
        failWithReason("expected an object reference");
        return {};
    }
    // With 5 objects, index 4 is the last one accepted. decodeObjectAt indexes its vectors without
    // a check of its own, so the bound must be tested before calling it.
    if (uid->value() >= m_objects->size()) {
        failWithReason("reference to object " + std::to_string(uid->value()) + " beyond the archive");
        return {};
    }
    return decodeObjectAt(uid->value());
}

std::optional<Array> KeyedUnarchiver::decodeObjectReferencesForKey(std::string_view key) {
    const Value* refs = rawValue(key);
    if (!refs || !refs->isArray()) {
        failWithReason("missing reference array " + std::string(key));
        return std::nullopt;
    }
    Array out;
    out.reserve(refs->array().size());
    for (const Value& ref : refs->array()) {
        const Uid* uid = asUid(ref);
        // Tested on the raw entry because after decoding, nil and an archived NSNull are both null
        // Values, and only NSNull may be an element. A bad or dangling reference passes this test
        // and is reported by decodeReference.
        if (uid && uid->value() < m_objects->size() && (*m_objects)[uid->value()].string() == "$null") {
            failWithReason("nil element in a collection");
            return std::nullopt;
        }
        Value v = decodeReference(ref);
        if (m_failed) return std::nullopt;
        out.push_back(std::move(v));
    }
    return out;
}

const KeyedUnarchiver::ClassInfo* KeyedUnarchiver::classInfoFor(const Value& ref) {
    const Uid* uid = asUid(ref);
    if (!uid || uid->value() >= m_objects->size()) {
        failWithReason("bad class reference");
        return nullptr;
    }
    // Records are cached by their index in "$objects", so objects that share a class record have
    // it checked and copied once.
    auto found = m_classInfo.find(uid->value());
    if (found != m_classInfo.end()) return &found->second;
    const Value& rec = (*m_objects)[uid->value()];
    const Value& name = rec.dictionary().get("$classname");
    if (!rec.isDictionary() || !name.isString()) {
        failWithReason("bad class record");
        return nullptr;
    }
    ClassInfo info;
    info.name = name.string();
    const Value* chain = rec.dictionary().find("$classes");
    if (chain) {
        if (!chain->isArray()) {
            failWithReason("bad class chain");
            return nullptr;
        }
        for (const Value& c : chain->array()) {
            if (!c.isString()) {
                failWithReason("bad class chain");
                return nullptr;
            }
            info.classes.push_back(c.string());
        }
    }
    // A missing or empty chain is accepted and becomes the class's own name, so classHierarchy has
    // at least one entry inside a decoder.
    if (info.classes.empty()) info.classes.push_back(info.name);
    // An unordered_map leaves its elements in place when it grows, so frames can keep pointers to
    // this entry and its strings while further classes are added.
    return &m_classInfo.emplace(uid->value(), std::move(info)).first->second;
}

// Tries the class's own name, then the chain in order. For the name "Foo" with the chain {"Foo",
// "NSArray"} and no decoder for "Foo", it answers decodeArray and points chosen at "NSArray".
// chosen points into info, which must therefore outlive the frame.
KeyedClassDecoder KeyedUnarchiver::decoderFor(const ClassInfo& info, const std::string*& chosen) const {
    auto lookup = [&](const std::string& name) -> KeyedClassDecoder {
        auto local = m_classes.find(name);
        if (local != m_classes.end()) return local->second;
        Registry& r = registry();
        // Held only while the decoder is copied out. Decoders run after it is released, so one
        // that decodes nested objects or registers a class can lock this non-recursive mutex
        // again.
        std::lock_guard<std::mutex> lock(r.mutex);
        auto global = r.decoders.find(name);
        return global == r.decoders.end() ? KeyedClassDecoder() : global->second;
    };
    chosen = &info.name;
    if (KeyedClassDecoder d = lookup(info.name)) return d;
    for (const std::string& name : info.classes) {
        chosen = &name;
        if (KeyedClassDecoder d = lookup(name)) return d;
    }
    return {};
}

Value KeyedUnarchiver::decodeObjectAt(uint64_t index) {
    if (m_failed) return {};
    switch (m_state[index]) {
        // Further references to a shared object get the stored result, and its decoder does not
        // run again.
        case State::Done: return m_memo[index];
        // The object is still on the frame stack and has no result yet: if object 3 refers to 5
        // and 5 back to 3, the second visit to 3 fails here.
        case State::Decoding:
            failWithReason("reference cycle at object " + std::to_string(index));
            return {};
        case State::Unseen: break;
    }
    const Value& obj = (*m_objects)[index];
    if (isScalar(obj)) {
        // Plain strings, numbers and data stand for themselves; "$null" is nil.
        if (!(obj.isString() && obj.string() == "$null")) m_memo[index] = obj;
        m_state[index] = State::Done;
        return m_memo[index];
    }
    if (!obj.isDictionary()) {
        failWithReason("object " + std::to_string(index) + " is neither a value nor an archived object");
        return {};
    }
    const Value* classRef = obj.dictionary().find("$class");
    if (!classRef) {
        failWithReason("object " + std::to_string(index) + " has no class");
        return {};
    }
    const ClassInfo* info = classInfoFor(*classRef);
    if (!info) return {};
    // Each frame is a decoder call nested in the one before, so the limit also bounds the
    // recursion: with 200 frames open, the next class object fails.
    if (m_frames.size() >= kMaxDepth) {
        failWithReason("archive nests too deep");
        return {};
    }
    const std::string* chosen = nullptr;
    KeyedClassDecoder decoder = decoderFor(*info, chosen);
    if (!decoder) {
        failWithReason("no decoder for class " + info->name);
        return {};
    }
    // Marked before the decoder runs, so that a reference back to this index is recognised as a
    // cycle.
    m_state[index] = State::Decoding;
    m_frames.push_back(Frame{&obj.dictionary(), info, chosen});
    Value v = decoder(*this);
    m_frames.pop_back();
    ++m_decodedObjects;
    // A decoder may return a value after a failure was recorded; it is neither stored nor
    // answered.
    if (m_failed) return {};
    m_state[index] = State::Done;
    m_memo[index] = std::move(v);
    return m_memo[index];
}

// False means either a missing key, which leaves the decode intact, or a failure; the callers
// answer 0 or false for both. A reference to "$null" is present but not a number, so it fails.
bool KeyedUnarchiver::numberForKey(std::string_view key, Value& out) {
    const Value* v = rawValue(key);
    if (!v) return false;
    Value n = asUid(*v) ? decodeReference(*v) : *v;
    if (m_failed) return false;
    if (!n.isNumber()) {
        failWithReason("value for key " + std::string(key) + " is not a number");
        return false;
    }
    out = std::move(n);
    return true;
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    Value n;
    return numberForKey(key, n) ? n.longLongValue() : 0;
}

int32_t KeyedUnarchiver::decodeInt32ForKey(std::string_view key) {
    Value n;
    if (!numberForKey(key, n)) return 0;
    // Going through unsigned types drops the high bits instead of clamping: 4294967298 (2^32 + 2)
    // answers 2, and 4294967295 answers -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n.longLongValue())));
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    Value n;
    return numberForKey(key, n) && n.boolValue();
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    Value n;
    return numberForKey(key, n) ? n.doubleValue() : 0;
}

std::optional<Data> KeyedUnarchiver::decodeBytesForKey(std::string_view key) {
    const Value* v = rawValue(key);
    // Absence alone is no failure; a decoder that requires the bytes, such as decodeData, must
    // report it.
    if (!v) return std::nullopt;
    Value d = asUid(*v) ? decodeReference(*v) : *v;
    if (m_failed) return std::nullopt;
    if (!d.isData()) {
        failWithReason("value for key " + std::string(key) + " is not data");
        return std::nullopt;
    }
    return d.data();
}

}  // namespace platform
