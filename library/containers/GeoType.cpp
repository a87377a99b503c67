/*
 * Reads a place record from a dictionary: ids, labels with translations, a centre point, boundary
 * paths and the box around them. The constructor does all the parsing through small lookup helpers
 * that treat a missing key and a value of the wrong type alike, so a bad entry is skipped or left
 * at a default and never stops the rest. The other methods answer from the parsed fields, except
 * keyForPlaceType, which maps a type number to a key without using a record.
 */
#include "GeoType.h"

#include "Format.h"
#include "SystemLog.h"

inline namespace RM31_ {

namespace {

const platform::Value* member(const platform::Dictionary& d, const char* key) { return d.find(key); }

// A missing key and a value that is not a number both give 0, so callers cannot tell either from a
// real 0.
int64_t integerOf(const platform::Dictionary& d, const char* key) {
    const platform::Value* v = member(d, key);
    return v && v->isNumber() ? v->longLongValue() : 0;
}

std::optional<std::string> stringOf(const platform::Dictionary& d, const char* key) {
    const platform::Value* v = member(d, key);
    if (v && v->isString()) return v->string();
    return std::nullopt;
}

// The "coordinates" array of a geometry dictionary.
const platform::Array* coordinatesOf(const platform::Value* geometry) {
    if (!geometry || !geometry->isDictionary()) return nullptr;
    const platform::Value* c = geometry->dictionary().find("coordinates");
    // The result points into the geometry value, so it may be used only while the source
    // dictionary lives.
    return c && c->isArray() ? &c->array() : nullptr;
}

std::optional<platform::Point> positionOf(const platform::Value& v) {
    // Needs at least two numbers and ignores anything after them. The first becomes x and the
    // second y, which the constructor measures against the limits of longitude and latitude.
    if (!v.isArray() || v.array().size() < 2 || !v.array()[0].isNumber() || !v.array()[1].isNumber()) return std::nullopt;
    return platform::Point{v.array()[0].doubleValue(), v.array()[1].doubleValue()};
}

}  // namespace

GeoType::GeoType(const platform::Dictionary* dictionary) {
    // A null dictionary leaves each field at its initial value, so the bounds are not set to the
    // inverted limits used below.
    if (!dictionary) return;
    const platform::Dictionary& d = *dictionary;
    _uniqueId = integerOf(d, "id");
    _type = static_cast<int32_t>(integerOf(d, "typeid"));
    _category = integerOf(d, "catid");
    _defaultLanguageCode = stringOf(d, "code");
    _defaultLanguageLabel = stringOf(d, "label");
    if (const platform::Value* lang = member(d, "lang"); lang && lang->isArray()) {
        for (const platform::Value& t : lang->array()) {
            if (!t.isDictionary()) continue;
            std::optional<std::string> code = stringOf(t.dictionary(), "code");
            std::optional<std::string> label = stringOf(t.dictionary(), "label");
            // An entry counts only with both code and label, so a half-filled one cannot hide the
            // fallback in labelForLanguage.
            if (code && label) _otherTranslations.set(*code, platform::Value(*label));
        }
    }
    if (const platform::Array* c = coordinatesOf(member(d, "centroid"))) {
        if (c->size() >= 2 && (*c)[0].isNumber() && (*c)[1].isNumber()) _centroid = platform::Point{(*c)[0].doubleValue(), (*c)[1].doubleValue()};
    }
    // The bounds start inverted, each at the opposite limit, so that the first ring replaces them.
    // If no ring yields a path they stay that way, with north below south, which marks a place
    // without boundaries.
    _north = -90;
    _south = 90;
    _east = -180;
    _west = 180;
    if (const platform::Array* polygons = coordinatesOf(member(d, "vertices"))) {
        // Only a first guess: the list gets one path per ring, and a polygon may hold several
        // rings.
        _boundaries.reserve(polygons->size());
        for (const platform::Value& polygon : *polygons) {
            if (!polygon.isArray()) continue;
            for (const platform::Value& ring : polygon.array()) {
                if (!ring.isArray()) continue;
                auto path = std::make_shared<platform::BezierPath>();
                for (const platform::Value& position : ring.array()) {
                    std::optional<platform::Point> p = positionOf(position);
                    if (!p) continue;
                    // Tests the path and not the loop position, because invalid positions are
                    // skipped: the first valid one must start the path, wherever it stands in the
                    // ring.
                    if (path->isEmpty()) {
                        path->moveToPoint(*p);
                    } else {
                        path->lineToPoint(*p);
                    }
                }
                // A ring without a valid position is dropped before its bounds can affect the box.
                if (path->isEmpty()) continue;
                const platform::Rect b = path->bounds();
                _boundaries.push_back(path);
                // A ring through (10, 50), (12, 50) and (12, 53) has x 10, y 50, width 2 and
                // height 3. As the first ring it sets west 10, east 12, south 50 and north 53.
                if (b.x < _west) _west = b.x;
                if (b.x + b.width > _east) _east = b.x + b.width;
                if (b.y < _south) _south = b.y;
                if (b.y + b.height > _north) _north = b.y + b.height;
            }
        }
    }
    if (const platform::Value* ver = member(d, "ver"); ver && ver->isNumber()) {
        // The detour through float cuts the version to single precision: 1.1 is kept as about
        // 1.10000002, so it does not equal the double 1.1.
        _geoVersion = static_cast<double>(static_cast<float>(ver->doubleValue()));
    }
    if (const platform::Value* cache = member(d, "cache"); cache && cache->isNumber()) _isLowest = cache->boolValue();
}

std::optional<std::string> GeoType::labelForLanguage(const std::string& code) const {
    // The default language is tested first, so a translation under the same code is never used.
    if (_defaultLanguageCode && *_defaultLanguageCode == code) return _defaultLanguageLabel;
    if (const platform::Value* t = _otherTranslations.find(code); t && t->isString()) return t->string();
    // An unknown language falls back to the default label: with default "en" and a translation for
    // "de", asking for "fr" gives the "en" label. The result is empty only when the chosen label
    // is missing.
    return _defaultLanguageLabel;
}

std::optional<std::string> GeoType::keyForPlaceType(int32_t type) {
    switch (type) {
        case 1: return std::string("kPPCountryType");
        case 2: return std::string("kPPStateType");
        case 4: return std::string("kPPUSCountyType");
        case 8: return std::string("kPPUSZipCodeType");
        case 16: return std::string("kPPUSCityType");
        case 43: return std::string("kPPUSNeighborhoodType");
        case 45: return std::string("kPPUSAOIType");
        case 47: return std::string("kPPUSPOIType");
        case 48: return std::string("kPPUSIslandType");
        // 0 and 44 have no key either, but are expected and return without the warning that other
        // unknown numbers log.
        case 0:
        case 44: return std::nullopt;
        default:
            platform::systemLog(platform::stringWithFormat("Warning, no key for PlaceType %d", platform::Array{platform::Value(type)}));
            return std::nullopt;
    }
}

std::string GeoType::description() const {
    // The values are matched to the format by position, so a field added to the text needs its
    // value at the same place in the array. The boundaries count is a count of rings, not of
    // polygons.
    return platform::stringWithFormat(
        "uniqueId = %ld; parentId = %ld\ncategory = %d; type = %d\ndefaultLanguageLabel = %@; defaultLanguageCode = %@; otherTranslations = %@\n"
        "centroid = %@; boundaries count = %d\nbounds = N=%f S=%f E=%f W=%f\ngeoVersion = %f; isLowest = %@\n",
        platform::Array{platform::Value(static_cast<long long>(_uniqueId)), platform::Value(static_cast<long long>(_parentId)),
                        platform::Value(category()), platform::Value(_type), platform::Value(_defaultLanguageLabel.value_or("(null)")),
                        platform::Value(_defaultLanguageCode.value_or("(null)")), platform::Value(_otherTranslations),
                        platform::Value(platform::stringFromPoint(_centroid)), platform::Value(static_cast<int>(_boundaries.size())),
                        platform::Value(_north), platform::Value(_south), platform::Value(_east), platform::Value(_west), platform::Value(_geoVersion),
                        platform::Value(_isLowest ? "yes" : "no")});
}

}  // namespace RM31_
