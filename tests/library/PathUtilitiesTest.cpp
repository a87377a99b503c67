/*
 * Checks the helpers for paths, names, rectangles, aspect ratios, links and sorting, each against
 * literal expected results. Most cases need no files. The volume and link tests build a real
 * folder tree in a TempTree, because their answers depend on devices and symlinks that must exist
 * on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Additions.h"
#include "RM31_NSFileManager_Search.h"
#include "RM31_Pathname.h"
#include "RM31_Utilities.h"
#include "XTSize.h"

namespace {

// The root is made canonical because the tests compare it with resolved paths; where /tmp is
// itself a link, the plain name from mkdtemp would not match. The template is a writable array
// since mkdtemp overwrites the X's in place.
struct TempTree {
    TempTree() {
        char tmpl[] = "/tmp/rmpathsXXXXXX";
        root = std::filesystem::canonical(mkdtemp(tmpl)).string();
    }
    ~TempTree() { std::filesystem::remove_all(root); }
    std::string root;
};

}  // namespace

TEST(PathUtilities, VolumeRelativePathsAndNames) {
    struct Case {
        std::string path;
        std::optional<std::string> want;
    } cases[] = {
        {"/Volumes/Disk", "."},
        {"/Volumes/Disk/Photos/a.jpg", "Photos/a.jpg"},
        {"", std::nullopt},
        {"relative/path", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(volumeRelativePath(c.path), c.want) << c.path;

    // A path under "/Volumes" that does not exist still names its volume.
    std::optional<std::string> root;
    EXPECT_EQ(volumeNameForPathRootDirectory("/Volumes/Card/DCIM/x.jpg", &root), "Card");
    EXPECT_EQ(root, "/Volumes/Card");
    // The root still holds "/Volumes/Card" from the call before, so the next check shows that a
    // path without a volume clears the out parameter rather than leaving it alone.
    EXPECT_EQ(volumeNameForPathRootDirectory("/no/such/place", &root), std::nullopt);
    EXPECT_EQ(root, std::nullopt);

    // An existing path: the volume root is the topmost folder on its device,
    // and the relative path is what lies below it.
    TempTree t;
    const std::string file = t.root + "/a/b.txt";
    std::filesystem::create_directories(t.root + "/a");
    std::ofstream(file) << "x";
    std::optional<std::string> top = volumePathForPath(file);
    ASSERT_TRUE(top);
    struct stat f {}, r {};
    ASSERT_EQ(::stat(file.c_str(), &f), 0);
    ASSERT_EQ(::stat(top->c_str(), &r), 0);
    EXPECT_EQ(f.st_dev, r.st_dev);
    EXPECT_TRUE(file.starts_with(*top));
    // When the file lies on the root device the top folder is "/", which has no last component to
    // serve as a name, so the name is then "/" itself.
    EXPECT_EQ(volumeName(file), *top == "/" ? std::string("/") : path_detail::lastPathComponent(*top));
    EXPECT_EQ(volumeRelativePath(file), pathRelativeToPath(file, top));
    EXPECT_FALSE(volumeRelativePath(file)->starts_with("/"));
}

TEST(PathUtilities, RelativeAndPrefixRemoval) {
    EXPECT_EQ(pathRelativeToPath("/", std::string("/")), "");
    EXPECT_EQ(pathRelativeToPath("/a/b/c", std::string("/a")), "b/c");
    EXPECT_EQ(pathRelativeToPath("/x/a/b", std::string("a")), "b");  // anywhere, not only at the start
    // An empty result has three causes here: the base is not found, there is no base, or the path
    // is the base itself. A caller cannot tell them apart from the result.
    EXPECT_EQ(pathRelativeToPath("/a/b", std::string("/q")), "");
    EXPECT_EQ(pathRelativeToPath("/a/b", std::nullopt), "");
    EXPECT_EQ(pathRelativeToPath("/a/b/", std::string("/a/b")), "");

    EXPECT_EQ(stringByRemovingPathPrefix("/Lib/Masters/2010/a.jpg", "/Lib/Masters"), "2010/a.jpg");
    EXPECT_EQ(stringByRemovingPathPrefix("/Lib/Masters", "/Lib/Masters"), "");
    EXPECT_EQ(stringByRemovingPathPrefix("/Lib/Masters/", "/Lib/Masters"), "");
    // The prefix has 12 characters and one more is dropped after it, whatever it is: here the X
    // goes and "ab" is left.
    EXPECT_EQ(stringByRemovingPathPrefix("/Lib/MastersXab", "/Lib/Masters"), "ab");  // the separator is not tested
    EXPECT_EQ(stringByRemovingPathPrefix("/Other/a", "/Lib"), "/Other/a");
    // Unlike the path variant, this one removes just the prefix, so the slash stays.
    EXPECT_EQ(stringByRemovingPrefix("/Lib/a", "/Lib"), "/a");

    EXPECT_EQ(parentPathComponent("/a/b/c.jpg"), "b");
    // The name is a length followed by UTF-16 units, so the 3 counts units, while the expected
    // text holds the accented letter in the encoding of a narrow string.
    HFSUniStr255 name{3, {u'D', u'i', u'\u00e9'}};
    EXPECT_EQ(stringWithHFSUniStr255(name), "Di\u00e9");
}

TEST(PathUtilities, RectanglesAndPointsFromText) {
    EXPECT_EQ(preciseRectFromString("{{1.5, -2}, {30, 40.25}}"), (PreciseRect{1.5f, -2.f, 30.f, 40.25f}));
    // The kind of bracket does not matter, but the count does: two or five numbers give the
    // default rectangle, not a partly filled one.
    EXPECT_EQ(preciseRectFromString("[1, 2, 3, 4]"), (PreciseRect{1, 2, 3, 4}));
    EXPECT_EQ(preciseRectFromString("{1, 2}"), PreciseRect{});
    EXPECT_EQ(preciseRectFromString("1,2,3,4,5"), PreciseRect{});
    EXPECT_EQ(precisePointFromString("{12.5, -7.25}"), (PrecisePoint{12.5, -7.25}));
    EXPECT_EQ(precisePointFromString("(3,4)"), (PrecisePoint{3, 4}));
    EXPECT_EQ(precisePointFromString("1,2,3"), PrecisePoint{});
}

TEST(PathUtilities, AspectRatioToWholeLengths) {
    struct Case {
        double ratio;
        // 1.335 is not exactly 4/3 and still gives 4 and 3, so near matches count. Ratios with no
        // small pair get 100 for one length: 3.0 gives 300 and 100, and 0.3 gives 100 and 100 /
        // 0.3, which is 333 in whole numbers.
        int first, second;
    } cases[] = {{1.0, 1, 1},   {1.335, 4, 3}, {0.75, 3, 4},     {1.25, 5, 4}, {1.5, 3, 2},  {0.5625, 9, 16},
                 {1.375, 11, 8}, {3.0, 300, 100}, {0.3, 100, 333}, {0.0, 100, 0}, {-2.5, 100, 250}};
    for (const Case& c : cases) {
        // Starting at -1 shows that both lengths are written in each case, even the 0 that belongs
        // to ratio 0.0.
        int a = -1, b = -1;
        EXPECT_EQ(AspectRatioToWholeLengths(&a, &b, c.ratio), c.first) << c.ratio;
        EXPECT_EQ(a, c.first) << c.ratio;
        EXPECT_EQ(b, c.second) << c.ratio;
    }
    // Both out parameters may be null; the first length is still returned, 7 for 1.4 = 7 / 5.
    EXPECT_EQ(AspectRatioToWholeLengths(nullptr, nullptr, 1.4), 7);
}

TEST(PathUtilities, ResolvesLinksAlsoBelowMissingParts) {
    TempTree t;
    std::filesystem::create_directories(t.root + "/real/sub");
    std::filesystem::create_directory_symlink(t.root + "/real", t.root + "/link");
    EXPECT_EQ(stringByResolvingSymlinksAndAliasesInPath(t.root + "/link/sub"), t.root + "/real/sub");
    // The existing prefix is resolved; the missing rest is kept as written.
    EXPECT_EQ(stringByResolvingSymlinksAndAliasesInPath(t.root + "/link/sub/missing/x.jpg"), t.root + "/real/sub/missing/x.jpg");
    EXPECT_EQ(stringByResolvingSymlinksAndAliasesInPath(""), "");
}

TEST(PathUtilities, SortedArrayUsingKeyPutsMissingValuesFirst) {
    auto item = [](std::optional<long long> n) {
        platform::Dictionary d;
        // Without a number the key is left out altogether, so the sort meets a dictionary that
        // answers null for it.
        if (n) d.set("k", platform::Value(*n));
        return platform::Value(d);
    };
    platform::Array sorted = sortedArrayUsingKey({item(2), item(std::nullopt), item(1)}, "k");
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_TRUE(sorted[0].dictionary().get("k").isNull());
    EXPECT_EQ(sorted[1].dictionary().get("k").longLongValue(), 1);
    EXPECT_EQ(sorted[2].dictionary().get("k").longLongValue(), 2);
}
