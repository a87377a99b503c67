/*
 * Checks detected faces and the people they belong to against the fixed contents of the sample
 * library. Small helpers fetch a face by an SQL condition and flatten optional results into
 * ordered sets, so that expectations do not depend on the order of rows. The tests go from face to
 * person and crop box, then through the name searches and the memo kept on the database, then to
 * newly made objects, and end with a library that has no face tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "QNDetectedFace.h"
#include "QNDetectedFaceEntity.h"
#include "QNDetectedFaceExternal.h"
#include "QNFaceExternal.h"
#include "QNFaceName.h"
#include "QNFaceNameEntity.h"
#include "SampleFixture.h"

// The sample's people: Ada (key 10), Ben (20), Ben (30), "Ann_a" (40),
// "Annka" (50). Faces: Ada's on every sixth master, then Ben 20, Ben 30 on a
// RAW+JPEG pair, an ignored face and a tilted one without a person.
namespace {

// The condition goes in as SQL text. The result is null when no row matches, so tests assert on it
// before they use it.
std::shared_ptr<QNDetectedFace> face(const OpenSample& s, const char* where) {
    return std::dynamic_pointer_cast<QNDetectedFace>(QNDetectedFace::anyModelFromDatabaseWhere(s.db, std::string(where)));
}

// A missing result and an empty one both come out as an empty set. Where the difference matters,
// the tests look at the optional itself.
std::set<long long> keysOf(const std::optional<platform::ValueSet>& keys) {
    std::set<long long> out;
    if (keys) {
        for (const platform::Value& k : *keys) out.insert(k.longLongValue());
    }
    return out;
}

std::set<std::string> fullNamesOf(const std::optional<ZbModelSet>& people) {
    std::set<std::string> out;
    if (people) {
        for (const ZbModelPtr& m : *people) {
            auto p = std::dynamic_pointer_cast<QNFaceName>(m);
            // Joins name and full name with a slash and puts an empty string for a missing one, so
            // \"Ann_a/\" is a person without a full name.
            out.insert(p->name().value_or("") + "/" + p->fullName().value_or(""));
        }
    }
    return out;
}

}  // namespace

TEST(QNDetectedFace, PeopleOfFacesPairsAndCropBoxes) {
    OpenSample s;
    std::shared_ptr<QNDetectedFace> ben = face(s, "faceKey=30");
    ASSERT_TRUE(ben);
    ASSERT_TRUE(ben->faceName());
    EXPECT_EQ(ben->faceName()->fullName(), "Ben Other");
    EXPECT_TRUE(ben->isRawPlusJpeg());
    // Key 20 is the other Ben, whose face is not on a pair, so the flag is shown to differ by
    // face.
    EXPECT_FALSE(face(s, "faceKey=20")->isRawPlusJpeg());
    EXPECT_EQ(face(s, "faceKey=20")->faceName()->fullName(), "Ben Example");

    std::shared_ptr<QNDetectedFace> ignored = face(s, "ignore=1");
    ASSERT_TRUE(ignored);
    // An ignored face has no key, and so neither a person nor a new key to offer.
    EXPECT_TRUE(ignored->faceKey().isNull());
    EXPECT_EQ(ignored->faceName(), nullptr);
    EXPECT_TRUE(ignored->newFaceKey().isNull());

    // Corners of a tilted square give the box around all four.
    std::shared_ptr<QNDetectedFace> tilted = face(s, "ignore=0 and faceKey is null");
    ASSERT_TRUE(tilted);
    // The box spans 0.3 to 0.7 across and 0.5 to 0.9 upward, in fractions of the image.
    const platform::Rect box = tilted->detectedFaceUnitCropRect();
    EXPECT_DOUBLE_EQ(box.x, 0.3);
    EXPECT_DOUBLE_EQ(box.y, 0.5);
    EXPECT_DOUBLE_EQ(box.width, 0.4);
    EXPECT_DOUBLE_EQ(box.height, 0.4);
    const platform::Rect upright = ben->detectedFaceUnitCropRect();
    EXPECT_DOUBLE_EQ(upright.width, 0.2);
    EXPECT_DOUBLE_EQ(upright.height, 0.25);
    EXPECT_NE(ben->description().find(" faceKey = 30, correlatedFaceKey = 30, confidence = 0.90"), std::string::npos);
}

TEST(QNFaceName, SearchesByPatternAndByPrefix) {
    OpenSample s;
    // Two people of one name give two keys.
    EXPECT_EQ(keysOf(QNFaceName::faceKeysForLikePatternFromDatabase("Ben", s.db)), (std::set<long long>{20, 30}));
    // The same pattern again is answered by the memo, not by the table...
    s.db->setLastFaceNameLikePatternResult(std::string("Ben"), platform::ValueSet{platform::Value(99)});
    // The table would give 20 and 30. Only the planted 99 proves that the memo answered.
    EXPECT_EQ(keysOf(QNFaceName::faceKeysForLikePatternFromDatabase("Ben", s.db)), (std::set<long long>{99}));
    // ...and another pattern in between makes it query again.
    EXPECT_EQ(keysOf(QNFaceName::faceKeysForLikePatternFromDatabase("A%", s.db)), (std::set<long long>{10, 40, 50}));
    // The planted 99 is gone because the memo keeps the last pattern only, and \"A%\" took its
    // place.
    EXPECT_EQ(keysOf(QNFaceName::faceKeysForLikePatternFromDatabase("Ben", s.db)), (std::set<long long>{20, 30}));

    struct Case {
        const char* text;
        std::set<std::string> people;
    };
    // Typed text is a prefix, matched without regard to case, and its wildcards count as plain
    // characters: \"Ann_\" finds Ann_a but not Annka, and \"%\" finds nobody. \"Ben O\" shows that
    // the full name is searched too. Empty text is a prefix of everything and returns all five
    // people.
    const Case cases[] = {
        {"Ann_", {"Ann_a/"}},
        {"ann", {"Ann_a/", "Annka/"}},
        {"Ben O", {"Ben/Ben Other"}},
        {"%", {}},
        {"", {"Ada/Ada Example", "Ben/Ben Example", "Ben/Ben Other", "Ann_a/", "Annka/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(fullNamesOf(QNFaceName::faceNamesMatchingPartialStringFromDatabase(c.text, s.db)), c.people) << c.text;
}

TEST(QNFaceName, NewPeopleAndTheAttributeBlob) {
    OpenSample s;
    auto ada = std::dynamic_pointer_cast<QNFaceName>(QNFaceName::anyModelFromDatabaseWhere(s.db, std::string("faceKey=10")));
    auto ben = std::dynamic_pointer_cast<QNFaceName>(QNFaceName::anyModelFromDatabaseWhere(s.db, std::string("faceKey=20")));
    ASSERT_TRUE(ada && ben);
    EXPECT_EQ(ada->attrs(), (platform::Data{1, 2, 3}));
    EXPECT_FALSE(ben->attrs());
    // Asked twice, because a missing blob must give the same answer on the second read as on the
    // first.
    EXPECT_FALSE(ben->attrs());

    // Fills the memo for \"Ada\", so that the check after the new person is made can show that
    // making one clears it. Otherwise a search could go on answering without the new person.
    QNFaceName::faceKeysForLikePatternFromDatabase("Ada", s.db);
    std::shared_ptr<QNFaceName> person = QNFaceName::initInDatabase(s.db);
    ASSERT_TRUE(person);
    EXPECT_EQ(person->manualOrder(), platform::Value(999999));
    EXPECT_TRUE(person->similarFacesOpen());
    EXPECT_TRUE(person->uuid());
    EXPECT_FALSE(s.db->lastFaceNameLikeResultForPattern("Ada", nullptr));

    EXPECT_TRUE(QNDetectedFaceExternal::initInDatabase(s.db));
    std::shared_ptr<QNFaceExternal> published = QNFaceExternal::initInDatabase(s.db);
    published->cacheReference(std::string("ref"));
    EXPECT_EQ(published->reference(), "ref");
    // An object that has only had values cached on it still has model id 0.
    EXPECT_EQ(published->modelId(), 0u);
}

TEST(QNFaceName, LibraryWithoutFacesAnswersNothing) {
    SampleLibraryOptions o;
    o.faces = false;
    OpenSample s(o);
    EXPECT_FALSE(s.db->faceNameEntity());
    // The optional itself is empty here, which differs from a search that ran and found nobody.
    // Even the empty text, which otherwise matches everyone, gives no set.
    EXPECT_FALSE(QNFaceName::faceKeysForLikePatternFromDatabase("Ben", s.db));
    EXPECT_FALSE(QNFaceName::faceNamesMatchingPartialStringFromDatabase("", s.db));
    EXPECT_EQ(QNFaceName::initInDatabase(s.db), nullptr);
}
