/*
 * Flattens nested values into the object table of a keyed archive and writes it as a binary
 * property list. encodeValue gives a value a slot in m_objects and returns its index, the uid by
 * which others refer to it; objects encode themselves by calling back into the encode methods
 * while their body is on m_frames. Strings, class records and objects already met are reused by
 * uid. A failure sets m_failed, which stops further encoding and leaves encodedData with no
 * result.
 */
#include "KeyedArchiver.h"

namespace platform {

// This takes slot 0, so uid 0 means nil; encodeValue returns 0 for a null outside collections.
KeyedArchiver::KeyedArchiver() { m_objects.push_back(Value("$null")); }

std::optional<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root) {
    KeyedArchiver a;
    a.encodeObjectForKey(root, "root");
    return a.encodedData();
}

void KeyedArchiver::encodeObjectForKey(const Value& object, const std::string& key) {
    uint64_t uid = encodeValue(object, false);
    current().set(key, uidValue(uid));
}

// Numbers, flags and bytes go straight into the current body without a slot of their own, unlike
// values given to encodeObjectForKey.
void KeyedArchiver::encodeInt64ForKey(int64_t value, const std::string& key) { current().set(key, Value(value)); }
void KeyedArchiver::encodeInt32ForKey(int32_t value, const std::string& key) { current().set(key, Value(int64_t{value})); }
void KeyedArchiver::encodeBoolForKey(bool value, const std::string& key) { current().set(key, Value(value)); }
void KeyedArchiver::encodeDoubleForKey(double value, const std::string& key) { current().set(key, Value(value)); }

void KeyedArchiver::encodeBytesForKey(const uint8_t* bytes, size_t size, const std::string& key) {
    current().set(key, Value(Data(bytes, bytes + size)));
}

// A uid is an index into m_objects, so entries must not be removed or reordered once added.
uint64_t KeyedArchiver::addObject(Value v) {
    m_objects.push_back(std::move(v));
    return m_objects.size() - 1;
}

// hierarchy must not be empty, since front() names the class itself. The newline after each name
// keeps apart lists that would otherwise join to the same text, such as "AB" and "A", "B".
uint64_t KeyedArchiver::classRecord(const std::vector<std::string>& hierarchy) {
    std::string id;
    for (const std::string& n : hierarchy) id += n + '\n';
    auto found = m_classRecords.find(id);
    if (found != m_classRecords.end()) return found->second;
    Array classes(hierarchy.begin(), hierarchy.end());
    uint64_t uid = addObject(Value(Dictionary{{"$classname", Value(hierarchy.front())}, {"$classes", Value(std::move(classes))}}));
    m_classRecords.emplace(id, uid);
    return uid;
}

// Serves values that refer to nothing but their class, so no slot has to be reserved beforehand.
uint64_t KeyedArchiver::encodeClassObject(const std::vector<std::string>& hierarchy, Dictionary body) {
    body.set("$class", uidValue(classRecord(hierarchy)));
    return addObject(Value(std::move(body)));
}

