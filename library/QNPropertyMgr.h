#pragma once
// The metadata vocabulary: key-path prefixes, value types of key paths, the
// renaming of old IPTC keys, fixed-precision decimals, orientation texts and
// the shared date formatter. One shared instance per process; its tables are
// built once and never emptied.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QNDateFormatter.h"
#include "Value.h"

inline namespace RM31_ {

// The first component of a metadata key path.
enum QNPropertyType : int32_t {
    kQNPropertyTypeNone = 0,
    kQNPropertyTypeTags = 2,
    kQNPropertyTypeExif = 3,
    kQNPropertyTypeIptc = 4,
    kQNPropertyTypeBasic = 5,
    kQNPropertyTypeBadges = 6,
    kQNPropertyTypeCustomInfo = 7,
    kQNPropertyTypeAdjustment = 8,
    kQNPropertyTypeStatistic = 9,
    kQNPropertyTypePlaces = 10,
};

extern const char* const QNPropertyTags;
extern const char* const QNPropertyExif;
extern const char* const QNPropertyIptc;
extern const char* const QNPropertyBasic;
extern const char* const QNPropertyBadges;
extern const char* const QNPropertyAllBadges;
extern const char* const QNPropertyCustomInfo;
extern const char* const QNPropertyAdjustment;
extern const char* const QNPropertyStatistic;
extern const char* const QNPropertyPlaces;
// "basicProperties.MainRating"
extern const char* const QNPropertyMainRating;
// The prefixes with their "." for building key paths.
extern const char* const QNPropertyExifDot;
extern const char* const QNPropertyIptcDot;
extern const char* const QNPropertyBasicDot;
extern const char* const QNPropertyCustomInfoDot;
extern const char* const QNPropertyStatisticDot;
extern const char* const QNPropertyPlacesDot;

// What a key path holds; any code above 9 counts as 0.
enum QNPropertyValueType : int32_t {
    kQNValueTypeNone = 0,
    kQNValueTypeTags = 1,
    kQNValueTypeDate = 2,
    kQNValueTypeString = 3,
    kQNValueTypeInteger = 4,
    kQNValueTypeNumber = 5,
    kQNValueTypeDecimal2 = 6,
    kQNValueTypeDecimal3 = 7,
    kQNValueTypeDecimal8 = 8,
    kQNValueTypeBool = 9,
};

// How a decimal is rounded to a number of fraction digits: always up, toward
// positive infinity, and nothing is ever raised.
struct QNDecimalRounding {
    int32_t scale = 0;
    bool roundsUp = true;
    bool raisesOnExactness = false, raisesOnOverflow = false, raisesOnUnderflow = false, raisesOnDivideByZero = false;
};

class QNPropertyMgr {
public:
    static QNPropertyMgr& sharedInstance();

    QNPropertyValueType valueTypeForKeyPath(std::string_view keyPath);
    // The six EXIF date key paths, "exifProperties.ImageDate" first.
    const std::vector<std::string>& exifDateKeyPaths() const;
    // The current name of an old IPTC key; any other key unchanged.
    static std::optional<std::string> convertKeyToNewIPTCKey(const std::optional<std::string>& key);
    const QNDateFormatter& datePropertyFormatter() const;
    // "key: value" for each key in ascending order, joined by " "; nothing
    // for an empty dictionary.
    std::optional<std::string> stringValueForPropertyDictionary(const platform::Dictionary& dictionary) const;

    // A number rounded up to `precision` fraction digits; a text cut (not
    // rounded) after that many fraction digits and read as a number. Null for
    // anything else and for a text that holds no number. Decimals travel as
    // the double nearest to their decimal value.
    static platform::Value fixedPrecisionNumberForNumberPrecision(const platform::Value& value, int32_t precision);
    static QNDecimalRounding decimalRounderForPrecision(int32_t digits);

    // Localized and decomposed, each made once per process.
    static const std::string& orientationPortrait();
    static const std::string& orientationLandscape();
    static const std::string& orientationSquare();

    QNPropertyMgr(const QNPropertyMgr&) = delete;
    QNPropertyMgr& operator=(const QNPropertyMgr&) = delete;

private:
    QNPropertyMgr();

    const std::unordered_map<std::string, QNPropertyValueType> m_exifValueTypes;
    QNDateFormatter m_dateFormatter;
    std::mutex m_cacheLock;
    std::unordered_map<std::string, QNPropertyValueType> m_keyPathValueTypes;
};

}  // namespace RM31_
