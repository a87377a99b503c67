// The tree of media groups a load hands the host: one group per folder and
// album of the library's tree, published albums gathered per service
// account, the synthetic top-level groups, the attribute dictionary of each
// finished group, icons, and the walks over the finished tree.

#include <algorithm>

#include "QNAlbum.h"
#include "QNAlbumEntity.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNStrings.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEPrismara31MediaObjectsProvider.h"
#include "VEPrismara31Plugin.h"
#include "VEPrismara31TreeBuild.h"

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kClassName = "VEPrismara31Plugin";
constexpr uint32_t kTreeLogMask = 256;
// Containers are built one call level per nesting level, and every later
// walk of the group tree is as deep: damaged data nested deeper than any
// library keeps would exhaust the stack, so what lies below is left out.
constexpr size_t kMaxContainerDepth = 256;
// The root group's type code less 500.
constexpr int64_t kRootGroupAttributeType = 98;

// These service names are compared whole with an album's service name, and they also start the ID
// of every account group, which rootGroup tests by prefix. A changed text has to suit both uses.
constexpr const char* kServiceNimbo = "SNQPublishServiceNimbo";
constexpr const char* kServiceFlickr = "SNQPublishServiceFlickr";
constexpr const char* kServiceFacebook = "SNQPublishServiceFacebook";
// Albums of this service are not gathered per account; childGroupsForFolderParentGroup builds them
// in place like ordinary albums.
constexpr const char* kServiceFeed = "SNQRSSServiceKey";

using Clock = VEPerfLoggerPrismara31::Clock;

// Matches only the types given to account groups, not the separate types of the single published
// albums inside them. rootGroup relies on that difference to lift accounts out of a folder and
// leave albums where they are.
bool isPublishServiceGroupType(const std::string& type) {
    return type == VEPrismaraProjectKestrelWebGalleryTypeIdentifier || type == VEPrismaraProjectFlickrTypeIdentifier ||
           type == VEPrismaraProjectFacebookTypeIdentifier;
}

std::string orNull(const std::optional<std::string>& s) { return s ? *s : "(null)"; }

// The object's ID as a string value sharing its text; null when it has none.
Value idValueOf(const VEMediaObject& object) {
    platform::SharedString id = object.sharedID();
    return id.str().empty() ? Value() : Value(id);
}

// A null record and a record without a uuid both give an empty string, so a caller cannot tell the
// two apart.
std::string uuidOf(const ZbModelPtr& record) {
    std::optional<std::string> uuid = record ? record->uuid() : std::nullopt;
    return uuid.value_or("");
}

}  // namespace

// ---- Type identifiers -------------------------------------------------------

std::string VEPrismara31Plugin::groupTypeIdentifierForObject(const ZbModelPtr& record) {
    // Folders are tried first, then albums. A null record fails both casts and ends as the unknown
    // type.
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(record)) {
        // Tested before the folder type, so the library folder gets its own identifier whatever
        // type it is stored with.
        if (folder->uuid() == std::optional<std::string>(QNFolderLibraryFolderFixedUuid)) return VEPrismaraLibraryFolderTypeIdentifier;
        switch (folder->folderType()) {
            case kQNFolderTypeProjectSubfolder: return VEPrismaraProjectFolderAlbumTypeIdentifier;
            case kQNFolderTypeProject: return VEPrismaraProjectAlbumTypeIdentifier;
            case kQNFolderTypeFolder:
                if (folder->isBuiltinSmartAlbumFolder()) return VEPrismaraLibraryAlbumsTypeIdentifier;
                if (folder->uuid() == std::optional<std::string>(QNFolderAllProjectsItemFixedUuid)) return VEPrismaraAllProjectsTypeIdentifier;
                return VEPrismaraFolderAlbumTypeIdentifier;
            default: return VEUnknownGroupTypeIdentifier;
        }
    }
    auto album = std::dynamic_pointer_cast<QNAlbum>(record);
    if (!album) return VEUnknownGroupTypeIdentifier;
    // The album type is read within its subclass, and one number means different things in each:
    // type 3 is a web gallery under subclass 3 but a smart web gallery under subclass 2.
    switch (album->albumSubclass()) {
        case 3:
            switch (album->albumType()) {
                case 1: return VEPrismaraUserAlbumTypeIdentifier;
                case 2: return VEPrismaraBookTypeIdentifier;
                case 3: return VEPrismaraWebGalleryTypeIdentifier;
                case 4: return VEPrismaraWebJournalTypeIdentifier;
                case 5: return VEPrismaraLightTableTypeIdentifier;
                case 6: return VEPrismaraImportTypeIdentifier;
                case 8: return VEPrismaraSlideShowTypeIdentifier;
                // Published albums are told apart by service. These identifiers belong to the
                // single album; the account group above it gets a project-level one in
                // childGroupsForFolderParentGroup. A missing service name or one not listed here,
                // the feed service included, gives the unknown type.
                case 7: {
                    const std::string service = album->serviceName().value_or("");
                    if (service == kServiceNimbo) return VEPrismaraAlbumKestrelWebGalleryTypeIdentifier;
                    if (service == kServiceFlickr) return VEPrismaraAlbumFlickrTypeIdentifier;
                    if (service == kServiceFacebook) return VEPrismaraAlbumFacebookTypeIdentifier;
                    return VEUnknownGroupTypeIdentifier;
                }
                // Within this subclass an unlisted album type still counts as a user album, while
                // an unlisted subclass gives the unknown type.
                default: return VEPrismaraUserAlbumTypeIdentifier;
            }
        case 2: {
            // The fixed uuids are compared before the general built-in test. With the order
            // reversed, a built-in album such as the flagged one would come out as a plain system
            // smart album and lose its own type and icon.
            const std::string uuid = album->uuid().value_or("");
            if (uuid == "allPhotosAlbum") return VEPrismaraAllPhotosTypeIdentifier;
            if (uuid == "peopleAlbum") return VEPrismaraFacesAlbumTypeIdentifier;
            if (uuid == "allPlacedPhotosAlbum") return VEPrismaraPlacesAlbumTypeIdentifier;
            if (uuid == "audioAlbum") return VEPrismaraAudioAlbumTypeIdentifier;
            if (uuid == "flaggedAlbum") return VEPrismaraFlaggedTypeIdentifier;
            if (album->isBuiltinSmartAlbum()) return VEPrismaraSystemSmartAlbumTypeIdentifier;
            if (album->albumType() == 3) return VEPrismaraSmartWebGalleryTypeIdentifier;
            return VEPrismaraUserSmartAlbumTypeIdentifier;
        }
        case 1: return VEPrismaraProjectAlbumTypeIdentifier;
        default: return VEUnknownGroupTypeIdentifier;
    }
}

