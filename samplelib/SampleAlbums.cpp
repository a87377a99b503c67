/*
 * Produces the rows of the sample albums, their members, hand-made orders and stacks, and hands
 * each row to a sink as soon as it is made. addSampleAlbums runs the four steps of one AlbumRows
 * in a fixed order: album() notes the row id of each album under its uuid, and members() looks
 * those ids up, so albums() has to come before it. Album rows take their ids from one counter and
 * the rows of the other tables share a second one. Queries, filters and view settings are built as
 * dictionaries and stored as keyed archives.
 */
#include "SampleAlbums.h"

#include <algorithm>
#include <map>

#include "KeyedArchiver.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

constexpr int64_t kFirstAlbumId = 900000;
constexpr int64_t kFirstRowId = 900000000;

// When the root cannot be archived the result is empty data, so the column is still set but holds
// no bytes.
Data archived(const Value& root) { return platform::KeyedArchiver::archivedDataWithRootObject(root).value_or(Data{}); }

// A stored album query: enabled, no criterion at all.
Dictionary queryDictionary() {
    Dictionary d;
    d.set("queryClassName", Value("QNMultiItemQuery"));
    d.set("queryIsEnabled", Value(true));
    d.set("queryType", Value(1));
    d.set("queryMatchType", Value(0));
    d.set("querySubqueries", Value(Array{}));
    return d;
}

Dictionary criterion(int64_t type, int64_t qualifier, const char* key, Value first, bool enabled) {
    Dictionary d{{"queryClassName", Value("QNSingleItemQuery")}, {"queryIsEnabled", Value(enabled)}, {"queryType", Value(type)},
                 {"queryQualifier", Value(qualifier)}, {"queryPropertyKey", Value(key)}};
    // A null first value leaves the key out instead of storing a null; the colour label and
    // "properties.any" items of builtinQuery rely on this.
    if (!first.isNull()) d.set("queryFirstValue", std::move(first));
    return d;
}

// The default album query's five items with one of them enabled, as the
// built-in albums store it: 0 the rating (0 or more), 1 the flag.
Dictionary builtinQuery(int enabledItem) {
    // Starts from the empty query and replaces its match type and its subqueries. The five items
    // are present whichever one is enabled; a number other than 0 or 1 would leave them all
    // disabled.
    Dictionary d = queryDictionary();
    d.set("queryMatchType", Value(1));
    Array items{Value(criterion(5, 8, "basicProperties.MainRating", Value(0), enabledItem == 0)),
                Value(criterion(22, 5, "isFlagged", Value(1), enabledItem == 1)),
                Value(criterion(20, 5, "basicProperties.ColorLabel", Value(), false)),
                Value(criterion(14, 23, "properties.any", Value(), false)),
                Value(Dictionary{{"queryClassName", Value("QNMultiItemQuery")}, {"queryIsEnabled", Value(false)}, {"queryType", Value(4)},
                                 {"queryMatchType", Value(0)}, {"querySubqueries", Value(Array{})}})};
    d.set("querySubqueries", Value(std::move(items)));
    return d;
}

// The flag sits at the top level of the query dictionary, beside the empty subqueries, and not in
// a criterion of its own.
Dictionary withStackFlag(const char* key, bool value) {
    Dictionary d = queryDictionary();
    d.set(key, Value(value));
    return d;
}

// The same sorting is stored twice, at the top level and inside "browser".
Dictionary viewSettings() {
    Dictionary sorting;
    sorting.set("key", Value("imageDate"));
    Dictionary grid;
    grid.set("expandedState", Value(1));
    grid.set("columns", Value(4));
    Dictionary browser;
    browser.set("QNSorting", Value(sorting));
    browser.set("QNGridView", Value(grid));
    browser.set("zoom", Value(0.5));
    Dictionary top;
    top.set("QNSorting", Value(sorting));
    top.set("browser", Value(browser));
    return top;
}

