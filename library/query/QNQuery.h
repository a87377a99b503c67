#pragma once
// Stored smart-album queries: the protocol that groups (QNMultiItemQuery)
// and criteria (QNSingleItemQuery) share, their code tables and the keys of
// the stored dictionary.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNChangeObserver.h"
#include "Value.h"

inline namespace RM31_ {

// How a group combines its enabled items.
enum QNQueryMatchType : int32_t {
    kQNQueryMatchAny = 0,
    kQNQueryMatchAll = 1,
    kQNQueryMatchExceptAny = 16,
    kQNQueryMatchExceptAll = 17,
    kQNQueryMatchExactOnly = 33,
    kQNQueryMatchExists = 48,
    kQNQueryMatchNotExists = 49,
};

// The kind of a group (1 to 4, 31) or of a criterion (5 to 60).
enum QNQueryItemType : int32_t {
    kQNQueryTypeNone = 0,
    kQNQueryTypeAlbum = 1,
    kQNQueryTypeGroup = 2,
    kQNQueryTypeImportGroups = 3,
    kQNQueryTypeKeywords = 4,
    kQNQueryTypeRating = 5,
    kQNQueryTypeDate = 6,
    kQNQueryTypeImportGroup = 8,
    kQNQueryTypeExif = 9,
    kQNQueryTypeIptc = 10,
    kQNQueryTypeText = 11,
    kQNQueryTypeBasic = 13,
    kQNQueryTypeGeneralText = 14,
    kQNQueryTypeOtherText = 15,
    kQNQueryTypeFileStatus = 16,
    kQNQueryTypeAdjustment = 17,
    kQNQueryTypeNote = 18,
    kQNQueryTypeColorLabel = 20,
    kQNQueryTypeStatistic = 21,
    kQNQueryTypeFlagged = 22,
    kQNQueryTypeMasterType = 23,
    kQNQueryTypeLocationBox = 30,
    kQNQueryTypeNestedGroup = 31,
    kQNQueryTypePlaceName = 32,
    kQNQueryTypePlaceUuid = 33,
    kQNQueryTypeFaceName = 40,
    kQNQueryTypeFaceKey = 41,
    kQNQueryTypeAudio = 50,
    kQNQueryTypeAlbumMember = 55,
    kQNQueryTypeProjectOrFolder = 56,
    kQNQueryTypeVersionIds = 57,
    kQNQueryTypeHidden = 58,
    kQNQueryTypeEditState = 59,
    kQNQueryTypeAlbumKinds = 60,
};

// The relation a criterion states.
enum QNQueryQualifier : int64_t {
    kQNQualifierNone = 0,
    kQNQualifierHasValue = 1,
    kQNQualifierHasNoValue = 2,
    kQNQualifierIs = 5,
    kQNQualifierIsNot = 6,
    kQNQualifierGreaterThan = 7,
    kQNQualifierAtLeast = 8,
    kQNQualifierLessThan = 9,
    kQNQualifierAtMost = 10,
    kQNQualifierInRange = 11,
    kQNQualifierEquality = 12,
    kQNQualifierDateOn = 14,
    kQNQualifierDateNotOn = 15,
    kQNQualifierDateAfter = 16,
    kQNQualifierDateBefore = 17,
    kQNQualifierOnOrAfterRelativeDate = 18,
    kQNQualifierBeforeRelativeDate = 19,
    kQNQualifierDateInRange = 20,
    kQNQualifierContains = 23,
    kQNQualifierDoesNotContain = 24,
    kQNQualifierTextIs = 25,
    kQNQualifierTextIsNot = 26,
    kQNQualifierStartsWith = 27,
    kQNQualifierEndsWith = 28,
    kQNQualifierHasNoValueAlt = 29,
    kQNQualifierHasValueNegative = 30,
    kQNQualifierNotTextIs = 31,
    kQNQualifierNotContains = 32,
    kQNQualifierNegative = 35,
    kQNQualifierApplied = 50,
    kQNQualifierNotApplied = 51,
    kQNQualifierAnyAdjustment = 52,
    kQNQualifierNoAdjustment = 53,
    kQNQualifierFlashWithout = 54,
    kQNQualifierUnnamedFace = 60,
    kQNQualifierHasFace = 61,
    kQNQualifierNoFace = 62,
    kQNQualifierAllFacesNamed = 63,
};

constexpr bool QNQueryQualifierIsNegative(int64_t qualifier) {
    return qualifier == 2 || qualifier == 24 || qualifier == 26 || qualifier == 30 || qualifier == 31 || qualifier == 32 ||
           qualifier == 35;
}

// Keys of the stored dictionary.
extern const char* const QNQueryEnabledKey;
extern const char* const QNQueryTypeKey;
extern const char* const QNQueryMatchTypeKey;
extern const char* const QNQueryMatchAllKey;
extern const char* const QNQueryStackPicksOnlyKey;
extern const char* const QNQuerySubqueriesKey;
extern const char* const QNQueryClassNameKey;
extern const char* const QNQueryComponentsKey;
extern const char* const QNQueryQualifierKey;
extern const char* const QNQueryPropertyKey;
extern const char* const QNQueryFirstValueKey;
extern const char* const QNQuerySecondValueKey;
extern const char* const QNQueryTimeValueKey;
extern const char* const QNQueryTimeUnitKey;
extern const char* const QNQueryValueStack;

// The texts of the match types.
extern const char* const QNQueryConjunctionAny;
extern const char* const QNQueryConjunctionAll;
extern const char* const QNQueryConjunctionExceptAny;
extern const char* const QNQueryConjunctionExceptAll;
extern const char* const QNQueryConjunctionExactOnly;
extern const char* const QNQueryConjunctionExists;
extern const char* const QNQueryConjunctionNotExists;

// Time units of relative dates.
extern const char* const QNQueryTimeUnitDays;
extern const char* const QNQueryTimeUnitWeeks;
extern const char* const QNQueryTimeUnitMonths;
extern const char* const QNQueryTimeUnitYears;

// The change key of the enabled flag ("isEnabled").
extern const char* const QNIsEnabledKey;

// The compiled select of a group, built by the select compiler.
class QNSelect;

class QNQuery : public platform::Object, public QNChangeObserver, public std::enable_shared_from_this<QNQuery> {
public:
    virtual bool hasEnabledAlbumCriteria() const = 0;
    virtual bool affectedByKeyPathChangePreviousMainRatingCurrentMainRating(const std::optional<std::string>& keyPath,
                                                                            const platform::Value& previousMainRating,
                                                                            const platform::Value& currentMainRating) const = 0;
    // The stored form; nothing for an item of type 0.
    virtual std::optional<platform::Dictionary> infoDictionary() const = 0;
    // An observer that is not a QNChangeObserver is not kept.
    virtual void addChangeObserver(const platform::ObjectPtr& observer) = 0;
    virtual void removeChangeObserver(const platform::Object* observer) = 0;
    virtual void setType(int32_t type) = 0;
    virtual int64_t type() const = 0;
    virtual void setIsEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // copyWithZone:
    virtual std::shared_ptr<QNQuery> copy() const = 0;
    // remapFaceKeys: (old face key -> new face key)
    virtual void remapFaceKeys(const platform::ValueDictionary& map) = 0;
};

using QNQueryPtr = std::shared_ptr<QNQuery>;

}  // namespace RM31_
