// Stacks (their contents, states and picks) and the hand-made orders of
// albums, on a sample library with the sample albums.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlbumsFixture.h"
#include "QNAlbum.h"
#include "QNCustomSortEntry.h"
#include "QNCustomSortOrder.h"
#include "QNStackContent.h"
#include "QNStackEntry.h"
#include "QNStackState.h"
#include "QNVersion.h"

namespace {

using albums::Library;
using platform::Value;
using Uuids = std::vector<std::string>;

// Gives null when the lookup gives null or another type of model; callers below use the result
// without checking, so the ids have to exist in the sample.
std::shared_ptr<QNVersion> version(const Library& lib, int64_t id) {
    return std::dynamic_pointer_cast<QNVersion>(QNVersion::modelForIdFromDatabase(Value(id), lib.db));
}

Uuids uuidsOf(const ZbModelArray& models) {
    Uuids out;
    for (const ZbModelPtr& m : models) out.push_back(m->uuid().value_or("?"));
    return out;
}

// Keeps the order of the ids as given, so a test can pass uuids in a deliberately mixed order.
Value uuidList(const Library& lib, std::initializer_list<int64_t> ids) {
    platform::Array out;
    for (int64_t id : ids) out.push_back(Value(lib.versionUuid(id)));
    return Value(out);
}

TEST(QNStackContent, MembersInStackOrder) {
    Library lib;
    const std::string v2 = lib.versionUuid(2), v3 = lib.versionUuid(3), v4 = lib.versionUuid(4);
    // The stored order numbers are 768 for version 2, 256 for version 3 and 512 for version 4, so
    // the stack order is 3, 4, 2 with indexes 0, 1, 2.
    std::shared_ptr<QNStackContent> content = QNStackContent::stackContentForStackUuidForDatabase(std::string(kSampleShuffledStackUuid), lib.db);
    ASSERT_TRUE(content);
    // The content arrives already pinned once for whoever asked for it; releasePin below gives
    // that pin back.
    EXPECT_EQ(content->pinCount(), 1u);
    EXPECT_TRUE(content->hasStack());
    // Stored 768, 256, 512: listed by order number.
    EXPECT_EQ(content->versionUuids(), (Uuids{v3, v4, v2}));
    EXPECT_EQ(content->firstVersionUuid(), v3);
    EXPECT_EQ(content->indexOfVersionUuid(v4), 1u);
    EXPECT_EQ(content->indexOfVersionUuid(lib.versionUuid(9)), QNStackContent::kNotFound);
    EXPECT_EQ(content->indexOfVersionUuid(std::nullopt), QNStackContent::kNotFound);
    EXPECT_EQ(content->orderNumberForVersionUuid(v2), Value(768ull));
    EXPECT_TRUE(content->orderNumberForVersionUuid(lib.versionUuid(9)).isNull());
    // Version 2 is at index 2, version 3 at index 0, and version 9 is not in the stack and adds
    // nothing, so the set holds two indexes.
    platform::IndexSet found = *content->findIndexesForUuids({v2, lib.versionUuid(9), v3});
    EXPECT_EQ(found.count(), 2u);
    EXPECT_TRUE(found.containsIndex(0) && found.containsIndex(2));
    // Versions outside the stack are dropped: 9 does not appear in the result. The hand-made album
    // orders further down keep such versions at the end instead.
    EXPECT_EQ(uuidsOf(content->sortVersionsByStackPosition({version(lib, 2), version(lib, 9), version(lib, 3)})), (Uuids{v3, v2}));
    EXPECT_NE(content->description().find("QNStackEntry order: 256 for version uuid: " + v3), std::string::npos);

    // Each request answers a content of its own, pinned once.
    std::shared_ptr<QNStackContent> other = QNStackContent::stackContentForStackUuidForDatabase(std::string(kSampleShuffledStackUuid), lib.db);
    EXPECT_NE(other, content);
    EXPECT_EQ(other->pinCount(), 1u);
    content->releasePin();
    EXPECT_EQ(content->pinCount(), 0u);

    std::shared_ptr<QNStackContent> unknown = QNStackContent::stackContentForStackUuidForDatabase(std::string("no such stack"), lib.db);
    // An unknown stack uuid still gives a content, only one without entries, so a caller has to
    // ask hasStack and not just test the pointer. A missing uuid is what gives null.
    EXPECT_FALSE(unknown->hasStack());
    EXPECT_EQ(unknown->firstVersionUuid(), std::nullopt);
    EXPECT_EQ(unknown->versionUuids(), std::nullopt);
    EXPECT_TRUE(unknown->sortVersionsByStackPosition({version(lib, 2)}).empty());
    EXPECT_NE(unknown->description().find("no stack entries\n"), std::string::npos);
    EXPECT_EQ(QNStackContent::stackContentForStackUuidForDatabase(std::nullopt, lib.db), nullptr);
    // Made directly, the content has not read its entries yet, so even a version that is in the
    // stack is not found until they are loaded.
    std::shared_ptr<QNStackContent> unloaded = QNStackContent::makeWithStackUuidForDatabase(kSampleShuffledStackUuid, lib.db);
    EXPECT_EQ(unloaded->indexOfVersionUuid(v3), QNStackContent::kNotFound);
    EXPECT_NE(unloaded->description().find("no stack entries loaded yet"), std::string::npos);
}

// Entries are shared through the identity map: a content that goes clears
// only the back pointers that still name it.
TEST(QNStackContent, BackPointersAreClearedWhenTheirContentGoes) {
    Library lib;
    std::shared_ptr<QNStackContent> first = QNStackContent::stackContentForStackUuidForDatabase(std::string(kSampleShuffledStackUuid), lib.db);
    // This copy keeps the entries alive after their contents are gone, so the back pointers can
    // still be examined.
    std::vector<std::shared_ptr<QNStackEntry>> entries = *first->stackEntries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) EXPECT_EQ(e->stackContent(), first);
    std::shared_ptr<QNStackContent> second = QNStackContent::stackContentForStackUuidForDatabase(std::string(kSampleShuffledStackUuid), lib.db);
    ASSERT_EQ(second->stackEntries()->front(), entries.front());  // the same records
    // Loading the second content turned the back pointers of the shared entries from the first to
    // the second.
    for (const auto& e : entries) EXPECT_EQ(e->stackContent(), second);
    // The first content no longer owns the back pointers. Clearing them regardless would cut the
    // entries off from the second one, which is still in use.
    first.reset();
    for (const auto& e : entries) EXPECT_EQ(e->stackContent(), second);
    // Kept only as an address to compare with; the object is gone after the reset and must not be
    // accessed through it.
    const QNStackContent* gone = second.get();
    second.reset();
    for (const auto& e : entries) {
        EXPECT_EQ(e->stackContent(), nullptr);
        e->clearStackContentIfOwnedBy(gone);  // harmless once cleared
    }
    // Taken out of the index: no longer pointed back at.
    std::shared_ptr<QNStackContent> third = QNStackContent::stackContentForStackUuidForDatabase(std::string(kSampleShuffledStackUuid), lib.db);
    std::shared_ptr<QNStackEntry> removed = third->removeEntryAtIndex(0);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->stackContent(), nullptr);
    // The removed entry also leaves the lookup by uuid, and the other two stay in the list.
    EXPECT_EQ(third->indexOfVersionUuid(removed->versionUuid()), QNStackContent::kNotFound);
    EXPECT_EQ(third->versionUuids()->size(), 2u);
}

