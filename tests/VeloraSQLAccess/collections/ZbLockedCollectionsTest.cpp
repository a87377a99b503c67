/*
 * Exercises the locked array, set and dictionary on bad input, on elements whose own code raises
 * or calls back into the collection, and under several threads. Many tests run a table of small
 * cases, each on fresh collections, then compare the contents with the start and add an element,
 * which would hang if a lock were still held. Token supplies equality, hashing and selectors of
 * its own with a hook to re-enter a collection, and Faulty raises from both equality and hashing.
 * Snapshots are compared by pointer where sharing matters and by content elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ClassDescriptor.h"
#include "Exception.h"
#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"

using platform::Array;
using platform::NotFound;
using platform::Range;
using platform::Value;
using platform::ValueSet;

namespace {

// An object equal to every other Token with the same number, so that looking
// one up needs its own isEqual. `probe` runs inside isEqual and the destructor.
class Token : public platform::Object {
public:
    // Declares the staticClass that is defined after the class, where the names used as keys and
    // selectors are bound to methods.
    PLATFORM_DECLARE_CLASS()
    explicit Token(int64_t n, std::function<void()> probe = {}) : m_n(n), m_probe(std::move(probe)) {}
    // Runs when the last reference goes. With a probe that calls the collection, an element
    // released while that collection's lock is held would block on the same lock.
    ~Token() override {
        if (m_probe) m_probe();
    }
    // The probe runs before the type is looked at, so it fires on a comparison with any object.
    // Something that is not a Token fails the cast and is unequal.
    bool isEqual(const Object& other) const override {
        if (m_probe) m_probe();
        auto t = dynamic_cast<const Token*>(&other);
        return t && t->m_n == m_n;
    }
    // Equal tokens must have equal hashes, so the hash comes from the number alone and ignores
    // touched and the probe.
    size_t hash() const override { return static_cast<size_t>(m_n); }
    std::string description() const override { return "T" + std::to_string(m_n); }
    int64_t n() const { return m_n; }
    // Odd numbers answer "odd" and even ones answer nothing, which lets a test see what
    // valueForKey does with a missing answer.
    std::optional<std::string> label() const { return m_n % 2 ? std::optional<std::string>("odd") : std::nullopt; }
    void touch() { ++touched; }
    // Adds to the same counter as touch, so one total shows whether both selectors reached the
    // elements.
    void addAmount(const Value& v) { touched += static_cast<int>(v.longLongValue()); }
    // Changes the number that equality and hashing rest on. A token already stored by hash may not
    // be found afterwards, so use it on a set only when no lookup follows.
    void setN(const Value& v) { m_n = v.longLongValue(); }
    // Answers -1, 0 or 1, the last from the comparison converted to a number. An argument that is
    // not a Token counts as equal.
    long compareTo(const Value& other) const {
        auto t = other.objectAs<Token>();
        return t ? (m_n < t->m_n ? -1 : m_n > t->m_n) : 0;
    }
    int touched = 0;

private:
    int64_t m_n;
    std::function<void()> m_probe;
};

const platform::ClassDescriptor& Token::staticClass() {
    // Built once, on the first call. These strings are what the tests pass as keys and selectors;
    // a trailing colon marks a selector that takes an argument, and "compare:" lets tokens be
    // sorted by name.
    static const platform::ClassDescriptor& d = platform::ClassBuilder<Token>("Token", &platform::Object::staticClass())
                                                    .getter<&Token::n>("n")
                                                    .getter<&Token::label>("label")
                                                    .method<&Token::touch>("touch")
                                                    .method<&Token::addAmount>("addAmount:")
                                                    .method<&Token::setN>("setN:")
                                                    .method<&Token::compareTo>("compare:")
                                                    .build();
    return d;
}

// An object whose hashing and equality raise the platform's exception.
class Faulty : public platform::Object {
public:
    PLATFORM_DECLARE_CLASS()
    bool isEqual(const Object&) const override { throw platform::Exception(platform::kInvalidArgumentException, "no equality"); }
    // Raising here as well as in isEqual means that both hashed lookup and a plain search by
    // comparison meet the exception.
    size_t hash() const override { throw platform::Exception(platform::kInvalidArgumentException, "no hash"); }
};

const platform::ClassDescriptor& Faulty::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<Faulty>("Faulty", &platform::Object::staticClass()).build();
    return d;
}

// Makes a new object on each call, so token(1) and another token(1) are equal but not identical.
// The tests rely on this to tell equality from identity.
Value token(int64_t n, std::function<void()> probe = {}) { return Value(std::make_shared<Token>(n, std::move(probe))); }

// Drops the order, so that two listings of a set can be compared by their elements.
ValueSet toSet(const Array& items) {
    ValueSet out;
    for (const Value& v : items) out.insert(v);
    return out;
}

platform::IndexSet indexes(std::initializer_list<uint64_t> list) {
    platform::IndexSet s;
    for (uint64_t i : list) s.addIndex(i);
    return s;
}

Array abc() { return {Value("a"), Value("b"), Value("c")}; }

// Answers -1, 0 or 1 for ascending order. The third parameter is there to fit the sort function's
// signature and is not read.
long byNumber(const Value& a, const Value& b, void*) {
    return a.longLongValue() < b.longLongValue() ? -1 : a.longLongValue() > b.longLongValue();
}

}  // namespace

// ---- the fallbacks of the swallowing operations

TEST(ZbLockedArray, SwallowingOperationsAnswerTheirFallback) {
    struct Case {
        const char* name;
        // Calls without an answer return true through the comma operator. For those the check lies
        // in the loop below: no exception, and contents still a, b, c.
        std::function<bool(ZbLockedArray&)> run;  // true when the answer is the fallback
    } cases[] = {
        {"objectAtIndex at count", [](ZbLockedArray& a) { return a.objectAtIndex(3).isNull(); }},
        {"objectAtIndex far out", [](ZbLockedArray& a) { return a.objectAtIndex(NotFound).isNull(); }},
        {"indexOfObject absent", [](ZbLockedArray& a) { return a.indexOfObject(Value("z")) == NotFound; }},
        {"indexOfObject:inRange: bad range", [](ZbLockedArray& a) { return a.indexOfObjectInRange(Value("a"), Range{2, 5}) == NotFound; }},
        {"indexOfObjectIdenticalTo:inRange: overflowing range",
         [](ZbLockedArray& a) { return a.indexOfObjectIdenticalToInRange(Value("a"), Range{UINT64_MAX, 2}) == NotFound; }},
        {"subarrayWithRange beyond", [](ZbLockedArray& a) { return !a.subarrayWithRange(Range{2, 2}); }},
        {"objectsAtIndexes beyond", [](ZbLockedArray& a) { return !a.objectsAtIndexes(indexes({0, 7})); }},
        {"arrayByAddingObject null", [](ZbLockedArray& a) { return !a.arrayByAddingObject(Value()); }},
        {"sortedArrayUsingSelector unknown", [](ZbLockedArray& a) { return !a.sortedArrayUsingSelector("frobnicate:"); }},
        {"removeObjectAtIndex at count", [](ZbLockedArray& a) { return a.removeObjectAtIndex(3), true; }},
        {"replaceObjectAtIndex beyond", [](ZbLockedArray& a) { return a.replaceObjectAtIndexWithObject(9, Value("x")), true; }},
        {"exchange beyond", [](ZbLockedArray& a) { return a.exchangeObjectAtIndexWithObjectAtIndex(0, 3), true; }},
        {"removeObjectsAtIndexes partly beyond", [](ZbLockedArray& a) { return a.removeObjectsAtIndexes(indexes({1, 9})), true; }},
        {"removeObjectsInRange beyond", [](ZbLockedArray& a) { return a.removeObjectsInRange(Range{1, 3}), true; }},
        {"removeObject:inRange: beyond", [](ZbLockedArray& a) { return a.removeObjectInRange(Value("a"), Range{0, 4}), true; }},
        {"replaceObjectsInRange beyond",
         [](ZbLockedArray& a) { return a.replaceObjectsInRangeWithObjectsFromArray(Range{3, 1}, {Value("x")}), true; }},
        {"replaceObjectsInRange from a bad source range",
         [](ZbLockedArray& a) { return a.replaceObjectsInRangeWithObjectsFromArrayRange(Range{0, 1}, {Value("x")}, Range{0, 2}), true; }},
        {"insertObjects:atIndexes: counts differ", [](ZbLockedArray& a) { return a.insertObjectsAtIndexes({Value("x")}, indexes({0, 1})), true; }},
        {"insertObjects:atIndexes: beyond", [](ZbLockedArray& a) { return a.insertObjectsAtIndexes({Value("x"), Value("y")}, indexes({0, 5})), true; }},
        {"replaceObjectsAtIndexes beyond", [](ZbLockedArray& a) { return a.replaceObjectsAtIndexesWithObjects(indexes({4}), {Value("x")}), true; }},
        {"removeObjectsFromIndices with an impossible index",
         [](ZbLockedArray& a) {
             // Index 0 is valid and the other is not. The call must be dropped as a whole, so "a"
             // has to stay in place.
             uint64_t indices[] = {0, NotFound};
             return a.removeObjectsFromIndicesNumIndices(indices, 2), true;
         }},
        {"sortUsingSelector unknown", [](ZbLockedArray& a) { return a.sortUsingSelector("frobnicate:"), true; }},
        {"sort function raising", [](ZbLockedArray& a) {
             // The return type is written out because a body that only throws would be deduced as
             // void and would not fit the function pointer.
             a.sortUsingFunctionContext([](const Value&, const Value&, void*) -> long { throw platform::Exception("X", "y"); }, nullptr);
             return true;
         }},
        {"getObjects:range: beyond", [](ZbLockedArray& a) {
             // The range covers indexes 2 and 3, of which only 2 exists. The buffer starts with
             // known values to show that nothing is copied, not even the one element that could
             // be.
             Value buffer[2] = {Value(1), Value(2)};
             a.getObjectsRange(buffer, Range{2, 2});
             return buffer[0] == Value(1) && buffer[1] == Value(2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own array of three, so the valid indexes are 0 to 2 and no case sees
        // the effects of another.
        ZbLockedArray a(abc());
        // The inner expectation sits inside the outer one so that an exception is reported as a
        // failure of this case and the loop goes on to the next.
        EXPECT_NO_THROW(EXPECT_TRUE(c.run(a)));
        EXPECT_EQ(a.snapshot(), abc()) << "contents changed";
        a.addObject(Value("d"));  // the lock was released
        EXPECT_EQ(a.count(), 4u);
    }
    ZbLockedArray empty;
    EXPECT_NO_THROW(empty.removeLastObject());
    EXPECT_TRUE(empty.lastObject().isNull());
}

TEST(ZbLockedArray, RangesIndexesAndFiles) {
    ZbLockedArray a(Array{Value(0), Value(1), Value(2), Value(3), Value(4)});
    EXPECT_EQ(*a.subarrayWithRange(Range{1, 2}), (Array{Value(1), Value(2)}));
    EXPECT_EQ(*a.objectsAtIndexes(indexes({0, 4})), (Array{Value(0), Value(4)}));
    EXPECT_EQ(a.indexOfObjectInRange(Value(1), Range{2, 3}), NotFound);
    // The range covers indexes 2 to 4. The answer is 3, the position in the whole array, not 1,
    // the offset within the range; the 1 looked for above sits at index 1 and so is outside.
    EXPECT_EQ(a.indexOfObjectInRange(Value(3), Range{2, 3}), 3u);
    // Both indexes mean positions before the call: 1 and 3 go, leaving 0, 2, 4. Removing 1 first
    // and then counting 3 anew would point past the last element.
    a.removeObjectsAtIndexes(indexes({1, 3}));
    EXPECT_EQ(a.snapshot(), (Array{Value(0), Value(2), Value(4)}));
    // The array starts with three elements, so 4 would be out of bounds at first. Once "x" is in
    // at 1 there are four, and 4 is the end, where "y" is appended.
    a.insertObjectsAtIndexes({Value("x"), Value("y")}, indexes({1, 4}));  // each index counts the earlier insertions
    EXPECT_EQ(a.snapshot(), (Array{Value(0), Value("x"), Value(2), Value(4), Value("y")}));
    a.replaceObjectsAtIndexesWithObjects(indexes({0}), {Value("z")});
    // Elements 1 and 2 of the target, "x" and 2, are replaced with elements 1 and 2 of the source,
    // 8 and 9. The 7 lies outside the source range and is not used.
    a.replaceObjectsInRangeWithObjectsFromArrayRange(Range{1, 2}, {Value(7), Value(8), Value(9)}, Range{1, 2});
    EXPECT_EQ(a.snapshot(), (Array{Value("z"), Value(8), Value(9), Value(4), Value("y")}));
    // The indexes are unsorted and one is repeated. The last and the first element go once each;
    // the second 4 must not take a neighbour with it, so 8, 9, 4 remain.
    uint64_t doomed[] = {4, 0, 4};
    a.removeObjectsFromIndicesNumIndices(doomed, 3);
    EXPECT_EQ(a.snapshot(), (Array{Value(8), Value(9), Value(4)}));
    Value buffer[2];
    a.getObjects(buffer);  // a buffer smaller than the array gets what fits
    EXPECT_EQ(buffer[0], Value(8));
    EXPECT_EQ(buffer[1], Value(9));
    EXPECT_EQ(a.componentsJoinedByString(", "), "8, 9, 4");
    EXPECT_EQ(a.description(), "(\n    8,\n    9,\n    4\n)");
    // One level of indent moves each line, the brackets included, four spaces to the right.
    EXPECT_EQ(a.descriptionWithLocaleIndent(Value(), 1), "    (\n        8,\n        9,\n        4\n    )");

    std::string path = ::testing::TempDir() + "zblockedarray.plist";
    ASSERT_TRUE(a.writeToFileAtomically(path, true));
    // Written by path and read back by URL, so both ways of naming the file are shown to reach the
    // same contents.
    auto back = ZbLockedArray::arrayWithContentsOfURL("file://" + path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->snapshot(), a.snapshot());
    EXPECT_EQ(ZbLockedDictionary::dictionaryWithContentsOfFile(path), nullptr) << "an array is no dictionary";
    EXPECT_EQ(ZbLockedArray::arrayWithContentsOfFile(path + ".missing"), nullptr);
    EXPECT_FALSE(ZbLockedArray(Array{token(1)}).writeToFileAtomically(path, true)) << "objects have no property-list form";

    ZbLockedDictionary d(platform::Dictionary{{"k", Value("v")}});
    // Overwrites the array's file with a dictionary, so the read below succeeds on the same path
    // that answered null for a dictionary before.
    ASSERT_TRUE(d.writeToURLAtomically("file://" + path, false));
    EXPECT_TRUE(ZbLockedDictionary::dictionaryWithContentsOfFile(path)->isEqualToDictionary(d));
    std::remove(path.c_str());
}

TEST(ZbLockedArray, PlainForwardersAndForeignExceptionsPassOn) {
    ZbLockedArray a(abc());
    try {
        // The array holds three elements, so 4 is one past the last place where an insertion is
        // possible. Unlike the removals and replacements tested above, this call passes the range
        // exception on.
        a.insertObjectAtIndex(Value("x"), 4);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), platform::kRangeException);
    }
    // An index equal to the count is valid and appends.
    a.insertObjectAtIndex(Value("x"), 3);
    EXPECT_EQ(a.lastObject(), Value("x"));

    // Only the platform's exceptions are dropped.
    ZbLockedArray numbers({Value(2), Value(1)});
    // A comparator that raises the platform's exception is swallowed in the table above; a
    // standard exception from the same call must reach the caller.
    EXPECT_THROW(numbers.sortUsingFunctionContext([](const Value&, const Value&, void*) -> long { throw std::runtime_error("boom"); }, nullptr),
                 std::runtime_error);
    // Sorting again shows that the exception left the lock released and both numbers in place.
    numbers.sortUsingFunctionContext(byNumber, nullptr);
    EXPECT_EQ(numbers.snapshot(), (Array{Value(1), Value(2)}));

    ZbLockedDictionary d;
    EXPECT_THROW(d.valueForKey("@frobnicate"), platform::Exception);
    // One object and no keys: the counts differ, and the constructor raises.
    EXPECT_THROW(ZbLockedDictionary(Array{Value(1)}, Array{}), platform::Exception);
    d.setObjectForKey(Value(1), Value("k"));
    // With one entry stored, the operator "@count" answers 1, whereas the unknown operator above
    // raises.
    EXPECT_EQ(d.valueForKey("@count"), Value(1));
}

TEST(ZbLockedCollections, ElementExceptionsAreDroppedOrPassedOnByKind) {
    struct Case {
        const char* name;
        bool raises;  // a plain forwarder; the others are swallowing
        std::function<void(ZbLockedArray&, ZbLockedDictionary&, ZbLockedSet&, const Value&)> run;
    } cases[] = {
        {"array containsObject", false, [](auto& a, auto&, auto&, auto& f) { EXPECT_FALSE(a.containsObject(f)); }},
        {"array indexOfObject", false, [](auto& a, auto&, auto&, auto& f) { EXPECT_EQ(a.indexOfObject(f), NotFound); }},
        {"array firstObjectCommonWithArray", false, [](auto& a, auto&, auto&, auto& f) { EXPECT_TRUE(a.firstObjectCommonWithArray({f}).isNull()); }},
        {"array isEqualToArray", false, [](auto& a, auto&, auto&, auto& f) { EXPECT_FALSE(a.isEqualToArray({f, Value("a")})); }},
        {"array removeObject", false, [](auto& a, auto&, auto&, auto& f) { a.removeObject(f); }},
        {"array removeObjectsInArray", false, [](auto& a, auto&, auto&, auto& f) { a.removeObjectsInArray({f}); }},
        {"set addObject", false, [](auto&, auto&, auto& s, auto& f) { s.addObject(f); }},
        {"set removeObject", false, [](auto&, auto&, auto& s, auto& f) { s.removeObject(f); }},
        {"set addObjectsFromArray", false, [](auto&, auto&, auto& s, auto& f) { s.addObjectsFromArray({Value("z"), f}); }},
        {"set containsObject", true, [](auto&, auto&, auto& s, auto& f) { s.containsObject(f); }},
        {"set member", true, [](auto&, auto&, auto& s, auto& f) { s.member(f); }},
        {"dictionary objectForKey", true, [](auto&, auto& d, auto&, auto& f) { d.objectForKey(f); }},
        {"dictionary setObject:forKey:", true, [](auto&, auto& d, auto&, auto& f) { d.setObjectForKey(Value(1), f); }},
        {"dictionary removeObjectForKey", true, [](auto&, auto& d, auto&, auto& f) { d.removeObjectForKey(f); }},
        {"dictionary allKeysForObject", true, [](auto&, auto& d, auto&, auto& f) { d.allKeysForObject(f); }},
        {"dictionary removeObjectsForKeys", true, [](auto&, auto& d, auto&, auto& f) { d.removeObjectsForKeys({Value("k"), f}); }},
    };
    Value faulty(std::make_shared<Faulty>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A token rather than text, so that the faulty object also meets another object, which
        // cannot be told apart from it by the kind of value alone.
        Value t1 = token(1);
        ZbLockedArray a({t1, Value("a")});
        ZbLockedDictionary d(ZbLockedDictionary::Entries{{Value("k"), t1}});
        ZbLockedSet s(Array{t1, Value("a")});
        // Kept to compare the contents after the call; the comparison goes through toSet because
        // the order is not what is tested.
        auto snapshot = s.allObjects();
        if (c.raises) {
            EXPECT_THROW(c.run(a, d, s, faulty), platform::Exception);
        } else {
            EXPECT_NO_THROW(c.run(a, d, s, faulty));
        }
        // Nothing changed, and every lock was released.
        EXPECT_EQ(a.snapshot(), (Array{t1, Value("a")}));
        // The removeObjectsForKeys case lists the good key "k" before the faulty one. The entry
        // must still be there, so a failure partway removes nothing.
        EXPECT_EQ(d.entries(), (ZbLockedDictionary::Entries{{Value("k"), t1}}));
        // In the addObjectsFromArray case "z" stands before the faulty object and must be missing
        // here too: a batch that fails adds none of its elements.
        EXPECT_EQ(toSet(*s.allObjects()), toSet(*snapshot));
        a.addObject(Value("b"));
        d.setObjectForKey(Value(2), Value("j"));
        s.addObject(Value("b"));
        // The array and the set go from two elements to three and the dictionary from one entry to
        // two, 8 in all.
        EXPECT_EQ(a.count() + d.count() + s.count(), 3u + 2u + 3u);
    }
}

TEST(ZbLockedCollections, NullObjectsAndKeysAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(ZbLockedArray&, ZbLockedDictionary&, ZbLockedSet&)> run;
    } cases[] = {
        {"array addObject", [](auto& a, auto&, auto&) { a.addObject(Value()); }},
        {"array insertObject:atIndex:", [](auto& a, auto&, auto&) { a.insertObjectAtIndex(Value(), 0); }},
        {"array insertObject beyond the end", [](auto& a, auto&, auto&) { a.insertObjectAtIndex(Value(), 99); }},
        {"array replaceObjectAtIndex:withObject:", [](auto& a, auto&, auto&) { a.replaceObjectAtIndexWithObject(0, Value()); }},
        {"array addObjectsFromArray empty", [](auto& a, auto&, auto&) { a.addObjectsFromArray({}); }},
        {"dictionary setObject null", [](auto&, auto& d, auto&) { d.setObjectForKey(Value(), Value("k")); }},
        {"dictionary setObject null key", [](auto&, auto& d, auto&) { d.setObjectForKey(Value(1), Value()); }},
        {"dictionary removeObjectForKey null", [](auto&, auto& d, auto&) { d.removeObjectForKey(Value()); }},
        {"dictionary addEntries empty", [](auto&, auto& d, auto&) { d.addEntriesFromDictionary(platform::Dictionary()); }},
        {"set addObject null", [](auto&, auto&, auto& s) { s.addObject(Value()); }},
        {"set removeObject null", [](auto&, auto&, auto& s) { s.removeObject(Value()); }},
        {"set addObjectsFromArray empty", [](auto&, auto&, auto& s) { s.addObjectsFromArray({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZbLockedArray a(abc());
        ZbLockedDictionary d(platform::Dictionary{{"k", Value(1)}});
        ZbLockedSet s(abc());
        auto snapshot = s.allObjects();
        // One case inserts null at index 99 of a three-element array. It must not raise, so null
        // has to be turned away before the index is checked.
        EXPECT_NO_THROW(c.run(a, d, s));
        EXPECT_EQ(a.snapshot(), abc());
        EXPECT_TRUE(d.isEqualToDictionary(platform::Dictionary{{"k", Value(1)}}));
        EXPECT_EQ(s.allObjects(), snapshot) << "the set's snapshot stays";
    }
    EXPECT_EQ(ZbLockedArray::arrayWithObject(Value())->count(), 0u);
    EXPECT_EQ(ZbLockedSet::setWithObject(Value())->count(), 0u);
    EXPECT_EQ(ZbLockedDictionary::dictionaryWithObjectForKey(Value(), "k")->count(), 0u);
    // A null ends the argument list instead of being skipped: "a" and "b" are taken and "c" is
    // not. In the next line objects and keys alternate, and the missing key of 2 ends the list
    // after the first pair, so 3 and "three" are lost as well.
    EXPECT_EQ(ZbLockedArray::arrayWithObjects("a", "b", nullptr, "c")->count(), 2u);
    EXPECT_EQ(ZbLockedDictionary::dictionaryWithObjectsAndKeys(1, "one", 2, nullptr, 3, "three")->count(), 1u);

    ZbLockedDictionary d(platform::Dictionary{{"k", Value(1)}, {"j", Value(2)}});
    // Setting null through setValueForKey removes the entry, whereas setObjectForKey with a null
    // object, tested above, leaves the dictionary as it was.
    d.setValueForKey(Value(), "k");
    EXPECT_TRUE(d.objectForKey(Value("k")).isNull());
    EXPECT_EQ(d.count(), 1u);
}

// ---- snapshots

TEST(ZbLockedSet, KeepsItsSnapshotUntilItChanges) {
    ZbLockedSet s(abc());
    auto first = s.allObjects();
    // Two shared pointers are compared, not their contents: while the set is unchanged the same
    // array is handed out again, and a lookup does not drop it.
    EXPECT_EQ(s.allObjects(), first);
    s.containsObject(Value("a"));
    EXPECT_EQ(s.allObjects(), first);
    s.addObject(Value("d"));
    auto second = s.allObjects();
    // The first snapshot is still held here, so its address cannot have been reused and unequal
    // pointers do mean a new array.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->size(), 4u);
    EXPECT_NE(std::find(second->begin(), second->end(), Value("d")), second->end());
    EXPECT_EQ(first->size(), 3u) << "an old snapshot is not changed";

    // Takes the contents and empties the set in one call. On an empty set the answer is an empty
    // array, not a null pointer, so callers can dereference it.
    auto grabbed = s.grabAllObjects();
    EXPECT_EQ(toSet(*grabbed), (ValueSet{Value("a"), Value("b"), Value("c"), Value("d")}));
    EXPECT_EQ(s.count(), 0u);
    EXPECT_TRUE(s.allObjects()->empty());
    EXPECT_TRUE(s.grabAllObjects()->empty());
}

TEST(ZbLockedArray, EnumeratorsWalkASnapshot) {
    ZbLockedArray a(abc());
    platform::Enumerator forward = a.objectEnumerator();
    platform::Enumerator backward = a.reverseObjectEnumerator();
    // Both enumerators exist by now, so emptying the array must not shorten what they walk.
    a.removeAllObjects();
    EXPECT_EQ(forward.allObjects(), abc());
    EXPECT_EQ(backward.nextObject(), Value("c"));
    // Answers what is left, not the whole: "c" has been taken, so "b" and "a" remain, and after
    // that the enumerator answers null.
    EXPECT_EQ(backward.allObjects(), (Array{Value("b"), Value("a")}));
    EXPECT_TRUE(backward.nextObject().isNull());

    a.setArray(abc());
    std::vector<Value> seen;
    // Each of the three steps appends an element, so a loop over the live array would not come to
    // an end. The walk sees 3 elements while the count rises to 6.
    for (const Value& v : a) {
        seen.push_back(v);
        a.addObject(Value("more"));  // the loop walks the snapshot of its start
    }
    EXPECT_EQ(seen, abc());
    EXPECT_EQ(a.count(), 6u);
}

TEST(ZbLockedCollections, CopiesAreLockedAndIndependent) {
    ZbLockedDictionary d(platform::Dictionary{{"a", Value(1)}, {"b", Value(2)}});
    std::shared_ptr<ZbLockedDictionary> dc = d.copy();
    EXPECT_TRUE(dc->isEqualToDictionary(d));
    // The change goes to the copy alone, which is why the original still counts two entries.
    dc->setObjectForKey(Value(3), Value("c"));
    EXPECT_EQ(d.count(), 2u);
    EXPECT_FALSE(dc->isEqualToDictionary(d));

    ZbLockedSet s(abc());
    std::shared_ptr<ZbLockedSet> sc = s.copy();
    EXPECT_TRUE(sc->isEqualToSet(ValueSet{Value("a"), Value("b"), Value("c")}));
    sc->removeObject(Value("a"));
    EXPECT_EQ(s.count(), 3u);
    EXPECT_EQ(sc->count(), 2u);
}

// ---- per-element operations and composite operations

TEST(ZbLockedCollections, PerElementOperationsReachEveryElement) {
    // The test keeps its own pointers to the tokens, to read their state after the collections
    // have called them. The array and the set below share these same objects.
    auto t1 = std::make_shared<Token>(1), t2 = std::make_shared<Token>(2), t3 = std::make_shared<Token>(3);
    ZbLockedArray a({Value(t1), Value(t2), Value(t3)});
    // "label" answers nothing for even numbers: the answer is one shorter.
    EXPECT_EQ(a.valueForKey("label"), Value(Array{Value("odd"), Value("odd")}));
    EXPECT_EQ(a.valueForKey("n"), Value(Array{Value(1), Value(2), Value(3)}));
    a.makeObjectsPerformSelector("touch");
    a.makeObjectsPerformSelectorWithObject("addAmount:", Value(10));
    // Three tokens get 1 each from touch and 10 each from addAmount, together 33.
    EXPECT_EQ(t1->touched + t2->touched + t3->touched, 33);
    // An unknown selector raises here, while sorting by an unknown one is swallowed.
    EXPECT_THROW(a.makeObjectsPerformSelector("frobnicate"), platform::Exception);

    ZbLockedSet s(Array{Value(t1), Value(t2), Value(t3)});
    // Tokens 1 and 3 both answer "odd". The array lists it twice, but the set's answer is itself a
    // set and holds it once.
    EXPECT_EQ(s.valueForKey("label"), Value(ValueSet{Value("odd")}));
    // Each of the three tokens gets the number 7, which adds up to 21. The tokens are now equal to
    // each other while in the set, so no lookup follows.
    s.setValueForKey(Value(7), "n");
    EXPECT_EQ(t1->n() + t2->n() + t3->n(), 21);

    // Element code may use the collection: nothing runs under its lock.
    ZbLockedArray self;
    auto probe = std::make_shared<Token>(5, [&] { self.count(); });
    self.addObject(Value(probe));
    self.makeObjectsPerformSelector("touch");
    EXPECT_EQ(probe->touched, 1);
}

TEST(ZbLockedArray, SortsByDescriptorsAndSelectors) {
    // The rating sits in an inner dictionary, so the descriptor has to follow the key path
    // "info.rating" to reach it.
    auto row = [](const char* name, int64_t rating) { return Value(platform::Dictionary{{"name", Value(name)}, {"info", Value(platform::Dictionary{{"rating", Value(rating)}})}}); };
    ZbLockedArray a({row("b", 2), row("a", 2), row("c", 5), row("d", 1)});
    // Ratings go from high to low, which puts "c" with 5 first and "d" with 1 last. The rows "a"
    // and "b" tie at 2, and the second descriptor settles them by name.
    a.sortUsingDescriptors({platform::SortDescriptor("info.rating", false), platform::SortDescriptor("name", true)});
    EXPECT_EQ(a.valueForKey("name"), Value(Array{Value("c"), Value("a"), Value("b"), Value("d")}));

    ZbLockedArray words({Value("pear"), Value("Apple"), Value("fig")});
    EXPECT_EQ(*words.sortedArrayUsingSelector("caseInsensitiveCompare:"), (Array{Value("Apple"), Value("fig"), Value("pear")}));
    // Sorts the array itself, whereas sortedArrayUsingSelector above answers a new one.
    words.sortUsingSelector("compare:");
    EXPECT_EQ(words.objectAtIndex(0), Value("Apple"));

    ZbLockedArray tokens({token(3), token(1), token(2)});
    // Here "compare:" resolves to Token's own compareTo, through the names bound in its class
    // descriptor.
    tokens.sortUsingSelector("compare:");
    EXPECT_EQ(tokens.valueForKey("n"), Value(Array{Value(1), Value(2), Value(3)}));

    // A comparator that reads the array being sorted runs outside its lock.
    ZbLockedArray numbers({Value(3), Value(1), Value(2)});
    // A plain function pointer cannot capture, so the array to be read reaches the comparator
    // through the context pointer.
    struct Ctx { ZbLockedArray* a; int reads = 0; } ctx{&numbers};
    numbers.sortUsingFunctionContext(
        [](const Value& x, const Value& y, void* c) -> long {
            auto* ctx = static_cast<Ctx*>(c);
            ctx->reads += static_cast<int>(ctx->a->count());
            return byNumber(x, y, nullptr);
        },
        &ctx);
    EXPECT_EQ(numbers.snapshot(), (Array{Value(1), Value(2), Value(3)}));
    // Shows that the comparator did run and read the array. The exact sum depends on how many
    // comparisons the sort makes, so it is not checked.
    EXPECT_GT(ctx.reads, 0);
}

TEST(ZbLockedDictionary, KeyPathsAndKeyedQueries) {
    ZbLockedDictionary d;
    d.setObjectForKey(Value(platform::Dictionary{{"MainRating", Value(4)}}), Value("basicProperties"));
    d.setObjectForKey(token(7), Value("token"));
    d.setObjectForKey(Value(2), Value(uint64_t{42}));  // keys need not be text
    // The first part of the path finds a plain dictionary and the second a key in it. In the next
    // line the second part is a getter of a Token, and a first part that is missing makes the
    // whole path answer null.
    EXPECT_EQ(d.valueForKeyPath("basicProperties.MainRating"), Value(4));
    EXPECT_EQ(d.valueForKeyPath("token.n"), Value(7));
    EXPECT_TRUE(d.valueForKeyPath("missing.n").isNull());
    EXPECT_EQ(d.objectForKey(Value(42.0)), Value(2)) << "numbers compare by value";
    // The answer has one element per key in the order asked, with the marker in the place of a
    // missing key, so positions still match.
    EXPECT_EQ(d.objectsForKeysNotFoundMarker({Value(42), Value("nope")}, Value("-")), (Array{Value(2), Value("-")}));
    EXPECT_EQ(d.allKeysForObject(Value(2)), (Array{Value(uint64_t{42})}));
    // A repeated key does no harm, and the signed 42 removes the entry stored under an unsigned
    // 42. Only "basicProperties" is left.
    d.removeObjectsForKeys({Value("token"), Value("token"), Value(42)});
    EXPECT_EQ(d.allKeys(), (Array{Value("basicProperties")}));

    ZbLockedDictionary ratings(platform::Dictionary{{"x", Value(3)}, {"y", Value(1)}, {"z", Value(2)}});
    // The values are 1, 2 and 3 for "y", "z" and "x", and the keys come out in that order.
    EXPECT_EQ(*ratings.keysSortedByValueUsingSelector("compare:"), (Array{Value("y"), Value("z"), Value("x")}));
    EXPECT_FALSE(ZbLockedDictionary(platform::Dictionary{{"x", Value(1)}, {"y", Value("s")}}).keysSortedByValueUsingSelector("compare:"))
        << "a comparison the values lack is dropped";
    EXPECT_EQ(ratings.descriptionInStringsFileFormat().find("\"x\" = \"3\";\n") != std::string::npos, true);
}

TEST(ZbLockedCollections, WholeCollectionChanges) {
    ZbLockedDictionary d(platform::Dictionary{{"a", Value(1)}, {"b", Value(2)}});
    // The entry "b" exists and takes the new value 20, "c" is added and "a" stays, so two entries
    // become three.
    d.addEntriesFromDictionary(platform::Dictionary{{"b", Value(20)}, {"c", Value(3)}});
    EXPECT_TRUE(d.isEqualToDictionary(platform::Dictionary{{"a", Value(1)}, {"b", Value(20)}, {"c", Value(3)}}));
    d.addEntriesFromDictionary(d);  // itself: no deadlock, no change
    EXPECT_EQ(d.count(), 3u);
    // The keys 1 and 1.0 are equal as numbers, so the second entry finds the first and its value
    // "uno" wins.
    ZbLockedDictionary other(ZbLockedDictionary::Entries{{Value(1), Value("one")}, {Value(1.0), Value("uno")}});
    EXPECT_EQ(other.count(), 1u) << "a later equal key replaces the value";
    EXPECT_EQ(other.objectForKey(Value(1)), Value("uno"));
    d.setDictionary(other);
    EXPECT_TRUE(d.isEqualToDictionary(other));
    EXPECT_EQ(d.descriptionWithLocale(Value()), "{\n    1 = uno;\n}");
    d.removeAllObjects();
    EXPECT_EQ(d.count(), 0u);

    ZbLockedSet s(abc());
    s.unionSet(ValueSet{Value("c"), Value("d")});
    EXPECT_TRUE(s.isEqualToSet(ValueSet{Value("a"), Value("b"), Value("c"), Value("d")}));
    // "z" is not in the set and is passed over. Without "a" the set is b, c, d, and the
    // intersection below, whose "q" is not added, cuts it to b and c.
    s.minusSet(ValueSet{Value("a"), Value("z")});
    EXPECT_TRUE(s.intersectsSet(ValueSet{Value("b")}));
    EXPECT_FALSE(s.intersectsSet(ValueSet{Value("a")}));
    s.intersectSet(ValueSet{Value("b"), Value("c"), Value("q")});
    EXPECT_TRUE(s.isEqualToSet(ValueSet{Value("b"), Value("c")}));
    EXPECT_TRUE(s.isSubsetOfSet(ValueSet{Value("b"), Value("c"), Value("e")}));
    // The set is both the argument and the target, so taking its lock for each role at once would
    // block. Union and intersection with itself change nothing, while minus itself leaves it
    // empty.
    s.unionSet(s);
    s.intersectSet(s);
    EXPECT_EQ(s.count(), 2u);
    s.minusSet(s);
    EXPECT_EQ(s.count(), 0u);
    s.setSet(ValueSet{Value(1)});
    EXPECT_EQ(s.description(), "{(\n    1\n)}");
    EXPECT_EQ(s.anyObject(), Value(1));
    s.removeAllObjects();
    EXPECT_TRUE(s.anyObject().isNull());
}

// ---- element equality is the objects' own, and runs outside the lock

TEST(ZbLockedCollections, ObjectsWithTheirOwnEqualityAreFoundWithoutDeadlock) {
    ZbLockedSet s;
    ZbLockedDictionary d;
    ZbLockedArray a;
    // isEqual and the destructor of these tokens use the collections they live in.
    auto probe = [&] {
        s.count();
        d.count();
        a.count();
    };
    s.addObject(token(1, probe));
    s.addObject(token(1, probe));
    // The numbers 2, 2 and 1 bring one new element: the two 2s are equal to each other and 1 is
    // already stored. That makes 2 elements.
    s.addObjectsFromArray({token(2, probe), token(2, probe), token(1, probe)});
    EXPECT_EQ(s.count(), 2u);
    // The tokens used for lookups are new objects without a probe. They can be found only through
    // isEqual and hash, and the stored tokens' probes call the collections if their side is asked.
    EXPECT_TRUE(s.containsObject(token(2)));
    EXPECT_EQ(s.member(token(1)).objectAs<Token>()->n(), 1);
    s.minusSet(ValueSet{token(1)});
    EXPECT_EQ(s.count(), 1u);
    EXPECT_TRUE(s.isSubsetOfSet(ValueSet{token(2), Value("x")}));
    // Nothing in the set equals 3, so the remaining token goes. Its destructor runs the probe,
    // which counts all three collections.
    s.intersectSet(ValueSet{token(3)});
    EXPECT_EQ(s.count(), 0u);

    d.setObjectForKey(Value("first"), token(5, probe));
    // An equal key in another object: the entry keeps its count of 1 and takes the new value.
    d.setObjectForKey(Value("second"), token(5, probe));
    EXPECT_EQ(d.count(), 1u);
    EXPECT_EQ(d.objectForKey(token(5)), Value("second"));
    d.removeObjectForKey(token(5));  // the key's destructor runs after the lock is released
    EXPECT_EQ(d.count(), 0u);

    a.addObjectsFromArray({token(1, probe), token(2, probe), token(1, probe)});
    EXPECT_EQ(a.indexOfObject(token(2)), 1u);
    EXPECT_TRUE(a.containsObject(token(1)));
    // Removes both tokens with the number 1, not just the first, so one of three elements remains.
    // The token left is equal to token(2) but is not the same object as the one searched for
    // below.
    a.removeObject(token(1));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_TRUE(a.isEqualToArray({token(2)}));
    EXPECT_EQ(a.indexOfObjectIdenticalTo(token(2)), NotFound) << "identity is not equality";
}

// ---- concurrency

TEST(ZbLockedCollectionsConcurrent, EnumerationWhileAnotherThreadChanges) {
    ZbLockedArray a;
    ZbLockedSet s;
    ZbLockedDictionary d;
    std::atomic<bool> stop{false};
    // The only thread that changes the collections; the test's own thread reads them until stop is
    // set.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            // Numbers are appended in rising order and removed only from the front, so the array
            // is strictly rising in each state it passes through. The reader depends on this to
            // recognise a torn walk.
            a.addObject(Value(i));
            s.addObject(Value(i % 64));
            d.setObjectForKey(Value(i), Value(i % 64));
            // True for 0, 3 and so on up to 19998, which is 6667 times. Each removal follows an
            // addition in the same pass, so the array has an element to lose and each one counts
            // in the total checked at the end.
            if (i % 3 == 0) {
                a.removeObjectAtIndex(0);
                s.removeObject(Value((i / 3) % 64));
                d.removeObjectForKey(Value((i / 5) % 64));
            }
        }
        stop = true;
    });
    size_t walks = 0;
    while (!stop) {
        // Starts below the first number, 0, so that the first element passes the check too.
        int64_t previous = -1;
        for (const Value& v : a) {
            EXPECT_GT(v.longLongValue(), previous) << "a snapshot is one consistent state";
            previous = v.longLongValue();
        }
        // The count is read once and the writer may shrink the array afterwards, so an index can
        // lie past the end by the time it is used. objectAtIndex then answers null instead of
        // raising.
        for (size_t i = 0, n = a.count(); i < n; ++i) a.objectAtIndex(i);  // may be past the end: nil
        auto snapshot = s.allObjects();
        // The writer adds numbers modulo 64, so there are at most 64 different elements.
        EXPECT_LE(snapshot->size(), 64u);
        EXPECT_EQ(toSet(*snapshot).size(), snapshot->size()) << "a snapshot holds each element once";
        // The keys come from a snapshot, so an entry may be gone by the time it is looked up; this
        // checks only that the calls work alongside the writer.
        for (const Value& k : d) d.objectForKey(k);
        ++walks;
    }
    writer.join();
    EXPECT_GT(walks, 0u);
    EXPECT_EQ(a.count(), 20000u - 6667u);
}

TEST(ZbLockedSetConcurrent, ReadersOfAnUnchangedSetShareOneSnapshot) {
    ZbLockedSet s(abc());
    for (int round = 0; round < 50; ++round) {
        s.addObject(Value(round));  // drops the snapshot: the readers below race to build the next one
        // Each thread writes only its own slot and the slots are read after all joins, so the
        // vector needs no lock. The index is captured by value because the loop goes on changing
        // it.
        std::vector<std::shared_ptr<const Array>> got(6);
        std::vector<std::thread> readers;
        for (size_t t = 0; t < got.size(); ++t) readers.emplace_back([&, t] { got[t] = s.allObjects(); });
        for (auto& th : readers) th.join();
        // The pointers are compared: readers that raced to build the snapshot must all come away
        // with the same one.
        for (const auto& g : got) ASSERT_EQ(g, got[0]);
        // Three letters plus one number for each round so far, the present one included: round 0
        // gives 4.
        ASSERT_EQ(got[0]->size(), 4u + static_cast<size_t>(round));
    }
}

TEST(ZbLockedCollectionsConcurrent, EqualObjectsAddedFromManyThreadsAreStoredOnce) {
    ZbLockedSet s;
    ZbLockedDictionary d;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Each call makes a new object, so equal tokens from different threads can be
                // recognised only by their own isEqual. A lookup and insertion that let another
                // thread in unnoticed would store a number twice.
                s.addObject(token(i % 50));
                d.setObjectForKey(Value(t), token(i % 50));
                // Removes a number 25 places away from the one just added, so removals mix with
                // other threads' additions. How many elements remain depends on timing, and the
                // set is therefore only bounded by 50, while the dictionary loses nothing and must
                // hold exactly 50 keys.
                if (i % 7 == 0) s.removeObject(token((i + 25) % 50));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_LE(s.count(), 50u);
    EXPECT_EQ(d.count(), 50u);
    std::vector<int64_t> seen;
    for (const Value& v : s) seen.push_back(v.objectAs<Token>()->n());
    std::sort(seen.begin(), seen.end());
    // After sorting, equal numbers would be neighbours; std::unique returns the end only if it
    // found none.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "no value twice";
}
