// Badges, item counts, context menus and their actions, the root icon.

#include <unistd.h>

#include <climits>
#include <mutex>

#include "FileAttributes.h"
#include "FileURL.h"
#include "NotificationCenter.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VEImage.h"
#include "VEMediaBrowserUtilities.h"
#include "VEPrismara31Plugin.h"
#include "VEPrismara31Scripts.h"
#include "VERectValue.h"
#include "VEWorkspace.h"

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kWillOpenOrRevealNotification = "willOpenOrRevealInSourceNotification";
constexpr const char* kApplicationName = "Prismara";
// The photo application's creator code, for the application lookup.
constexpr const char* kPrismaraCreatorCode = "Prsm";
// Each action name is used twice: the menu builders store it in the item, and
// performMenuActionSender compares against it to pick the handler. Both sides must keep using the
// same constant, or a click matches nothing and is silently dropped.
constexpr const char* kOpenAction = "contextMenuOpen:";
constexpr const char* kRevealAction = "contextMenuReveal:";

// Compares by content, not by pointer, because the left side is a std::string. The match is exact
// and case-sensitive, and an empty list gives false.
bool isOneOf(const std::string& type, std::initializer_list<const char*> identifiers) {
    for (const char* identifier : identifiers) {
        if (type == identifier) return true;
    }
    return false;
}

// The components of a path, empty ones ("//", a trailing "/") left out.
std::vector<std::string_view> componentsOf(std::string_view path) {
    // The views point into the caller's characters, so the string behind the path must outlive the
    // returned vector. For "/a//b/" the result is "a", "b".
    std::vector<std::string_view> out;
    size_t start = 0;
    // The bound is <= so that a start equal to the size still gets a pass. In that pass find
    // returns npos, end becomes the size, nothing is pushed, and start moves past the size, which
    // ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Whether the path is the folder or lies below it, component by component:
// "/x/Lib.rmlib2/a" is not inside "/x/Lib.rmlib". An empty path counts as inside.
bool pathLiesInFolder(std::string_view path, std::string_view folder) {
    if (path.empty()) return true;
    // An absolute path is never matched against a relative folder, or the reverse. The component
    // lists drop the leading slash, so without this test "x/Lib" and "/x/Lib" would compare as
    // equal.
    if (folder.empty() || (path.front() == '/') != (folder.front() == '/')) return false;
    const auto inner = componentsOf(path), outer = componentsOf(folder);
    // A path with fewer components than the folder can't lie in it, and this test also keeps
    // inner[i] in range below. Equal lengths go on to the loop, since the folder itself counts as
    // inside. A folder of "/" has no components, so any absolute path is inside it.
    if (outer.size() > inner.size()) return false;
    for (size_t i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i]) return false;
    }
    return true;
}

// The represented value is what the action handlers later read back from the sender to learn which
// group or object was clicked, so it must hold the item the menu was opened for.
VEMenuItemPtr menuItem(const std::string& title, const char* action, Value represented,
                       std::shared_ptr<VEMenuTarget> target) {
    auto item = std::make_shared<VEMenuItem>(title, action, "");
    item->setRepresentedObject(std::move(represented));
    item->setTarget(std::move(target));
    return item;
}

}  // namespace

// A browser type outside 0 to 3 yields 0, so no media type bit is set.
uint32_t VEPrismara31Plugin::displayMediaTypesForBrowserType(int64_t browserType) const {
    switch (browserType) {
        case 0: return 1;
        case 1: return 6;
        case 2: return 4;
        case 3: return 7;
        default: return 0;
    }
}

// Places the badge 5 units in from the far edge on both axes. A 16 by 17 badge in a 100 by 80
// preview gets the origin (79, 58). A null badge counts as zero-sized, which gives (95, 75).
platform::Point VEPrismara31Plugin::originForFlagBadgeImageInPreviewImageWithSize(const std::shared_ptr<VEImage>& badge,
                                                                                  double width, double height) const {
    const double badgeWidth = badge ? badge->width() : 0, badgeHeight = badge ? badge->height() : 0;
    return platform::Point{width - (badgeWidth + 5), height - (badgeHeight + 5)};
}

