/*
 * Gives a rectangle the text, equality and hash of a value object.
 */
#include "VERectValue.h"

#include <functional>

std::string VERectValue::description() const {
    return "{" + platform::stringFromPoint({m_rect.x, m_rect.y}) + ", " +
           platform::stringFromPoint({m_rect.width, m_rect.height}) + "}";
}

bool VERectValue::isEqual(const platform::Object& other) const {
    auto* rect = dynamic_cast<const VERectValue*>(&other);
    return rect && rect->m_rect == m_rect;
}

size_t VERectValue::hash() const {
    std::hash<double> h;
    return h(m_rect.x) ^ (h(m_rect.y) << 1) ^ (h(m_rect.width) << 2) ^ (h(m_rect.height) << 3);
}

const platform::Rect* rectOfValue(const platform::Value& value) {
    // The result points into the object, and this local reference ends on return, so the pointer
    // lasts only while something else holds the object.
    auto rect = value.isObject() ? std::dynamic_pointer_cast<VERectValue>(value.object()) : nullptr;
    return rect ? &rect->rectValue() : nullptr;
}
