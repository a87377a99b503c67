#pragma once
// The geometry and names of one place as a dictionary gives them: scalar
// fields, translations, a centre point and boundary rings (the shapes of
// the Point and MultiPolygon geometry objects of GeoJSON), with the box
// the rings span.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BezierPath.h"
#include "Geometry.h"
#include "Value.h"

inline namespace RM31_ {

class GeoType {
public:
    // initWithBaseDictionary: nullptr gives every field zero or empty; a
    // dictionary without "vertices" leaves the box at north -90, south 90,
    // east -180, west 180, which holds no point.
    explicit GeoType(const platform::Dictionary* dictionary);

    int64_t parentId() const { return _parentId; }
    void setParentId(int64_t v) { _parentId = v; }
    int64_t dbKey() const { return _dbKey; }
    void setDBKey(int64_t v) { _dbKey = v; }
    int64_t uniqueId() const { return _uniqueId; }
    int32_t type() const { return _type; }
    int32_t category() const { return static_cast<int32_t>(_category); }
    const std::optional<std::string>& defaultLanguageCode() const { return _defaultLanguageCode; }
    const std::optional<std::string>& defaultLanguageLabel() const { return _defaultLanguageLabel; }
    const platform::Dictionary& otherTranslations() const { return _otherTranslations; }
    platform::Point centroid() const { return _centroid; }
    const std::vector<platform::BezierPathPtr>& boundaries() const { return _boundaries; }
    double north() const { return _north; }
    double south() const { return _south; }
    double east() const { return _east; }
    double west() const { return _west; }
    double geoVersion() const { return _geoVersion; }
    bool isLowest() const { return _isLowest; }

    // The default label for the default code, else the translation, else the default label.
    std::optional<std::string> labelForLanguage(const std::string& code) const;
    platform::Rect boundingBox() const { return platform::Rect{_west, _south, _east - _west, _north - _south}; }
    double boundingBoxArea() const { return (_north - _south) * (_east - _west); }
    // The key of a place type; nothing for others (logged, except 0 and 44).
    static std::optional<std::string> keyForPlaceType(int32_t type);
    std::string description() const;

private:
    int64_t _parentId = 0;
    int64_t _dbKey = 0;
    int64_t _uniqueId = 0;
    int32_t _type = 0;
    int64_t _category = 0;
    std::optional<std::string> _defaultLanguageCode;
    std::optional<std::string> _defaultLanguageLabel;
    platform::Dictionary _otherTranslations;
    platform::Point _centroid;
    std::vector<platform::BezierPathPtr> _boundaries;
    double _north = 0, _south = 0, _east = 0, _west = 0;
    double _geoVersion = 0;
    bool _isLowest = false;
};

}  // namespace RM31_
