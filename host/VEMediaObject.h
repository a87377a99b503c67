#pragma once
// One item the host shows inside a group: a photo, a movie or an audio file.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "SharedString.h"
#include "VEPropertyList.h"
#include "Value.h"

class VEImage;

class VEMediaObject : public platform::Object {
public:
    // `name` is nothing when the item has none.
    VEMediaObject(int mediaType, std::optional<std::string> name);
    // `name` nil when the item has none; the text is shared, not copied.
    VEMediaObject(int mediaType, platform::SharedString name);

    int mediaType() const { return m_mediaType; }
    std::optional<std::string> name() const;
    std::string ID() const;
    // The ID's text itself, for holders that keep it beside the object.
    platform::SharedString sharedID() const;
    void setID(std::string ID);
    void setID(platform::SharedString ID);
    int mediaSourceType() const;
    void setMediaSourceType(int type);
    std::string sourcePluginIdentifier() const;
    void setSourcePluginIdentifier(std::string identifier);
    void setSourcePluginIdentifier(platform::SharedString identifier);
    std::string path() const;
    void setPath(std::string path);
    void setPath(platform::SharedString path);
    std::string thumbnailPath() const;
    void setThumbnailPath(std::string path);
    void setThumbnailPath(platform::SharedString path);
    std::shared_ptr<VEImage> icon() const;
    void setIcon(std::shared_ptr<VEImage> icon);
    platform::Dictionary sourceProperties() const;
    void setSourceProperties(const platform::Dictionary& properties);
    void setSourceProperties(VEPropertyList properties);
    // One source property, without a copy of the others; null when missing.
    platform::Value sourcePropertyForKey(std::string_view key) const;
    std::optional<platform::Date> modificationDate() const;
    void setModificationDate(platform::Date date);
    // The null Value removes the key.
    void setAttributeForKey(const platform::Value& value, const std::string& key);
    // The same with an interned key, as builders of many objects keep them.
    void setAttributeForKey(const platform::Value& value, const platform::SharedString& key);
    // The attribute of that key, else null; source properties are apart.
    platform::Value attributeForKey(std::string_view key) const;
    platform::Dictionary attributes() const;
    // The original file: the source property VEPrismaraOriginalPathKey when
    // it holds a path, else the path.
    std::string aliasResolvedPath() const;

private:
    const int m_mediaType;
    mutable std::mutex m_mutex;
    // Texts are shared: a catalogue's objects have one plug-in identifier,
    // and their paths and names are the texts of their source properties.
    platform::SharedString m_name;
    platform::SharedString m_ID;
    int m_mediaSourceType = 0;
    platform::SharedString m_sourcePluginIdentifier;
    platform::SharedString m_path;
    platform::SharedString m_thumbnailPath;
    std::shared_ptr<VEImage> m_icon;
    VEPropertyList m_sourceProperties;
    std::optional<platform::Date> m_modificationDate;
    VEPropertyList m_attributes;
};
using VEMediaObjectPtr = std::shared_ptr<VEMediaObject>;
