#pragma once
// A node of the host's browser: a named group with child groups and media
// objects. The objects come from the plug-in's provider for the group when it
// hands one out, else from what was set on the group.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VEMediaObject.h"
#include "VEMediaObjectsProvider.h"
#include "Value.h"

class VEImage;
class VEMediaManager;
class VEMediaGroup;
using VEMediaGroupPtr = std::shared_ptr<VEMediaGroup>;

class VEMediaGroup : public platform::Object, public std::enable_shared_from_this<VEMediaGroup> {
public:
    // The group does not keep its plug-in alive.
    VEMediaGroup(const std::shared_ptr<VEMediaManager>& plugin, std::string typeIdentifier);

    std::shared_ptr<VEMediaManager> plugin() const { return m_plugin.lock(); }
    const std::string& typeIdentifier() const { return m_typeIdentifier; }

    std::string name() const;
    void setName(std::string name);
    std::string ID() const;
    void setID(std::string ID);
    std::string parentID() const;
    void setParentID(std::string parentID);
    std::shared_ptr<VEImage> icon() const;
    void setIcon(std::shared_ptr<VEImage> icon);
    std::string sourcePluginIdentifier() const;
    void setSourcePluginIdentifier(std::string identifier);
    platform::Dictionary attributes() const;
    void setAttributes(platform::Dictionary attributes);

    std::vector<VEMediaGroupPtr> childGroups() const;
    void setChildGroups(std::vector<VEMediaGroupPtr> groups);
    void addChildGroup(VEMediaGroupPtr group);

    // Waits for the objects. Never called on the change-operation queue: the
    // program stops there with a message.
    std::vector<VEMediaObjectPtr> mediaObjects();
    std::vector<VEMediaObjectPtr> mediaObjectsAsync();
    void setMediaObjects(const std::vector<VEMediaObjectPtr>& objects);
    void addMediaObjects(const std::vector<VEMediaObjectPtr>& objects);
    // Asked of the plug-in once; nullptr when it hands out none.
    std::shared_ptr<VEMediaObjectsProvider> mediaObjectsProvider();

    void setLoading();
    void setLoaded(bool loaded);
    bool isLoading() const;
    bool isLoaded() const;

    // The type code of an identifier: 1 for folders, 3 for smart folders, 4
    // for the folder root, 500-599 for the library's groups, 0 for the rest.
    static int mediaGroupTypeForIdentifier(std::string_view typeIdentifier);

private:
    const std::weak_ptr<VEMediaManager> m_plugin;
    const std::string m_typeIdentifier;
    mutable std::mutex m_mutex;
    std::string m_name, m_ID, m_parentID, m_sourcePluginIdentifier;
    std::shared_ptr<VEImage> m_icon;
    platform::Dictionary m_attributes;
    std::vector<VEMediaGroupPtr> m_childGroups;
    std::vector<VEMediaObjectPtr> m_mediaObjects;
    bool m_providerAsked = false;
    std::shared_ptr<VEMediaObjectsProvider> m_provider;
    bool m_loading = false, m_loaded = false;
};
