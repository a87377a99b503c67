// What an album reads from its blobs and view settings without a library:
// stored dictionaries, the view-settings cleaning and copying, file types.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyedArchiver.h"
#include "OpenSample.h"
#include "PropertyList.h"
#include "QNAlbum.h"
#include "ZbLockedArray.h"
#include "ZbLockedDictionary.h"

namespace {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// Nesting a call inside Value(...) builds the multi-level settings used below, since an entry
// takes any Value, dictionaries included.
Dictionary dict(std::initializer_list<std::pair<const char*, Value>> entries) {
    Dictionary d;
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

// A failed encoding becomes empty bytes rather than an absent value, so the one row below that
// passes no data at all is the row that says so with nullopt.
Data archive(const Value& root) { return platform::KeyedArchiver::archivedDataWithRootObject(root).value_or(Data{}); }

Data plist(const Value& v, platform::PropertyListFormat f) { return platform::dataFromPropertyList(v, f).value_or(Data{}); }

// The archive of a dictionary, its root entry then pointed at the archive's null.
Data archiveWithoutRoot() {
    // A keyed archive is itself a property list, so it can be parsed, altered and written back.
    // The new $top table has the single key other, holding UID 0, the index of the archive's null
    // object. Nothing is filed under root any more, while the archived objects stay as they were.
    Value p = platform::propertyListFromData(archive(Value(dict({{"a", Value(1)}}))));
    Dictionary top = p.dictionary();
    Dictionary topKeys;
    topKeys.set("other", platform::uidValue(0));
    top.set("$top", Value(topKeys));
    return plist(Value(top), platform::PropertyListFormat::Binary);
}

// Decoding and logging are checked apart because one does not follow from the other. Absent data
// is the one failure that stays silent; data that is present but holds no dictionary gives nullopt
// and at least one log line.
TEST(QNAlbumBlob, StoredDictionariesAndTheirFailures) {
    struct Case {
        const char* what;
        std::optional<Data> data;
        bool decodes;
        bool logs;
    };
    // The loop reads queryType back as 1, which proves that the content survived and not merely
    // that some dictionary came out.
    const Dictionary d = dict({{"queryIsEnabled", Value(true)}, {"queryType", Value(1)}});
    const std::vector<Case> cases = {
        {"no data", std::nullopt, false, false},
        {"keyed archive", archive(Value(d)), true, false},
        {"archive whose root is an array", archive(Value(Array{Value(1), Value(2)})), false, true},
        {"archive whose root is a string", archive(Value("root")), false, true},
        {"archive without a root", archiveWithoutRoot(), false, true},
        {"XML property list", plist(Value(d), platform::PropertyListFormat::XML), true, false},
        {"binary property list", plist(Value(d), platform::PropertyListFormat::Binary), true, false},
        {"property list array", plist(Value(Array{Value(1)}), platform::PropertyListFormat::XML), false, true},
        {"garbage", Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}, false, true},
    };
    for (const Case& c : cases) {
        // Made anew for each row and before decoding, so that lines logged for an earlier row
        // cannot count for this one.
        sample::QuietLog log;
        std::optional<Dictionary> got = QNAlbum::mutableDictionaryWithData(c.data);
        EXPECT_EQ(got.has_value(), c.decodes) << c.what;
        // A row that decodes against expectation is already reported above, and its dictionary
        // need not hold a queryType, so the content is checked only where decoding is expected.
        if (got && c.decodes) {
            EXPECT_EQ(got->get("queryType").longLongValue(), 1) << c.what;
        }
        EXPECT_EQ(!log.lines.empty(), c.logs) << c.what;
    }
}

TEST(QNAlbumBlob, DictionaryRoundTripsThroughBinaryData) {
    const Dictionary d = dict({{"x", Value(3)}, {"y", Value("z")}});
    std::optional<Data> data = QNAlbum::dataWithDictionary(d);
    ASSERT_TRUE(data);
    // Binary property lists begin with these eight bytes, so this pins the stored format and not
    // just that the data can be read back.
    EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
    std::optional<Dictionary> back = QNAlbum::mutableDictionaryWithPropertyListData(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get("y").string(), "z");
    // An absent dictionary gives absent data, not the encoding of an empty dictionary.
    EXPECT_EQ(QNAlbum::dataWithDictionary(std::nullopt), std::nullopt);
}

// cleanViewDictionary edits a ZbLockedDictionary in place, so a plain dictionary has to be
// converted first, nested levels included.
std::shared_ptr<ZbLockedDictionary> lockedOf(const Dictionary& d) { return QNAlbum::deepCpyMutableContainers(Value(d)).objectAs<ZbLockedDictionary>(); }

// The sample nests an array in a dictionary in a dictionary, so each step from copy to grid to
// sizes checks that the conversion went one level deeper. The number n only has to keep its value.
TEST(QNAlbumBlob, DeepCopyMakesLockedContainersAllTheWayDown) {
    const Dictionary d = dict({{"grid", Value(dict({{"sizes", Value(Array{Value(1), Value(2)})}}))}, {"n", Value(5)}});
    std::shared_ptr<ZbLockedDictionary> copy = lockedOf(d);
    ASSERT_TRUE(copy);
    auto grid = copy->objectForKey(Value("grid")).objectAs<ZbLockedDictionary>();
    ASSERT_TRUE(grid);
    auto sizes = grid->objectForKey(Value("sizes")).objectAs<ZbLockedArray>();
    ASSERT_TRUE(sizes);
    EXPECT_EQ(sizes->snapshot().size(), 2u);
    // A copy of the copy is new at every level.
    auto again = QNAlbum::deepCopyMutableContainers(Value(copy)).objectAs<ZbLockedDictionary>();
    ASSERT_TRUE(again);
    // Pointers are compared here, not contents. If a locked container were reused, an edit made
    // through one copy would show up in the other.
    EXPECT_NE(again, copy);
    EXPECT_NE(again->objectForKey(Value("grid")).objectAs<ZbLockedDictionary>(), grid);
    EXPECT_EQ(again->objectForKey(Value("n")).longLongValue(), 5);
    EXPECT_TRUE(QNAlbum::deepCpyMutableContainers(Value()).isNull());
}

// Sorting, stack-pick and expanded-state entries go, and a dictionary emptied by that goes too,
// level by level. In grid, dropping expandedState empties QNGridView, which in turn empties grid,
// so the top-level key disappears. In gridMore the columns entry keeps both levels alive.
TEST(QNAlbumBlob, CleaningViewSettings) {
    const Dictionary d = dict({
        {"QNSorting", Value(1)},
        {"onlySorting", Value(dict({{"QNSorting", Value(1)}}))},
        {"sortingAndMore", Value(dict({{"QNSorting", Value(1)}, {"zoom", Value(2)}}))},
        {"pick", Value(dict({{"albumStackPick", Value("v")}}))},
        {"grid", Value(dict({{"QNGridView", Value(dict({{"expandedState", Value(1)}}))}}))},
        {"gridMore", Value(dict({{"QNGridView", Value(dict({{"expandedState", Value(1)}, {"columns", Value(4)}}))}}))},
        {"untouchedEmpty", Value(Dictionary())},
    });
    std::shared_ptr<ZbLockedDictionary> v = lockedOf(d);
    QNAlbum::cleanViewDictionary(*v);
    EXPECT_TRUE(v->objectForKey(Value("QNSorting")).isNull());
    EXPECT_TRUE(v->objectForKey(Value("onlySorting")).isNull());
    EXPECT_TRUE(v->objectForKey(Value("pick")).isNull());
    EXPECT_TRUE(v->objectForKey(Value("grid")).isNull());
    auto more = v->objectForKey(Value("sortingAndMore")).objectAs<ZbLockedDictionary>();
    ASSERT_TRUE(more);
    // QNSorting is gone and zoom remains, so the entry itself survives with one key.
    EXPECT_EQ(more->count(), 1u);
    auto gridMore = v->objectForKey(Value("gridMore")).objectAs<ZbLockedDictionary>();
    ASSERT_TRUE(gridMore);
    auto gridView = gridMore->objectForKey(Value("QNGridView")).objectAs<ZbLockedDictionary>();
    ASSERT_TRUE(gridView);
    EXPECT_TRUE(gridView->objectForKey(Value("expandedState")).isNull());
    EXPECT_EQ(gridView->objectForKey(Value("columns")).longLongValue(), 4);
    // Nothing was removed from it, so an empty entry stays.
    EXPECT_FALSE(v->objectForKey(Value("untouchedEmpty")).isNull());
}

// Types 1 and 6 take all four codes, type 8 takes IMGT and VIDT, and type 7 depends on the service
// name. Types 0, 2 and 5 and the out-of-range 99 get IMGT alone.
TEST(QNAlbumBlob, FileTypesByAlbumTypeAndService) {
    struct Case {
        int32_t type;
        std::optional<std::string> service;
        std::vector<std::string> supported;
        std::vector<std::string> excluded;
    };
    const std::vector<Case> cases = {
        {1, std::nullopt, {"IMGT", "VIDT", "AUDT", "OTHT"}, {}},
        {6, std::nullopt, {"IMGT", "VIDT", "AUDT", "OTHT"}, {}},
        {7, std::string("SNQPublishServiceNimbo"), {"IMGT", "VIDT"}, {"AUDT", "OTHT"}},
        {7, std::string("SNQPublishServiceFlickr"), {"IMGT"}, {"AUDT", "VIDT", "OTHT"}},
        {8, std::nullopt, {"IMGT", "VIDT"}, {"AUDT", "OTHT"}},
        {2, std::nullopt, {"IMGT"}, {"AUDT", "VIDT", "OTHT"}},
        {5, std::nullopt, {"IMGT"}, {"AUDT", "VIDT", "OTHT"}},
        {0, std::nullopt, {"IMGT"}, {"AUDT", "VIDT", "OTHT"}},
        {99, std::nullopt, {"IMGT"}, {"AUDT", "VIDT", "OTHT"}},
    };
    for (const Case& c : cases) {
        // Vectors are compared, so order counts: the excluded list puts AUDT before VIDT, the
        // supported one the other way round. In each row the two lists share no code and together
        // hold all four.
        EXPECT_EQ(QNAlbum::supportedFileTypesForAlbumTypeServiceName(c.type, c.service), c.supported) << c.type;
        EXPECT_EQ(QNAlbum::excludedFileTypesForAlbumTypeServiceName(c.type, c.service), c.excluded) << c.type;
    }
}

// trashAlbum is in the first set but not in the smart one, although the album with that UUID has
// subclass 2 and answers true to isBuiltinSmartAlbum in the album tests. Membership here cannot
// stand in for either of those questions.
TEST(QNAlbumBlob, BuiltinUuidSets) {
    EXPECT_EQ(QNAlbum::builtinAlbumUuids().size(), 4u);
    EXPECT_TRUE(QNAlbum::builtinAlbumUuids().contains(Value("trashAlbum")));
    EXPECT_EQ(QNAlbum::builtinSmartAlbumUuids().size(), 9u);
    EXPECT_FALSE(QNAlbum::builtinSmartAlbumUuids().contains(Value("trashAlbum")));
    EXPECT_TRUE(QNAlbum::builtinSmartAlbumUuids().contains(Value("flaggedAlbum")));
}

}  // namespace
