/*
 * Checks the look-up of localized texts against the tables in the test data folder. The look-up
 * depends on two pieces of global state, the resource directory and the current locale, so the
 * fixture sets the first and each test pins the second before it asks for a key. The tests cover
 * present and missing keys, the choice of table, filled-in formats, a folder without tables and a
 * first load from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DateTime.h"
#include "QNStrings.h"

namespace {

const platform::Date k2010{300000000};

// Points the table at the fixture for the test's lifetime.
class QNStringsTest : public ::testing::Test {
protected:
    // The directory is global to the process, so the earlier one is kept and restored for the
    // tests that follow.
    void SetUp() override {
        m_previous = QNStrings::resourceDirectory();
        QNStrings::setResourceDirectory(VE_TEST_DATA_DIR);
    }
    void TearDown() override { QNStrings::setResourceDirectory(m_previous); }

private:
    std::string m_previous;
};

}  // namespace

TEST_F(QNStringsTest, PresentAndMissingKeys) {
    platform::ScopedEnvironment environment(k2010, "UTC", "en_US");
    EXPECT_EQ(QNStrings::localizedString("greeting"), "Hello");
    EXPECT_EQ(QNStrings::localizedStringIfExists("greeting"), "Hello");
    EXPECT_TRUE(QNStrings::hasLocalizedString("greeting"));

    for (const char* key : {"noSuchKey", "notText", ""}) {
        // A missing key comes back as its own text, so this call alone cannot show whether an
        // entry exists; the two calls below can.
        EXPECT_EQ(QNStrings::localizedString(key), key);
        EXPECT_EQ(QNStrings::localizedStringIfExists(key), std::nullopt) << key;
        EXPECT_FALSE(QNStrings::hasLocalizedString(key)) << key;
    }
    // An entry whose text is the look-up's own marker for "missing" is still an entry.
    EXPECT_TRUE(QNStrings::hasLocalizedString("looksMissing"));
    EXPECT_EQ(QNStrings::localizedString("looksMissing"), "** Invalid **");
    // An entry with an empty text is present and gives "", whereas the empty key above is missing
    // and gives no value.
    EXPECT_EQ(QNStrings::localizedStringIfExists("empty"), "");
}

TEST_F(QNStringsTest, TableOfTheLocaleElseItsLanguageElseEnglish) {
    // "fr_CA@calendar=gregorian" has no table of its own and falls back to "fr"; "de_DE" and the
    // empty locale end at English.
    const std::pair<const char*, const char*> cases[] = {
        {"fr_FR", "Bonjour"}, {"fr", "Bonjour"}, {"fr_CA@calendar=gregorian", "Bonjour"},
        {"en_GB", "Hello"},   {"de_DE", "Hello"}, {"", "Hello"},
    };
    for (const auto& [locale, expected] : cases) {
        // Lives for one pass of the loop, so each locale is undone before the next is set.
        platform::ScopedEnvironment environment(k2010, "UTC", locale);
        EXPECT_EQ(QNStrings::localizedString("greeting"), expected) << locale;
    }
    // No English fallback for keys the chosen table lacks.
    platform::ScopedEnvironment environment(k2010, "UTC", "fr_FR");
    EXPECT_FALSE(QNStrings::hasLocalizedString("photoCountFormat"));
}

TEST_F(QNStringsTest, FormatsFillTheLocalizedFormat) {
    platform::ScopedEnvironment environment(k2010, "UTC", "en_US");
    EXPECT_EQ(QNStrings::localizedStringWithFormat("photoCountFormat", "Paris", 12), "Paris holds 12 photos");
    // A missing key is its own format.
    EXPECT_EQ(QNStrings::localizedStringWithFormat("%@-%d", "a", 7), "a-7");
}

TEST_F(QNStringsTest, NoTableAnswersTheKeys) {
    platform::ScopedEnvironment environment(k2010, "UTC", "en_US");
    // The change must take effect at once, even if a table from the fixture's folder was loaded
    // before.
    QNStrings::setResourceDirectory("/nonexistent/resources");
    EXPECT_EQ(QNStrings::localizedString("greeting"), "greeting");
    EXPECT_FALSE(QNStrings::hasLocalizedString("greeting"));
}

TEST_F(QNStringsTest, FirstUseFromManyThreadsReadsOneTable) {
    // A folder of its own, so that this test is the table's first use.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qnstrings-" + std::to_string(::getpid()));
    // The English table is enough, since the locale is pinned to en_US below.
    std::filesystem::create_directories(dir / "en.lproj");
    std::filesystem::copy_file(std::filesystem::path(VE_TEST_DATA_DIR) / "en.lproj/Localizable.plist",
                               dir / "en.lproj/Localizable.plist",
                               std::filesystem::copy_options::overwrite_existing);
    // Directory and locale are set before the threads start, so the workers only read them.
    QNStrings::setResourceDirectory(dir.string());
    platform::ScopedEnvironment environment(k2010, "UTC", "en_US");

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // A thread that got an answer before the table was loaded would see the key
                // "greeting" in place of "Hello" and be counted.
                if (QNStrings::localizedString("greeting") != "Hello" || QNStrings::hasLocalizedString("nope")) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove_all(dir);
}