// The rows of one call, in the order they are written.
class AlbumRows {
public:
    // Both arguments are kept by reference, so they must outlive the object. In addSampleAlbums
    // they are the caller's and last for the whole call.
    AlbumRows(const SampleAlbumInputs& in, const SampleRowSink& sink) : in(in), sink(sink) {}
    void albums();
    void builtins();
    void members();
    void ordersAndStacks();

private:
    SampleCell uuidOf(int64_t id) const {
        // Row ids count from 1 and versionUuidAt from 0, so id 8 asks for index 7. An id past the
        // last version gives an empty cell, which callers test for: with 10 versions, uuidOf(28)
        // is empty.
        if (id < 1 || id > static_cast<int64_t>(in.versions)) return SampleCell{};
        return in.versionUuidAt(static_cast<size_t>(id - 1));
    }
    SampleRow album(const std::string& uuid, int64_t type, int64_t subclass, SampleCell name, const std::string& folder) {
        // The id is noted before the row uses it up with albumId++. Callers then overwrite single
        // columns of the returned row, but must leave modelId and uuid alone or members() would
        // point at the wrong album.
        idOf[uuid] = albumId;
        return SampleRow{{"modelId", albumId++}, {"uuid", uuid}, {"albumType", type}, {"albumSubclass", subclass}, {"name", name},
                         {"folderUuid", folder}, {"sortKeyPath", std::string("exifProperties.ImageDate")}, {"sortAscending", int64_t{1}},
                         {"customSortAvailable", int64_t{0}}, {"createDate", in.baseDate - 86400.0}, {"isFavorite", int64_t{0}}, {"isInTrash", int64_t{0}},
                         {"isHidden", int64_t{0}}, {"isMagic", int64_t{0}}, {"publishSyncNeeded", int64_t{0}}};
    }

    const SampleAlbumInputs& in;
    const SampleRowSink& sink;
    int64_t albumId = kFirstAlbumId;
    int64_t rowId = kFirstRowId;
    std::map<std::string, int64_t> idOf;
};

