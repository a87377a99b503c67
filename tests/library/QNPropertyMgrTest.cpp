/*
 * Checks how property key paths are classified and how property values become numbers or texts.
 * QNPropertyMgr and QNSearchableProperty take a path such as "exifProperties.Make", use the part
 * before the dot to find the kind of property and, where the kind needs it, the key after the dot
 * to find the value type. Both keep caches that outlive a single call, so the path tables are run
 * twice to compare first and repeated answers. The flash tests go both ways, from a number to its
 * text and from names back to the numbers that fit them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DateTime.h"
#include "QNFlashFormatter.h"
#include "QNImportGroup.h"
#include "QNPropertyMgr.h"
#include "QNSearchableProperty.h"
#include "QNStrings.h"
#include "Strings.h"

// For the iptc, custom, adjustment, places and statistics prefixes the prefix alone decides the
// type, so made-up keys such as "x" still get one. The exif and basic prefixes depend on the key:
// Latitude gives Decimal8, while NoSuchKey gives None. A prefix without a key and an empty path
// also give None.
TEST(QNPropertyMgr, ValueTypesOfKeyPaths) {
    struct Case {
        const char* keyPath;
        QNPropertyValueType type;
    };
    const Case cases[] = {
        {"exifProperties.Latitude", kQNValueTypeDecimal8},
        {"exifProperties.Flash", kQNValueTypeInteger},
        {"exifProperties.ImageDate", kQNValueTypeDate},
        {"exifProperties.ColorSpace", kQNValueTypeNumber},
        {"exifProperties.FocalLength", kQNValueTypeDecimal2},
        {"exifProperties.ApertureValue", kQNValueTypeDecimal3},
        {"exifProperties.Make", kQNValueTypeString},
        {"exifProperties.NoSuchKey", kQNValueTypeNone},
        {"exifProperties", kQNValueTypeNone},
        {"iptcProperties.Anything", kQNValueTypeString},
        {"customInfo.x", kQNValueTypeString},
        {"adjustmentProperties.x", kQNValueTypeString},
        {"placesProperties.x", kQNValueTypeString},
        {"statistics.x", kQNValueTypeInteger},
        {"basicProperties.AlbumName", kQNValueTypeString},
        {"basicProperties.AlbumModelId", kQNValueTypeInteger},
        {"basicProperties.FileName", kQNValueTypeNone},
        {"", kQNValueTypeNone},
    };
    QNPropertyMgr& manager = QNPropertyMgr::sharedInstance();
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
        for (const Case& c : cases) {
            EXPECT_EQ(manager.valueTypeForKeyPath(c.keyPath), c.type) << c.keyPath << " pass " << pass;
        }
    }
    // The order of this list matters as well as its length: the image date comes first and the
    // hour of day last.
    EXPECT_EQ(manager.exifDateKeyPaths().size(), 6u);
    EXPECT_EQ(manager.exifDateKeyPaths().front(), "exifProperties.ImageDate");
    EXPECT_EQ(manager.exifDateKeyPaths().back(), "exifProperties.CaptureHourOfDay");
}

// Four threads ask the shared instance for 50 different paths, 200 look-ups each, so each thread
// meets every path four times. The offset t makes their ranges overlap with a small shift, which
// mixes cache hits with inserts of the same paths.
TEST(QNPropertyMgr, ConcurrentFirstUseAgrees) {
    // Mismatches are counted atomically and checked once on the main thread, in place of an
    // expectation inside each worker.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string path = "statistics.key" + std::to_string((i + t) % 50);
                if (QNPropertyMgr::sharedInstance().valueTypeForKeyPath(path) != kQNValueTypeInteger) ++wrong;
            }
        });
    }
    // All threads must end before the counter is read and goes out of scope, since they hold a
    // reference to it.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Old key names are mapped to the new ones, a key that is already new comes back unchanged, and no
// key stays no key. Converting twice is therefore harmless for Caption.
TEST(QNPropertyMgr, OldIptcKeysAndImportGroupNames) {
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Caption"), "Caption/Abstract");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Sublocation"), "SubLocation");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Caption/Abstract"), "Caption/Abstract");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey(std::nullopt), std::nullopt);

    // The name is cut at the first space followed by a hyphen: "May 12, 2010 - 10:10:10 - Camera"
    // keeps "May 12, 2010". The hyphens in "2010-05-12" have no space before them, so that name
    // stays whole, and " -" leaves an empty text.
    EXPECT_EQ(QNImportGroup::upgradeImportGroupName("May 12, 2010 - 10:10:10 - Camera"), "May 12, 2010");
    EXPECT_EQ(QNImportGroup::upgradeImportGroupName("2010-05-12"), "2010-05-12");
    EXPECT_EQ(QNImportGroup::upgradeImportGroupName(" -"), "");
}

TEST(QNPropertyMgr, FixedPrecisionRoundsNumbersUpAndCutsTexts) {
    struct Case {
        platform::Value value;
        int32_t precision;
        double expected;
    };
    // The cases 2.67 and 0.1 guard against rounding the binary value. The double nearest to 0.1
    // lies slightly above it, so a plain ceiling at eight places would give 0.10000001. The text
    // "2.5.7" is read up to its second dot.
    const Case cases[] = {
        {platform::Value(3.141592653589793), 2, 3.15},
        {platform::Value("3.141592653589793"), 2, 3.14},
        {platform::Value(-3.14159), 2, -3.14},
        {platform::Value(2.67), 2, 2.67},
        {platform::Value(0.1), 8, 0.1},
        {platform::Value(9.999), 2, 10.0},
        {platform::Value(0.0001), 2, 0.01},
        {platform::Value(-0.0001), 2, 0.0},
        {platform::Value(12), 3, 12.0},
        {platform::Value("12"), 2, 12.0},
        {platform::Value("2.5.7"), 2, 2.5},
        {platform::Value(1.23456789123), 8, 1.23456790},
    };
    for (const Case& c : cases) {
        const platform::Value v = QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(c.value, c.precision);
        ASSERT_TRUE(v.isNumber()) << c.value.description();
        // The comparison is exact, so the result must be the very double that the decimal literal
        // gives.
        EXPECT_EQ(v.doubleValue(), c.expected) << c.value.description() << " at " << c.precision;
    }
    // Null, raw data and text without a number give null and not 0, so callers can tell "no value"
    // from zero.
    EXPECT_TRUE(QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(platform::Value(), 2).isNull());
    EXPECT_TRUE(QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(platform::Value(platform::Data{1}), 2).isNull());
    EXPECT_TRUE(QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(platform::Value("abc"), 2).isNull());
    EXPECT_EQ(QNPropertyMgr::decimalRounderForPrecision(3).scale, 3);
}

TEST(QNSearchableProperty, PropertyTypesAndKeyPaths) {
    struct TypeCase {
        const char* prefix;
        QNPropertyType type;
    };
    const TypeCase types[] = {{"tags", kQNPropertyTypeTags},          {"exifProperties", kQNPropertyTypeExif},
                              {"iptcProperties", kQNPropertyTypeIptc}, {"basicProperties", kQNPropertyTypeBasic},
                              {"badges", kQNPropertyTypeBadges},      {"allBadges", kQNPropertyTypeBadges},
                              {"customInfo", kQNPropertyTypeCustomInfo}, {"adjustmentProperties", kQNPropertyTypeAdjustment},
                              {"statistics", kQNPropertyTypeStatistic}, {"placesProperties", kQNPropertyTypePlaces},
                              {"foo", kQNPropertyTypeNone}};
    for (const TypeCase& c : types) {
        EXPECT_EQ(QNSearchableProperty::propertyTypeFromString(std::string_view(c.prefix)), c.type) << c.prefix;
        // "badges" and "allBadges" share one type, and the way back can name just one of them, so
        // "allBadges" is left out of the round trip.
        if (c.type != kQNPropertyTypeNone && std::string(c.prefix) != "allBadges") {
            EXPECT_EQ(QNSearchableProperty::stringFromPropertyType(c.type), c.prefix);
        }
    }
    EXPECT_EQ(QNSearchableProperty::propertyTypeFromString(std::nullopt), kQNPropertyTypeNone);
    // These two type numbers have no prefix; the result is empty and not a default text.
    EXPECT_FALSE(QNSearchableProperty::stringFromPropertyType(1));
    EXPECT_FALSE(QNSearchableProperty::stringFromPropertyType(11));
    // The prefix is the text before the dot. A path without a dot is its own prefix, and an empty
    // path has none.
    EXPECT_EQ(QNSearchableProperty::prefixForKeyPath("exifProperties.Make"), "exifProperties");
    EXPECT_EQ(QNSearchableProperty::prefixForKeyPath("Make"), "Make");
    EXPECT_FALSE(QNSearchableProperty::prefixForKeyPath(""));

    struct PathCase {
        const char* keyPath;
        // Empty when the path has no dot or its prefix is unknown; the type is then None too.
        std::optional<std::string> key;
        QNPropertyType type;
    };
    const PathCase paths[] = {{"exifProperties.Make", "Make", kQNPropertyTypeExif},
                              {"iptcProperties.Caption/Abstract", "Caption/Abstract", kQNPropertyTypeIptc},
                              {"Make", std::nullopt, kQNPropertyTypeNone},
                              {"foo.Bar", std::nullopt, kQNPropertyTypeNone}};
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the caches
        for (const PathCase& c : paths) {
            // Starts with a type that none of the cases expects, so a call that left the output
            // untouched would fail the check.
            QNPropertyType type = kQNPropertyTypeTags;
            EXPECT_EQ(QNSearchableProperty::convertKeyPathToKeyAndType(c.keyPath, &type), c.key) << c.keyPath;
            EXPECT_EQ(type, c.type) << c.keyPath;
        }
    }
    // The type 4 is the iptc one. The same call is made twice so that a repeated answer is
    // compared with the first.
    EXPECT_EQ(QNSearchableProperty::keyPathForKeyPropertyType(std::string("Caption/Abstract"), 4), "iptcProperties.Caption/Abstract");
    EXPECT_EQ(QNSearchableProperty::keyPathForKeyPropertyType(std::string("Caption/Abstract"), 4), "iptcProperties.Caption/Abstract");
    // A path needs both parts: a type without a prefix or a missing key gives none.
    EXPECT_FALSE(QNSearchableProperty::keyPathForKeyPropertyType(std::string("Caption/Abstract"), 1));
    EXPECT_FALSE(QNSearchableProperty::keyPathForKeyPropertyType(std::nullopt, 4));
    EXPECT_EQ(QNSearchableProperty::reusablePropertyKey(std::string("Make")), "Make");
    EXPECT_FALSE(QNSearchableProperty::reusablePropertyKey(std::nullopt));
    EXPECT_TRUE(QNSearchableProperty::isBasicPropertyKey("LastModifiedDate"));
    EXPECT_FALSE(QNSearchableProperty::isBasicPropertyKey("filename"));
}

// A path without a prefix counts as a string here, unlike an exif path with an unknown key in the
// manager, which has no type.
TEST(QNSearchableProperty, ValueTypesAndStoredValues) {
    struct Case {
        const char* keyPath;
        QNPropertyValueType type;
    };
    const Case cases[] = {{"tags.x", kQNValueTypeTags},           {"badges.x", kQNValueTypeBool},     {"statistics.x", kQNValueTypeInteger},
                          {"iptcProperties.x", kQNValueTypeString}, {"customInfo.x", kQNValueTypeString}, {"placesProperties.x", kQNValueTypeString},
                          {"noPrefix", kQNValueTypeString},       {"exifProperties.FocalLength", kQNValueTypeDecimal2},
                          {"basicProperties.AlbumModelId", kQNValueTypeInteger}, {"adjustmentProperties.x", kQNValueTypeString}};
    for (const Case& c : cases) EXPECT_EQ(QNSearchableProperty::propertyValueTypeForKeyPath(c.keyPath), c.type) << c.keyPath;
    EXPECT_EQ(QNSearchableProperty::propertyValueTypeFromKeyPropertyType(std::string("Latitude"), kQNPropertyTypeExif), kQNValueTypeDecimal8);
    // Asking by key and type is not the same as asking by path: "tags.x" and "placesProperties.x"
    // have a type above, but their keys with the matching property type give None.
    EXPECT_EQ(QNSearchableProperty::propertyValueTypeFromKeyPropertyType(std::string("x"), kQNPropertyTypeTags), kQNValueTypeNone);
    EXPECT_EQ(QNSearchableProperty::propertyValueTypeFromKeyPropertyType(std::string("x"), kQNPropertyTypePlaces), kQNValueTypeNone);

    // Decimal types round to their number of places, so 3.14159 becomes 3.142. The integer type
    // takes numbers only, and the text "7" gives null.
    EXPECT_EQ(QNSearchableProperty::numberPropertyForValueWithValueType(platform::Value(3.14159), kQNValueTypeDecimal3).doubleValue(), 3.142);
    EXPECT_EQ(QNSearchableProperty::numberPropertyForValueWithValueType(platform::Value(7), kQNValueTypeInteger), platform::Value(7));
    EXPECT_TRUE(QNSearchableProperty::numberPropertyForValueWithValueType(platform::Value("7"), kQNValueTypeInteger).isNull());
    // A plain number given for a date is stored as 0 and not as null, in contrast to the value
    // type 10 on the next line.
    EXPECT_EQ(QNSearchableProperty::numberPropertyForValueWithValueType(platform::Value(5.0), kQNValueTypeDate), platform::Value(0));
    EXPECT_TRUE(QNSearchableProperty::numberPropertyForValueWithValueType(platform::Value(5.0), 10).isNull());
    // Texts are stored decomposed: the single character C3 A9 becomes "e" followed by the accent
    // CC 81, and a text already in that form is unchanged. Numbers are turned into text first.
    EXPECT_EQ(QNSearchableProperty::stringPropertyForValueWithValueType(platform::Value("Cafe\xCC\x81"), kQNValueTypeString), "Cafe\xCC\x81");
    EXPECT_EQ(QNSearchableProperty::stringPropertyForValueWithValueType(platform::Value("Caf\xC3\xA9"), kQNValueTypeString), "Cafe\xCC\x81");
    EXPECT_EQ(QNSearchableProperty::stringPropertyForValueWithValueType(platform::Value(12), kQNValueTypeString), "12");
    EXPECT_FALSE(QNSearchableProperty::stringPropertyForValueWithValueType(platform::Value("x"), kQNValueTypeInteger));
}

TEST(QNFlashFormatter, TextsOfFlashValues) {
    // Expected texts are built from the same string table as the formatter's, so the cases hold in
    // whatever language is active.
    auto text = [](const char* key) { return QNStrings::localizedString(key); };
    struct Case {
        int value;
        std::string expected;
    };
    // The value is read as bits: 25 is 16 + 8 + 1, fired in auto mode. With 1, 2 and 4 set but no
    // mode bits, 7 names just the strobe, while 15 adds 8 and gets the full list. Bit 32 overrides
    // the others, so 33 + 64 still says there is no flash.
    const Case cases[] = {
        {25, text("FlashFired") + ", " + text("FlashAutoMode")},
        {7, text("StrobeDetected")},
        {5, text("StrobeNotDetected")},
        {32, text("NoFlash")},
        {33 + 64, text("NoFlash")},
        {0, text("FlashNotFired")},
        {1 + 8 + 4 + 64, text("FlashFired") + ", " + text("FlashCompulsory") + ", " + text("FlashReturnNotDetected") + ", " + text("FlashRedEye")},
        {15, text("FlashFired") + ", " + text("FlashCompulsory") + ", " + text("FlashReturnDetected")},
    };
    QNFlashFormatter formatter;
    for (const Case& c : cases) EXPECT_EQ(formatter.stringForObjectValue(platform::Value(c.value)), c.expected) << c.value;
}

TEST(QNFlashFormatter, FlashValuesOfFlashNames) {
    auto values = [](const std::string& text, int32_t qualifier) {
        // A name that is not recognised gives no list at all. It is shown as -1, which is no flash
        // value, to keep it apart from an empty list.
        return QNFlashFormatter::possibleFlashsSettingsForStringQualifier(text, qualifier).value_or(std::vector<int64_t>{-1});
    };
    std::vector<int64_t> odd, even;
    // The lowest bit means fired, so of the 128 seven-bit values the odd ones are fired and the
    // even ones are not.
    for (int64_t v = 0; v < 128; ++v) (v % 2 ? odd : even).push_back(v);
    const std::string fired = QNStrings::localizedString("FlashFired");
    // Qualifier 50 selects the values that fit the name and 51 the remaining ones. With 49 the
    // name is recognised but the list is empty.
    EXPECT_EQ(values(fired, 50), odd);
    EXPECT_EQ(values(fired, 51), even);
    EXPECT_EQ(values(QNStrings::localizedString("FlashNotFired"), 50), even);
    EXPECT_EQ(values(fired, 49), std::vector<int64_t>{});
    EXPECT_EQ(values("nothing of the sort", 50), std::vector<int64_t>{-1});
    // Parts are trimmed and compared without case; both bits must hold.
    const std::vector<int64_t> both = values(" " + platform::uppercaseString(fired) + " ,\n" + QNStrings::localizedString("FlashRedEye") + " ", 50);
    // Fired is 1 and red eye is 64. Fixing two of seven bits leaves five free, which makes 32
    // values, each with both bits of 65 set.
    ASSERT_EQ(both.size(), 32u);
    for (int64_t v : both) EXPECT_EQ(v & 65, 65);
}

TEST(QNPropertyMgr, OrientationTextsAndDictionaryText) {
    // The orientation text is the localized one in decomposed form, so comparing it with the raw
    // table text could fail on accents.
    EXPECT_EQ(QNPropertyMgr::orientationPortrait(), platform::nfd(QNStrings::localizedString("orientationPortrait")));
    // Both calls return a reference to one stored string, not a new copy per call.
    EXPECT_EQ(&QNPropertyMgr::orientationSquare(), &QNPropertyMgr::orientationSquare());
    QNPropertyMgr& manager = QNPropertyMgr::sharedInstance();
    EXPECT_FALSE(manager.stringValueForPropertyDictionary(platform::Dictionary{}));
    const platform::Dictionary d{{"b", platform::Value("text")}, {"a", platform::Value(2)}, {"c", platform::Value(platform::Data{1})}};
    // The entries come out in key order, not in the order given above. A value with no text form,
    // such as raw data, keeps its key and leaves the text after it empty.
    EXPECT_EQ(manager.stringValueForPropertyDictionary(d), "a: 2 b: text c: ");
    // The zone is chosen per call: one formatter gives two zones' texts.
    const platform::Value date(platform::Date{0});
    const std::optional<std::string> utc = manager.datePropertyFormatter().stringForObjectValue(date, platform::TimeZone::utc());
    const std::optional<std::string> tokyo = manager.datePropertyFormatter().stringForObjectValue(date, platform::TimeZone::named("Asia/Tokyo"));
    ASSERT_TRUE(utc && tokyo);
    EXPECT_NE(*utc, *tokyo);
    // A number is not taken for a date; the formatter gives no text.
    EXPECT_FALSE(manager.datePropertyFormatter().stringForObjectValue(platform::Value(3)));
}