std::optional<std::vector<Dictionary>> VEPrismara31Plugin::badgeInfoForMediaObjectInMediaGroupsThumbnailRect(
    const VEMediaObjectPtr& object, const std::vector<VEMediaGroupPtr>& groups, const platform::Rect& thumbnailRect) const {
    if (!object || !object->attributeForKey(VEPrismaraFlaggedKey).boolValue()) return std::nullopt;
    // Everything in the Flagged group is flagged.
    if (groups.size() == 1 && groups.front() && groups.front()->typeIdentifier() == VEPrismaraFlaggedTypeIdentifier)
        return std::nullopt;
    Dictionary badge;
    // The icon entry is left out when the image can't be found, while the rectangle is still set,
    // so readers of the dictionary must cope with a missing icon key.
    if (auto icon = iconNamed("flag_ON")) badge.set(VEPI_BadgeIconKey, Value(icon));
    // The rectangle is anchored to the thumbnail's far corner and reaches slightly beyond it. For
    // a thumbnail at (0, 0) of 100 by 80 it starts at (86, 68) and ends at (102, 85).
    const platform::Rect rect{thumbnailRect.x + thumbnailRect.width - 14, thumbnailRect.y + thumbnailRect.height - 12, 16, 17};
    badge.set(VEPI_BadgeRectKey, Value(std::make_shared<VERectValue>(rect)));
    return std::vector<Dictionary>{std::move(badge)};
}

std::shared_ptr<VEImage> VEPrismara31Plugin::badgeIconForMediaGroupInMode(const VEMediaGroupPtr& group, int64_t mode) const {
    // Only leaf groups are badged; a group with children gets no icon, even if its type is one of
    // the published kinds.
    if (!group || !group->childGroups().empty()) return nullptr;
    if (!isOneOf(group->typeIdentifier(), {VEPrismaraAlbumKestrelWebGalleryTypeIdentifier, VEPrismaraAlbumFacebookTypeIdentifier,
                                           VEPrismaraAlbumFlickrTypeIdentifier}))
        return nullptr;
    // Mode 1 selects the H variant and mode 3 the D variant; every other mode falls back to the
    // plain badge.
    return iconNamed(mode == 1 ? "Project_I_PublishedBadgeH" : mode == 3 ? "Project_I_PublishedBadgeD" : "Project_I_PublishedBadge");
}

std::optional<std::string> VEPrismara31Plugin::displayItemCountStringForMediaGroupsWithItemCount(
    const std::vector<VEMediaGroupPtr>& groups, uint64_t count) const {
    // A custom count text exists only for a single, non-null group. With several groups selected,
    // or none, the result is nullopt.
    if (groups.size() != 1 || !groups.front()) return std::nullopt;
    const VEMediaGroupPtr& group = groups.front();
    // Only a count of exactly 1 takes the singular, so 0 is worded as a plural. The string is
    // returned as looked up; the number isn't inserted here.
    if (group->typeIdentifier() == VEPrismaraAllProjectsTypeIdentifier)
        return localizedString(count == 1 ? "projectString" : "projectsString");
    // The faces wording applies only while the group has children; a childless faces group falls
    // through to nullopt.
    if (group->typeIdentifier() == VEPrismaraFacesAlbumTypeIdentifier && !group->childGroups().empty())
        return localizedString(count == 1 ? "faceString" : "facesString");
    return std::nullopt;
}

bool VEPrismara31Plugin::mediaGroupSupportsSkimming(const VEMediaGroupPtr& group) const {
    return group && isOneOf(group->typeIdentifier(), {VEPrismaraAllProjectsTypeIdentifier, VEPrismaraFacesAlbumTypeIdentifier});
}

// ---- Context menus ----------------------------------------------------------

