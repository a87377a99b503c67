/*
 * Checks string handles that can share one text through interning, and how a Value carries such a
 * handle in and out. Equality of content and sharing of storage are tested separately, since two
 * handles may be equal without sharing. One test has several threads intern and release the same
 * few texts at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SharedString.h"
#include "Value.h"

using platform::SharedString;

TEST(SharedString, InternedTextsAreSharedWhileHeld) {
    SharedString a = SharedString::interned("public.jpeg");
    // Put together at run time, so the match must come from the content and not from the address
    // of a common literal.
    SharedString b = SharedString::interned(std::string("public.") + "jpeg");
    EXPECT_TRUE(a.sharesTextWith(b));
    EXPECT_EQ(a.str(), "public.jpeg");
    SharedString own("public.jpeg");
    EXPECT_FALSE(own.sharesTextWith(a));
    EXPECT_EQ(own, a);
    EXPECT_NE(SharedString::interned("public.heic"), a);

    SharedString nil;
    EXPECT_TRUE(nil.isNull());
    EXPECT_EQ(nil.str(), "");
    EXPECT_EQ(nil.optional(), std::nullopt);
    EXPECT_EQ(a.optional(), std::optional<std::string>("public.jpeg"));
    // Both give "" from str(), yet a null handle and an empty text are different values.
    EXPECT_NE(nil, SharedString::interned(""));

    // Once every handle is gone the text is made anew, and shared again.
    a = {};
    b = {};
    SharedString c = SharedString::interned("public.jpeg");
    EXPECT_EQ(c.str(), "public.jpeg");
    EXPECT_TRUE(c.sharesTextWith(SharedString::interned("public.jpeg")));
}

TEST(SharedString, ConcurrentInterningAndReleaseOfOneText) {
    std::vector<std::thread> threads;
    // One slot per thread, read only after the joins, so no lock is needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 20000; ++i) {
                // Four threads share three texts, and the handle dies at the end of each pass, so
                // the release of a text's last handle can meet another thread looking it up.
                SharedString s = SharedString::interned("text " + std::to_string(i % 3));
                if (s.str() != "text " + std::to_string(i % 3)) ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SharedString, ValuesShareTheTextBothWays) {
    SharedString key = SharedString::interned("PrismaraImagePath");
    platform::Value v(key);
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.string(), "PrismaraImagePath");
    EXPECT_TRUE(v.sharedString().sharesTextWith(key));
    EXPECT_EQ(v, platform::Value("PrismaraImagePath"));
    // The value keeps an interned text alive, and interning finds it again.
    key = {};
    EXPECT_TRUE(v.sharedString().sharesTextWith(SharedString::interned("PrismaraImagePath")));

    // A null handle becomes a null value, and a value that is no string gives a null handle. An
    // empty string stays a string in both directions.
    EXPECT_TRUE(platform::Value(SharedString()).isNull());
    EXPECT_TRUE(platform::Value(3).sharedString().isNull());
    EXPECT_EQ(platform::Value("").sharedString().str(), "");
    EXPECT_FALSE(platform::Value("").sharedString().isNull());
}
