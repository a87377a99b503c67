// Media objects and groups to and from the pasteboard. What is read back may
// have been written by any program: every value is checked for its kind,
// dates are brought into range, and the group tree is rebuilt without
// cycles and without nesting past a bound.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "DateTime.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VEMediaBrowserPrivate.h"
#include "VEPrismara31Plugin.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

// Groups are written under this type and under the folder type with the same content. Only the
// folder type is read back here.
constexpr const char* kAlbumDataListType = "AlbumDataListPboardType";
// The pair for objects works in the same way: both types get the same dictionary, and only the
// image data type is read back.
constexpr const char* kImageDataListType = "ImageDataListPboardType";
constexpr const char* kPrismaraImageDataType = "PrismaraImageDataPboardType";
constexpr const char* kPrismaraFolderDataType = "PrismaraFolderDataPboardType";
// The group attribute under which albumsInDictionary stores the ID of a project's key photo.
constexpr const char* kKeyPhotoKey = "KeyPhotoKey";
// The media source type given to each object rebuilt from the pasteboard.
constexpr int kPasteboardMediaSourceType = 0x102;
// Groups nested deeper than this are left at the top.
constexpr size_t kMaxPasteboardTreeDepth = 64;
// Type codes beyond this are no type of ours (and keep the sum below in range).
constexpr int64_t kMaxTypeCodeMagnitude = int64_t{1} << 40;

// A change date read as whole seconds since 2001: floored; the distant past
// for a negative value, one past the distant future, a non-number or none.
Date pasteboardDate(const Value& value) {
    double seconds;
    switch (value.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Bool: {
            // A Bool shares this path and counts as a whole number of seconds, as an Int does.
            const int64_t whole = value.longLongValue();
            if (whole < 0) return platform::kDistantPast;
            seconds = static_cast<double>(whole);
            break;
        }
        // Unsigned numbers have their own case because those above the signed range would not fit
        // a signed 64-bit number.
        case Value::Kind::UInt: seconds = static_cast<double>(value.unsignedLongLongValue()); break;
        // The floor comes before the range check: 12.7 becomes 12, while -0.5 becomes -1 and so
        // the distant past.
        case Value::Kind::Double: seconds = std::floor(value.doubleValue()); break;
        default: return platform::kDistantPast;
    }
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends in the distant past.
    if (!(seconds >= 0) || seconds > platform::kDistantFuture.seconds) return platform::kDistantPast;
    return Date{seconds};
}

