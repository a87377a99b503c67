#pragma once
// A rectangle carried as an object, where a dictionary holds one (the
// rectangle of a badge).

#include <string>

#include "Geometry.h"
#include "Value.h"

class VERectValue final : public platform::Object {
public:
    explicit VERectValue(platform::Rect rect) : m_rect(rect) {}
    const platform::Rect& rectValue() const { return m_rect; }
    // "{{x, y}, {width, height}}"
    std::string description() const override;
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;

private:
    const platform::Rect m_rect;
};

// The rectangle a value holds, or nullptr.
const platform::Rect* rectOfValue(const platform::Value& value);
