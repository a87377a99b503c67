// Album paths, their store, and the file-safe names of albums and folders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNAlbumPath.h"

namespace {

using Components = std::vector<std::string>;

// Every slash becomes a colon, but a dot becomes an underscore only as the first character. So
// "..x" gives "_.x", while in "/.x" the dot comes second and stays.
TEST(QNAlbumPath, FileSafeNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},         {"Trips", "Trips"},   {"a/b", "a:b"},       {"a/b/c", "a:b:c"}, {"//", "::"},
        {".hidden", "_hidden"}, {"..x", "_.x"}, {"./x", "_:x"}, {"x.", "x."},    {"/.x", ":.x"},
        {"Caf\xC3\xA9/2010", "Caf\xC3\xA9:2010"},
    };
    for (const Case& c : cases) EXPECT_EQ(QNAlbumPath::fileSafeNameForString(c.in), c.out) << c.in;
}

// A UUID is set before a component is added and again before one is removed, so that each kind of
// change is shown to clear it.
TEST(QNAlbumPath, JoinedPathFollowsEveryChangeAndDropsTheUuid) {
    QNAlbumPath p(Components{"a", "b"});
    EXPECT_EQ(p.albumType(), 1);
    EXPECT_EQ(p.path(), std::string("a/b"));
    EXPECT_EQ(p.lastPathComponent(), std::string("b"));
    p.setAlbumUuid(std::string("U1"));
    p.addPathComponent(std::string("c"));
    EXPECT_EQ(p.path(), std::string("a/b/c"));
    EXPECT_EQ(p.albumUuid(), std::nullopt);
    // An absent component leaves the path as it was, without an empty part or a trailing slash.
    p.addPathComponent(std::nullopt);
    EXPECT_EQ(p.path(), std::string("a/b/c"));
    p.setAlbumUuid(std::string("U2"));
    p.removeFirstComponent();
    EXPECT_EQ(p.path(), std::string("b/c"));
    EXPECT_EQ(p.albumUuid(), std::nullopt);
    p.removeFirstComponent();
    p.removeFirstComponent();  // one component left: none remain
    // Once the last component is gone, all three getters answer nullopt rather than something
    // empty, yet the path can still be extended.
    EXPECT_EQ(p.pathComponents(), std::nullopt);
    EXPECT_EQ(p.path(), std::nullopt);
    EXPECT_EQ(p.lastPathComponent(), std::nullopt);
    p.addPathComponent(std::string("z"));
    EXPECT_EQ(p.path(), std::string("z"));
}

// Components alone decide equality; the type, UUID and versions set on ab do not count. Unequal
// paths may share a hash, so a hash match still has to be confirmed with isEqual. A copy keeps
// components and type but starts without UUID and versions.
TEST(QNAlbumPath, EqualityCopyAndHash) {
    QNAlbumPath ab(Components{"a", "b"});
    QNAlbumPath joined(Components{"a/b"});
    QNAlbumPath ab2(Components{"a", "b"});
    ab.setAlbumType(7);
    ab.setAlbumUuid(std::string("U"));
    ab.addVersion(platform::Value(1));
    EXPECT_TRUE(ab.isEqual(ab2));
    EXPECT_FALSE(ab.isEqual(joined));  // the same joined text, other components
    EXPECT_EQ(ab.hash(), joined.hash());
    std::shared_ptr<QNAlbumPath> copy = ab.copy();
    EXPECT_TRUE(copy->isEqual(ab));
    EXPECT_EQ(copy->albumType(), 7);
    EXPECT_EQ(copy->albumUuid(), std::nullopt);
    EXPECT_TRUE(copy->versions().empty());
    EXPECT_EQ(ab.versions().size(), 1u);
}

// The first request for a component list creates its path, and later requests return that same
// object, as the pointer comparisons show.
TEST(QNAlbumPathStore, OnePathPerComponentList) {
    QNAlbumPathStore store;
    EXPECT_EQ(store.allAlbumPaths(), std::nullopt);
    EXPECT_EQ(store.albumPathForPathComponents(Components{}), nullptr);
    EXPECT_EQ(store.albumPathForPathComponents(std::nullopt), nullptr);
    QNAlbumPathPtr ab = store.albumPathForPathComponents(Components{"a", "b"});
    QNAlbumPathPtr joined = store.albumPathForPathComponents(Components{"a/b"});
    ASSERT_TRUE(ab && joined);
    EXPECT_NE(ab, joined);
    EXPECT_EQ(store.albumPathForPathComponents(Components{"a", "b"}), ab);
    EXPECT_EQ(store.albumPathForPathComponents(Components{"a/b"}), joined);
    // A null path and one without components are ignored, so ab, joined and c make up the 3
    // counted below.
    store.addAlbumPath(nullptr);
    store.addAlbumPath(std::make_shared<QNAlbumPath>(std::nullopt));
    store.addAlbumPath(std::make_shared<QNAlbumPath>(Components{"c"}));
    ASSERT_TRUE(store.allAlbumPaths());
    EXPECT_EQ(store.allAlbumPaths()->size(), 3u);
}

}  // namespace
