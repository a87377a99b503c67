// The basic properties of a version, its key-path access to every kind of
// property, and the formats of its sizes.

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <cmath>

#include "DateTime.h"
#include "Format.h"
#include "QNDatabase.h"
#include "QNImageProxyState.h"
#include "QNPropertyMgr.h"
#include "QNSearchableProperty.h"
#include "QNStrings.h"
#include "QNVersion.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ValueTransformer.h"
#include "ZbLockedDictionary.h"

inline namespace RM31_ {

using platform::Array;
using platform::Value;

namespace {

using DictPtr = std::shared_ptr<ZbLockedDictionary>;

Value textOrNull(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value dateOrNull(const std::optional<platform::Date>& d) { return d ? Value(*d) : Value(); }

// ---- Formats ----

const std::string& decimalSeparator() {
    // Worked out once per process, so a later change of locale does not alter it. An ICU failure
    // or an empty symbol falls back to a period.
    static const std::string separator = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::DecimalFormatSymbols symbols(icu::Locale(platform::currentLocaleId().c_str()), status);
        if (U_FAILURE(status)) return std::string(".");
        std::string out;
        symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(out);
        return out.empty() ? std::string(".") : out;
    }();
    return separator;
}

const std::string& pixelSizeFormat() {
    // Fixed at the first call: the resource directory has to be set before that, or the key itself
    // could stay in use as the format.
    static const std::string format = QNStrings::localizedString("pixelSizeFormat");
    return format;
}

}  // namespace

// ======================================================================
// Basic properties
// ======================================================================

std::shared_ptr<ZbLockedDictionary> QNVersion::basicProperties() const {
    // Once built, the dictionary is handed out as it is and not recomputed; changes reach it
    // through updatePropertiesForKeyPath and receiveFileSize.
    if (DictPtr cached = lockedGet(m_basicProperties)) return cached;
    XTSize_st master = XTMakeSize(0, 0), processed = XTMakeSize(0, 0);
    // One known dimension is enough to read the sizes; with neither, both stay 0 by 0 and the size
    // texts are made from that.
    if (!masterWidth().isNull() || !masterHeight().isNull()) {
        master = masterSize();
        processed = masterSizeWithGeometry();
    }
    auto d = std::make_shared<ZbLockedDictionary>();
    // Each missing value leaves out its own key only.
    d->setObjectForKey(mainRatingAsNumber(), Value("MainRating"));
    d->setObjectForKey(textOrNull(name()), Value("VersionName"));
    d->setObjectForKey(textOrNull(fileName()), Value("FileName"));
    d->setObjectForKey(textOrNull(masterLocation()), Value("MasterLocation"));
    d->setObjectForKey(textOrNull(projectDisplayName()), Value("ProjectName"));
    d->setObjectForKey(textOrNull(importGroupName()), Value("ImportGroup"));
    d->setObjectForKey(fileSize(), Value("FileSize"));
    d->setObjectForKey(colorLabelIndexAsNumber(), Value("ColorLabel"));
    d->setObjectForKey(dateOrNull(lastModifiedDate()), Value("LastModifiedDate"));
    if (!isAudio()) {
        d->setObjectForKey(Value(orientationStringForSize(processed)), Value("Orientation"));
        d->setObjectForKey(Value(formattedPixelSize(processed)), Value("ProcessedPixelSize"));
        d->setObjectForKey(Value(formattedPixelSize(master)), Value("PixelSize"));
        d->setObjectForKey(Value(formattedAspectRatioForSize(processed)), Value("AspectRatio"));
    }
    // Present only when true, so an absent key means not flagged; updatePropertiesForKeyPath
    // removes it to keep that rule.
    if (isFlagged()) d->setObjectForKey(gQNTrue(), Value("Flagged"));
    return publishCache(m_basicProperties, std::move(d));
}

// Builds a fresh dictionary at each call and leaves the cache alone. Sizes use the search format,
// so PixelSize here gets no megapixel figure and can differ from the text under the same key in
// basicProperties().
platform::Dictionary QNVersion::storedBasicProperties() const {
    platform::Dictionary d;
    auto set = [&](const char* key, const std::optional<std::string>& v) {
        if (v) d.set(key, Value(*v));
    };
    set("VersionName", name());
    set("FileName", fileName());
    set("MasterLocation", masterLocation());
    set("ProjectName", projectDisplayName());
    if (!isAudio()) {
        const XTSize_st processed = masterSizeWithGeometry();
        d.set("Orientation", Value(orientationStringForSize(processed)));
        d.set("ProcessedPixelSize", Value(searchFormattedPixelSize(processed)));
        d.set("PixelSize", Value(searchFormattedPixelSize(masterSize())));
        d.set("AspectRatio", Value(formattedAspectRatioForSize(processed)));
    }
    return d;
}

void QNVersion::updatePropertiesForKeyPath(std::string_view keyPath) const {
    // The name basicProperties has 15 characters, so this accepts the bare name and dotted paths
    // such as basicProperties.FileName; a shorter path is compared whole.
    const bool basic = keyPath.substr(0, 15) == "basicProperties";
    if (!basic && keyPath != "projectUuid") return;
    DictPtr cache = lockedGet(m_basicProperties);
    // With no cache there is nothing to bring up to date: the next basicProperties() reads current
    // values.
    if (!cache) return;
    // Nothing observes key-value changes here; the values change all the same.
    if (keyPath == "basicProperties") {
        {
            std::lock_guard<platform::SpinLock> g(_spinlock);
            // Another thread may have put a new dictionary in place since the look-up above; that
            // one is kept. The inner braces free the spin lock before the rebuild starts.
            if (m_basicProperties == cache) m_basicProperties.reset();
        }
        basicProperties();
        return;
    }
    if (keyPath == "basicProperties.MainRating") {
        // From here on single entries change in the shared dictionary itself, so code already
        // holding it sees the new value.
        cache->setObjectForKey(mainRatingAsNumber(), Value("MainRating"));
    } else if (keyPath == "basicProperties.ColorLabel") {
        cache->setObjectForKey(colorLabelIndexAsNumber(), Value("ColorLabel"));
    } else if (keyPath == "basicProperties.Flagged") {
        if (isFlagged()) {
            cache->setObjectForKey(gQNTrue(), Value("Flagged"));
        } else {
            cache->removeObjectForKey(Value("Flagged"));
        }
    } else if (keyPath == "basicProperties.LastModifiedDate") {
        cache->setObjectForKey(dateOrNull(lastModifiedDate()), Value("LastModifiedDate"));
    } else if (keyPath == "basicProperties.MasterLocation" || keyPath == "projectUuid") {
        // A change of project or of location refreshes both entries, so the two do not drift
        // apart.
        cache->setObjectForKey(textOrNull(projectDisplayName()), Value("ProjectName"));
        cache->setObjectForKey(textOrNull(masterLocation()), Value("MasterLocation"));
    } else if (keyPath == "basicProperties.FileName") {
        cache->setObjectForKey(textOrNull(fileName()), Value("FileName"));
    } else if (keyPath == "basicProperties.FileSize") {
        cache->setObjectForKey(fileSize(), Value("FileSize"));
    } else if (keyPath == "basicProperties.ImportGroup") {
        cache->setObjectForKey(textOrNull(importGroupName()), Value("ImportGroup"));
    }
}

void QNVersion::receiveFileSize(const Value& size) const {
    // An unknown size does not overwrite a known one. With no cache the size is dropped here,
    // since the next build asks fileSize().
    if (size.isNull()) return;
    if (DictPtr cache = lockedGet(m_basicProperties)) cache->setObjectForKey(size, Value("FileSize"));
}

// ======================================================================
// Key paths
// ======================================================================

Value QNVersion::valueForKeyPath(std::string_view keyPath) const {
    QNPropertyType type = kQNPropertyTypeNone;
    std::optional<std::string> key = QNSearchableProperty::convertKeyPathToKeyAndType(keyPath, &type);
    // Paths that name no known property type go to the base class; recognised ones are split into
    // key and type for valueForKeyType.
    if (type == kQNPropertyTypeNone || !key) return QNModel::valueForKeyPath(keyPath);
    return valueForKeyType(*key, type);
}

namespace {

// The time key of each IPTC date key.
std::optional<std::string_view> iptcTimeKeyForDateKey(std::string_view key) {
    if (key == "DateCreated") return "TimeCreated";
    if (key == "DigitalCreationDate") return "DigitalCreationTime";
    if (key == "ExpirationDate") return "ExpirationTime";
    if (key == "ReleaseDate") return "ReleaseTime";
    return std::nullopt;
}

std::string withoutCharacter(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

// A stored IPTC date text read with its time through the host's "StringToDate"
// transformer; the stored value when there is no time, no transformer or no date.
Value normalizedIptcDate(const Value& stored, const ZbLockedDictionary& iptc, std::string_view timeKey) {
    // The caller has checked that stored is a text. With 2012-05-17T10:30:00 and no time key, the
    // date part becomes 20120517, the time 103000, and the transformer is given 20120517T103000.
    const std::string& text = stored.string();
    const size_t t = text.find('T');
    const std::string datePart = withoutCharacter(text.substr(0, t), '-');
    Value time = iptc.objectForKey(Value(timeKey));
    // A separate time property takes precedence; the part after T serves when that is absent. A
    // text without T is a date as a whole, because substr up to npos takes everything.
    if (time.isNull() && t != std::string::npos) time = Value(text.substr(t + 1));
    if (time.isNull()) return stored;
    std::string timeText = time.isString() ? withoutCharacter(time.string(), ':') : platform::stringWithFormat("%@", Array{time});
    std::shared_ptr<platform::ValueTransformer> transformer = platform::ValueTransformer::valueTransformerForName("StringToDate");
    if (!transformer) return stored;
    Value date = transformer->transformedValue(Value(datePart + "T" + timeText));
    if (date.isNull()) return stored;
    // Going to a date and back gives the transformer's spelling of the value, which need not equal
    // the stored text.
    return transformer->reverseTransformedValue(date);
}

}  // namespace

Value QNVersion::valueForKeyType(std::string_view key, int32_t type) const {
    switch (type) {
        case kQNPropertyTypeExif: {
            // These keys have getters of their own and are answered before the Exif dictionary is
            // fetched.
            if (key == "ImageDate") return dateOrNull(imageDate());
            if (key == "WhiteBalance") return whiteBalance();
            if ((key == "PixelWidth" || key == "PixelHeight") && isAudio()) return Value();
            if (key == "Latitude") return exifLatitude();
            if (key == "Longitude") return exifLongitude();
            DictPtr exif = exifProperties();
            if (!exif) return Value();
            Value v = exif->objectForKey(Value(key));
            // In Exif an AltitudeRef of 1 means below sea level: a stored 12.5 comes back as
            // -12.5. The fabs keeps a value already stored as negative from turning positive.
            if (key == "Altitude" && !v.isNull() && exif->objectForKey(Value("AltitudeRef")) == Value(1)) return Value(-std::fabs(v.doubleValue()));
            return v;
        }
        case kQNPropertyTypeIptc: {
            if (key == "Keywords") {
                std::optional<std::vector<std::string>> names = keywordNames();
                return names ? Value(platform::componentsJoinedByString(*names, ", ")) : Value();
            }
            DictPtr iptc = iptcProperties();
            if (!iptc) return Value();
            Value v = iptc->objectForKey(Value(key));
            if (v.isNull()) return v;
            std::optional<std::string_view> timeKey = iptcTimeKeyForDateKey(key);
            // A date that is not text is returned as stored, as are keys without a matching time
            // key.
            if (timeKey && v.isString()) return normalizedIptcDate(v, *iptc, *timeKey);
            return v;
        }
        case kQNPropertyTypeBasic: {
            // Each entry is computed directly, so reading one key does not build the whole
            // dictionary. These branches must match the keys that basicProperties() fills.
            if (key == "MainRating") return mainRatingAsNumber();
            if (key == "VersionName") return textOrNull(name());
            if (key == "ProcessedPixelSize") return isAudio() ? Value() : Value(formattedPixelSize(masterSizeWithGeometry()));
            if (key == "PixelSize") return isAudio() ? Value() : Value(formattedPixelSize(masterSize()));
            if (key == "Orientation") return isAudio() ? Value() : Value(orientationStringForSize(masterSizeWithGeometry()));
            if (key == "AspectRatio") return isAudio() ? Value() : Value(formattedAspectRatioForSize(masterSizeWithGeometry()));
            if (key == "FileName") return textOrNull(fileName());
            if (key == "MasterLocation") return textOrNull(masterLocation());
            if (key == "ProjectName") return textOrNull(projectDisplayName());
            if (key == "FileSize") return fileSize();
            if (key == "ImportGroup") return textOrNull(importGroupName());
            if (key == "ColorLabel") return colorLabelIndexAsNumber();
            // Gives false for an unflagged version, where the dictionary of basicProperties() has
            // no entry at all.
            if (key == "Flagged") return Value(isFlagged());
            if (key == "LastModifiedDate") return dateOrNull(lastModifiedDate());
            platform::systemLog(
                "Warning: Basic properties should have special case handling in valueForKey: to avoid constructing full basicProperties dictionary - missing Basic "
                "key: " +
                std::string(key));
            return Value();
        }
        case kQNPropertyTypeCustomInfo: {
            DictPtr d = customProperties();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypeAdjustment: {
            DictPtr d = adjustmentProperties();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypeStatistic: {
            DictPtr d = statistics();
            return d ? d->objectForKey(Value(key)) : Value();
        }
        case kQNPropertyTypePlaces: {
            std::optional<platform::Dictionary> d = placesProperties();
            if (!d) return Value();
            return d->get(key);
        }
        default: return Value();
    }
}

Value QNVersion::valueForUndefinedKey(std::string_view key) const {
    // The record is never const where it lives; the look-up attaches the state.
    std::shared_ptr<QNImageProxyState> state = const_cast<QNVersion*>(this)->imageProxyState();
    // Last resort for names the record does not know; without a proxy state the answer is null
    // instead of an error.
    return state ? state->valueForKey(key) : Value();
}

// ======================================================================
// Formats
// ======================================================================

double QNVersion::aspectRatioForSize(XTSize_st size) { return XTSizeAspectRatio(size); }

std::string QNVersion::orientationStringForSize(XTSize_st size) {
    const double ratio = aspectRatioForSize(size);
    // Landscape is a ratio above 1 and square exactly 1, with no tolerance; what is left, a NaN
    // ratio included, counts as portrait.
    if (ratio > 1.0) return QNPropertyMgr::orientationLandscape();
    if (ratio == 1.0) return QNPropertyMgr::orientationSquare();
    return QNPropertyMgr::orientationPortrait();
}

std::string QNVersion::formattedAspectRatioForSize(XTSize_st size) {
    const double ratio = aspectRatioForSize(size);
    // The negated test also catches NaN, which a plain test for ratio <= 0.0 would let through to
    // the conversion below.
    if (!(ratio > 0.0)) return "1:1";
    int first = 0, second = 0;
    AspectRatioToWholeLengths(&first, &second, ratio);
    return platform::stringWithFormat("%i:%i", Array{Value(first), Value(second)});
}

std::string QNVersion::formattedPixelSize(XTSize_st size) {
    const double width = static_cast<double>(size.width), height = static_cast<double>(size.height);
    // A size of 6000 by 4000 gives 6000 * 4000 / 1000000 = 24 as the third argument. The product
    // is taken in doubles, so large sizes do not overflow an integer.
    std::string text = platform::stringWithFormat(QNStrings::localizedString("pixelSizeFormatWithMegapixels"),
                                                  Array{Value(width), Value(height), Value(width * height / 1000000.0)});
    const std::string& separator = decimalSeparator();
    if (separator == ".") return text;
    // Each period in the finished text is replaced, including one from the localized format. The
    // separator may take several bytes in UTF-8, hence the append of a whole string.
    std::string out;
    for (char c : text) {
        if (c == '.') {
            out += separator;
        } else {
            out += c;
        }
    }
    return out;
}

// Passes no megapixels and leaves the decimal separator alone, unlike formattedPixelSize.
std::string QNVersion::searchFormattedPixelSize(XTSize_st size) {
    return platform::stringWithFormat(pixelSizeFormat(), Array{Value(static_cast<double>(size.width)), Value(static_cast<double>(size.height))});
}

}  // namespace RM31_
