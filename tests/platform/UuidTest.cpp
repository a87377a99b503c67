/*
 * Checks that UUIDs survive a trip through text and that random ones carry the right marker bits,
 * then checks a scoped hook that stands in for real sleeping. Hooks nest by scope, each restoring
 * the one before it, and may be swapped while other threads sleep.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Sleep.h"
#include "Uuid.h"

using namespace platform;

TEST(Uuid, TextFormRoundTrips) {
    auto u = Uuid::fromString("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->bytes[0], 0x00);
    EXPECT_EQ(u->bytes[5], 0x55);
    EXPECT_EQ(u->bytes[15], 0xFF);
    EXPECT_EQ(u->string(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(Uuid::fromString(u->string()), u);
    EXPECT_TRUE(Uuid().isNull());
    EXPECT_EQ(Uuid().string(), "00000000-0000-0000-0000-000000000000");
    // Several of these keep the correct length of 36, so a length check alone would not refuse
    // them: one has a wrong separator, one a hyphen a place too early, one a non-hex digit and one
    // braces in place of two digits.
    for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEF", "00112233-4455-6677-8899-AABBCCDDEEFF0",
                            "00112233x4455-6677-8899-AABBCCDDEEFF", "0011223-34455-6677-8899-AABBCCDDEEFF",
                            "00112233-4455-6677-8899-AABBCCDDEEFG", "{0112233-4455-6677-8899-AABBCCDDEEF}"}) {
        EXPECT_FALSE(Uuid::fromString(bad)) << bad;
    }
}

TEST(Uuid, RandomUuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid u = Uuid::random();
        // The version is the high half of byte 6, and the top two bits of byte 8 must be binary
        // 10. Character 14 of the text, just after the second hyphen, is that same version digit.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] >> 6, 2);
        std::string s = u.string();
        EXPECT_EQ(s[14], '4');
        EXPECT_TRUE(seen.insert(s).second);
    }
}

TEST(Sleep, HookReplacesSleepingAndIsRestored) {
    std::vector<uint64_t> asked;
    {
        ScopedSleepHook hook([&](uint64_t us) { asked.push_back(us); });
        sleepMicroseconds(20000);
        sleepMicroseconds(5);
        {
            // The inner hook replaces the outer one and does not chain to it: a request for 1
            // records only 2. Once its scope ends, the outer hook records 7 unchanged.
            ScopedSleepHook inner([&](uint64_t us) { asked.push_back(us + 1); });
            sleepMicroseconds(1);
        }
        sleepMicroseconds(7);
    }
    EXPECT_EQ(asked, (std::vector<uint64_t>{20000, 5, 2, 7}));
    sleepMicroseconds(1);  // really sleeps, and the old hook is gone
    EXPECT_EQ(asked.size(), 4u);
}

TEST(SleepConcurrent, HookChangesWhileOthersSleep) {
    // Declared before the threads and hooks, which refer to them, so they outlive both.
    std::atomic<int> hooked{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 4; ++i) {
        sleepers.emplace_back([&] {
            while (!stop) sleepMicroseconds(1);
        });
    }
    for (int i = 0; i < 200; ++i) {
        ScopedSleepHook hook([&](uint64_t) { hooked.fetch_add(1); });
    }
    // The sleepers loop until they see this flag, so it must be set before the joins. How many
    // calls met a hook depends on scheduling, so the count is reported, not checked.
    stop = true;
    for (auto& t : sleepers) t.join();
    SUCCEED() << hooked.load();
}