TEST(QNStack, PicksEntriesAndStates) {
    Library lib;
    // "stack0" holds versions 1, 28 and 55 in that order.
    EXPECT_TRUE(version(lib, 1)->isPick());
    // The pick of a stack is its first member, here version 1, so 28 and 55 are not picks. A
    // version that is in no stack, such as 2, counts as its own pick.
    EXPECT_FALSE(version(lib, 28)->isPick());
    EXPECT_FALSE(version(lib, 55)->isPick());
    ASSERT_FALSE(version(lib, 2)->stackUuid());
    EXPECT_TRUE(version(lib, 2)->isPick());

    std::shared_ptr<QNAlbum> gallery = lib.album(kSampleGalleryUuid);
    std::shared_ptr<QNStackState> state = QNStackState::stackStateForAlbumStackUuid(gallery, std::string("stack0"));
    ASSERT_TRUE(state);
    // The album's state names its own pick, version 28, which takes the place of the stack's first
    // member in this album only.
    EXPECT_EQ(state->albumPick(), lib.versionUuid(28));
    EXPECT_FALSE(state->isExpanded());
    // Adding a state that already exists gives the existing object. For stack1, which has no state
    // in this album, nothing is created and the result is null.
    EXPECT_EQ(QNStackState::addStackStateForAlbumStackUuid(gallery, std::string("stack0")), state);
    EXPECT_EQ(QNStackState::addStackStateForAlbumUuidStackUuidForDatabase(std::string(kSampleGalleryUuid), std::string("stack1"), lib.db), nullptr);
    EXPECT_EQ(QNStackState::stackStateForAlbumUuidStackUuidForDatabase(std::nullopt, std::string("stack0"), lib.db), nullptr);
    EXPECT_EQ(QNStackState::stackStatesForAlbum(gallery)->size(), 1u);
    // Stacks without a state in the album are skipped, so two uuids give one state. An empty list
    // gives no value at all.
    EXPECT_EQ(QNStackState::stackStatesForStackUuidsInAlbum(Value(platform::Array{Value("stack0"), Value("stack1")}), gallery)->size(), 1u);
    EXPECT_EQ(QNStackState::stackStatesForStackUuidsInAlbum(Value(platform::Array{}), gallery), std::nullopt);
    EXPECT_EQ(QNStackState::stackStatesForStackUuidFromDatabase(std::string("stack0"), lib.db)->size(),
              lib.ids("select modelId from QNStackState where stackUuid='stack0'").size());
    EXPECT_EQ(QNStackState::stackStateInfoDictionariesForAlbum(gallery), std::nullopt);
    // A temporary state starts expanded and has a uuid at once, but is not stored, so a search in
    // the library does not find it by itself.
    std::shared_ptr<QNStackState> temporary = QNStackState::makeAsTemporaryInDatabase(lib.db);
    ASSERT_TRUE(temporary);
    EXPECT_TRUE(temporary->isExpanded());
    EXPECT_TRUE(temporary->uuid());
    EXPECT_FALSE(temporary->isPersisted());

    // An entry made in memory has order number 0 until it is placed, and its description marks it
    // as temporary. Both uuids are needed; without the stack uuid the result is null.
    std::shared_ptr<QNStackEntry> entry = QNStackEntry::makeWithStackUuidVersionUuidInDatabase(std::string("s"), std::string("v"), lib.db);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->description(), "TEMPORARY QNStackEntry order: 0 for version uuid: v");
    EXPECT_EQ(QNStackEntry::makeWithStackUuidVersionUuidInDatabase(std::nullopt, std::string("v"), lib.db), nullptr);
}