VEMenuPtr VEPrismara31Plugin::contextMenuForMediaGroup(const VEMediaGroupPtr& group) {
    if (!group) return nullptr;
    auto menu = std::make_shared<VEMenu>("Group Context Menu");
    menu->setAutoenablesItems(false);
    std::optional<std::string> title;
    // This compares pointers, so only the very group object that rootMediaGroup() returns gets the
    // root title, not another group with the same id.
    if (group == rootMediaGroup()) {
        title = localizedStringIfExists("OpenPrismara");
    } else if (isOneOf(group->typeIdentifier(),
                       {VEPrismaraAllProjectsTypeIdentifier, VEPrismaraProjectKestrelWebGalleryTypeIdentifier,
                        VEPrismaraProjectFacebookTypeIdentifier, VEPrismaraProjectFlickrTypeIdentifier})) {
        // These groups get an empty menu rather than null, which is kept for a missing group.
        return menu;
    } else {
        title = localizedStringIfExists("OpenInPrismara");
    }
    // A missing localized title leaves the menu empty instead of adding an unnamed item.
    // shared_from_this() requires that the plugin is already owned by a shared_ptr.
    if (title) menu->addItem(menuItem(*title, kOpenAction, Value(group), shared_from_this()));
    return menu;
}

VEMenuPtr VEPrismara31Plugin::contextMenuForMediaObjectInMediaGroup(const VEMediaObjectPtr& object, const VEMediaGroupPtr& group) {
    (void)group;
    if (!object) return nullptr;
    auto menu = std::make_shared<VEMenu>("Object Context Menu");
    menu->setAutoenablesItems(false);
    if (auto title = localizedStringIfExists("OpenInPrismara"))
        menu->addItem(menuItem(*title, kOpenAction, Value(object), shared_from_this()));
    // Without the time stamp path the library's location is unknown, so the inside-the-library
    // test can't be made and the menu ends without a reveal item.
    std::optional<std::string> stamp = timeStampFilePath();
    if (!stamp) return menu;
    // Two components are stripped to reach the library package: "/x/Lib.rmlib/Data/stamp" becomes
    // "/x/Lib.rmlib". This relies on the stamp file lying exactly one folder below the package.
    const std::string package = platform::deletingLastPathComponent(platform::deletingLastPathComponent(*stamp));
    // A file inside the library is the application's to show.
    if (pathLiesInFolder(object->aliasResolvedPath(), package)) return menu;
    if (auto title = localizedStringIfExists("RevealInShellview"))
        menu->addItem(menuItem(*title, kRevealAction, Value(object), shared_from_this()));
    return menu;
}

// An action other than the two known names is ignored without a log entry.
void VEPrismara31Plugin::performMenuActionSender(const std::string& action, VEMenuItem& sender) {
    if (action == kOpenAction)
        contextMenuOpen(sender);
    else if (action == kRevealAction)
        contextMenuReveal(sender);
}

void VEPrismara31Plugin::contextMenuOpen(VEMenuItem& sender) {
    // Posted before any check, so observers are also told when the click ends in a plain launch, a
    // refused id or an unusable represented object.
    platform::NotificationCenter::defaultCenter().post(kWillOpenOrRevealNotification, Value(shared_from_this()));
    // While the library isn't loaded, the click just launches the application; the represented
    // item isn't looked at and no script runs.
    if (!gPrismara3LibraryLoaded.load()) {
        VEWorkspace::sharedWorkspace().launchApplication(kApplicationName);
        return;
    }
    // Ids come from the library and from pasteboards: only uuids and the
    // fixed ids (the root's is its title) go into a script.
    std::vector<std::string> fixedIds = prismaraFixedContainerIds();
    fixedIds.push_back(rootMediaGroupTitle());
    std::optional<std::string> script;
    std::string why;
    const Value& represented = sender.representedObject();
    if (auto group = represented.objectAs<VEMediaGroup>()) {
        const std::string& type = group->typeIdentifier();
        // The kind is the word handed to the script builder for this group: three container types
        // map to "folder", a project to "project", and everything else, place groups included, to
        // "album".
        const char* kind = isOneOf(type, {VEPrismaraLibraryFolderTypeIdentifier, VEPrismaraFolderAlbumTypeIdentifier,
                                          VEPrismaraLibraryAlbumsTypeIdentifier})
                               ? "folder"
                           : type == VEPrismaraProjectAlbumTypeIdentifier ? "project"
                                                                           : "album";
        // Every place group reveals the album of all placed photos.
        const std::string id =
            type.find(VEPrismaraPlacesTypeIdentifierMarker) != std::string::npos ? "allPlacedPhotosAlbum" : group->ID();
        if (!isScriptSafeIdentifier(id, fixedIds))
            why = "the group id is neither a uuid nor a fixed id";
        else
            script = prismaraGroupScript(type, VEPrismaraRootGroupTypeIdentifier, kind, id, &why);
    } else if (auto object = represented.objectAs<VEMediaObject>()) {
        // Objects follow the same order as groups: the id is checked first, and the script is
        // built only from an id that passed. A new kind of represented object needs the same check
        // before its id reaches a script.
        const std::string id = object->ID();
        if (!isScriptSafeIdentifier(id, fixedIds))
            why = "the version id is neither a uuid nor a fixed id";
        else
            script = prismaraVersionScript(id, &why);
    } else {
        return;
    }
    // Reached with no script either because the id was refused above or because the builder
    // returned none. The builders receive &why so that they can supply the reason logged here.
    if (!script) {
        platform::systemLog("VEPrismara31Plugin: not revealing the item in Prismara: " + why);
        return;
    }
    VEMediaBrowserUtilities::executeQuillonScript(*script);
}

