/*
 * Answers questions about property key paths such as "exifProperties.ImageDate": what type of
 * value they hold, which of them are dates, and how older IPTC keys are now spelled. It also turns
 * property dictionaries into text and numbers into a fixed precision. Types are computed from the
 * path's prefix and a table of EXIF keys, then kept in a cache under a lock. The precision code
 * works on decimal digits rather than on doubles, so that binary fractions do not disturb the
 * rounding.
 */
#include "QNPropertyMgr.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "Format.h"
#include "QNStrings.h"
#include "Strings.h"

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
// The names ending in a dot are prefixes to which a key is appended directly.
const char* const QNPropertyExifDot = "exifProperties.";
const char* const QNPropertyIptcDot = "iptcProperties.";
const char* const QNPropertyBasicDot = "basicProperties.";
const char* const QNPropertyCustomInfoDot = "customInfo.";
const char* const QNPropertyStatisticDot = "statistics.";
const char* const QNPropertyPlacesDot = "placesProperties.";

namespace {

using TypeTable = std::unordered_map<std::string, QNPropertyValueType>;

void addKeys(TypeTable& table, QNPropertyValueType type, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        // emplace keeps an existing entry, so a key listed under two types would keep the first.
        table.emplace(key, type);
    }
}

// Keys are listed without their "exifProperties." prefix, which computeValueType strips before the
// lookup.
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

// Decides by the part before the first dot, and for EXIF by the key after it.
// "exifProperties.FocalLength" splits into "exifProperties" and "FocalLength", which the table
// gives as kQNValueTypeDecimal2.
QNPropertyValueType computeValueType(std::string_view keyPath, const TypeTable& exif) {
    const size_t dot = keyPath.find('.');
    // Without a dot the position is npos and substr returns the whole path, so a bare "statistics"
    // is typed like its keys.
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
        // Anything from a second dot on is ignored: "exifProperties.ImageDate.x" is looked up as
        // "ImageDate".
        key = key.substr(0, key.find('.'));
        const auto found = exif.find(std::string(key));
        return found == exif.end() ? kQNValueTypeNone : found->second;
    }
    // Basic properties are matched by their full path. Any that is not named here falls through to
    // kQNValueTypeNone.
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

// Looks in the cache first and computes only on a miss. Unknown paths are cached too, as
// kQNValueTypeNone, so they are not worked out again.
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
    // Computed outside the lock. Two threads may both miss and compute the same path, which is
    // harmless: the result depends only on the path and the EXIF table, and emplace keeps the
    // first entry.
    QNPropertyValueType type = computeValueType(keyPath, m_exifValueTypes);
    // Types ordered after kQNValueTypeBool are reported as none, so this test depends on the order
    // of the enum's values.
    if (type > kQNValueTypeBool) {
        type = kQNValueTypeNone;
    }
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_keyPathValueTypes.emplace(std::move(path), type);
    return type;
}

const std::vector<std::string>& QNPropertyMgr::exifDateKeyPaths() const {
    // CaptureMinuteOfHour and CaptureSecondOfMinute have types in the EXIF table but are not part
    // of this list.
    static const std::vector<std::string> paths{"exifProperties.ImageDate",        "exifProperties.CaptureYear",
                                                "exifProperties.CaptureMonthOfYear", "exifProperties.CaptureDayOfMonth",
                                                "exifProperties.CaptureDayOfWeek",   "exifProperties.CaptureHourOfDay"};
    return paths;
}

// Maps an old key to its new spelling and returns any other key, or none, unchanged. No new
// spelling is itself an old key, so converting twice gives the same result as converting once.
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

const QNDateFormatter& QNPropertyMgr::datePropertyFormatter() const { return m_dateFormatter; }

std::optional<std::string> QNPropertyMgr::stringValueForPropertyDictionary(const platform::Dictionary& dictionary) const {
    if (dictionary.empty()) return std::nullopt;
    // Pointers into the dictionary are sorted instead of copies of its entries, so that the text
    // comes out in key order whatever order the dictionary iterates in.
    std::vector<const platform::Dictionary::Entry*> entries;
    for (const platform::Dictionary::Entry& e : dictionary) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return platform::compare(a->first, b->first) < 0; });
    std::string out;
    for (const platform::Dictionary::Entry* e : entries) {
        if (!out.empty()) out += " ";
        // The key is written before the kind of the value is known. A value that is not a number,
        // date or string therefore leaves the key and colon with nothing after them.
        out += e->first + ": ";
        const platform::Value& v = e->second;
        if (v.isNumber()) {
            out += platform::stringWithFormat("%@", platform::Array{v});
        } else if (v.isDate()) {
            out += m_dateFormatter.stringForObjectValue(v).value_or(std::string());
        } else if (v.isString()) {
            out += v.string();
        }
    }
    return out;
}

namespace {

// A decimal written as its digits and the count of digits before the point
// (negative or beyond the digits for small and large values).
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    // The value is the digits times ten to the power pointAt minus the digit count. "12.5" gives
    // digits "125" and pointAt 2, and "1e-7" gives "1" and -6.
    int64_t pointAt = 0;
};

