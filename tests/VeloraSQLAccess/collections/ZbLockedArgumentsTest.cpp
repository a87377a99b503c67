// Locked arrays, sets and dictionaries handed to code that takes a plain
// collection: each entry point reads them through one snapshot, so they
// count as the collections they hold.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RidTestSupport.h"
#include "ZbHeap.h"
#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbLockedSnapshot.h"
#include "ZbUniqueQueue.h"

using platform::Array;
using platform::Value;
using platform::ValueDictionary;
using platform::ValueSet;
using ridtest::Ids;
using ridtest::idsOf;
using ridtest::makeList;

namespace {

// The same numbers as a plain argument and in each locked form.
struct Forms {
    Value plain;
    std::vector<std::pair<const char*, Value>> locked;
};

// The numbers become the dictionary's keys, each under the same value "x", so code that reads a
// dictionary by its keys meets the same numbers as code that reads the array. Pass distinct
// numbers: a set and a dictionary keep one of equal elements, while the array form would keep
// both.
Forms formsOf(const Array& numbers) {
    Value dict(ZbLockedDictionary::dictionary());
    auto d = dict.objectAs<ZbLockedDictionary>();
    for (const Value& n : numbers) d->setObjectForKey(Value("x"), n);
    return {Value(numbers),
            {{"locked array", Value(std::make_shared<ZbLockedArray>(numbers))},
             {"locked set", Value(ZbLockedSet::setWithArray(numbers))},
             {"locked dictionary (its keys)", dict}}};
}

}  // namespace

TEST(ZbLockedSnapshot, LockedCollectionsReadAsTheirPlainKinds) {
    auto array = ZbLockedArray::arrayWithObjects(3, "a", 3);
    Value a = zbLockedSnapshot(Value(array));
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.array(), (Array{Value(3), Value("a"), Value(3)}));
    // The snapshot was taken before this addition, so it has to stay at three elements while the
    // locked array grows to four.
    array->addObject(Value(4));
    EXPECT_EQ(a.array().size(), 3u) << "a snapshot, not a view";

    Value s = zbLockedSnapshot(Value(ZbLockedSet::setWithObjects(1, 2)));
    ASSERT_TRUE(s.isSet());
    EXPECT_EQ(s.set(), (ValueSet{Value(1), Value(2)}));

    auto dict = ZbLockedDictionary::dictionary();
    dict->setObjectForKey(Value("one"), Value(1));
    dict->setObjectForKey(Value("text key"), Value("k"));
    Value d = zbLockedSnapshot(Value(dict));
    ASSERT_TRUE(d.isValueDictionary());
    EXPECT_EQ(d.valueDictionary(), (ValueDictionary{{Value(1), Value("one")}, {Value("k"), Value("text key")}}));
    // The key was stored as the integer 1 and is found with 1.0, which would fail if the snapshot
    // had turned its keys into text.
    EXPECT_EQ(d.valueDictionary().get(Value(1.0)), Value("one")) << "number keys stay numbers";

    // Everything else is answered as it is.
    Value plain(Array{Value(1)});
    // Null, a number, a plain array, a row id list and a heap: the last two are objects too, so
    // being an object is not enough to be converted. The kind is compared besides the value, so
    // that a conversion to an equal value of another kind would show.
    for (const Value& v : {Value(), Value(5), plain, Value(makeList({7})), Value(std::make_shared<ZbHeap>())}) {
        Value same = zbLockedSnapshot(v);
        EXPECT_EQ(same.kind(), v.kind());
        EXPECT_EQ(same, v);
    }
}