// The plug-in's entry: an album's version uuids in its order, a placed
// stack by its pick or by its members.
TEST(QNCustomSortOrder, StackPicksPerAlbum) {
    Library lib;
    const std::string v1 = lib.versionUuid(1), v2 = lib.versionUuid(2), v5 = lib.versionUuid(5), v28 = lib.versionUuid(28), v55 = lib.versionUuid(55);
    // Given in reverse, so a result in the right order cannot come from simply passing the input
    // through.
    const Value shown = uuidList(lib, {55, 5, 28, 2, 1});
    struct Case {
        const char* album;
        Uuids expected;
    };
    const Case cases[] = {
        // Picks only, the album's pick 28; 28's own entry goes on the blacklist.
        {kSampleGalleryUuid, {v2, v28, v5}},
        // Every member, no order of its own: row order, the stack at its first member.
        {kSampleGalleryAllUuid, {v1, v28, v55, v2, v5}},
        // Picks only and no state in the album: the first member.
        {"allPhotosAlbum", {v1, v2, v5}},
    };
    // The same five versions go through each album. Versions 1, 28 and 55 form one stack, so an
    // album showing picks only gives three uuids, and one showing every member gives all five.
    for (const Case& c : cases) {
        std::shared_ptr<QNAlbum> a = lib.album(c.album);
        ASSERT_TRUE(a) << c.album;
        EXPECT_EQ(a->customSortOrder()->sortVersionUuidsForAlbum(shown, a), c.expected) << c.album;
    }
    std::shared_ptr<QNAlbum> gallery = lib.album(kSampleGalleryUuid);
    EXPECT_EQ(gallery->customSortOrder()->badObjectUuids(), (Uuids{v28}));
    size_t warnings = 0;
    // rfind with position 0 looks only at the start of the line, so this counts the lines that
    // begin with the text.
    for (const std::string& l : lib.quiet.lines) warnings += l.rfind("WARNING: Version ", 0) == 0;
    EXPECT_EQ(warnings, 1u);
    gallery->customSortOrder()->sortVersionUuidsForAlbum(shown, gallery);
    size_t after = 0;
    for (const std::string& l : lib.quiet.lines) after += l.rfind("WARNING: Version ", 0) == 0;
    EXPECT_EQ(after, 1u);  // reported once per order
    EXPECT_NE(gallery->customSortOrder()->description().find("bad custom sort entries: (" + v28 + ")"), std::string::npos);
    // When none of the uuids passed in is known, the result is no value, not an empty list.
    EXPECT_EQ(gallery->customSortOrder()->sortVersionUuidsForAlbum(Value(platform::Array{Value("nothing")}), gallery), std::nullopt);

    // By stack position: a stack's members follow in stack order at the stack's place.
    EXPECT_EQ(gallery->customSortOrder()->sortVersionUuidsAscending(shown, true), (Uuids{v2, v1, v28, v55, v5}));
}