void AlbumRows::albums() {
    const std::string project = in.projectUuid;
    const Data plainQuery = archived(Value(queryDictionary()));

    SampleRow manual = album(kSampleManualAlbumUuid, 1, 3, std::string("Sample picks"), project);
    // The part after "custom." is the purpose under which ordersAndStacks stores the orders of
    // this album.
    manual["sortKeyPath"] = std::string("custom.default");
    manual["customSortAvailable"] = int64_t{1};
    manual["colorLabelIndex"] = int64_t{2};
    sink("QNAlbum", manual);
    SampleRow trashed = album(kSampleTrashedManualAlbumUuid, 1, 3, std::string("Old picks"), project);
    trashed["isInTrash"] = int64_t{1};
    sink("QNAlbum", trashed);
    sink("QNAlbum", album(kSampleEmptyManualAlbumUuid, 1, 3, std::string("Empty album"), project));

    SampleRow emptySmart = album(kSampleEmptySmartAlbumUuid, 1, 2, std::string("Nothing enabled"), project);
    emptySmart["queryFolderUuid"] = project;
    emptySmart["queryData"] = plainQuery;
    // A stored count with nothing behind it: members() writes no row for this album, and its query
    // has no criterion.
    emptySmart["versionCount"] = int64_t{7};
    sink("QNAlbum", emptySmart);
    // Without a name, so evaluated although nothing is enabled; hidden, so
    // that no group without a name shows.
    SampleRow librarySmart = album(kSampleLibrarySmartAlbumUuid, 1, 2, SampleCell{}, project);
    // The album lies in the project, but its query starts at the library folder, unlike the smart
    // album before it.
    librarySmart["queryFolderUuid"] = std::string("LibraryFolder");
    librarySmart["queryData"] = plainQuery;
    librarySmart["isHidden"] = int64_t{1};
    sink("QNAlbum", librarySmart);
    SampleRow implicit = album(kSampleImplicitAlbumUuid, 1, 1, std::string("Implicit"), project);
    implicit["queryData"] = plainQuery;
    sink("QNAlbum", implicit);

    SampleRow gallery = album(kSampleGalleryUuid, 3, 2, std::string("Gallery"), project);
    gallery["queryData"] = archived(Value(withStackFlag("queryIgnoreStackGroupings", false)));
    gallery["sortKeyPath"] = std::string("custom.default");
    gallery["customSortAvailable"] = int64_t{1};
    sink("QNAlbum", gallery);
    SampleRow galleryAll = album(kSampleGalleryAllUuid, 3, 2, std::string("Gallery, every member"), project);
    galleryAll["queryData"] = archived(Value(withStackFlag("queryIgnoreStackGroupings", true)));
    // Sorted by a custom key, yet customSortAvailable stays 0 and ordersAndStacks writes no entry
    // for this gallery, so there is no stored order to find.
    galleryAll["sortKeyPath"] = std::string("custom.default");
    sink("QNAlbum", galleryAll);

    // The folder is not the project but the service's own, which the library writer creates as a
    // built-in folder with this same uuid.
    SampleRow published = album(kSamplePublishedAlbumUuid, 7, 3, std::string("Shared"), "SNQPublishServiceNimbo");
    published["serviceName"] = std::string("SNQPublishServiceNimbo");
    published["serviceAccountName"] = std::string("someone@example.org");
    published["serviceFullName"] = std::string("Someone");
    published["publishSyncNeeded"] = int64_t{1};
    sink("QNAlbum", published);
    sink("QNAlbum", album(kSampleSlideshowUuid, 8, 3, std::string("Slides"), project));
    SampleRow book = album(kSampleBookUuid, 2, 3, std::string("A/B book"), project);
    book["isFavorite"] = int64_t{1};
    sink("QNAlbum", book);

    // Stored blobs whose archive roots hold no dictionary, view settings and selected ids.
    SampleRow broken = album(kSampleBrokenQueryAlbumUuid, 1, 2, std::string("Broken query"), project);
    // Both blobs are well-formed archives with the wrong kind of root, an array here and a string
    // in the filter, so a reader fails on the type and not on the unarchiving.
    broken["queryData"] = archived(Value(Array{Value(1), Value(2)}));
    broken["filterData"] = archived(Value("not a dictionary"));
    broken["viewData"] = archived(Value(viewSettings()));
    ZbRidList selected;
    // These ids are stored however many versions there are, so in a library of fewer than five the
    // selection names versions that do not exist.
    for (int64_t id : {2, 3, 5}) selected.setRid(static_cast<uint64_t>(id));
    broken["selectedVersionIds"] = selected.encodeAsData();
    sink("QNAlbum", broken);
}

// Built-in albums of the library folder; their counts are never stored.
void AlbumRows::builtins() {
    for (const auto& [uuid, name] : {std::pair{"trashAlbum", "Trash"}, std::pair{"flaggedAlbum", "Flagged"}, std::pair{"allPhotosAlbum", "Photos"}}) {
        SampleRow r = album(uuid, 1, 2, std::string(name), "LibraryFolder");
        r["isMagic"] = int64_t{1};
        // The pairs hold plain character pointers, so one side is made a std::string; comparing
        // the pointers would compare addresses. The trash album matches neither test and stays
        // without query and filter.
        if (std::string(uuid) == "allPhotosAlbum") {
            r["filterData"] = archived(Value(withStackFlag("queryStackPicksOnly", true)));
            r["queryData"] = archived(Value(builtinQuery(0)));
        }
        if (std::string(uuid) == "flaggedAlbum") r["queryData"] = archived(Value(builtinQuery(1)));
        sink("QNAlbum", r);
    }
}

