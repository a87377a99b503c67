/*
 * Checks how a selector, given only a name, reads values from objects and calls methods on them
 * through the getters and methods their class descriptors list. The fixture classes differ in the
 * result types of their getters, so one ZbValueSelector meets matching, mismatching and absent
 * getters. It keeps the kind of result of its first successful setup, so the order of reads within
 * a test matters. A ZbSelector instead gets its argument count and result kind from
 * ZbMessageOptions, and makes operations that run directly or on a queue and report to a Recorder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClassDescriptor.h"
#include "Exception.h"
#include "OperationQueue.h"
#include "ZbDispatchQueue.h"
#include "ZbKeyPathSplitter.h"
#include "ZbMessageOptions.h"
#include "ZbSelector.h"
#include "ZbSelectorOperation.h"
#include "ZbValueSelector.h"

using platform::Array;
using platform::Value;

namespace {

// A small hierarchy: Photo and its subclass Movie, and an unrelated Album
// whose "name" is an integer and a Tag whose "name" is text again.
class Photo : public platform::Object {
public:
    // Declares staticClass(), whose definition further down lists by name what selectors can find
    // on the class.
    PLATFORM_DECLARE_CLASS()
    explicit Photo(std::string name = "p", bool flagged = false) : m_name(std::move(name)), m_flagged(flagged) {}
    std::string name() const { return m_name; }
    bool flagged() const { return m_flagged; }
    // Negative on purpose: widened to 64 bits without its sign it would read as 4294967295 instead
    // of -1.
    int32_t offset() const { return -1; }
    // Lies above the signed 32-bit maximum of 2147483647, so a getter read as int32_t would give
    // -294967296.
    uint32_t width() const { return 4000000000u; }
    int64_t modelId() const { return 42; }
    double aspect() const { return 1.5; }
    int16_t shortValue() const { return 7; }
    // The getter exists but answers null, which differs from a missing getter only in the return
    // type the selector ends up with.
    std::optional<std::string> caption() const { return std::nullopt; }
    void touch() {}

private:
    std::string m_name;
    bool m_flagged;
};

// Registers only "duration" itself; "name" and the other getters must be found through the parent
// descriptor.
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

const platform::ClassDescriptor& Photo::staticClass() {
    // The local static makes the builder run once, on the first call, even if several threads make
    // that call together.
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
const platform::ClassDescriptor& Movie::staticClass() {
    // Passing the address of Photo::staticClass() also makes sure the parent descriptor is built
    // before this one.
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
    // Here kind is the expected return type, and kNotSetUp also means that setup must fail and the
    // value read must be null.
    struct Case {
        const char* name;
        Value expected;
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
        // A new selector for each case, because a kind fixed by one getter would spoil the reads
        // of the next.
        ZbValueSelector s(c.name);
        EXPECT_EQ(s.setupForTarget(photo.get()), c.kind != ZbValueSelector::kNotSetUp);
        Value v = s.valueFromTarget(Value(photo));
        EXPECT_EQ(v, c.expected);
        // The kind is compared as well as the value, so the check does not depend on whether
        // equality tells Value(true) from Value(1).
        EXPECT_EQ(v.kind(), c.expected.kind());
        EXPECT_EQ(s.returnType(), c.kind);
        EXPECT_EQ(s.valueFromTarget(photo), c.expected) << "the pointer form agrees";
    }
    // A getter that answers false must give Value(false), not the null that stands for a failed
    // read.
    EXPECT_EQ(ZbValueSelector("flagged").valueFromTarget(Value(std::make_shared<Photo>("x", false))), Value(false));
}

TEST(ZbValueSelector, SelfAndNullTargets) {
    auto photo = std::make_shared<Photo>();
    ZbValueSelector self("self");
    EXPECT_EQ(self.valueFromTarget(Value(photo)).object(), photo);
    EXPECT_EQ(self.valueFromTarget(photo).object(), photo);
    // "self" hands back the target without looking up a getter, so it works even for plain text,
    // which has no class descriptor here.
    EXPECT_EQ(self.valueFromTarget(Value("text")), Value("text"));
    EXPECT_EQ(self.returnType(), ZbValueSelector::kSelf);
    EXPECT_TRUE(self.valueFromTarget(Value()).isNull());

    ZbValueSelector name("name");
    EXPECT_TRUE(name.valueFromTarget(Value()).isNull());
    EXPECT_TRUE(name.valueFromTarget(platform::ObjectPtr()).isNull());
    EXPECT_TRUE(name.valueFromTarget(Value(platform::Dictionary{{"name", Value("d")}})).isNull()) << "plain values have no getters";
    // None of the three reads above found a getter, so the kind is still open and a later object
    // could fix it.
    EXPECT_EQ(name.returnType(), ZbValueSelector::kNotSetUp);
}

TEST(ZbValueSelector, EachClassIsReadThroughItsOwnGetter) {
    ZbValueSelector name("name");
    auto photo = std::make_shared<Photo>("p1");
    auto movie = std::make_shared<Movie>("m1");
    // This first read fixes the kind to kObject for the rest of the selector's life; the checks
    // below depend on it coming first.
    EXPECT_EQ(name.valueFromTarget(photo), Value("p1"));
    EXPECT_EQ(name.valueFromTarget(movie), Value("m1")) << "a subclass inherits the getter";
    EXPECT_TRUE(name.valueFromTarget(std::make_shared<Album>()).isNull()) << "another kind of result than the fixed one";
    // Tag is no relative of Photo, but its getter has the fixed kind, so it is read. The failed
    // read of Album just before has changed nothing.
    EXPECT_EQ(name.valueFromTarget(std::make_shared<Tag>()), Value("tag"));
    EXPECT_TRUE(name.valueFromTarget(std::make_shared<platform::Object>()).isNull()) << "a class without the getter";
    EXPECT_EQ(name.returnType(), ZbValueSelector::kObject);

    ZbValueSelector duration("duration");
    EXPECT_FALSE(duration.setupForTarget(photo.get()));
    EXPECT_EQ(duration.returnType(), ZbValueSelector::kNotSetUp) << "nothing fixed by a failed setup";
    // Movie has the getter, so this read sets the selector up although the attempt with Photo
    // failed.
    EXPECT_EQ(duration.valueFromTarget(movie), Value(90));
    // The kind is fixed by now, yet Photo still has no such getter and must read as null.
    EXPECT_TRUE(duration.valueFromTarget(photo).isNull());
}

TEST(ZbValueSelector, ValuesFromObjects) {
    ZbValueSelector name("name");
    // Two equal names and a null entry: the names merge into one and the null adds nothing, so the
    // set holds just "same".
    Array two{Value(std::make_shared<Photo>("same")), Value(std::make_shared<Movie>("same")), Value()};
    std::optional<platform::ValueSet> values = name.valuesFromObjects(two);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (platform::ValueSet{Value("same")}));
    // No objects gives no set at all rather than an empty one, so callers must test the optional
    // before using it.
    EXPECT_FALSE(name.valuesFromObjects(Array{}));
    std::vector<std::shared_ptr<Photo>> photos{std::make_shared<Photo>("a"), std::make_shared<Photo>("b"), std::make_shared<Photo>("a")};
    // Typed pointers are accepted too; "a", "b", "a" leaves two distinct values.
    EXPECT_EQ(name.valuesFromObjects(photos)->size(), 2u);
    // The only value read is null, so nothing is collected and the answer is again no set.
    EXPECT_FALSE(ZbValueSelector("caption").valuesFromObjects(Array{Value(std::make_shared<Photo>())}));
}

TEST(ZbValueSelectorConcurrent, ManyThreadsOverSeveralClasses) {
    // Photo, Movie and Tag answer text for "name", Album an integer, a plain
    // object nothing. Whichever class is read first fixes the kind of result;
    // every class is then read through its own getter.
    std::vector<platform::ObjectPtr> targets{std::make_shared<Photo>("p"), std::make_shared<Movie>("m"), std::make_shared<Album>(),
                                             std::make_shared<Tag>(), std::make_shared<platform::Object>()};
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        ZbValueSelector name("name");
        constexpr int kThreads = 6, kRounds = 200;
        // Sized before the threads start, and each thread writes only to its own row, so the
        // results need no lock.
        std::vector<std::vector<Value>> seen(kThreads, std::vector<Value>(kRounds));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // The shifted index gives the threads different first targets: in trial 0, thread
                // 0 starts with Photo and thread 2 with Album. Either kind can therefore win the
                // race to be fixed.
                for (int round = 0; round < kRounds; ++round) seen[t][round] = name.valueFromTarget(targets[(round + t + trial) % targets.size()]);
            });
        }
        for (auto& th : threads) th.join();
        // Read only after the joins, when the winner is settled. With 200 rounds each thread
        // passes all five targets, so some getter must have fixed a kind.
        bool text = name.returnType() == ZbValueSelector::kObject;
        ASSERT_TRUE(text || name.returnType() == ZbValueSelector::kInteger);
        // Same order as targets. If text won, Album reads as null throughout; if the integer won,
        // only Album answers, with 7. A mix of both within one trial would mean the kind had
        // changed midway.
        const Value expected[] = {text ? Value("p") : Value(), text ? Value("m") : Value(), text ? Value() : Value(7), text ? Value("tag") : Value(),
                                  Value()};
        for (int t = 0; t < kThreads; ++t) {
            for (int round = 0; round < kRounds; ++round) ASSERT_EQ(seen[t][round], expected[(round + t + trial) % targets.size()]);
        }
    }
}

TEST(ZbMessageOptions, SharedTable) {
    // The shared table refuses five arguments, and below it the result kinds 3 and -1, by
    // answering null.
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(5, 0), nullptr);
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(0, 3), nullptr);
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(0, -1), nullptr);
    auto options = ZbMessageOptions::messageOptionsForCountReturnType(4, 2);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->numberOfArguments(), 4u);
    EXPECT_EQ(options->returnType(), 2);
    // The same count and kind must give the very same object, not just an equal one; another kind
    // gives another object.
    EXPECT_EQ(ZbMessageOptions::messageOptionsForCountReturnType(4, 2), options);
    EXPECT_NE(ZbMessageOptions::messageOptionsForCountReturnType(4, 1), options);
    // This way of making options skips the range checks and keeps 9 and 7 as given. A later test
    // uses it to build a selector with too many arguments.
    auto unchecked = ZbMessageOptions::newMessageOptionsForCountReturnType(9, 7);
    EXPECT_EQ(unchecked->numberOfArguments(), 9u);
    EXPECT_EQ(unchecked->returnType(), 7);
}

TEST(ZbKeyPathSplitter, FirstAndLastComponents) {
    ZbKeyPathSplitter splitter;
    struct Case {
        const char* path;
        // An absent component differs from an empty one: "exifProperties" has no last component,
        // while "a." has an empty one.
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

// ---- selectors and their operations

namespace {

// A target for calls with no, one and two arguments, with results of each kind the options name,
// and with one method that throws.
class Volume : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    void refreshNames() { ++refreshed; }
    // Goes through description(), so the integer 1 appears as "1" and a null argument as "<null>".
    Value join(const Value& a, const Value& b) { return Value(a.description() + "+" + b.description()); }
    bool isOnline() const { return true; }
    Value fail(const Value&) { throw platform::Exception(platform::kInvalidArgumentException, "offline"); }
    // Atomic because queued operations may add to it from other threads.
    std::atomic<int> refreshed{0};
};

const platform::ClassDescriptor& Volume::staticClass() {
    // Each colon in a registered name stands for one argument: "join::" takes two, "fail:" one and
    // "refreshNames" none.
    static const platform::ClassDescriptor& d = platform::ClassBuilder<Volume>("Volume", &platform::Object::staticClass())
                                                    .method<&Volume::refreshNames>("refreshNames")
                                                    .method<&Volume::join>("join::")
                                                    .getter<&Volume::isOnline>("isOnline")
                                                    .method<&Volume::fail>("fail:")
                                                    .build();
    return d;
}

// Keeps the order of the delegate calls. They can come from queue threads, so every append takes
// the lock.
struct Recorder : ZbSelectorDelegate {
    std::mutex lock;
    std::vector<std::string> events;
    void note(const char* what) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(what);
    }
    void willSendOperation(ZbSelectorOperation&) override { note("send"); }
    void willPerformOperation(ZbSelectorOperation&) override { note("will"); }
    void didPerformOperation(ZbSelectorOperation&) override { note("did"); }
    void didNotPerformOperation(ZbSelectorOperation&) override { note("didNot"); }
};

// Takes its options from the shared table, so count must not exceed four and kind must be one the
// table accepts; otherwise the selector would be given null options.
std::shared_ptr<ZbSelector> selectorFor(const char* name, uint64_t count, int32_t kind) {
    return ZbSelector::initWithSelectorMessageOptions(name, ZbMessageOptions::messageOptionsForCountReturnType(count, kind));
}

}  // namespace

TEST(ZbSelector, PerformsByKindOfResult) {
    auto volume = std::make_shared<Volume>();
    Value target(volume);
    auto join = selectorFor("join::", 2, ZbMessageOptions::kReturnsObject);
    // The general form picks the call from the result kind in the options, so this one returns the
    // object that join() made.
    EXPECT_EQ(join->performSelectorOnObjectArg1Arg2Arg3Arg4(target, Value("a"), Value(1)), Value("a+1"));
    EXPECT_EQ(join->performIdSelectorOnObjectArg1Arg2Arg3Arg4(target, Value("a")), Value("a+<null>")) << "a missing argument is null";

    auto online = selectorFor("isOnline", 0, ZbMessageOptions::kReturnsBool);
    EXPECT_EQ(online->performSelectorOnObjectArg1Arg2Arg3Arg4(target), Value(true));
    EXPECT_FALSE(online->performBoolSelectorOnObjectArg1Arg2Arg3Arg4(Value(std::make_shared<Photo>()))) << "a target without the method";
    // A null target answers false, just like a target without the method, and does not throw.
    EXPECT_FALSE(online->performBoolSelectorOnObjectArg1Arg2Arg3Arg4(Value()));

    auto refresh = selectorFor("refreshNames", 0, ZbMessageOptions::kReturnsNothing);
    // A method without result is still called; the caller gets null, and the counter below proves
    // the call.
    EXPECT_TRUE(refresh->performSelectorOnObjectArg1Arg2Arg3Arg4(target).isNull());
    EXPECT_EQ(volume->refreshed, 1);
    // The shared table would answer null for five arguments, hence the unchecked options.
    auto tooMany = ZbSelector::initWithSelectorMessageOptions("refreshNames", ZbMessageOptions::newMessageOptionsForCountReturnType(5, 1));
    tooMany->performVoidSelectorOnObjectArg1Arg2Arg3Arg4(target);
    EXPECT_EQ(volume->refreshed, 1) << "more than four arguments: no call";
    EXPECT_NE(refresh->description().find("> refreshNames"), std::string::npos);
    EXPECT_EQ(ZbSelector::argumentKeys().size(), 8u);
}

TEST(ZbSelector, OperationsFillTheirSlotsAndReport) {
    auto volume = std::make_shared<Volume>();
    auto join = selectorFor("join::", 2, ZbMessageOptions::kReturnsObject);
    // Priority and delegate are set before any operation is made, since a new operation takes its
    // priority from the selector.
    join->setSelectorPriority(4);
    auto recorder = std::make_shared<Recorder>();
    join->setDelegate(recorder);
    // A null target gives no operation. The exact event list checked further down also shows that
    // this attempt reported nothing.
    EXPECT_EQ(join->newSelectorOperationForTargetWithObjectAdditionalObjects(Value(), Value("a"), {}), nullptr);

    // The first object belongs in slot 0 and the additional ones follow from slot 1. With two
    // declared arguments "b" takes slot 1 and "ignored" is dropped.
    auto op = join->newSelectorOperationForTargetWithObjectAdditionalObjects(Value(volume), Value(), {Value("b"), Value("ignored")});
    ASSERT_TRUE(op);
    EXPECT_EQ(op->queuePriority(), 4);
    EXPECT_TRUE(op->arguments()[0].isNull()) << "a null first argument leaves its slot empty";
    EXPECT_EQ(op->arguments()[1], Value("b"));
    EXPECT_TRUE(op->arguments()[2].isNull()) << "only as many as the options declare";
    // The slots run from 0 to 3, so index 4 is ignored and the array stays as it was.
    op->setArgumentAtIndex(Value("x"), 4);
    EXPECT_EQ(op->arguments(), (std::array<Value, 4>{Value(), Value("b"), Value(), Value()}));
    // Arguments can still be filled in before the start; with both slots set, join() gives "a+b".
    op->setArgumentAtIndex(Value("a"), 0);
    op->start();
    EXPECT_EQ(op->result(), Value("a+b"));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"send", "will", "did"}));

    auto fail = selectorFor("fail:", 1, ZbMessageOptions::kReturnsObject);
    fail->setDelegate(recorder);
    // The same recorder serves both selectors, so the events of the first run must go before the
    // next comparison.
    recorder->events.clear();
    auto failing = fail->newSelectorOperationForTargetWithObjectAdditionalObjects(Value(volume), Value(1), {});
    // The exception thrown by fail() is caught inside the operation and reported as "didNot" in
    // place of "did".
    EXPECT_NO_THROW(failing->start());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"send", "will", "didNot"}));

    // Without a delegate nothing is reported and nothing breaks.
    auto lone = selectorFor("fail:", 1, ZbMessageOptions::kReturnsObject);
    EXPECT_NO_THROW(lone->newSelectorOperationForTargetWithObjectAdditionalObjects(Value(volume), Value(1), {})->start());
    EXPECT_EQ(ZbSelectorOperation::initWithTargetSelector(Value(volume), nullptr), nullptr);
}

TEST(ZbSelectorConcurrent, QueuedOperationsRunOnTheQueues) {
    auto volume = std::make_shared<Volume>();
    auto refresh = selectorFor("refreshNames", 0, ZbMessageOptions::kReturnsNothing);
    auto queue = std::make_shared<platform::OperationQueue>("selectors");
    for (int i = 0; i < 10; ++i) refresh->asycPerformSelectorOnQueueForTarget(queue, Value(volume));
    // A null queue and, on the next line, a null target are both skipped without a call, so the
    // counter ends at 10 and not at 12.
    refresh->asycPerformSelectorOnQueueForTarget(nullptr, Value(volume));
    refresh->asycPerformSelectorOnQueueForTarget(queue, Value());
    // The counter is final only once the queue has run dry.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(volume->refreshed, 10);

    auto zbQueue = ZbDispatchQueue::init();
    auto join = selectorFor("join::", 2, ZbMessageOptions::kReturnsObject);
    auto recorder = std::make_shared<Recorder>();
    join->setDelegate(recorder);
    join->asycPerformSelectorOnZbQueueForTargetWithObjects(zbQueue, Value(volume), Value("a"), Value("b"));
    join->asycPerformSelectorOnQueueForTargetWithObjects(queue, Value(volume), Value("c"), "d");
    // Each queue holds one of the two joins, so both waits are needed before the events are
    // counted.
    zbQueue->waitUntilAllOperationsAreFinished();
    queue->waitUntilAllOperationsAreFinished();
    std::lock_guard<std::mutex> g(recorder->lock);
    // Only the "did" entries are counted, because the events of two independent queues may
    // interleave in any order.
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "did"), 2);
}