// A text entry: nothing when missing; false when it is there but not a text.
bool readText(const Dictionary& d, const char* key, std::optional<std::string>& out) {
    // A missing entry leaves the output as it was, so callers start with an empty optional. False
    // is the sign to refuse the whole entry.
    const Value& v = d.get(key);
    if (v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.string();
    return true;
}

// The text form of an ID: a text as it is, a number in decimal; nothing
// when missing; false for any other kind.
bool readIdentifier(const Dictionary& d, const char* key, std::string& out) {
    // The number 42 and the text "42" give the same ID, so a parent link still matches when one
    // side was written as a number and the other as a text.
    const Value& v = d.get(key);
    if (v.isNull()) return true;
    if (!v.isString() && !v.isNumber()) return false;
    out = v.description();
    return true;
}

std::string describe(const Value& v) { return v.isNull() ? "(null)" : v.description(); }

// The entry is null when the value was no dictionary at all, and the message then shows "(null)"
// for both parts.
void logUnreadableEntry(const Dictionary* entry) {
    Value caption = entry ? entry->get(VEPrismaraCaptionKey) : Value();
    Value path = entry ? entry->get(VEPrismaraImagePathKey) : Value();
    platform::systemLog("Error reading Prismara Library.  Image object caption: " + describe(caption) +
                        ", image path: " + describe(path));
}

// The entries that must have the right kind before an object is made. Reading them first means no
// half-filled object has to be undone.
struct EntryFields {
    std::optional<std::string> caption, imagePath, thumbPath;
    Date modificationDate;
};

bool readEntryFields(const Dictionary& entry, EntryFields& out) {
    // One entry of the wrong kind refuses the whole object, while a missing one is accepted. An
    // odd date refuses nothing, as pasteboardDate turns it into the distant past.
    if (!readText(entry, VEPrismaraCaptionKey, out.caption) || !readText(entry, VEPrismaraImagePathKey, out.imagePath) ||
        !readText(entry, VEPrismaraThumbPathKey, out.thumbPath))
        return false;
    out.modificationDate = pasteboardDate(entry.get(VEPrismaraModDateAsTimerIntervalKey));
    return true;
}

VEMediaObjectPtr makeObject(int mediaType, const std::string& id, const Dictionary& entry, const EntryFields& fields,
                            const std::string& pluginIdentifier) {
    auto object = std::make_shared<VEMediaObject>(mediaType, fields.caption);
    object->setMediaSourceType(kPasteboardMediaSourceType);
    object->setSourcePluginIdentifier(pluginIdentifier);
    object->setID(id);
    object->setModificationDate(fields.modificationDate);
    // A missing path becomes an empty text, so the object itself no longer shows the difference.
    // The entry kept below still does.
    object->setPath(fields.imagePath.value_or(""));
    object->setThumbnailPath(fields.thumbPath.value_or(""));
    // The whole entry is kept, including keys not read here, so dictionaryWithPhotos can write
    // them out again.
    object->setSourceProperties(entry);
    return object;
}

// The objects of each descendant group, depth first in child order; each
// group once, whatever links it twice.
std::vector<VEMediaObjectPtr> subtreeObjects(const VEMediaGroupPtr& group, bool projectsOnly) {
    std::vector<VEMediaObjectPtr> out;
    if (!group) return out;
    // The starting group counts as visited from the outset, so a link back to it adds nothing and
    // its own objects stay out of the result.
    std::unordered_set<const VEMediaGroup*> visited{group.get()};
    // Each level holds a copy of a child list and the index of the next child. Keeping the levels
    // in a vector means that a deep tree does not use up the call stack.
    std::vector<std::pair<std::vector<VEMediaGroupPtr>, size_t>> stack;
    stack.emplace_back(group->childGroups(), 0);
    while (!stack.empty()) {
        // These names refer into the vector, so they must not be used after the push or the pop
        // below, which may move or remove the level.
        auto& [children, next] = stack.back();
        if (next == children.size()) {
            stack.pop_back();
            continue;
        }
        // The child is copied and the index moved on before a new level is pushed, so the walk
        // resumes at the next sibling.
        VEMediaGroupPtr child = children[next++];
        if (!child || !visited.insert(child.get()).second) continue;
        // The test decides only whose objects are taken. A group that is no project is still
        // descended into, so projects inside nested folders are found.
        if (!projectsOnly || child->typeIdentifier() == VEPrismaraProjectAlbumTypeIdentifier) {
            std::vector<VEMediaObjectPtr> objects = child->mediaObjectsAsync();
            out.insert(out.end(), objects.begin(), objects.end());
        }
        stack.emplace_back(child->childGroups(), 0);
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> VEPrismara31Plugin::supportedPasteboardTypes() {
    return {{kAlbumDataListType, kImageDataListType, kPrismaraImageDataType, kPrismaraFolderDataType}};
}

// ---- Writing ------------------------------------------------------------------

Dictionary VEPrismara31Plugin::dictionaryWithPhotos(const std::vector<VEMediaObjectPtr>& objects) {
    // Keyed by object ID, which photosInDictionary reads back as the ID. Objects without an ID are
    // left out, and of two with the same ID the later one stays.
    Dictionary photos;
    for (const VEMediaObjectPtr& object : objects) {
        if (!object) continue;
        const std::string id = object->ID();
        if (id.empty()) continue;
        Dictionary properties = object->sourceProperties();
        // Taken out of a copy, so the object itself keeps its resolution.
        properties.erase(VEMediaObjectResolutionKey);
        photos.set(id, Value(std::move(properties)));
    }
    return photos;
}

// Writes each group's attributes as an album entry and puts the objects in one master list beside
// them. On reading, the key list inside the attributes says which of those objects a group holds.
Dictionary VEPrismara31Plugin::dictionaryWithAlbums(const std::vector<VEMediaGroupPtr>& groups) {
    Array albums;
    Dictionary masters;
    for (const VEMediaGroupPtr& group : groups) {
        if (!group) continue;
        Dictionary attributes = group->attributes();
        // A group without attributes is left out together with its objects, as no album entry
        // could refer to them.
        if (attributes.empty()) continue;
        albums.push_back(Value(std::move(attributes)));
        for (const VEMediaObjectPtr& object : group->mediaObjects()) {
            if (!object) continue;
            Dictionary properties = object->sourceProperties();
            const std::string id = object->ID();
            if (properties.empty() || id.empty()) continue;
            // An object held by several groups is stored once under its ID, and each group's key
            // list can refer to it.
            masters.set(id, Value(std::move(properties)));
        }
    }
    return Dictionary{{VEPrismaraListOfAlbumsKey, Value(std::move(albums))},
                      {VEPrismaraMasterImageListKey, Value(std::move(masters))}};
}

bool VEPrismara31Plugin::writeMediaObjectsToPasteboard(const std::vector<VEMediaObjectPtr>& objects, VEPasteboard& pasteboard) {
    // The host writes first and the plug-in's types are added afterwards. The host's answer counts
    // only when there is nothing to add.
    const bool hostAnswer = VEMediaManager::writeMediaObjectsToPasteboard(objects, pasteboard);
    if (objects.empty()) return hostAnswer;
    const Value photos(dictionaryWithPhotos(objects));
    // The types are announced before their data are set. One value serves both, so the two cannot
    // differ.
    pasteboard.addTypesOwner({kImageDataListType, kPrismaraImageDataType}, shared_from_this());
    pasteboard.setPropertyListForType(photos, kPrismaraImageDataType);
    pasteboard.setPropertyListForType(photos, kImageDataListType);
    return true;
}

bool VEPrismara31Plugin::writeMediaGroupsToPasteboard(const std::vector<VEMediaGroupPtr>& groups, VEPasteboard& pasteboard) {
    // Follows the same order as for objects: the host first, then the two group types with one
    // shared value.
    const bool hostAnswer = VEMediaManager::writeMediaGroupsToPasteboard(groups, pasteboard);
    if (groups.empty()) return hostAnswer;
    const Value albums(dictionaryWithAlbums(groups));
    pasteboard.addTypesOwner({kAlbumDataListType, kPrismaraFolderDataType}, shared_from_this());
    pasteboard.setPropertyListForType(albums, kPrismaraFolderDataType);
    pasteboard.setPropertyListForType(albums, kAlbumDataListType);
    return true;
}

// ---- Reading objects ----------------------------------------------------------

std::optional<std::vector<VEMediaObjectPtr>> VEPrismara31Plugin::mediaObjectsFromPasteboard(VEPasteboard& pasteboard) {
    // No answer means that the pasteboard has no data of this type. An empty list means that there
    // were data, but no entry that could be used.
    Value plist = pasteboard.propertyListForType(kPrismaraImageDataType);
    if (plist.isNull()) return std::nullopt;
    // Anything but a dictionary holds no entries.
    return photosInDictionary(plist.isDictionary() ? plist.dictionary() : Dictionary());
}

std::vector<VEMediaObjectPtr> VEPrismara31Plugin::photosInDictionary(const Dictionary& dictionary) const {
    std::vector<VEMediaObjectPtr> objects;
    for (const auto& [id, value] : dictionary) {
        // A null value is skipped in silence, while any other unusable value is logged. Neither
        // stops the entries after it.
        if (value.isNull()) continue;
        EntryFields fields;
        std::optional<std::string> mediaType;
        if (!value.isDictionary() || !readText(value.dictionary(), VEPrismaraMediaTypeKey, mediaType) ||
            !readEntryFields(value.dictionary(), fields)) {
            logUnreadableEntry(value.isDictionary() ? &value.dictionary() : nullptr);
            continue;
        }
        // Only movies are told apart here; audio comes back as an image.
        const int type = mediaType == "Movie" ? VEMediaTypeMovie : VEMediaTypeImage;
        // The dictionary's key becomes the object's ID. An ID inside the entry would only be kept
        // among its source properties.
        objects.push_back(makeObject(type, id, value.dictionary(), fields, pluginIdentifier()));
    }
    return objects;
}

// ---- Reading groups -----------------------------------------------------------

std::optional<std::vector<VEMediaGroupPtr>> VEPrismara31Plugin::mediaGroupsFromPasteboard(VEPasteboard& pasteboard) {
    Value plist = pasteboard.propertyListForType(kPrismaraFolderDataType);
    if (plist.isNull()) return std::nullopt;
    return albumsInDictionary(plist.isDictionary() ? plist.dictionary() : Dictionary());
}

// Builds one group from an album entry, or none if the type, name, ID or parent has the wrong
// kind. It links nothing: the parent's ID is only noted, and linkPasteboardTree uses it later.
VEMediaGroupPtr VEPrismara31Plugin::mediaGroupWithDictionary(const Dictionary& dictionary) {
    int64_t code = 500;
    const Value& typeValue = dictionary.get(VEPrismaraAlbumTypeKey);
    if (!typeValue.isNull()) {
        if (!typeValue.isNumber() && !typeValue.isString()) return nullptr;
        const int64_t stored = typeValue.longLongValue();
        // The stored code is moved up by 500, so 3 becomes 503, and a missing code counts as 500.
        // A code outside the bound becomes 0 and is not added to, so the sum cannot overflow.
        code = stored > -kMaxTypeCodeMagnitude && stored < kMaxTypeCodeMagnitude ? stored + 500 : 0;
    }
    std::optional<std::string> name;
    std::string id, parentId;
    if (!readText(dictionary, VEPrismaraAlbumNameKey, name) || !readIdentifier(dictionary, VEPrismaraAlbumIDKey, id) ||
        !readIdentifier(dictionary, VEPrismaraParentKey, parentId))
        return nullptr;

    const std::string type = identifierForMediaGroupType(code);
    auto group = std::make_shared<VEMediaGroup>(shared_from_this(), type);
    group->setName(changeAsterixToStars(name.value_or("")));
    // An ID or parent that is missing or empty is not set, so the group keeps what it was created
    // with.
    if (!id.empty()) group->setID(id);
    if (!parentId.empty()) group->setParentID(parentId);
    group->setIcon(iconForMediaGroupTypeIdentifier(type));
    // The whole entry becomes the attributes, key list included, which lets dictionaryWithAlbums
    // write the group out again.
    group->setAttributes(dictionary);
    platform::systemLog("Created new media group: " + group->description() + " with dictionary: " +
                        Value(dictionary).description());
    return group;
}

namespace {

using ObjectsById = std::unordered_map<std::string, VEMediaObjectPtr>;

// What the groups of a pasteboard dictionary are, in their order, before the tree is linked.
struct PasteboardGroups {
    // A flat list of all groups that may take a place in the tree, nested ones too.
    // albumsInDictionary returns it as it is, with the links added.
    std::vector<VEMediaGroupPtr> result;
    // Keyed by the parent's ID as written, which may belong to no group. Whether a child is really
    // linked is settled in linkPasteboardTree.
    std::unordered_map<std::string, std::vector<VEMediaGroupPtr>> childrenOfId;
    // Holds the first group of each ID, so a project entry can find its group.
    std::unordered_map<std::string, VEMediaGroupPtr> groupsById;
    VEMediaGroupPtr root, allProjects;
};

// An ID that is no text, or that names no object, gives null, and callers skip it.
VEMediaObjectPtr objectForId(const ObjectsById& objectsById, const Value& id) {
    if (!id.isString()) return nullptr;
    auto found = objectsById.find(id.string());
    return found == objectsById.end() ? nullptr : found->second;
}

// The objects of the dictionary's master image list, by their ids.
ObjectsById objectsInDictionary(const Dictionary& dictionary, const std::string& pluginIdentifier) {
    std::unordered_map<std::string, VEMediaObjectPtr> objectsById;
    // A master list that is missing or no dictionary gives no objects. The groups are still built,
    // only without pictures.
    if (const Value& masters = dictionary.get(VEPrismaraMasterImageListKey); masters.isDictionary()) {
        for (const auto& [id, value] : masters.dictionary()) {
            if (value.isNull()) continue;
            if (!value.isDictionary()) {
                logUnreadableEntry(nullptr);
                continue;
            }
            const Dictionary& entry = value.dictionary();
            // The catalogue keeps the type under the plug-in's own key.
            const Value& mediaType =
                entry.contains(VEMediaTypeKey) ? entry.get(VEMediaTypeKey) : entry.get(VEPrismaraMediaTypeKey);
            const std::string typeText = mediaType.isString() ? mediaType.string() : "";
            const int type = typeText == "Image" ? VEMediaTypeImage
                           : typeText == "Movie" ? VEMediaTypeMovie
                           : typeText == "Audio" ? VEMediaTypeAudio
                                                 : 0;
            // Zero marks a type that is none of the three texts. The object is skipped, and key
            // lists that name it pass over it later.
            if (type == 0) {
                platform::systemLog("Prismara data includes unknown media type " +
                                    (mediaType.isNull() ? std::string("<none>") : mediaType.description()) + ".  Skipping.");
                continue;
            }
            EntryFields fields;
            if (!readEntryFields(entry, fields)) {
                logUnreadableEntry(&entry);
                continue;
            }
            objectsById.emplace(id, makeObject(type, id, entry, fields, pluginIdentifier));
        }
    }
    return objectsById;
}

// The group of each album entry, its objects, and where it goes: the root
// first, the library folder next, the others in their order. A repeated ID
// names its first group.
PasteboardGroups groupsInDictionary(const Dictionary& dictionary, const ObjectsById& objectsById,
                                    const std::function<VEMediaGroupPtr(const Dictionary&)>& makeGroup) {
    // Sorts the album entries into the list, the child lists and the ID map in one pass. The order
    // of the entries matters, as some cases use a root that must have come earlier.
    PasteboardGroups g;
    std::vector<VEMediaGroupPtr>& result = g.result;
    auto& childrenOfId = g.childrenOfId;
    auto& groupsById = g.groupsById;
    VEMediaGroupPtr &root = g.root, &allProjects = g.allProjects;
    if (const Value& albums = dictionary.get(VEPrismaraListOfAlbumsKey); albums.isArray()) {
        for (const Value& album : albums.array()) {
            if (!album.isDictionary()) continue;
            VEMediaGroupPtr group = makeGroup(album.dictionary());
            if (!group) continue;
            const Value& keyList = album.dictionary().get(VEPrismaraKeyListKey);
            // A key list of the wrong kind drops the whole group, before anything has been
            // recorded about it.
            if (!keyList.isNull() && !keyList.isArray()) continue;
            std::vector<VEMediaObjectPtr> collected;
            for (const Value& id : keyList.array()) {
                // The objects keep the order of the key list, and IDs without an object are passed
                // over.
                if (VEMediaObjectPtr object = objectForId(objectsById, id)) collected.push_back(std::move(object));
            }
            const std::string& type = group->typeIdentifier();
            const std::string parentId = group->parentID();
            bool linked = false;
            if (type == VEPrismaraMasterLibraryTypeIdentifier) {
                // The entry of the master library hands its objects to the root and is not put
                // into the result. It has an effect only after the root's entry.
                if (root) root->setMediaObjects(collected);
            } else if (type == VEPrismaraRootGroupTypeIdentifier) {
                root = group;
                group->setMediaObjects(collected);
                // Placed at the front even if other groups came before it in the dictionary.
                result.insert(result.begin(), group);
            } else if (type == VEPrismaraLibraryFolderTypeIdentifier) {
                group->setMediaObjects(collected);
                // Goes right behind the root, or to the front without one: root, A becomes root,
                // library folder, A. A root that comes later is still put before it.
                result.insert(root ? result.begin() + 1 : result.begin(), group);
                if (!parentId.empty()) {
                    auto& siblings = childrenOfId[parentId];
                    // The folder also goes to the front among its siblings, so the child list
                    // agrees with the order of the result.
                    siblings.insert(siblings.begin(), group);
                }
            } else {
                // All Projects gets no objects from its key list. albumsInDictionary fills it with
                // the key photos of its projects.
                if (type == VEPrismaraAllProjectsTypeIdentifier)
                    allProjects = group;
                else if (type == VEPrismaraAllPhotosTypeIdentifier)
                    group->setMediaObjects(root ? root->mediaObjectsAsync() : std::vector<VEMediaObjectPtr>{});
                else
                    group->setMediaObjects(collected);
                // Marks the groups that still need a place in the result. The root and the library
                // folder were put in above, so adding them here would list them twice.
                linked = true;
            }
            if (linked) {
                result.push_back(group);
                if (!parentId.empty()) childrenOfId[parentId].push_back(group);
            }
            // emplace keeps an existing entry, which is what makes the first group of a repeated
            // ID the one that counts.
            if (!group->ID().empty()) groupsById.emplace(group->ID(), group);
        }
    }

    return g;
}

// Links each group under the first group of its parent's ID, except groups
// that are their own ancestors or nest too deep, which stay at the top;
// answers each linked group's parent.
std::unordered_map<const VEMediaGroup*, VEMediaGroup*> linkPasteboardTree(const PasteboardGroups& groups) {
    const std::vector<VEMediaGroupPtr>& result = groups.result;
    const auto& childrenOfId = groups.childrenOfId;
    // Built from the result alone, so a group that was not put there cannot become a parent. On a
    // repeated ID the first in the result's order holds it.
    std::unordered_map<std::string, VEMediaGroup*> holderOfId;
    for (const VEMediaGroupPtr& group : result) {
        if (!group->ID().empty()) holderOfId.emplace(group->ID(), group.get());
    }
    std::unordered_map<const VEMediaGroup*, VEMediaGroup*> parentOf;
    for (const auto& [id, children] : childrenOfId) {
        auto holder = holderOfId.find(id);
        if (holder == holderOfId.end()) continue;
        // Each child has one entry here, so a walk upwards has one way to go. Children whose
        // parent ID belongs to no group were skipped above and stay at the top.
        for (const VEMediaGroupPtr& child : children) parentOf[child.get()] = holder->second;
    }
    // Groups that are their own ancestors are refused as children and stay
    // at the top: a walk up from each group, marking the path.
    size_t refused = 0;
    {
        // Unvisited must stay first: a group not yet in the map is created with the value zero,
        // and the walk relies on that meaning unvisited.
        enum State { Unvisited, OnPath, Done };
        std::unordered_map<const VEMediaGroup*, State> state;
        std::vector<const VEMediaGroup*> cycle;
        for (const VEMediaGroupPtr& start : result) {
            std::vector<const VEMediaGroup*> path;
            const VEMediaGroup* at = start.get();
            while (at && state[at] == Unvisited) {
                state[at] = OnPath;
                path.push_back(at);
                auto up = parentOf.find(at);
                at = up == parentOf.end() ? nullptr : up->second;
            }
            // A walk that ends on its own path has closed a cycle. One that ends on a finished
            // group has only joined an earlier walk, whose cycle was recorded then.
            if (at && state[at] == OnPath) {
                // Only the cycle itself is taken, not the way into it. If D leads to A, and A, B,
                // C form a cycle, the path D, A, B, C gives A, B, C, and D stays linked under A.
                for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it) cycle.push_back(*it);
            }
            for (const VEMediaGroup* g : path) state[g] = Done;
        }
        // The links are cut after all the walks, so the search sees the tree unchanged. erase
        // answers 0 or 1, so the sum counts the links really removed.
        for (const VEMediaGroup* g : cycle) refused += parentOf.erase(g);
        // A group naming its own ID as parent is refused even under another group of that ID.
        for (const VEMediaGroupPtr& group : result) {
            if (!group->ID().empty() && group->ID() == group->parentID()) refused += parentOf.erase(group.get());
        }
    }
    // Groups nested too deep start a tree of their own.
    std::unordered_map<const VEMediaGroup*, std::vector<VEMediaGroup*>> linkedChildren;
    // Turns the remaining links round, from parent to children, so that the depth can be measured
    // from the top down.
    for (const VEMediaGroupPtr& group : result) {
        if (auto up = parentOf.find(group.get()); up != parentOf.end()) linkedChildren[up->second].push_back(group.get());
    }
    {
        // Starts with the groups that have no parent. The cycles are gone by now, so each linked
        // group is reached from one of these.
        std::vector<std::pair<VEMediaGroup*, size_t>> pending;
        for (const VEMediaGroupPtr& group : result) {
            if (!parentOf.count(group.get())) pending.emplace_back(group.get(), 0);
        }
        while (!pending.empty()) {
            auto [group, depth] = pending.back();
            pending.pop_back();
            auto children = linkedChildren.find(group);
            if (children == linkedChildren.end()) continue;
            for (VEMediaGroup* child : children->second) {
                // A child of a group at depth 64 would be at 65, so its link is cut and it starts
                // again at depth 0. Its own children stay with it and are measured from there.
                if (depth + 1 > kMaxPasteboardTreeDepth) {
                    refused += parentOf.erase(child);
                    pending.emplace_back(child, 0);
                } else {
                    pending.emplace_back(child, depth + 1);
                }
            }
        }
    }
    if (refused)
        platform::systemLog("Pasteboard groups left at the top, as they name themselves or each other as parent or nest past " +
                            std::to_string(kMaxPasteboardTreeDepth) + " levels: " + std::to_string(refused));
    for (const VEMediaGroupPtr& group : result) {
        auto children = childrenOfId.find(group->ID());
        // Only the holder of the ID takes the children. A second group with the same ID gets none,
        // so no child ends up under both.
        if (children == childrenOfId.end() || holderOfId[group->ID()] != group.get()) continue;
        std::vector<VEMediaGroupPtr> kept;
        for (const VEMediaGroupPtr& child : children->second) {
            auto up = parentOf.find(child.get());
            // Children whose link was cut above are left out, which keeps the child lists in step
            // with the map of parents.
            if (up != parentOf.end() && up->second == group.get()) kept.push_back(child);
        }
        // A group without children left is not touched.
        if (!kept.empty()) group->setChildGroups(std::move(kept));
    }
    return parentOf;
}

}  // namespace

std::vector<VEMediaGroupPtr> VEPrismara31Plugin::albumsInDictionary(const Dictionary& dictionary) {
    // 1. Objects. 2. Groups.
    const ObjectsById objectsById = objectsInDictionary(dictionary, pluginIdentifier());
    // The groups are made through a callback because mediaGroupWithDictionary is a member and
    // needs the plug-in, while the helper is a free function.
    PasteboardGroups groups =
        groupsInDictionary(dictionary, objectsById, [this](const Dictionary& album) { return mediaGroupWithDictionary(album); });
    std::vector<VEMediaGroupPtr>& result = groups.result;
    // 3. Tree.
    const std::unordered_map<const VEMediaGroup*, VEMediaGroup*> parentOf = linkPasteboardTree(groups);
    // Read once, so every group in this pass follows the same rule even if the flag changes
    // meanwhile.
    const bool libraryLoaded = gPrismara3LibraryLoaded.load();
    for (const VEMediaGroupPtr& group : result) {
        const std::string& type = group->typeIdentifier();
        if (libraryLoaded && (type == VEPrismaraFolderAlbumTypeIdentifier || type == VEPrismaraProjectFolderAlbumTypeIdentifier)) {
            // With the library loaded, both folder types show the pictures of all groups below
            // them. This needs the links, so it comes after the tree is built.
            group->setMediaObjects(childPictures(group));
            fixBlueFolderInternalDictionary(group);
        } else if (!libraryLoaded && type == VEPrismaraFolderAlbumTypeIdentifier) {
            // Without the library only plain folders are filled, and only with the objects of
            // projects below them.
            group->setMediaObjects(childProjectPictures(group));
            fixBlueFolderInternalDictionary(group);
        }
    }


    // 4. Projects, under All Projects; never All Projects itself or a group above it.
    const VEMediaGroupPtr& allProjects = groups.allProjects;
    const auto& groupsById = groups.groupsById;
    auto objectFor = [&](const Value& id) { return objectForId(objectsById, id); };
    const Value& projects = dictionary.get(VEPrismaraProjectListKey);
    if (projects.isArray() && allProjects) {
        // Holds All Projects and every group above it. Adding one of these as its child would
        // close a cycle. The walk ends because the links have no cycles left.
        std::unordered_set<const VEMediaGroup*> above{allProjects.get()};
        for (auto up = parentOf.find(allProjects.get()); up != parentOf.end(); up = parentOf.find(up->second))
            above.insert(up->second);
        for (const Value& project : projects.array()) {
            if (!project.isDictionary()) continue;
            const Value& groupId = project.dictionary().get(VEPrismaraProjectAlbumIDKey);
            auto found = groupId.isString() ? groupsById.find(groupId.string()) : groupsById.end();
            // A project whose ID is no text, or names no group here, is passed over.
            if (found == groupsById.end()) continue;
            const VEMediaGroupPtr& group = found->second;
            if (above.count(group.get())) continue;
            Dictionary attributes = group->attributes();
            VEMediaObjectPtr keyPhoto = objectFor(project.dictionary().get(VEPrismaraProjectKeyPhotoKey));
            // Without a usable key photo in the entry, the group's first object takes its place. A
            // project with no objects is still added, but has no key photo.
            if (!keyPhoto) {
                std::vector<VEMediaObjectPtr> objects = group->mediaObjectsAsync();
                if (!objects.empty()) keyPhoto = objects.front();
            }
            // The link is added on top of what the tree already has, so a project can also stay a
            // child of the group it was linked under.
            allProjects->addChildGroup(group);
            if (keyPhoto) {
                attributes.set(kKeyPhotoKey, Value(keyPhoto->ID()));
                // All Projects thus shows the key photos of its projects, not all their pictures.
                allProjects->addMediaObjects({keyPhoto});
            }
            group->setAttributes(std::move(attributes));
        }
    }
    return result;
}

// Makes a folder's attributes agree with the objects it now holds. It must follow setMediaObjects,
// because the key list and the count are worked out from those objects.
void VEPrismara31Plugin::fixBlueFolderInternalDictionary(const VEMediaGroupPtr& group) {
    if (!group) return;
    const std::string& type = group->typeIdentifier();
    if (type != VEPrismaraFolderAlbumTypeIdentifier && type != VEPrismaraProjectFolderAlbumTypeIdentifier) return;
    const std::vector<VEMediaObjectPtr> objects = group->mediaObjectsAsync();
    std::vector<VEMediaObjectPtr> kept;
    std::unordered_set<std::string> seen;
    Array ids;
    for (const VEMediaObjectPtr& object : objects) {
        if (!object) continue;
        std::string id = object->ID();
        // Objects without an ID and repeats are dropped, the first of each ID staying. Repeats are
        // common when a child folder has already gathered pictures from the groups below it.
        if (id.empty() || !seen.insert(id).second) continue;
        kept.push_back(object);
        ids.push_back(Value(std::move(id)));
    }
    Dictionary attributes = group->attributes();
    // The key list is written from the kept objects, in their order. A group written to the
    // pasteboard later then names just these.
    attributes.set(VEPrismaraKeyListKey, Value(std::move(ids)));
    attributes.set(VEPrismaraPhotoCountKey, Value(static_cast<uint64_t>(kept.size())));
    group->setAttributes(std::move(attributes));
    // Only removals can make the lists differ, so equal sizes mean equal lists and the group need
    // not be set again.
    if (kept.size() != objects.size()) group->setMediaObjects(kept);
}

std::vector<VEMediaObjectPtr> VEPrismara31Plugin::childPictures(const VEMediaGroupPtr& group) {
    return subtreeObjects(group, false);
}

// Takes objects from project groups only, at whatever depth below the group they lie.
// childPictures takes them from every group below it.
std::vector<VEMediaObjectPtr> VEPrismara31Plugin::childProjectPictures(const VEMediaGroupPtr& group) {
    return subtreeObjects(group, true);
}