// Members: every third version from row id 2, in both manual albums; the
// slideshow, the published album and the book get a few.
void AlbumRows::members() {
    const auto versionCount = static_cast<int64_t>(in.versions);
    // With 10 versions this visits 2, 5 and 8 and writes six rows, one for each album and version.
    // Being in the trash does not keep an album from having members.
    for (int64_t v = 2; v <= versionCount; v += static_cast<int64_t>(kSampleManualMemberStep)) {
        for (const char* a : {kSampleManualAlbumUuid, kSampleTrashedManualAlbumUuid}) {
            // A uuid that albums() has not registered would silently get album id 0 here, because
            // the map creates missing entries.
            sink("QNAlbumVersion", SampleRow{{"modelId", rowId++}, {"versionId", v}, {"albumId", idOf[a]}});
        }
    }
    for (int64_t v = 1; v <= std::min<int64_t>(versionCount, 4); ++v) {
        for (const char* a : {kSampleSlideshowUuid, kSamplePublishedAlbumUuid, kSampleBookUuid}) {
            sink("QNAlbumVersion", SampleRow{{"modelId", rowId++}, {"versionId", v}, {"albumId", idOf[a]}});
        }
    }
}

// Hand-made orders and stacks.
void AlbumRows::ordersAndStacks() {
    // Hand-made orders, stored out of order. The gallery places the writer's
    // stack "stack0" and also one of its members on its own.
    auto entry = [&](const char* container, SampleCell object, int64_t orderNumber) {
        // Leaves before a row id is taken, so an entry for a version the library lacks is dropped
        // without a gap in the numbering.
        if (std::holds_alternative<std::monostate>(object)) return;
        sink("QNCustomSortOrder", SampleRow{{"modelId", rowId++}, {"containerUuid", std::string(container)}, {"purpose", std::string("default")},
                                            {"objectUuid", object}, {"orderNumber", orderNumber}});
    };
    // Read by order number, the manual album runs 2, 5, 8, which are also its first three members.
    entry(kSampleManualAlbumUuid, uuidOf(8), 300);
    entry(kSampleManualAlbumUuid, uuidOf(2), 100);
    entry(kSampleManualAlbumUuid, uuidOf(5), 200);
    // By order number the gallery runs 28, 2, stack0, 5. Version 28 belongs to stack0 because the
    // writer puts index 27 into stack 27 / 9 % 3 = 0.
    entry(kSampleGalleryUuid, uuidOf(5), 768);
    entry(kSampleGalleryUuid, std::string("stack0"), 512);
    entry(kSampleGalleryUuid, uuidOf(2), 256);
    entry(kSampleGalleryUuid, uuidOf(28), 128);

    // The gallery shows the writer's stack "stack0" by its second member.
    if (SampleCell pick = uuidOf(28); !std::holds_alternative<std::monostate>(pick)) {
        // Written only from 28 versions on, and for the gallery alone; the writer stores another
        // state of the same stack for its first album.
        sink("QNStackState", SampleRow{{"modelId", rowId++}, {"stackUuid", std::string("stack0")}, {"albumUuid", std::string(kSampleGalleryUuid)},
                                       {"albumPick", pick}, {"isExpanded", int64_t{0}}});
    }
    // A stack whose rows are stored against their order.
    const std::pair<int64_t, int64_t> shuffled[] = {{2, 768}, {3, 256}, {4, 512}};
    // By order number the stack runs 3, 4, 2, while the rows are stored as 2, 3, 4. A version that
    // does not exist is skipped, so a small library has a shorter stack.
    for (const auto& [v, orderNumber] : shuffled) {
        SampleCell u = uuidOf(v);
        if (std::holds_alternative<std::monostate>(u)) continue;
        sink("QNStackContent", SampleRow{{"modelId", rowId++}, {"stackUuid", std::string(kSampleShuffledStackUuid)}, {"versionUuid", u},
                                         {"orderNumber", orderNumber}});
    }
}

}  // namespace

void addSampleAlbums(const SampleAlbumInputs& inputs, const SampleRowSink& sink) {
    AlbumRows rows(inputs, sink);
    rows.albums();
    rows.builtins();
    rows.members();
    rows.ordersAndStacks();
}

}  // namespace RM31_
