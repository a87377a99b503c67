#pragma once
// Reads keyed archives: a property list {"$archiver": "NSKeyedArchiver",
// "$version": 100000, "$top": {key: UID}, "$objects": [...]} whose objects
// refer to one another by UID, each object dictionary naming its class
// record {"$classname", "$classes"} under "$class".
//
// Only registered class names are decoded (an allow-list): a class is looked
// up by its "$classname", then by each name of its "$classes" chain, first in
// the unarchiver's own mapping, then in the process-wide registry, which
// holds the standard classes: NSArray, NSSet, NSDictionary, NSString, NSData
// (each with its mutable form), NSDate, NSCalendarDate and NSNull. Numbers
// (NSNumber) and plain strings and data are stored inline and answer
// themselves.
// Anything wrong (unknown class, cycle, dangling UID, wrong type, nesting
// deeper than kMaxDepth) fails the whole decode: failed() turns true and
// every decode answers nothing from then on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PropertyList.h"
#include "Value.h"

namespace platform {

class KeyedUnarchiver;

// Builds one object from the keys of the archived object being decoded. A
// null answer stands for nil; a decoder that refuses its input calls
// KeyedUnarchiver::failWithReason.
using KeyedClassDecoder = std::function<Value(KeyedUnarchiver&)>;

class KeyedUnarchiver {
public:
    static constexpr size_t kMaxDepth = 200;
    // Objects in the decoded tree counting a shared object once per reference,
    // so that an archive cannot hand callers a tree too large to walk.
    static constexpr size_t kMaxExpandedObjects = size_t{1} << 20;

    // Reads the archive's property list; failed() is true when it is none.
    explicit KeyedUnarchiver(const Data& data);
    KeyedUnarchiver(const uint8_t* bytes, size_t size);
    explicit KeyedUnarchiver(Value archivePlist);

    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // Decodes the top-level object for `key` (usually "root") of an archive.
    // Nothing when the archive or graph is bad; a null Value when the key is
    // missing or refers to "$null".
    static std::optional<Value> unarchiveTopLevelObjectWithData(const Data& data, std::string_view key = "root");

    // Process-wide registry (the class-side setClass:forClassName:); a null
    // decoder removes the name.
    static void registerClassDecoderForClassName(KeyedClassDecoder decoder, const std::string& className);
    // This unarchiver's own mapping, looked at before the registry.
    void setClassForClassName(KeyedClassDecoder decoder, const std::string& className);

    // The top-level object for `key`: nothing once the decode failed.
    std::optional<Value> decodeTopLevelObjectForKey(std::string_view key);

    bool failed() const { return m_failed; }
    const std::string& failureReason() const { return m_reason; }
    void failWithReason(std::string reason);

    // Decoding: at the top level the keys are those of "$top"; inside a class
    // decoder they are those of the object being decoded.
    bool containsValueForKey(std::string_view key) const;
    // Follows a UID ("$null" -> null); inline plist scalars answer themselves.
    Value decodeObjectForKey(std::string_view key);
    // Missing -> 0. Inline numbers and number objects are accepted.
    int64_t decodeInt64ForKey(std::string_view key);
    int32_t decodeInt32ForKey(std::string_view key);  // the low 32 bits of the stored integer
    bool decodeBoolForKey(std::string_view key);
    double decodeDoubleForKey(std::string_view key);
    // Inline data or a data object; nothing when missing or not data.
    std::optional<Data> decodeBytesForKey(std::string_view key);
    // An inline array of UIDs (the "NS.objects" of collections), each decoded;
    // a nil element fails the decode.
    std::optional<Array> decodeObjectReferencesForKey(std::string_view key);

    // The class being decoded: its "$classname" and its "$classes" chain.
    const std::string& className() const;
    const std::vector<std::string>& classHierarchy() const;
    // The name whose decoder was chosen (a name of the chain).
    const std::string& decodedClassName() const;
    // All raw keys of the object being decoded (the keys of "$top" at the top level).
    const Dictionary& currentObjectDictionary() const;

    // Objects that decoded a class (not plain scalars): how often each
    // decoder ran, for callers that check sharing.
    size_t decodedObjectCount() const { return m_decodedObjects; }

private:
    struct ClassInfo {
        std::string name;
        std::vector<std::string> classes;
    };
    struct Frame {
        const Dictionary* dict;
        const ClassInfo* cls;
        const std::string* chosen;
    };
    enum class State : uint8_t { Unseen, Decoding, Done };

    Value m_plist;
    const Array* m_objects = nullptr;
    const Dictionary* m_top = nullptr;
    bool m_failed = false;
    std::string m_reason;
    std::unordered_map<std::string, KeyedClassDecoder> m_classes;
    std::vector<State> m_state;
    std::vector<Value> m_memo;
    std::vector<size_t> m_weight;  // expanded size of each decoded object
    size_t m_expanded = 0;
    std::unordered_map<uint64_t, ClassInfo> m_classInfo;
    std::vector<Frame> m_frames;
    size_t m_decodedObjects = 0;

    void open(Value plist);
    const Value* rawValue(std::string_view key) const;
    Value decodeReference(const Value& ref);
    Value decodeObjectAt(uint64_t index);
    const ClassInfo* classInfoFor(const Value& ref);
    KeyedClassDecoder decoderFor(const ClassInfo& info, const std::string*& chosen) const;
    bool numberForKey(std::string_view key, Value& out);
    bool count(size_t weight);
};

}  // namespace platform
