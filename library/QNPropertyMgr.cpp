#include "QNPropertyMgr.h"

#include <initializer_list>
#include <utility>

inline namespace RM31_ {

const char* const QNPropertyTags = "tags";
const char* const QNPropertyExif = "exifProperties";
const char* const QNPropertyIptc = "iptcProperties";
const char* const QNPropertyBasic = "basicProperties";
const char* const QNPropertyBadges = "badges";
const char* const QNPropertyAllBadges = "allBadges";
const char* const QNPropertyCustomInfo = "customInfo";
const char* const QNPropertyAdjustment = "adjustmentProperties";
const char* const QNPropertyStatistic = "statistics";
const char* const QNPropertyPlaces = "placesProperties";
const char* const QNPropertyMainRating = "basicProperties.MainRating";

namespace {

using TypeTable = std::unordered_map<std::string, QNPropertyValueType>;

void addKeys(TypeTable& table, QNPropertyValueType type, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        table.emplace(key, type);
    }
}

TypeTable exifValueTypes() {
    TypeTable t;
    addKeys(t, kQNValueTypeDate, {"ImageDate"});
    addKeys(t, kQNValueTypeString,
            {"ImageDescription", "Copyright", "NikonFocusMode", "NikonImageSharpening", "Firmware", "NikonSharpenMode",
             "NikonWhiteBalanceMode", "NikonFlashSetting", "FlashPixVersion", "Software", "CameraSerialNumber", "ExifVersion",
             "LensModel", "UserComment", "Artist", "NikonFlashSet", "GPSVersion", "Model", "ColorModel", "OwnerName", "Make",
             "NikonQuality", "MapDatum", "ProfileName"});
    addKeys(t, kQNValueTypeInteger,
            {"CaptureMonthOfYear", "DNGVersion", "Altitude", "ExposureMode", "FocusMode", "MeteringMode", "ISOSpeedRating",
             "Sharpness", "SceneCaptureType", "CaptureDayOfWeek", "CaptureSecondOfMinute", "PixelHeight", "ShootingMode",
             "LightSource", "LensMaxMM", "PixelWidth", "Saturation", "CaptureDayOfMonth", "CaptureHourOfDay", "WhiteBalance",
             "CaptureYear", "SubsecondTime", "WhiteBalanceIndex", "AltitudeRef", "CaptureMinuteOfHour", "Contrast", "Depth",
             "FocalLenIn35mmFilm", "MovieDuration", "ExposureProgram", "DNGBackwardVersion", "LensMinMM", "Flash"});
    addKeys(t, kQNValueTypeNumber, {"ColorSpace"});
    addKeys(t, kQNValueTypeDecimal2, {"DataRate", "FocalLength", "FPS"});
    addKeys(t, kQNValueTypeDecimal3, {"MaxApertureValue", "SubjectDistance", "FocusDistance", "ApertureValue", "BrightnessValue"});
    addKeys(t, kQNValueTypeDecimal8,
            {"ExposureBiasValue", "Latitude", "Longitude", "ShutterSpeed", "MeasuredEV", "FlashExposureComp"});
    return t;
}

QNPropertyValueType computeValueType(std::string_view keyPath, const TypeTable& exif) {
    const size_t dot = keyPath.find('.');
    const std::string_view prefix = keyPath.substr(0, dot);
    if (prefix == QNPropertyIptc || prefix == QNPropertyCustomInfo || prefix == QNPropertyAdjustment ||
        prefix == QNPropertyPlaces) {
        return kQNValueTypeString;
    }
    if (prefix == QNPropertyStatistic) {
        return kQNValueTypeInteger;
    }
    if (prefix == QNPropertyExif) {
        if (dot == std::string_view::npos) {
            return kQNValueTypeNone;
        }
        std::string_view key = keyPath.substr(dot + 1);
        key = key.substr(0, key.find('.'));
        const auto found = exif.find(std::string(key));
        return found == exif.end() ? kQNValueTypeNone : found->second;
    }
    if (keyPath == "basicProperties.AlbumName") {
        return kQNValueTypeString;
    }
    if (keyPath == "basicProperties.AlbumModelId") {
        return kQNValueTypeInteger;
    }
    return kQNValueTypeNone;
}

}  // namespace

QNPropertyMgr::QNPropertyMgr() : m_exifValueTypes(exifValueTypes()) { m_keyPathValueTypes.reserve(500); }

QNPropertyMgr& QNPropertyMgr::sharedInstance() {
    static QNPropertyMgr shared;
    return shared;
}

QNPropertyValueType QNPropertyMgr::valueTypeForKeyPath(std::string_view keyPath) {
    if (keyPath.empty()) {
        return kQNValueTypeNone;
    }
    std::string path(keyPath);
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        const auto found = m_keyPathValueTypes.find(path);
        if (found != m_keyPathValueTypes.end()) {
            return found->second;
        }
    }
    QNPropertyValueType type = computeValueType(keyPath, m_exifValueTypes);
    if (type > kQNValueTypeBool) {
        type = kQNValueTypeNone;
    }
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_keyPathValueTypes.emplace(std::move(path), type);
    return type;
}

const std::vector<std::string>& QNPropertyMgr::exifDateKeyPaths() const {
    static const std::vector<std::string> paths{"exifProperties.ImageDate",        "exifProperties.CaptureYear",
                                                "exifProperties.CaptureMonthOfYear", "exifProperties.CaptureDayOfMonth",
                                                "exifProperties.CaptureDayOfWeek",   "exifProperties.CaptureHourOfDay"};
    return paths;
}

std::optional<std::string> QNPropertyMgr::convertKeyToNewIPTCKey(const std::optional<std::string>& key) {
    static const std::unordered_map<std::string, std::string> renamed{
        {"Caption", "Caption/Abstract"},
        {"RecordEditStatus", "EditStatus"},
        {"ContentLocCode", "ContentLocationCode"},
        {"ContentLocName", "ContentLocationName"},
        {"CountryCode", "Country/PrimaryLocationCode"},
        {"ObjectAttributeRef", "ObjectAttributeReference"},
        {"ObjectTypeRef", "ObjectTypeReference"},
        {"SubjectRef", "SubjectReference"},
        {"Sublocation", "SubLocation"},
    };
    if (!key) {
        return key;
    }
    const auto found = renamed.find(*key);
    return found == renamed.end() ? key : std::optional<std::string>(found->second);
}

}  // namespace RM31_
