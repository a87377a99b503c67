/*
 * Implements a browser node whose fields are guarded by one mutex and whose media objects live in
 * one of two places. The first call that touches the objects asks the plug-in for a provider, and
 * the answer, even nullptr, is kept for the life of the group. With a provider, reads and writes
 * of objects go to it; without one, they use the group's own list. Calls to the plug-in and the
 * provider are made with the mutex free, so they can read the group without a deadlock.
 */
#include "VEMediaGroup.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "VEHostConstants.h"
#include "VEImage.h"
#include "VEMediaManager.h"

using platform::Dictionary;

VEMediaGroup::VEMediaGroup(const std::shared_ptr<VEMediaManager>& plugin, std::string typeIdentifier)
    : m_plugin(plugin), m_typeIdentifier(std::move(typeIdentifier)) {}

// The getters return a copy made under the lock, so changing the result does not change the group.
// A copied list of child groups still points to the same children.
#define VE_GROUP_GETTER(Type, getter, field)       \
    Type VEMediaGroup::getter() const {            \
        std::lock_guard<std::mutex> lock(m_mutex); \
        return field;                              \
    }
// The value is replaced whole. To change one attribute, a caller reads, edits and sets the
// dictionary, and a change made by another thread in between is lost.
#define VE_GROUP_SETTER(Type, setter, field)       \
    void VEMediaGroup::setter(Type value) {        \
        std::lock_guard<std::mutex> lock(m_mutex); \
        field = std::move(value);                  \
    }

VE_GROUP_GETTER(std::string, name, m_name)
VE_GROUP_SETTER(std::string, setName, m_name)
VE_GROUP_GETTER(std::string, ID, m_ID)
VE_GROUP_SETTER(std::string, setID, m_ID)
VE_GROUP_GETTER(std::string, parentID, m_parentID)
VE_GROUP_SETTER(std::string, setParentID, m_parentID)
VE_GROUP_GETTER(std::shared_ptr<VEImage>, icon, m_icon)
VE_GROUP_SETTER(std::shared_ptr<VEImage>, setIcon, m_icon)
VE_GROUP_GETTER(std::string, sourcePluginIdentifier, m_sourcePluginIdentifier)
VE_GROUP_SETTER(std::string, setSourcePluginIdentifier, m_sourcePluginIdentifier)
VE_GROUP_GETTER(Dictionary, attributes, m_attributes)
VE_GROUP_SETTER(Dictionary, setAttributes, m_attributes)
VE_GROUP_GETTER(std::vector<VEMediaGroupPtr>, childGroups, m_childGroups)
VE_GROUP_SETTER(std::vector<VEMediaGroupPtr>, setChildGroups, m_childGroups)
VE_GROUP_GETTER(bool, isLoading, m_loading)
VE_GROUP_GETTER(bool, isLoaded, m_loaded)

void VEMediaGroup::addChildGroup(VEMediaGroupPtr group) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_childGroups.push_back(std::move(group));
}

void VEMediaGroup::setLoading() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves m_loaded as it was, so a group that is loaded again reports both loading and loaded
    // until setLoaded() is called.
    m_loading = true;
}

void VEMediaGroup::setLoaded(bool loaded) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loaded = loaded;
    // Either result ends the loading: setLoading() followed by setLoaded(false) leaves both flags
    // false.
    m_loading = false;
}

std::shared_ptr<VEMediaObjectsProvider> VEMediaGroup::mediaObjectsProvider() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag, not the pointer, tells whether the plug-in was asked, so an answer of nullptr
        // is not asked for again.
        if (m_providerAsked) return m_provider;
    }
    // Asked outside the lock: the plug-in may read this group meanwhile.
    std::shared_ptr<VEMediaObjectsProvider> made;
    // shared_from_this() needs the group to be owned by a shared_ptr and throws otherwise. If the
    // plug-in is gone, made stays null and that is what gets kept. The plug-in must not ask for
    // this group's objects from within this call: the flag is still unset, so it would be asked
    // again.
    if (auto p = m_plugin.lock()) made = p->mediaObjectsProviderForGroup(shared_from_this());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked again because two threads can both have asked meanwhile. The first to get here
    // stores its provider; the other drops its own and returns the stored one, so all callers
    // share one provider.
    if (!m_providerAsked) {
        m_providerAsked = true;
        m_provider = std::move(made);
    }
    return m_provider;
}

std::vector<VEMediaObjectPtr> VEMediaGroup::mediaObjects() {
    // A blocking request on the change-operation queue would wait for work
    // queued behind itself: refused, loudly, in every build.
    if (auto p = m_plugin.lock(); p && p->changeManager().isChangeOperationQueueCurrent()) {
        std::fputs("VEMediaGroup::mediaObjects: a blocking request on the change-operation queue\n", stderr);
        std::abort();
    }
    // The wait happens without the group's mutex, so other threads can still read the name or the
    // flags.
    if (auto provider = mediaObjectsProvider()) return provider->mediaObjects();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mediaObjects;
}