void VEPrismara31Plugin::contextMenuReveal(VEMenuItem& sender) {
    auto object = sender.representedObject().objectAs<VEMediaObject>();
    if (!object) return;
    const std::string path = object->aliasResolvedPath();
    // Both early returns come before the notification, so unlike contextMenuOpen, observers hear
    // of a reveal only when a path is about to be shown.
    if (path.empty()) return;
    platform::NotificationCenter::defaultCenter().post(kWillOpenOrRevealNotification, Value(shared_from_this()));
    VEWorkspace::sharedWorkspace().selectFileInFileViewerRootedAtPath(path, "");
}

// ---- Root icon and file kinds -----------------------------------------------

std::shared_ptr<VEImage> VEPrismara31Plugin::displayImage() const {
    platform::systemLog("Call to deprecated method VEPrismaraPlugin::displayImage. Please update your code to use VEPrismaraPlugin:rootMediaGroupIcon:");
    return rootMediaGroupIcon();
}

std::string VEPrismara31Plugin::displayName() const {
    platform::systemLog("Call to deprecated method VEPrismaraPlugin::displayName. Please update your code to use VEPrismaraPlugin:rootMediaGroupTitle:");
    return rootMediaGroupTitle();
}

std::shared_ptr<VEImage> VEPrismara31Plugin::rootMediaGroupIcon() const {
    // The lock is held through the whole lookup, so concurrent first calls build the icon once,
    // and the returned pointer is copied before the lock is released.
    platform::LockGuard<platform::RecursiveLock> lock(_appIconLock);
    if (!_appIcon) {
        VEWorkspace& workspace = VEWorkspace::sharedWorkspace();
        std::shared_ptr<VEImage> icon;
        if (auto application = workspace.applicationPathForCreatorCode(kPrismaraCreatorCode))
            icon = workspace.iconForFile(*application);
        // The named image stands in both when the application isn't found and when its file yields
        // no icon.
        if (!icon) icon = iconNamed("Prismara");
        // A failed lookup isn't cached: _appIcon stays null, the caller gets null, and the next
        // call tries again. The size is set before the icon is stored, so later callers get it
        // already at 16 by 16.
        if (icon) {
            icon->setScalesWhenResized(true);
            icon->setSize(16, 16);
            _appIcon = icon;
        }
    }
    return _appIcon;
}

std::optional<std::string> VEPrismara31Plugin::humanReadableFileType(const std::string& path) {
    std::string expanded = platform::expandingTildeInPath(path);
    if (expanded.empty()) return std::nullopt;
    // A relative path is resolved against the process's current directory: "a.jpg" in "/tmp"
    // becomes "/tmp/a.jpg". The test comes after tilde expansion, so a path that expanded to an
    // absolute one is left as it is.
    if (expanded.front() != '/') {
        char cwd[PATH_MAX];
        // getcwd fails when the directory no longer exists or its path doesn't fit the buffer; the
        // file type is then reported as unknown through nullopt.
        if (!::getcwd(cwd, sizeof cwd)) return std::nullopt;
        expanded = std::string(cwd) + "/" + expanded;
    }
    return VEWorkspace::sharedWorkspace().kindStringForFileURL(platform::fileURLWithPath(expanded));
}
