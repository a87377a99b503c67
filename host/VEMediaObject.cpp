/*
 * Keeps one media item's fields behind a single mutex, so that one thread can fill it while others
 * read. Two macros generate the plain getters and the text setters; the rest is written out. Reads
 * hand back copies or shared references, and the lock covers one call: two getters called in turn
 * may see different states. Media type and name are set by the constructors and have no setter.
 */
#include "VEMediaObject.h"

#include "VEHostConstants.h"
#include "VEImage.h"

using platform::Date;
using platform::Dictionary;
using platform::SharedString;
using platform::Value;

namespace {

SharedString own(std::string text) { return SharedString(std::move(text)); }

}  // namespace

VEMediaObject::VEMediaObject(int mediaType, std::optional<std::string> name)
    : m_mediaType(mediaType), m_name(name ? own(std::move(*name)) : SharedString()) {}

VEMediaObject::VEMediaObject(int mediaType, SharedString name) : m_mediaType(mediaType), m_name(std::move(name)) {}

// The returned copy is made before the guard lets go, so Type has to be a value, not a reference
// into the object.
#define VE_LOCKED_GETTER(Type, getter, expression)      \
    Type VEMediaObject::getter() const {                \
        std::lock_guard<std::mutex> lock(m_mutex);      \
        return expression;                              \
    }
// Each text field takes a text of its own or one shared with others.
#define VE_LOCKED_TEXT_SETTERS(setter, field)           \
    void VEMediaObject::setter(std::string value) {     \
        SharedString text = own(std::move(value));      \
        std::lock_guard<std::mutex> lock(m_mutex);      \
        field = std::move(text);                        \
    }                                                   \
    void VEMediaObject::setter(SharedString value) {    \
        std::lock_guard<std::mutex> lock(m_mutex);      \
        field = std::move(value);                       \
    }

VE_LOCKED_GETTER(std::optional<std::string>, name, m_name.optional())
VE_LOCKED_GETTER(std::string, ID, m_ID.str())
VE_LOCKED_GETTER(SharedString, sharedID, m_ID)
VE_LOCKED_TEXT_SETTERS(setID, m_ID)
VE_LOCKED_GETTER(int, mediaSourceType, m_mediaSourceType)
VE_LOCKED_GETTER(std::string, sourcePluginIdentifier, m_sourcePluginIdentifier.str())
VE_LOCKED_TEXT_SETTERS(setSourcePluginIdentifier, m_sourcePluginIdentifier)
VE_LOCKED_GETTER(std::string, path, m_path.str())
VE_LOCKED_TEXT_SETTERS(setPath, m_path)
VE_LOCKED_GETTER(std::string, thumbnailPath, m_thumbnailPath.str())
VE_LOCKED_TEXT_SETTERS(setThumbnailPath, m_thumbnailPath)
VE_LOCKED_GETTER(std::shared_ptr<VEImage>, icon, m_icon)
VE_LOCKED_GETTER(Dictionary, sourceProperties, m_sourceProperties.dictionary())
VE_LOCKED_GETTER(std::optional<Date>, modificationDate, m_modificationDate)
VE_LOCKED_GETTER(Dictionary, attributes, m_attributes.dictionary())

void VEMediaObject::setMediaSourceType(int type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mediaSourceType = type;
}

void VEMediaObject::setIcon(std::shared_ptr<VEImage> icon) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icon = std::move(icon);
}

// The list is built before the lock is taken, so readers wait only for the move. It replaces the
// earlier properties and does not merge with them.
void VEMediaObject::setSourceProperties(const Dictionary& properties) {
    VEPropertyList list(properties);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sourceProperties = std::move(list);
}

void VEMediaObject::setSourceProperties(VEPropertyList properties) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sourceProperties = std::move(properties);
}

void VEMediaObject::setModificationDate(Date date) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_modificationDate = date;
}

// Null erases, so a null answer from attributeForKey means that the key is missing and not that
// null was stored.
void VEMediaObject::setAttributeForKey(const Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (value.isNull())
        m_attributes.erase(key);
    else
        m_attributes.set(key, value);
}

void VEMediaObject::setAttributeForKey(const Value& value, const SharedString& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (value.isNull())
        m_attributes.erase(key.str());
    else
        m_attributes.set(key, value);
}

Value VEMediaObject::attributeForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer from find leads into m_attributes, which a setter may change once the lock is
    // gone, so the value is copied out here.
    if (const Value* attribute = m_attributes.find(key)) return *attribute;
    return Value();
}

// With the original "/a/x.jpg" and the path "/b/x.jpg" the answer is "/a/x.jpg"; an original that
// is missing, not a string or empty gives "/b/x.jpg". m_path is read directly, since path() would
// take the non-recursive m_mutex a second time.
std::string VEMediaObject::aliasResolvedPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Value& original = m_sourceProperties.get(VEPrismaraOriginalPathKey);
    if (original.isString() && !original.string().empty()) return original.string();
    return m_path.str();
}

Value VEMediaObject::sourcePropertyForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sourceProperties.get(key);
}