std::string VEPrismara31Plugin::identifierForMediaGroupType(int64_t code) {
    // Codes are not unique per identifier: 1 and 2 both name the plain folder group, so the table
    // cannot be turned round without loss. The group attributes store a code less 500, so a stored
    // 98 has to become 598 before it finds the root group here.
    static const std::pair<int64_t, const char*> kCodes[] = {
        {1, VEFolderGroupTypeIdentifier},
        {2, VEFolderGroupTypeIdentifier},
        {3, VESmartFolderGroupTypeIdentifier},
        {4, VEFolderRootGroupTypeIdentifier},
        {500, VEPrismaraGenericAlbumTypeIdentifier},
        {501, VEPrismaraUserAlbumTypeIdentifier},
        {502, VEPrismaraUserSmartAlbumTypeIdentifier},
        {503, VEPrismaraSystemSmartAlbumTypeIdentifier},
        {504, VEPrismaraProjectAlbumTypeIdentifier},
        {505, VEPrismaraLibraryFolderTypeIdentifier},
        {506, VEPrismaraFolderAlbumTypeIdentifier},
        {507, VEPrismaraProjectFolderAlbumTypeIdentifier},
        {508, VEPrismaraBookTypeIdentifier},
        {509, VEPrismaraWebGalleryTypeIdentifier},
        {510, VEPrismaraWebJournalTypeIdentifier},
        {511, VEPrismaraLightTableTypeIdentifier},
        {512, VEPrismaraImportTypeIdentifier},
        {513, VEPrismaraSmartWebGalleryTypeIdentifier},
        {514, VEPrismaraProjectKestrelWebGalleryTypeIdentifier},
        {515, VEPrismaraAlbumKestrelWebGalleryTypeIdentifier},
        {516, VEPrismaraProjectFlickrTypeIdentifier},
        {517, VEPrismaraAlbumFlickrTypeIdentifier},
        {518, VEPrismaraProjectFacebookTypeIdentifier},
        {519, VEPrismaraSlideShowTypeIdentifier},
        {520, VEPrismaraAlbumFacebookTypeIdentifier},
        {521, VEPrismaraFacesAlbumTypeIdentifier},
        {522, VEPrismaraPlacesAlbumTypeIdentifier},
        {592, VEPrismaraTopLevelLibraryAlbumTypeIdentifier},
        {593, VEPrismaraProjectsAndAlbumsTypeIdentifier},
        {594, VEPrismaraAllPhotosTypeIdentifier},
        {595, VEPrismaraFlaggedTypeIdentifier},
        {596, VEPrismaraLibraryAlbumsTypeIdentifier},
        {597, VEPrismaraAllProjectsTypeIdentifier},
        {598, VEPrismaraRootGroupTypeIdentifier},
        {599, VEPrismaraMasterLibraryTypeIdentifier},
    };
    for (const auto& [c, identifier] : kCodes)
        if (c == code) return identifier;
    return VEUnknownGroupTypeIdentifier;
}