TEST(QNCustomSortOrder, LoadedOnceInOrder) {
    Library lib;
    std::shared_ptr<QNAlbum> manual = lib.album(kSampleManualAlbumUuid);
    const std::string v2 = lib.versionUuid(2), v5 = lib.versionUuid(5), v8 = lib.versionUuid(8), v11 = lib.versionUuid(11);
    std::shared_ptr<QNCustomSortOrder> order = manual->customSortOrder();
    EXPECT_TRUE(order->hasCustomOrder());
    // Stored 300, 100, 200.
    EXPECT_EQ(order->customOrderedUuids(), (Uuids{v2, v5, v8}));
    // Falls back to an empty vector, so a missing order fails the size check below instead of
    // being dereferenced.
    const std::vector<std::shared_ptr<QNCustomSortEntry>> entries = order->customOrderArray().value_or(std::vector<std::shared_ptr<QNCustomSortEntry>>{});
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) EXPECT_EQ(e->customSortOrder(), order);
    EXPECT_TRUE(order->containsObjectUuid(v5));
    EXPECT_FALSE(order->containsObjectUuid(v11));
    EXPECT_EQ(order->indexOfObjectUuid(v5), 1u);
    EXPECT_EQ(order->indexOfObjectUuid(v11), QNCustomSortOrder::kNotFound);
    // An index set does not remember the order of the request: 8, 11 and 2 give the indexes 0 and
    // 2, which read back as 2, then 8.
    platform::IndexSet at = *order->findIndexesForUuids({v8, v11, v2});
    EXPECT_EQ(order->objectUuidsAtIndexes(at), (Uuids{v2, v8}));

    // A row added after loading is not seen by this order, only by a new one.
    lib.exec("insert into QNCustomSortOrder (modelId, containerUuid, purpose, objectUuid, orderNumber) values (990000001, '" +
             std::string(kSampleManualAlbumUuid) + "', 'default', '" + v11 + "', 150)");
    // Loading again reports success but keeps the entries already read, so the new row stays
    // unseen.
    EXPECT_TRUE(order->loadCustomOrder());
    EXPECT_EQ(order->customOrderedUuids(), (Uuids{v2, v5, v8}));
    std::shared_ptr<QNCustomSortOrder> fresh = QNCustomSortOrder::makeWithContainerUuidPurposeInDatabase(kSampleManualAlbumUuid, "default", lib.db);
    // The new row's number 150 lies between 100 for version 2 and 200 for version 5, so version 11
    // comes second.
    EXPECT_EQ(fresh->customOrderedUuids(), (Uuids{v2, v11, v5, v8}));

    // Versions by the order; the unplaced keep theirs at the end.
    const ZbModelArray versions{version(lib, 8), version(lib, 14), version(lib, 2), version(lib, 17)};
    EXPECT_EQ(uuidsOf(order->sortVersionsAscending(versions, true)), (Uuids{v2, v8, lib.versionUuid(14), lib.versionUuid(17)}));
    // Descending order reverses only the placed versions. Versions 14 and 17 have no place and
    // stay last, in the order they were passed in.
    EXPECT_EQ(uuidsOf(order->sortVersionsAscending(versions, false)), (Uuids{v8, v2, lib.versionUuid(14), lib.versionUuid(17)}));
    EXPECT_EQ(uuidsOf(order->sortItemsAscending(versions, false)), (Uuids{v8, v2, lib.versionUuid(14), lib.versionUuid(17)}));
    const ZbModelArray sorted{version(lib, 2), version(lib, 8)};
    // Gives the index at which to insert: 5 belongs between 2 and 8, so 1. An unplaced version
    // goes to the end, here 2, and an empty list gives 0.
    EXPECT_EQ(order->findIndexForVersionInSortedVersionsAscending(version(lib, 5), sorted, true), 1u);
    EXPECT_EQ(order->findIndexForVersionInSortedVersionsAscending(version(lib, 14), sorted, true), 2u);
    EXPECT_EQ(order->findIndexForVersionInSortedVersionsAscending(version(lib, 5), {}, true), 0u);
    // Originals place nothing; a stack is placed once, by its uuid.
    Uuids placing;
    // The expected list is built from the sample's own flags, because whether these versions are
    // originals decides what they place.
    if (!version(lib, 2)->isOriginal()) placing.push_back(v2);
    if (!version(lib, 1)->isOriginal() || !version(lib, 28)->isOriginal()) placing.push_back("stack0");
    EXPECT_EQ(QNCustomSortOrder::convertVersionsToUuids({version(lib, 2), version(lib, 1), version(lib, 28)}).value_or(Uuids{}), placing);
    EXPECT_EQ(QNCustomSortOrder::convertVersionsToUuids({}), std::nullopt);

    // Which containers place a uuid, and for what purposes.
    std::optional<ZbModelSet> containers = QNCustomSortOrder::containersWithCustomOrdersContainingAnyOfUuidsFromDatabase(Value(platform::Array{Value(v5)}), lib.db);
    ASSERT_TRUE(containers);
    Uuids found = uuidsOf(ZbModelArray(containers->begin(), containers->end()));
    // Sorted because the containers come from a set; the expected pair therefore has to be written
    // in ascending order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (Uuids{kSampleManualAlbumUuid, kSampleGalleryUuid}));
    EXPECT_EQ(QNCustomSortOrder::purposesForContainerUuidFromDatabase(std::string(kSampleManualAlbumUuid), lib.db), (platform::ValueSet{Value("default")}));

    // The order does not outlive its container's use of it.
    std::weak_ptr<QNCustomSortOrder> weak = fresh;
    // Holding an entry must not keep its order alive, so the entry refers back to it without
    // owning it, and that reference reads as null once the order is gone.
    std::shared_ptr<QNCustomSortEntry> entry = fresh->customOrderArray()->front();
    fresh.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(entry->customSortOrder(), nullptr);
}

