/*
 * Checks the way from file URLs to paths and back, where anything but a well-formed absolute file
 * URL gives no path.
 */
#include <gtest/gtest.h>

#include "FileURL.h"

using namespace platform;

TEST(FileURLTest, PathsOfFileURLs) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    // The localhost case drops its host, turns %20 into a space and loses the final slash, but a
    // bare root keeps its slash.
    const Case cases[] = {
        {"file:///Users/a/Pictures/lib.rmlib/PrismaraData.xml", "/Users/a/Pictures/lib.rmlib/PrismaraData.xml"},
        {"file://localhost/tmp/a%20b/", "/tmp/a b"},
        {"FILE:/tmp/x", "/tmp/x"},
        {"file:///", "/"},
        {"file://", std::nullopt},
        {"file:relative/x", std::nullopt},
        {"http://example.invalid/x", std::nullopt},
        {"/tmp/plain/path", std::nullopt},
        {"file:///tmp/with space", std::nullopt},
        {"file:///tmp/bad%zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pathOfFileURL(c.url), c.path) << c.url;
}

TEST(FileURLTest, MadeURLsReadBack) {
    // A literal percent sign must itself be escaped, or "50%" would not read back.
    for (const char* path : {"/tmp/a b/Prismara Library.rmlib", "/tmp/caf\xC3\xA9/50%", "/"}) {
        std::string url = fileURLWithPath(path);
        EXPECT_TRUE(url.starts_with("file:///")) << url;
        EXPECT_EQ(pathOfFileURL(url), std::optional<std::string>(path)) << url;
    }
    EXPECT_EQ(fileURLWithPath("/tmp/dir", true), "file:///tmp/dir/");
}