std::shared_ptr<VEImage> VEPrismara31Plugin::iconForMediaGroupTypeIdentifier(const std::string& identifier) const {
    // Both columns are plain C strings, and the search below compares their text with the
    // identifier. The first matching row wins, so a second row for the same type would have no
    // effect.
    static const std::pair<const char*, const char*> kIcons[] = {
        {VEPrismaraMasterLibraryTypeIdentifier, "List_Icons_Library"},
        {VEPrismaraLibraryFolderTypeIdentifier, "List_Icons_Library"},
        {VEPrismaraAllProjectsTypeIdentifier, "SL-allProjects"},
        {VEPrismaraLibraryAlbumsTypeIdentifier, "List_Icons_LibrarySAlbum"},
        {VEPrismaraFlaggedTypeIdentifier, "SL-flag-HUD"},
        {VEPrismaraAllPhotosTypeIdentifier, "SL-photos"},
        {VEPrismaraProjectsAndAlbumsTypeIdentifier, "no-icon"},
        {VEPrismaraTopLevelLibraryAlbumTypeIdentifier, "no-icon"},
        {VEPrismaraUserAlbumTypeIdentifier, "SL-album"},
        {VEPrismaraGenericAlbumTypeIdentifier, "Project_I_Album"},
        {VEPrismaraUserSmartAlbumTypeIdentifier, "SL-smartAlbum"},
        {VEPrismaraSystemSmartAlbumTypeIdentifier, "SL-smartAlbum"},
        {VEPrismaraProjectAlbumTypeIdentifier, "SL-project"},
        {VEPrismaraFolderAlbumTypeIdentifier, "SL-folder"},
        {VEPrismaraProjectFolderAlbumTypeIdentifier, "SL-folder"},
        {VEPrismaraBookTypeIdentifier, "SL-book"},
        {VEPrismaraWebGalleryTypeIdentifier, "SL-webpage"},
        {VEPrismaraWebJournalTypeIdentifier, "SL-webJournal"},
        {VEPrismaraLightTableTypeIdentifier, "SL-lightTable"},
        {VEPrismaraImportTypeIdentifier, "Project_I_Folder"},
        {VEPrismaraSmartWebGalleryTypeIdentifier, "SL-smartWebpage"},
        {VEPrismaraProjectKestrelWebGalleryTypeIdentifier, "SL-nimbo"},
        {VEPrismaraAlbumKestrelWebGalleryTypeIdentifier, "SL-nimbo"},
        {VEPrismaraProjectFlickrTypeIdentifier, "sl-icon_flickr"},
        {VEPrismaraAlbumFlickrTypeIdentifier, "sl-icon_flickr"},
        {VEPrismaraProjectFacebookTypeIdentifier, "sl-icon_facebook"},
        {VEPrismaraAlbumFacebookTypeIdentifier, "sl-icon_facebook"},
        {VEPrismaraSlideShowTypeIdentifier, "SL-slideshow"},
        {VEPrismaraFacesAlbumTypeIdentifier, "sl-icon-small_people"},
        {VEPrismaraPlacesAlbumTypeIdentifier, "sl-icon-small_places"},
        {VEPrismaraPlacesCountryAlbumTypeIdentifier, "sl-icon-small_places_country"},
        {VEPrismaraPlacesProvinceAlbumTypeIdentifier, "sl-icon-small_places_province"},
        {VEPrismaraPlacesCityAlbumTypeIdentifier, "sl-icon-small_places_city"},
        {VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier, "sl-icon-small_places_userdefined"},
        {VEPrismaraAudioAlbumTypeIdentifier, "audio"},
        {VEPrismaraDriftrollAlbumTypeIdentifier, "sl-icon-small_driftroll"},
    };
    // The root type has no row in the table. Without this test it would reach the last line and be
    // looked up by its identifier as if that were an icon name.
    if (identifier == VEPrismaraRootGroupTypeIdentifier) return rootMediaGroupIcon();
    for (const auto& [type, name] : kIcons)
        if (identifier == type) return iconNamed(name);
    // The host's own icon for any other identifier.
    return iconNamed(identifier);
}

bool VEPrismara31Plugin::shouldDisplayChildGroupsForMediaGroup(const VEMediaGroupPtr& group) const {
    // A missing group counts as one that shows its children. For the two types below only the
    // display is declined; their child groups stay in the tree.
    if (!group) return true;
    const std::string& type = group->typeIdentifier();
    return type != VEPrismaraAllProjectsTypeIdentifier && type != VEPrismaraFacesAlbumTypeIdentifier;
}

// ---- Building -----------------------------------------------------------------