TEST(QNCustomSortOrder, EmptyOrdersAndAppending) {
    Library lib;
    std::shared_ptr<QNCustomSortOrder> order = lib.album(kSampleEmptyManualAlbumUuid)->customSortOrder();
    EXPECT_FALSE(order->hasCustomOrder());
    EXPECT_EQ(order->customOrderedUuids(), std::nullopt);
    EXPECT_NE(order->description().find("no custom sort entries\n"), std::string::npos);
    const ZbModelArray versions{version(lib, 8), version(lib, 2)};
    // With nothing placed, the versions come back in the order they were given.
    EXPECT_EQ(uuidsOf(order->sortItemsAscending(versions, true)), uuidsOf(versions));
    // Appending works on an order that has no entries yet. The first entry gets number 256 and the
    // next 512, and both can be found by uuid at once.
    order->appendEntryForObjectUuid(std::string("first"));
    order->appendEntryForObjectUuid(std::string("second"));
    ASSERT_EQ(order->customOrderArray()->size(), 2u);
    EXPECT_EQ(order->customOrderArray()->at(0)->orderNumber(), 256u);
    EXPECT_EQ(order->customOrderArray()->at(1)->orderNumber(), 512u);
    EXPECT_EQ(order->indexOfObjectUuid(std::string("second")), 1u);
    // Only in memory: the library is read-only.
    EXPECT_TRUE(lib.ids("select modelId from QNCustomSortOrder where objectUuid='first'").empty());
    std::shared_ptr<QNCustomSortEntry> removed = order->removeEntryAtIndex(0);
    ASSERT_TRUE(removed);
    // Removal clears the entry's back pointer and drops its uuid from the lookup, just as a stack
    // content does with its entries.
    EXPECT_EQ(removed->customSortOrder(), nullptr);
    EXPECT_FALSE(order->containsObjectUuid(std::string("first")));
    // The container uuid is required; without it no entry is made.
    EXPECT_EQ(QNCustomSortEntry::makeWithContainerUuidPurposeObjectUuidOrderNumberInDatabase(std::nullopt, std::string("p"), std::string("o"), 1, lib.db),
              nullptr);
}

}  // namespace
