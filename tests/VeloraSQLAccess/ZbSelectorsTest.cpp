/*
 * Checks getters that are looked up by name on registered classes, a shared table of call options,
 * and the splitting of dotted key paths. Four small classes are described through ClassBuilder, so
 * a ZbValueSelector can find a getter from a string at run time. The first setup that succeeds
 * fixes a selector's result kind, which makes the order of calls on one selector part of what is
 * tested: later targets must answer with that kind or they yield null. The option and key path
 * tests share no state with the selector tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClassDescriptor.h"
#include "ZbKeyPathSplitter.h"
#include "ZbMessageOptions.h"
#include "ZbValueSelector.h"

using platform::Array;
using platform::Value;

namespace {

// A small hierarchy: Photo and its subclass Movie, and an unrelated Album
// whose "name" is an integer and a Tag whose "name" is text again.
class Photo : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    explicit Photo(std::string name = "p", bool flagged = false) : m_name(std::move(name)), m_flagged(flagged) {}
    std::string name() const { return m_name; }
    bool flagged() const { return m_flagged; }
    // Widened without its sign, this would read as 4294967295 instead of -1.
    int32_t offset() const { return -1; }
    // Lies above INT32_MAX: taken as a signed 32-bit number it would read as -294967296.
    uint32_t width() const { return 4000000000u; }
    int64_t modelId() const { return 42; }
    double aspect() const { return 1.5; }
    int16_t shortValue() const { return 7; }
    std::optional<std::string> caption() const { return std::nullopt; }
    void touch() {}

private:
    std::string m_name;
    bool m_flagged;
};

class Movie : public Photo {
public:
    PLATFORM_DECLARE_CLASS()
    using Photo::Photo;
    int64_t duration() const { return 90; }
};

class Album : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    int64_t name() const { return 7; }
};

class Tag : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    std::string name() const { return "tag"; }
};

// The descriptor is built on the first call and kept from then on. C++ guards that first
// initialisation, so threads may race to it. The strings given here are what a selector looks up;
// a getter left out of the chain reads as missing, even though the C++ method exists.
const platform::ClassDescriptor& Photo::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<Photo>("Photo", &platform::Object::staticClass())
                                                    .getter<&Photo::name>("name")
                                                    .getter<&Photo::flagged>("flagged")
                                                    .getter<&Photo::offset>("offset")
                                                    .getter<&Photo::width>("width")
                                                    .getter<&Photo::modelId>("modelId")
                                                    .getter<&Photo::aspect>("aspect")
                                                    .getter<&Photo::shortValue>("shortValue")
                                                    .getter<&Photo::caption>("caption")
                                                    .method<&Photo::touch>("touch")
                                                    .build();
    return d;
}
// Asks for Photo's descriptor while building, so the parent is ready first. Photo's getters are
// not repeated, because a Movie reaches them through this parent link.
const platform::ClassDescriptor& Movie::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<Movie>("Movie", &Photo::staticClass()).getter<&Movie::duration>("duration").build();
    return d;
}
const platform::ClassDescriptor& Album::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<Album>("Album", &platform::Object::staticClass()).getter<&Album::name>("name").build();
    return d;
}
const platform::ClassDescriptor& Tag::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<Tag>("Tag", &platform::Object::staticClass()).getter<&Tag::name>("name").build();
    return d;
}

}  // namespace

TEST(ZbValueSelector, ResultKindsOfGetters) {
    auto photo = std::make_shared<Photo>("sunset", true);
    struct Case {
        const char* name;
        Value expected;
        // Also decides what setup must answer: a row with kNotSetUp expects setupForTarget() to
        // return false.
        int32_t kind;
    } cases[] = {
        {"name", Value("sunset"), ZbValueSelector::kObject},
        {"caption", Value(), ZbValueSelector::kObject},  // a getter that answers nothing
        {"flagged", Value(true), ZbValueSelector::kBool},
        {"offset", Value(-1), ZbValueSelector::kInteger},  // widened with its sign
        {"width", Value(4000000000LL), ZbValueSelector::kInteger},
        {"modelId", Value(42), ZbValueSelector::kInteger},
        {"aspect", Value(), ZbValueSelector::kNotSetUp},      // floating point cannot be read
        {"shortValue", Value(), ZbValueSelector::kNotSetUp},  // nor 16-bit integers
        {"touch", Value(), ZbValueSelector::kNotSetUp},       // nor methods without result
        {"missing", Value(), ZbValueSelector::kNotSetUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own selector, since both the name and the result kind, once fixed,
        // belong to the selector.
        ZbValueSelector s(c.name);
        EXPECT_EQ(s.setupForTarget(photo.get()), c.kind != ZbValueSelector::kNotSetUp);
        Value v = s.valueFromTarget(Value(photo));
        EXPECT_EQ(v, c.expected);
        // Numbers compare equal across kinds, so the equality above would let an integer pass in
        // another number kind. This check does not.
        EXPECT_EQ(v.kind(), c.expected.kind());
        EXPECT_EQ(s.returnType(), c.kind);
        EXPECT_EQ(s.valueFromTarget(photo), c.expected) << "the pointer form agrees";
    }
    // A false answer has to stay distinct from the null that means no answer.
    EXPECT_EQ(ZbValueSelector("flagged").valueFromTarget(Value(std::make_shared<Photo>("x", false))), Value(false));
}

// The name "self" answers the target itself without looking for a getter. That is why it also
// works on plain text, where an ordinary name yields null.
TEST(ZbValueSelector, SelfAndNullTargets) {
    auto photo = std::make_shared<Photo>();
    ZbValueSelector self("self");
    // Compares pointers, so an equal copy of the photo would fail.
    EXPECT_EQ(self.valueFromTarget(Value(photo)).object(), photo);
    EXPECT_EQ(self.valueFromTarget(photo).object(), photo);
    EXPECT_EQ(self.valueFromTarget(Value("text")), Value("text"));
    EXPECT_EQ(self.returnType(), ZbValueSelector::kSelf);
    EXPECT_TRUE(self.valueFromTarget(Value()).isNull());

    ZbValueSelector name("name");
    EXPECT_TRUE(name.valueFromTarget(Value()).isNull());
    EXPECT_TRUE(name.valueFromTarget(platform::ObjectPtr()).isNull());
    EXPECT_TRUE(name.valueFromTarget(Value(platform::Dictionary{{"name", Value("d")}})).isNull()) << "plain values have no getters";
    // None of the three targets above had a getter to offer, so the kind is still open after them.
    EXPECT_EQ(name.returnType(), ZbValueSelector::kNotSetUp);
}

// The calls must stay in this order. The photo comes first and fixes the kind to object, which is
// what makes the Album's integer 7 come back as null while the Tag's text is accepted. With the
// Album first, the text results would be the ones refused.
TEST(ZbValueSelector, EachClassIsReadThroughItsOwnGetter) {
    ZbValueSelector name("name");
    auto photo = std::make_shared<Photo>("p1");
    auto movie = std::make_shared<Movie>("m1");
    EXPECT_EQ(name.valueFromTarget(photo), Value("p1"));
    EXPECT_EQ(name.valueFromTarget(movie), Value("m1")) << "a subclass inherits the getter";
    EXPECT_TRUE(name.valueFromTarget(std::make_shared<Album>()).isNull()) << "another kind of result than the fixed one";
    EXPECT_EQ(name.valueFromTarget(std::make_shared<Tag>()), Value("tag"));
    EXPECT_TRUE(name.valueFromTarget(std::make_shared<platform::Object>()).isNull()) << "a class without the getter";
    EXPECT_EQ(name.returnType(), ZbValueSelector::kObject);

    ZbValueSelector duration("duration");
    // Photo has no duration. The failed setup must leave the selector usable, so that the movie
    // can fix the integer kind afterwards and the photo still reads as null.
    EXPECT_FALSE(duration.setupForTarget(photo.get()));
    EXPECT_EQ(duration.returnType(), ZbValueSelector::kNotSetUp) << "nothing fixed by a failed setup";
    EXPECT_EQ(duration.valueFromTarget(movie), Value(90));
    EXPECT_TRUE(duration.valueFromTarget(photo).isNull());
}

TEST(ZbValueSelector, ValuesFromObjects) {
    ZbValueSelector name("name");
    // Three entries give one value: both names are "same" and collapse in the set, and the null
    // entry adds nothing.
    Array two{Value(std::make_shared<Photo>("same")), Value(std::make_shared<Movie>("same")), Value()};
    std::optional<platform::ValueSet> values = name.valuesFromObjects(two);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (platform::ValueSet{Value("same")}));
    // With nothing collected the answer is an absent set, not an empty one. That holds for an
    // empty array and also for objects whose getter answers nothing.
    EXPECT_FALSE(name.valuesFromObjects({}));
    EXPECT_FALSE(ZbValueSelector("caption").valuesFromObjects({Value(std::make_shared<Photo>())}));
}

// One selector is shared by six threads that keep switching class, so fixing the kind and finding
// the getter for a class both happen under contention.
TEST(ZbValueSelectorConcurrent, ManyThreadsOverSeveralClasses) {
    ZbValueSelector name("name");
    std::vector<platform::ObjectPtr> targets;
    for (int i = 0; i < 16; ++i) {
        if (i % 4 == 0) targets.push_back(std::make_shared<Photo>("p"));
        if (i % 4 == 1) targets.push_back(std::make_shared<Movie>("m"));
        if (i % 4 == 2) targets.push_back(std::make_shared<Album>());
        if (i % 4 == 3) targets.push_back(std::make_shared<Tag>());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                // The thread number shifts the starting point. In round 0, threads 0 to 3 begin
                // with a Photo, a Movie, an Album and a Tag, so different classes compete to be
                // first.
                const auto& target = targets[(round + t) % targets.size()];
                Value v = name.valueFromTarget(target);
                // Holds when the kind was fixed to object: the Album's integer is refused and the
                // other three classes answer text.
                bool ok = dynamic_cast<Album*>(target.get()) ? v.isNull() : v.isString();
                if (!ok) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    // Whichever class came first fixed the kind: object (text) unless an Album did.
    if (name.returnType() == ZbValueSelector::kObject) {
        // If an Album came first, text results turn to null and are counted as wrong although the
        // selector keeps its rule, so the count is judged for the object kind alone.
        EXPECT_EQ(wrong, 0);
    }
}

// Pins the edges of the table: 4 arguments are accepted and 5 are not, return type 2 is accepted
// while 3 and -1 are not. Outside the edges the lookup answers null.
TEST(ZbMessageOptions, SharedTable) {
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(5, 0), nullptr);
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(0, 3), nullptr);
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(0, -1), nullptr);
    auto options = ZbMessageOptions::messageOptionsForCountReturnType(4, 2);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->numberOfArguments(), 4u);
    EXPECT_EQ(options->returnType(), 2);
    // The same pair must give the same shared object, so this compares pointers, not fields.
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(4, 2), options);
    EXPECT_NE(ZbMessageOptions::messageOptionsForCountReturnType(4, 1), options);
    // This way of creating options skips the range check, so 9 and 7 are kept as given.
    auto unchecked = ZbMessageOptions::newMessageOptionsForCountReturnType(9, 7);
    EXPECT_EQ(unchecked->numberOfArguments(), 9u);
    EXPECT_EQ(unchecked->returnType(), 7);
}

// The first component ends at the first dot and the last one starts after the last dot, so "a.b.c"
// gives "a" and "c". A path without a dot is its own first component and has no last one.
TEST(ZbKeyPathSplitter, FirstAndLastComponents) {
    ZbKeyPathSplitter splitter;
    struct Case {
        const char* path;
        // An absent component and an empty one differ: "a." has an empty last component, while
        // "exifProperties" has none.
        std::optional<std::string> first, last;
    } cases[] = {
        {"exifProperties.ImageDate", "exifProperties", "ImageDate"},
        {"exifProperties", "exifProperties", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {".a", "", "a"},
        {"a.", "a", ""},
        {"a.b.c", "a", "c"},
        {".", "", ""},
    };
    for (int pass = 0; pass < 2; ++pass) {  // the second pass is answered from the caches
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(splitter.firstComponentForKeyPath(c.path), c.first);
            EXPECT_EQ(splitter.lastComponentForKeyPath(c.path), c.last);
        }
    }
}