VEMediaGroupPtr VEPrismara31Plugin::rootGroup(VEPrismara31LoadSnapshot& building) {
    // The order of the steps matters: the master images are loaded first, then the container tree
    // is built, then groups are moved to the top level and sorted, and the account groups are
    // added last. Up to the second cancel check a cancelled load gives null. Later cancels only
    // cut loops short, so a root that is returned may be incomplete and the caller has to check
    // for the cancel itself.
    if (isCancelLoadRequestPending()) return nullptr;
    const auto start = Clock::now();
    auto root = std::make_shared<VEMediaGroup>(shared_from_this(), VEPrismaraRootGroupTypeIdentifier);
    // The list is dropped and loaded again before any group is built, because the attribute pass
    // accepts a poster image as key photo only when the snapshot's master image list contains it.
    // The call below is made for its effect on the snapshot; its result is not used.
    unloadMasterImageList(building);
    masterImageList(building);
    if (isCancelLoadRequestPending()) return nullptr;
    // Carries what the recursive calls share: the path of open containers, the children read for
    // all folders, and the projects, published albums and All Photos album met on the way, which
    // the later steps here use.
    VEPrismara31TreeBuild build(building);

    const std::string title = rootMediaGroupTitle();
    root->setName(title);
    root->setIcon(iconForMediaGroupTypeIdentifier(root->typeIdentifier()));
    // The title is also the root's ID. Groups placed at the top level below take it as their
    // parent ID, so it has to be set before them.
    root->setID(title);
    // The root is its own parent: ID, name and parent key all hold the title.
    root->setAttributes(Dictionary{{VEPrismaraAlbumTypeKey, Value(kRootGroupAttributeType)},
                                   {VEPrismaraAlbumIDKey, Value(title)},
                                   {VEPrismaraAlbumNameKey, Value(title)},
                                   {VEPrismaraParentKey, Value(title)}});

    // Without a database or library folder the child list comes back empty, and the steps after it
    // still run.
    QNFolderPtr libraryFolder = building._database ? building._database->libraryFolder() : nullptr;
    if (libraryFolder) {
        // The library folder does not pass through mediaGroupForContainerParentID, so it is put on
        // the path by hand. A descendant that names it again is then recognised as a cycle.
        build.containerPath.push_back(uuidOf(libraryFolder));
        // Read once for all folders and handed to arrangedChildren at every level of the
        // recursion.
        build.folderChildren = QNFolder::readChildrenOfAllFoldersFromDatabase(building._database);
    }
    std::vector<VEMediaGroupPtr> children = childGroupsForFolderParentGroup(libraryFolder, root, build);
    // Only the recursion reads this index, so it is dropped before the remaining groups are built.
    build.folderChildren = {};

    // Service account groups leave their folder's group for a list of their own.
    std::vector<VEMediaGroupPtr> topLevel, publish;
    // Only the direct children of each top-level candidate are searched for account groups. A
    // candidate that held at least one is itself left off the top level.
    for (const VEMediaGroupPtr& child : children) {
        if (isCancelLoadRequestPending()) break;
        bool found = false;
        for (const VEMediaGroupPtr& grandchild : child->childGroups()) {
            if (isCancelLoadRequestPending()) break;
            if (!isPublishServiceGroupType(grandchild->typeIdentifier())) continue;
            publish.push_back(grandchild);
            found = true;
        }
        if (found) continue;
        const std::string id = child->ID();
        // An account group's ID is its service name, an underscore and the account, so this prefix
        // test keeps an account group lying directly under the library folder out of the top-level
        // list.
        if (id.starts_with(kServiceNimbo) || id.starts_with(kServiceFlickr) || id.starts_with(kServiceFacebook)) continue;
        topLevel.push_back(child);
    }

    // The root shows the objects of the All Photos album. The group only tells that the album is
    // in the list; the album record comes from the build state, where the recursion left it. A
    // fetch without a result gives the root an empty list.
    for (const VEMediaGroupPtr& group : topLevel) {
        if (isCancelLoadRequestPending()) break;
        if (group->typeIdentifier() != VEPrismaraAllPhotosTypeIdentifier) continue;
        if (build.allPhotosAlbum)
            root->setMediaObjects(mediaObjectsForAlbum(build.allPhotosAlbum, building, nullptr).value_or(std::vector<VEMediaObjectPtr>{}));
        break;
    }

    // The count is fixed before the loop because the body appends to the same vector; the appended
    // children are not meant to be examined in turn.
    for (size_t i = 0, n = topLevel.size(); i < n; ++i) {
        if (isCancelLoadRequestPending()) break;
        // A copy of the pointer, not a reference: appending below may move the vector's storage,
        // and a reference into it would then dangle.
        VEMediaGroupPtr group = topLevel[i];
        if (group->typeIdentifier() != VEPrismaraAllProjectsTypeIdentifier) continue;
        // Must run before the child list is replaced below, or the original children would be
        // lost. If All Projects holds a folder F with a project P inside, F moves to the top level
        // with P still in it, and All Projects afterwards lists P directly. P then hangs in the
        // tree twice, as one shared group.
        for (const VEMediaGroupPtr& child : group->childGroups()) {
            if (isCancelLoadRequestPending()) break;
            child->setParentID(root->ID());
            topLevel.push_back(child);
        }
        group->setChildGroups(build.allProjectGroups);
        break;
    }

    // The loop variable is a copy because the elements of an initializer list are const and could
    // not be moved into the vector. Both calls have to return a group, since each one is used
    // without a null test.
    for (VEMediaGroupPtr group : {facesGroup(building), placesGroup(building)}) {
        group->setParentID(root->ID());
        topLevel.push_back(std::move(group));
    }
    // Unlike the two groups above, this one is optional and adds no row when it has nothing to
    // show.
    if (VEMediaGroupPtr driftroll = driftrollGroup(build)) {
        driftroll->setParentID(root->ID());
        topLevel.push_back(driftroll);
    }

    // Sorting comes before the account groups are appended, so these stay at the end whatever the
    // order table says.
    topLevel = orderTopLevelGroups(std::move(topLevel));

    if (!publish.empty()) {
        for (const VEMediaGroupPtr& service : publish) {
            if (isCancelLoadRequestPending()) break;
            std::vector<VEMediaObjectPtr> objects;
            for (const VEMediaGroupPtr& albumGroup : service->childGroups()) {
                // A group does not keep its album record, so the album is found again through the
                // group pointer noted during the recursion. An album group without an entry adds
                // nothing.
                auto found = std::find_if(build.publishedAlbums.begin(), build.publishedAlbums.end(),
                                          [&](const auto& entry) { return entry.first == albumGroup; });
                std::optional<std::vector<VEMediaObjectPtr>> some;
                if (found != build.publishedAlbums.end()) some = mediaObjectsForAlbum(found->second, building, nullptr);
                // The lists are joined in album order without removing duplicates: a photo
                // published in two albums of one account appears twice in the account's list.
                if (some) objects.insert(objects.end(), some->begin(), some->end());
            }
            service->setMediaObjects(objects);
        }
        std::stable_sort(publish.begin(), publish.end(), [](const VEMediaGroupPtr& a, const VEMediaGroupPtr& b) {
            // A non-zero result means the types differ and decides at once, which keeps the
            // accounts of one service together. Names count only within the same type.
            if (int c = platform::compare(a->typeIdentifier(), b->typeIdentifier())) return c < 0;
            return platform::compare(a->name(), b->name()) < 0;
        });
        topLevel.insert(topLevel.end(), publish.begin(), publish.end());
    }
    root->setChildGroups(std::move(topLevel));

    if (auto perf = perfLogger()) perf->recordRootGroupTime(start);
    return root;
}