uint64_t KeyedArchiver::encodeValue(const Value& v, bool inCollection) {
    if (m_failed) return 0;
    switch (v.kind()) {
        case Value::Kind::Null:
            // Collections cannot hold nil: a null there is the null marker.
            return inCollection ? encodeClassObject({"NSNull", "NSObject"}, {}) : 0;
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Double:
        case Value::Kind::Data: return addObject(v);
        case Value::Kind::String: {
            // "$null" as text must not read back as nil.
            if (v.string() == "$null") return encodeClassObject({"NSString", "NSObject"}, {{"NS.string", v}});
            auto found = m_strings.find(v.string());
            if (found != m_strings.end()) return found->second;
            uint64_t uid = addObject(v);
            m_strings.emplace(v.string(), uid);
            return uid;
        }
        case Value::Kind::Date:
            return encodeClassObject({"NSDate", "NSObject"}, {{"NS.time", Value(v.date().seconds)}});
        default: break;
    }
    // Scalars have returned by now, so the limit counts nested containers and objects; going past
    // it fails the whole archive rather than cutting it short.
    if (m_depth >= kMaxDepth) {
        m_failed = true;
        return 0;
    }
    struct DepthGuard {
        size_t& d;
        explicit DepthGuard(size_t& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);

    // The container takes its slot before its elements, as the platform's
    // archiver orders objects (the root object is object 1).
    uint64_t slot = 0;
    auto references = [&](const std::vector<Value>& items) {
        Array refs;
        refs.reserve(items.size());
        for (const Value& item : items) refs.push_back(uidValue(encodeValue(item, true)));
        return Value(std::move(refs));
    };
    auto fill = [&](const std::vector<std::string>& hierarchy, Dictionary body) {
        body.set("$class", uidValue(classRecord(hierarchy)));
        // Written by index because encoding the elements may have moved m_objects. A root array of
        // "a" and "b" takes slot 1, the strings 2 and 3, and the class record 4.
        m_objects[slot] = Value(std::move(body));
        return slot;
    };
    switch (v.kind()) {
        case Value::Kind::Array: {
            slot = addObject(Value());
            Value refs = references(v.array());
            return fill({"NSArray", "NSObject"}, {{"NS.objects", std::move(refs)}});
        }
        case Value::Kind::Set: {
            slot = addObject(Value());
            Value refs = references(v.set().items());
            return fill({"NSSet", "NSObject"}, {{"NS.objects", std::move(refs)}});
        }
        case Value::Kind::Dictionary: {
            slot = addObject(Value());
            Array keys, values;
            for (const auto& [k, item] : v.dictionary()) {
                // Keys and values are pushed in pairs, so the two lists match by position.
                keys.push_back(uidValue(encodeValue(Value(k), true)));
                values.push_back(uidValue(encodeValue(item, true)));
            }
            return fill({"NSDictionary", "NSObject"}, {{"NS.keys", Value(std::move(keys))}, {"NS.objects", Value(std::move(values))}});
        }
        case Value::Kind::RidList:
        case Value::Kind::Object: {
            const Object* obj = v.object().get();
            // Sharing goes by address, not by isEqual: two references to one object share a slot,
            // while two equal objects get one each.
            auto shared = m_shared.find(obj);
            if (shared != m_shared.end()) return shared->second;
            const auto* archivable = dynamic_cast<const KeyedArchiving*>(obj);
            std::vector<std::string> hierarchy = archivable ? archivable->classHierarchyForArchiver() : std::vector<std::string>{};
            // An object that is not KeyedArchiving ends here too, so archivable is not null below.
            if (hierarchy.empty()) {
                m_failed = true;
                return 0;
            }
            // The slot is taken first so that an object met again while it
            // encodes refers to itself rather than recursing.
            uint64_t uid = addObject(Value());
            m_shared.emplace(obj, uid);
            Dictionary body;
            // Nested objects push their own body on top, so their keys stay out of this one. The
            // pointer is to a local and must be popped before body is moved away.
            m_frames.push_back(&body);
            archivable->encodeWithCoder(*this);
            m_frames.pop_back();
            // Set after the object has encoded itself, so a "$class" key of its own cannot replace
            // the record.
            body.set("$class", uidValue(classRecord(hierarchy)));
            m_objects[uid] = Value(std::move(body));
            return uid;
        }
        default:
            m_failed = true;
            return 0;
    }
}

Value KeyedArchiver::archivePropertyList() const {
    return Value(Dictionary{{"$version", Value(100000)},
                            {"$archiver", Value("NSKeyedArchiver")},
                            {"$top", Value(m_top)},
                            {"$objects", Value(m_objects)}});
}

std::optional<Data> KeyedArchiver::encodedData() const {
    if (m_failed) return std::nullopt;
    return dataFromPropertyList(archivePropertyList(), PropertyListFormat::Binary);
}

}  // namespace platform