std::vector<VEMediaObjectPtr> VEMediaGroup::mediaObjectsAsync() {
    // Has no queue check, unlike mediaObjects(); without a provider both return the same stored
    // list.
    if (auto provider = mediaObjectsProvider()) return provider->mediaObjectsAsync();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mediaObjects;
}

void VEMediaGroup::setMediaObjects(const std::vector<VEMediaObjectPtr>& objects) {
    // With a provider the group's own list stays untouched. Even a set as the first call asks the
    // plug-in, which settles where later reads look.
    if (auto provider = mediaObjectsProvider()) return provider->setMediaObjectsArray(&objects);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mediaObjects = objects;
}

void VEMediaGroup::addMediaObjects(const std::vector<VEMediaObjectPtr>& objects) {
    if (auto provider = mediaObjectsProvider()) return provider->addMediaObjects(&objects);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends in the given order without looking for duplicates; adding the same object twice
    // lists it twice.
    m_mediaObjects.insert(m_mediaObjects.end(), objects.begin(), objects.end());
}

int VEMediaGroup::mediaGroupTypeForIdentifier(std::string_view typeIdentifier) {
    // Built once, on the first call, and safe to reach from several threads. The string_view keys
    // hash and compare the text, so an identifier held in a std::string is found too; const char*
    // keys would compare addresses. The views point at string literals, which last as long as the
    // program.
    static const std::unordered_map<std::string_view, int> codes = [] {
        std::unordered_map<std::string_view, int> m;
        const std::pair<const char*, int> table[] = {
            {VEFolderGroupTypeIdentifier, 1},
            {VESmartFolderGroupTypeIdentifier, 3},
            {VEFolderRootGroupTypeIdentifier, 4},
            {VEPrismaraGenericAlbumTypeIdentifier, 500},
            {VEPrismaraUserAlbumTypeIdentifier, 501},
            {VEPrismaraUserSmartAlbumTypeIdentifier, 502},
            {VEPrismaraSystemSmartAlbumTypeIdentifier, 503},
            {VEPrismaraProjectAlbumTypeIdentifier, 504},
            {VEPrismaraLibraryFolderTypeIdentifier, 505},
            {VEPrismaraFolderAlbumTypeIdentifier, 506},
            {VEPrismaraProjectFolderAlbumTypeIdentifier, 507},
            {VEPrismaraBookTypeIdentifier, 508},
            {VEPrismaraWebGalleryTypeIdentifier, 509},
            {VEPrismaraWebJournalTypeIdentifier, 510},
            {VEPrismaraLightTableTypeIdentifier, 511},
            {VEPrismaraImportTypeIdentifier, 512},
            {VEPrismaraSmartWebGalleryTypeIdentifier, 513},
            {VEPrismaraProjectKestrelWebGalleryTypeIdentifier, 514},
            {VEPrismaraAlbumKestrelWebGalleryTypeIdentifier, 515},
            {VEPrismaraProjectFlickrTypeIdentifier, 516},
            {VEPrismaraAlbumFlickrTypeIdentifier, 517},
            {VEPrismaraProjectFacebookTypeIdentifier, 518},
            {VEPrismaraSlideShowTypeIdentifier, 519},
            {VEPrismaraAlbumFacebookTypeIdentifier, 520},
            {VEPrismaraFacesAlbumTypeIdentifier, 521},
            {VEPrismaraPlacesAlbumTypeIdentifier, 522},
            {VEPrismaraTopLevelLibraryAlbumTypeIdentifier, 592},
            {VEPrismaraProjectsAndAlbumsTypeIdentifier, 593},
            {VEPrismaraAllPhotosTypeIdentifier, 594},
            {VEPrismaraFlaggedTypeIdentifier, 595},
            {VEPrismaraLibraryAlbumsTypeIdentifier, 596},
            {VEPrismaraAllProjectsTypeIdentifier, 597},
            {VEPrismaraRootGroupTypeIdentifier, 598},
            {VEPrismaraMasterLibraryTypeIdentifier, 599},
        };
        // emplace keeps the first entry for a text, so an identifier listed twice would keep its
        // earlier code.
        for (const auto& [id, code] : table) m.emplace(id, code);
        return m;
    }();
    auto it = codes.find(typeIdentifier);
    // The whole text must match: com.vossel.mediabrowser.group.PrismaraBook gives 508, while
    // PrismaraBook alone gives 0. A code of 0 therefore does not tell a known group without a code
    // from an unknown text.
    return it == codes.end() ? 0 : it->second;
}