std::vector<VEMediaGroupPtr> VEPrismara31Plugin::orderTopLevelGroups(std::vector<VEMediaGroupPtr> groups) const {
    // Each group is ranked on its own, so two groups of one type both keep
    // their places rather than share one row.
    std::vector<std::pair<int64_t, VEMediaGroupPtr>> ranked;
    // Groups without a row are numbered from the table's size upward. With five rows indexed 0 to
    // 4, the first unlisted group gets 5 and the next 6, so they follow the listed ones in the
    // order they came.
    auto next = static_cast<int64_t>(_topLevelContainerOrder.size());
    for (VEMediaGroupPtr& group : groups) {
        // A cancel here leaves the remaining groups out of the result altogether.
        if (isCancelLoadRequestPending()) break;
        const Value& row = _topLevelContainerOrder.get(group->typeIdentifier());
        const int64_t index = row.isDictionary() ? row.dictionary().get("index").longLongValue() : next++;
        ranked.emplace_back(index, std::move(group));
    }
    // A stable sort, so groups with the same index keep their incoming order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VEMediaGroupPtr> ordered;
    for (auto& entry : ranked) ordered.push_back(std::move(entry.second));
    return ordered;
}

std::vector<VEMediaGroupPtr> VEPrismara31Plugin::childGroupsForFolderParentGroup(const ZbModelPtr& container, const VEMediaGroupPtr&,
                                                                                 VEPrismara31TreeBuild& build) {
    const auto start = Clock::now();
    // Adds up the time spent in nested calls so that it can be taken off this folder's own time at
    // the end.
    Clock::duration nested{};
    std::vector<VEMediaGroupPtr> result;
    auto folder = std::dynamic_pointer_cast<QNFolder>(container);
    // A container that is not a folder has no children here, so albums end the recursion. The
    // early return below also skips the time record.
    std::optional<ZbModelArray> children = folder ? folder->arrangedChildren(build.folderChildren) : std::nullopt;
    if (!children || children->empty()) return result;
    const std::string folderUuid = uuidOf(folder);

    auto nestedGroup = [&](const ZbModelPtr& child, const std::string& parentID) {
        const auto t0 = Clock::now();
        VEMediaGroupPtr group = mediaGroupForContainerParentID(child, parentID, build);
        nested += Clock::now() - t0;
        return group;
    };

    // One group per service and account, for this folder's children.
    std::vector<std::pair<std::pair<std::string, std::string>, VEMediaGroupPtr>> serviceGroups;
    for (const ZbModelPtr& child : *children) {
        auto album = std::dynamic_pointer_cast<QNAlbum>(child);
        std::optional<std::string> service = album ? album->serviceName() : std::nullopt;
        // Only an album of type 7 with a service other than the feed goes on to the account
        // grouping. The null test stands first because the later conditions read the album.
        if (!album || album->albumType() != 7 || !service || *service == kServiceFeed) {
            if (VEMediaGroupPtr group = nestedGroup(child, folderUuid)) result.push_back(std::move(group));
            continue;
        }
        std::string account = album->serviceFullName().value_or("");
        // The full name is preferred, the account name is the substitute. With neither there is no
        // key to group by, so the album is logged and left out.
        if (account.empty()) account = album->serviceAccountName().value_or("");
        if (account.empty()) {
            platform::systemLog("WARNING: missing serviceAccountName for service " + *service + " album " + orNull(album->displayName()));
            continue;
        }
        auto key = std::make_pair(*service, account);
        // Service and account are compared together, so the same account name at two services
        // gives two groups.
        auto found = std::find_if(serviceGroups.begin(), serviceGroups.end(), [&](const auto& entry) { return entry.first == key; });
        VEMediaGroupPtr serviceGroup;
        if (found != serviceGroups.end()) {
            serviceGroup = found->second;
        } else {
            std::string type;
            if (*service == kServiceNimbo) type = VEPrismaraProjectKestrelWebGalleryTypeIdentifier;
            else if (*service == kServiceFacebook) type = VEPrismaraProjectFacebookTypeIdentifier;
            else if (*service == kServiceFlickr) type = VEPrismaraProjectFlickrTypeIdentifier;
            serviceGroup = std::make_shared<VEMediaGroup>(shared_from_this(), type);
            serviceGroup->setName(account);
            serviceGroup->setIcon(iconForMediaGroupTypeIdentifier(type));
            // For the Flickr service and an account named demo this gives
            // SNQPublishServiceFlickr_demo. rootGroup's prefix test depends on the service name
            // coming first.
            serviceGroup->setID(*service + "_" + account);
            serviceGroup->setParentID(folderUuid);
            serviceGroups.emplace_back(key, serviceGroup);
            // Added when its first album is met, so the account group takes that album's place
            // among the folder's children. Later albums of the account join it there.
            result.push_back(serviceGroup);
        }
        // The album's parent is the account group, not the folder it is stored in. An album that
        // yields no group leaves the account group in place, even if it stays empty.
        if (VEMediaGroupPtr albumGroup = nestedGroup(album, serviceGroup->ID())) {
            serviceGroup->addChildGroup(albumGroup);
            // rootGroup needs this pairing to collect the account's media objects.
            build.publishedAlbums.emplace_back(albumGroup, album);
        }
    }
    // Moving the start forward by the nested time leaves only this call's own share. With 100 ms
    // in total and 70 ms nested, the start moves by 70 ms and 30 ms remain.
    if (auto perf = perfLogger()) perf->recordChildGroupsForFolderTime(start + nested);
    return result;
}

