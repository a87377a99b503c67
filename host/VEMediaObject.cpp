#include "VEMediaObject.h"

#include "VEHostConstants.h"
#include "VEImage.h"

using platform::Date;
using platform::Dictionary;
using platform::Value;

VEMediaObject::VEMediaObject(int mediaType, std::optional<std::string> name)
    : m_mediaType(mediaType), m_name(std::move(name)) {}

#define VE_LOCKED_GETTER(Type, getter, field)           \
    Type VEMediaObject::getter() const {                \
        std::lock_guard<std::mutex> lock(m_mutex);      \
        return field;                                   \
    }
#define VE_LOCKED_SETTER(Type, setter, field)           \
    void VEMediaObject::setter(Type value) {            \
        std::lock_guard<std::mutex> lock(m_mutex);      \
        field = std::move(value);                       \
    }

VE_LOCKED_GETTER(std::optional<std::string>, name, m_name)
VE_LOCKED_GETTER(std::string, ID, m_ID)
VE_LOCKED_SETTER(std::string, setID, m_ID)
VE_LOCKED_GETTER(int, mediaSourceType, m_mediaSourceType)
VE_LOCKED_SETTER(int, setMediaSourceType, m_mediaSourceType)
VE_LOCKED_GETTER(std::string, sourcePluginIdentifier, m_sourcePluginIdentifier)
VE_LOCKED_SETTER(std::string, setSourcePluginIdentifier, m_sourcePluginIdentifier)
VE_LOCKED_GETTER(std::string, path, m_path)
VE_LOCKED_SETTER(std::string, setPath, m_path)
VE_LOCKED_GETTER(std::string, thumbnailPath, m_thumbnailPath)
VE_LOCKED_SETTER(std::string, setThumbnailPath, m_thumbnailPath)
VE_LOCKED_GETTER(std::shared_ptr<VEImage>, icon, m_icon)
VE_LOCKED_SETTER(std::shared_ptr<VEImage>, setIcon, m_icon)
VE_LOCKED_GETTER(Dictionary, sourceProperties, m_sourceProperties)
VE_LOCKED_SETTER(Dictionary, setSourceProperties, m_sourceProperties)
VE_LOCKED_GETTER(std::optional<Date>, modificationDate, m_modificationDate)

void VEMediaObject::setModificationDate(Date date) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modificationDate = date;
}

void VEMediaObject::setAttributeForKey(const Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (value.isNull())
        m_attributes.erase(key);
    else
        m_attributes.set(key, value);
}

Value VEMediaObject::attributeForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const Value* attribute = m_attributes.find(key)) return *attribute;
    return m_sourceProperties.get(key);
}

std::string VEMediaObject::aliasResolvedPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Value& original = m_sourceProperties.get(VEPrismaraOriginalPathKey);
    if (original.isString() && !original.string().empty()) return original.string();
    return m_path;
}

platform::Dictionary VEMediaObject::attributes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attributes;
}

Value VEMediaObject::sourcePropertyForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sourceProperties.get(key);
}