// The longest number at the start of the text: [+-]digits[.digits][(e|E)[+-]digits].
std::optional<DecimalDigits> leadingDecimal(std::string_view s) {
    size_t i = 0;
    DecimalDigits d;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    bool any = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        d.digits += s[i];
        ++d.pointAt;
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
            d.digits += s[i];
            any = true;
        }
    }
    // At least one digit is needed on either side of the point: ".5" and "5." are numbers, "." and
    // "+" are not.
    if (!any) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is read with its own index and counts only if it has digits, so "5e" and
        // "5e+" are read as 5.
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
        int64_t exponent = 0;
        bool digits = false;
        for (; j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])); ++j) {
            // Digits stop being added once the exponent reaches 100000, which keeps a long run of
            // them from overflowing the integer.
            if (exponent < 100000) exponent = exponent * 10 + (s[j] - '0');
            digits = true;
        }
        if (digits) d.pointAt += negativeExponent ? -exponent : exponent;
    }
    return d;
}

double doubleOfDigits(bool negative, const std::string& digits, int64_t exponent) {
    if (digits.empty()) return 0.0;
    // Written as whole digits with an exponent, so strtod converts once and never meets a decimal
    // point, whose character depends on the locale. "125" with -1 becomes "125e-1", that is 12.5.
    const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
    return std::strtod(text.c_str(), nullptr);
}

// The value of the digits rounded toward positive infinity to `places` fraction digits.
double roundedUp(const DecimalDigits& d, int32_t places) {
    // The count of leading digits that survive. For 1.231 at 2 places the digits are "1231" and
    // pointAt is 1, so 3 are kept; the dropped 1 raises "123" to "124", giving 1.24.
    const int64_t keep = d.pointAt + places;
    if (keep >= static_cast<int64_t>(d.digits.size())) {
        return doubleOfDigits(d.negative, d.digits, d.pointAt - static_cast<int64_t>(d.digits.size()));
    }
    const size_t kept = keep > 0 ? static_cast<size_t>(keep) : 0;
    // Dropped zeros do not change the value and cause no rounding. For a negative number cutting
    // digits is already rounding up: -1.239 becomes -1.23.
    const bool dropsSomething = d.digits.find_first_not_of('0', kept) != std::string::npos;
    std::string digits = d.digits.substr(0, kept);
    if (dropsSomething && !d.negative) {
        // No digit is kept when the number is far below the last place. 1e-7 at 2 places becomes
        // one unit of that place, 0.01.
        if (digits.empty()) return doubleOfDigits(false, "1", -places);
        // The carry runs through trailing nines. 9.99 at 1 place keeps "99", which turns to "00"
        // and gets a leading 1, so "100" with exponent -1 gives 10.
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    return doubleOfDigits(d.negative, digits, -places);
}

}  // namespace

// Numbers are rounded up, while strings are cut: at precision 2 the number 1.239 gives 1.24 and
// the string "1.239" gives 1.23. Values of other kinds, and strings that do not start with a
// number, give a null value.
platform::Value QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(const platform::Value& value, int32_t precision) {
    if (value.isNumber()) {
        std::string text;
        if (value.kind() == platform::Value::Kind::Double) {
            const double v = value.doubleValue();
            if (!std::isfinite(v)) return platform::Value();
            char buffer[64];
            // to_chars writes the shortest text that reads back as the same double. Thus 1.1 is
            // handled as "1.1" and stays 1.1 at 2 places; its exact binary value lies slightly
            // above and would be rounded up to 1.11.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
            if (ec != std::errc()) return platform::Value();
            text.assign(buffer, end);
        } else if (value.kind() == platform::Value::Kind::UInt) {
            // Unsigned values have their own branch because the upper half of their range does not
            // fit a signed long long.
            text = std::to_string(value.unsignedLongLongValue());
        } else {
            text = std::to_string(value.longLongValue());
        }
        std::optional<DecimalDigits> d = leadingDecimal(text);
        return d ? platform::Value(roundedUp(*d, precision)) : platform::Value();
    }
    if (!value.isString()) return platform::Value();
    std::string text = value.string();
    const std::vector<std::string> parts = platform::componentsSeparatedByString(text, ".");
    if (parts.size() >= 2) {
        const size_t digits = precision > 0 ? static_cast<size_t>(precision) : 0;
        // Parts after a second point are dropped. With precision 0 or less "12.5" becomes "12.",
        // which leadingDecimal reads as 12.
        text = parts[0] + "." + platform::truncatedToUtf16Length(parts[1], digits);
    }
    std::optional<DecimalDigits> d = leadingDecimal(platform::trimmingWhitespaceAndNewlines(text));
    if (!d) return platform::Value();
    return platform::Value(doubleOfDigits(d->negative, d->digits, d->pointAt - static_cast<int64_t>(d->digits.size())));
}

QNDecimalRounding QNPropertyMgr::decimalRounderForPrecision(int32_t digits) {
    QNDecimalRounding rounding;
    // Only the scale is set; the other settings keep the defaults of QNDecimalRounding.
    rounding.scale = digits;
    return rounding;
}

// The three orientation texts are looked up on first use, brought to decomposed Unicode form (NFD)
// and kept, so a later change of language does not alter them. Text compared with them byte by
// byte must be in the same form.
const std::string& QNPropertyMgr::orientationPortrait() {
    static const std::string text = platform::nfd(QNStrings::localizedString("orientationPortrait"));
    return text;
}

const std::string& QNPropertyMgr::orientationLandscape() {
    static const std::string text = platform::nfd(QNStrings::localizedString("orientationLandscape"));
    return text;
}

const std::string& QNPropertyMgr::orientationSquare() {
    static const std::string text = platform::nfd(QNStrings::localizedString("orientationSquare"));
    return text;
}

}  // namespace RM31_