VEMediaGroupPtr VEPrismara31Plugin::mediaGroupForContainerParentID(const ZbModelPtr& container, const std::string& parentID,
                                                                   VEPrismara31TreeBuild& build) {
    // A null container is treated like one without a uuid and is refused by the test below.
    std::optional<std::string> uuid = container ? container->uuid() : std::nullopt;
    // A container already being built above this one closes a cycle of the
    // stored tree: it is left out like a direct self-reference.
    if (!uuid || *uuid == parentID ||
        std::find(build.containerPath.begin(), build.containerPath.end(), *uuid) != build.containerPath.end()) {
        VELogDef("Circular reference or nil uuid detected. Parent uuid " + parentID + ". Ignoring child with uuid " + orNull(uuid) + ".",
                 kTreeLogMask, kClassName);
        return nullptr;
    }
    // Tested before a group is created or children are read, so whatever lies below these
    // containers is left out with them.
    static const char* const kBuiltApart[] = {"trashAlbum", "TrashFolder", "rejectedAlbum", "allPlacedPhotosAlbum", "QNDriftrollFolder"};
    for (const char* skipped : kBuiltApart)
        if (*uuid == skipped) return nullptr;

    const std::string type = groupTypeIdentifierForObject(container);
    auto group = std::make_shared<VEMediaGroup>(shared_from_this(), type);
    std::optional<std::string> name;
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(container)) name = folder->displayName();
    else if (auto album = std::dynamic_pointer_cast<QNAlbum>(container)) name = album->displayName();
    group->setName(name.value_or(""));
    group->setIcon(iconForMediaGroupTypeIdentifier(type));
    group->setID(*uuid);
    group->setParentID(parentID);

    // The library folder, when there is one, fills the first path entry, so its direct children
    // are built at size 1. A container 255 levels below it still gets children; one 256 levels
    // below is built itself but finds the path full and stays without them.
    if (build.containerPath.size() < kMaxContainerDepth) {
        // The path holds only the containers open above the current one. Removing the entry again
        // after the recursion lets the same container appear in two separate branches; left in
        // place, it would make the second look like a cycle.
        build.containerPath.push_back(*uuid);
        group->setChildGroups(childGroupsForFolderParentGroup(container, group, build));
        build.containerPath.pop_back();
    } else if (!build.depthLimitReached) {
        // Set so that the message is logged once per build, not for each container at the limit.
        build.depthLimitReached = true;
        VELogDef("Containers nested more than " + std::to_string(kMaxContainerDepth) + " levels deep are left out, below uuid " + *uuid + ".",
                 kTreeLogMask, kClassName);
    }

    // A deferred container gets its name, icon, ID and children now, but neither media objects nor
    // attributes in this pass.
    const bool deferred = shouldDeferMediaObjectsRetrievalForContainer(container);
    if (!deferred) group->setMediaObjects(mediaObjectsForAlbumOrFolderInGroup(container, group, build.snapshot, nullptr));
    // Projects are collected at any depth. A project is added after its children were built, so
    // projects nested in it come earlier in the list.
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(container); folder && folder->folderType() == kQNFolderTypeProject)
        build.allProjectGroups.push_back(group);
    if (type == VEPrismaraAllPhotosTypeIdentifier) build.allPhotosAlbum = std::dynamic_pointer_cast<QNAlbum>(container);
    // Comes last because the attributes are read from the group: ID, name, parent ID and media
    // objects all have to be set by then.
    if (!deferred) addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(container, group, std::nullopt, build.snapshot);
    return group;
}