TEST(ZbLockedArguments, RowIdListConversionsTakeThemAsPlainCollections) {
    const Forms forms = formsOf(Array{Value(2), Value(3), Value(99)});
    struct Op {
        const char* name;
        std::function<void(ZbRidList&, const Value&)> apply;
        Ids expected;  // receiver {1, 2, 3, 10}
    };
    // The argument {2, 3, 99} shares 2 and 3 with the receiver {1, 2, 3, 10}. Or therefore adds
    // 99, and keeps 2 and 3, and diff leaves 1 and 10, so the three results cannot be mistaken for
    // one another.
    const std::vector<Op> ops = {
        {"orNumbers", [](ZbRidList& l, const Value& v) { l.orNumbers(v); }, {1, 2, 3, 10, 99}},
        {"andNumbers", [](ZbRidList& l, const Value& v) { l.andNumbers(v); }, {2, 3}},
        {"diffNumbers", [](ZbRidList& l, const Value& v) { l.diffNumbers(v); }, {1, 10}},
    };
    for (const auto& [form, arg] : forms.locked) {
        EXPECT_EQ(idsOf(*ZbRidList::listFromNumbers(arg)), (Ids{2, 3, 99})) << form;
        for (const Op& op : ops) {
            // The plain collection goes first and is asserted, so that the expected ids are known
            // to hold before a locked form is measured against them. Each run builds a new
            // receiver because the operations change it in place.
            auto plain = makeList({1, 2, 3, 10});
            op.apply(*plain, forms.plain);
            ASSERT_EQ(idsOf(*plain), op.expected) << op.name << " with a plain collection";
            auto receiver = makeList({1, 2, 3, 10});
            op.apply(*receiver, arg);
            EXPECT_TRUE(ridtest::soundList(*receiver, op.expected)) << op.name << " with a " << form;
            // A locked receiver takes the snapshot before its own lock.
            ZbLockedRidList locked(makeList({1, 2, 3, 10}).get());
            op.apply(locked, arg);
            EXPECT_TRUE(ridtest::soundList(locked, op.expected)) << op.name << " of a locked list with a " << form;
        }
    }
}

TEST(ZbLockedArguments, HeapAndUniqueQueueTakeThemAsPlainCollections) {
    const Forms forms = formsOf(Array{Value(5), Value(1), Value(3)});
    for (const auto& [form, arg] : forms.locked) {
        auto heap = std::make_shared<ZbHeap>();
        heap->addObjects(arg);
        std::vector<int64_t> out;
        // The heap gives its smallest number first and null once it is empty, which ends the loop.
        // The order in which a set or dictionary hands over 5, 1 and 3 therefore does not matter.
        for (Value v = heap->removeTopObject(); !v.isNull(); v = heap->removeTopObject()) out.push_back(v.longLongValue());
        EXPECT_EQ(out, (std::vector<int64_t>{1, 3, 5})) << form;
    }

    // The queue takes sets and arrays; a dictionary, locked or not, adds nothing.
    for (const auto& [form, arg] : forms.locked) {
        const Value snapshot = zbLockedSnapshot(arg);
        const bool dictionary = snapshot.isValueDictionary();
        // For a dictionary this takes the array branch, but order is then not read.
        const Array& order = snapshot.isSet() ? snapshot.set().items() : snapshot.array();
        ZbUniqueQueue end, front;
        end.addObjectsToEnd(arg);
        front.addObjectsToFront(arg);
        EXPECT_EQ(end.count(), dictionary ? 0u : 3u) << form;
        EXPECT_EQ(front.count(), dictionary ? 0u : 3u) << form;
        if (!dictionary) {
            // In the collection's own order; the front takes its last element first.
            EXPECT_EQ(end.grabAllObjects(), order) << form;
            // For the locked array 5, 1, 3 the object popped here is 3.
            EXPECT_EQ(front.popFrontObject(), order.back()) << form;
        }
        ZbUniqueQueue removing;
        // Of these four numbers only 2 is missing from the argument, so removing 5, 1 and 3 leaves
        // a count of 1. A dictionary removes nothing and leaves all 4.
        removing.addObjectsToEnd(Value(Array{Value(1), Value(2), Value(3), Value(5)}));
        removing.removeObjects(arg);
        EXPECT_EQ(removing.count(), dictionary ? 4u : 1u) << form;
    }
}