void VEPrismara31Plugin::addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(const ZbModelPtr& container,
                                                                                         const VEMediaGroupPtr& group,
                                                                                         const std::optional<std::string>& keyPhotoUuid,
                                                                                         const VEPrismara31LoadSnapshot& snapshot) {
    if (!group) return;
    const auto start = Clock::now();
    const Dictionary previous = group->attributes();
    Dictionary attributes;
    // Room for the keys set here and those the group had, each counted once.
    static const char* const kOwnKeys[] = {VEPrismaraAlbumIDKey,         VEPrismaraAlbumNameKey, VEPrismaraParentKey,     VEPrismaraAlbumTypeKey,
                                           VEPrismaraProjectKeyPhotoKey, VEPrismaraMasterKey,    VEPrismaraPhotoCountKey, VEPrismaraKeyListKey};
    size_t room = previous.size();
    // The comparison adds 1 for each own key the group lacks. With three earlier attributes, one
    // of them among the eight own keys, the room is 3 + 7 = 10.
    for (const char* key : kOwnKeys) room += previous.find(key) == nullptr;
    attributes.reserve(room);
    attributes.set(VEPrismaraAlbumIDKey, Value(group->ID()));
    attributes.set(VEPrismaraAlbumNameKey, Value(group->name()));
    attributes.set(VEPrismaraParentKey, Value(group->parentID()));
    // A type without a code gives 0 and sets no type attribute. Otherwise the code is stored less
    // 500, so a user album with code 501 is stored as 1.
    if (int code = VEMediaGroup::mediaGroupTypeForIdentifier(group->typeIdentifier())) attributes.set(VEPrismaraAlbumTypeKey, Value(code - 500));
    // The place of this loop decides which value wins. Earlier attributes replace the ID, name,
    // parent and type set just above, while the key photo, master mark, count and key list set
    // further down replace the earlier ones.
    for (const auto& [key, value] : previous) attributes.set(key, value);

    // What the group holds now; asking must not start a fetch.
    std::vector<VEMediaObjectPtr> objects;
    auto provider = std::dynamic_pointer_cast<VEPrismara31MediaObjectsProvider>(group->mediaObjectsProvider());
    objects = provider ? provider->heldMediaObjects() : group->mediaObjectsAsync();

    // The objects' IDs are texts the objects keep: the attributes share them.
    std::optional<std::string> keyPhoto = keyPhotoUuid;
    // For a folder or album the record's own poster replaces the passed uuid, even when the record
    // has none. The argument counts only for other containers.
    if (auto folder = std::dynamic_pointer_cast<QNFolder>(container)) keyPhoto = folder->posterVersionUuid();
    else if (auto album = std::dynamic_pointer_cast<QNAlbum>(container)) keyPhoto = album->posterVersionUuid();
    Value keyPhotoValue;
    // A poster missing from the master image list is not used; the first held object stands in for
    // it. If that has no ID either, or nothing is held, the key is removed.
    if (keyPhoto && snapshot._masterImageList.count(*keyPhoto)) keyPhotoValue = Value(std::move(*keyPhoto));
    else if (!objects.empty()) keyPhotoValue = idValueOf(*objects.front());
    if (!keyPhotoValue.isNull()) attributes.set(VEPrismaraProjectKeyPhotoKey, std::move(keyPhotoValue));
    else attributes.erase(VEPrismaraProjectKeyPhotoKey);

    if (group->typeIdentifier() == VEPrismaraMasterLibraryTypeIdentifier) attributes.set(VEPrismaraMasterKey, Value(1));
    // Counts every held object, while the key list below skips objects without an ID. Three
    // objects, one of them without an ID, give a count of 3 and a list of 2.
    attributes.set(VEPrismaraPhotoCountKey, Value(static_cast<unsigned long long>(objects.size())));
    if (!objects.empty()) {
        platform::Array keys;
        keys.reserve(objects.size());
        for (const VEMediaObjectPtr& object : objects) {
            if (Value id = idValueOf(*object); !id.isNull()) keys.push_back(std::move(id));
        }
        attributes.set(VEPrismaraKeyListKey, Value(std::move(keys)));
    } else {
        // Removes a list copied from the earlier attributes, which would contradict the count of
        // 0.
        attributes.erase(VEPrismaraKeyListKey);
    }
    group->setAttributes(std::move(attributes));
    if (auto perf = perfLogger()) perf->recordAddPasteboardAttributesTime(start);
}

VEMediaGroupPtr VEPrismara31Plugin::driftrollGroup(VEPrismara31TreeBuild& build) {
    const QNDatabasePtr& db = build.snapshot._database;
    auto folders = db ? db->folderEntity() : nullptr;
    // Each lookup step passes a null on to the next, so a missing database, entity, folder or
    // album all end in the same null result.
    auto folder = folders ? std::dynamic_pointer_cast<QNFolder>(folders->modelForUuid(std::string(QNFolderStreamFolderFixedUuid))) : nullptr;
    std::shared_ptr<QNAlbum> album = folder ? folder->implicitAlbum() : nullptr;
    if (!album) return nullptr;
    std::vector<VEMediaObjectPtr> objects = mediaObjectsForAlbum(album, build.snapshot, nullptr).value_or(std::vector<VEMediaObjectPtr>{});
    // An empty album gives no group, and rootGroup then adds no row for it.
    if (objects.empty()) return nullptr;
    auto group = std::make_shared<VEMediaGroup>(shared_from_this(), VEPrismaraDriftrollAlbumTypeIdentifier);
    group->setSourcePluginIdentifier(pluginIdentifier());
    group->setName(QNStrings::localizedString(QNFolderStreamFolderFixedUuid));
    group->setIcon(iconForMediaGroupTypeIdentifier(group->typeIdentifier()));
    group->setID(QNFolderStreamFolderFixedUuid);
    group->setMediaObjects(objects);
    // The album passed here supplies the poster for the key photo; the objects set just above
    // supply the count, the key list and the substitute key photo.
    addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(album, group, std::nullopt, build.snapshot);
    return group;
}

// ---- Walks over the finished tree -------------------------------------------

void VEPrismara31Plugin::_recursiveForMediaGroupObjsSetGroupsSetGroupsArray(const VEMediaGroupPtr& group,
                                                                           std::unordered_set<VEMediaObjectPtr>* objects,
                                                                           std::unordered_set<VEMediaGroupPtr>* groups,
                                                                           std::vector<VEMediaGroupPtr>* groupsArray) {
    // Each of the three collections may be null and is then not filled.
    if (!group) return;
    // The set also marks visited groups: one reached a second time is skipped with everything
    // below it. Without the set there is no such check, and a group hanging in two places is
    // walked twice. The array is filled only together with the set, each parent before its
    // children.
    if (groups) {
        if (!groups->insert(group).second) return;
        if (groupsArray) groupsArray->push_back(group);
    }
    // The projects listed under All Projects are the same groups that hang elsewhere in the tree,
    // so the walk reaches them there. The All Projects group itself and its own objects are still
    // collected.
    if (group->typeIdentifier() != VEPrismaraAllProjectsTypeIdentifier)
        for (const VEMediaGroupPtr& child : group->childGroups())
            _recursiveForMediaGroupObjsSetGroupsSetGroupsArray(child, objects, groups, groupsArray);
    // The set keeps an object once, however many groups hold it.
    if (objects)
        for (const VEMediaObjectPtr& object : group->mediaObjectsAsync()) objects->insert(object);
}

std::vector<VEMediaGroupPtr> VEPrismara31Plugin::mediaGroups() const {
    // The set only guards against repeats; the vector keeps the walking order, which an unordered
    // set would lose. Without a root group the result is empty.
    std::unordered_set<VEMediaGroupPtr> groups;
    std::vector<VEMediaGroupPtr> walked;
    _recursiveForMediaGroupObjsSetGroupsSetGroupsArray(rootMediaGroup(), nullptr, &groups, &walked);
    return walked;
}
