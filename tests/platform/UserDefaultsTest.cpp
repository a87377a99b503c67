/*
 * Exercises a preferences store that layers a domain's saved values over registered defaults and
 * keeps each domain as a property list file in a config folder. The fixture points XDG_CONFIG_HOME
 * at a fresh temporary folder, so the tests can write real files and compare what an instance
 * answers with what is on disk. An instance works from values it has already read, so changes made
 * through another instance or the static domain functions are checked after synchronize(). Later
 * tests cover type conversion, damaged files, refused domain names and the choice of config
 * folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Files.h"
#include "PropertyList.h"
#include "UserDefaults.h"

using namespace platform;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    std::string m_dir;
    std::string m_oldXdg, m_oldHome;
    // An unset variable and one set to an empty string are different states, so the saved text
    // alone could not tell TearDown which to restore.
    bool m_hadXdg = false, m_hadHome = false;

    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/defaults-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // The text is copied at once because the pointer from getenv need not stay valid after the
        // setenv below.
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) m_hadXdg = true, m_oldXdg = x;
        if (const char* h = std::getenv("HOME")) m_hadHome = true, m_oldHome = h;
        // The config folder is named here but not created: a test that only uses setters relies on
        // them to make it, while one that writes a file directly calls mkdir first.
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    }

    void TearDown() override {
        if (m_hadXdg) setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
        if (m_hadHome) setenv("HOME", m_oldHome.c_str(), 1); else unsetenv("HOME");
        std::string cmd = "rm -rf '" + m_dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

}  // namespace

TEST_F(UserDefaultsTest, DomainValuesOverRegisteredDefaultsAndPersist) {
    UserDefaults d("com.example.app");
    // None of these three values reaches the file; they answer only while the domain has no value
    // of its own for the key.
    d.registerDefaults(Dictionary{{"defaultRender", Value(2)}, {"priority", Value(0.5)}, {"name", Value("registered")}});
    EXPECT_EQ(d.integerForKey("defaultRender"), 2);
    EXPECT_EQ(d.doubleForKey("priority"), 0.5);
    EXPECT_EQ(d.stringForKey("name"), "registered");

    EXPECT_TRUE(d.setObjectForKey(Value("mine"), "name"));
    EXPECT_TRUE(d.setBoolForKey(true, "FacesEnabled"));
    EXPECT_TRUE(d.setObjectForKey(Value(Array{Value("file:///lib/")}), "urls"));
    EXPECT_EQ(d.stringForKey("name"), "mine");
    // The refusal must also leave nothing behind in memory, hence the null read that follows.
    EXPECT_FALSE(d.setObjectForKey(Value(ValueSet{Value(1)}), "set"));  // no plist form
    EXPECT_TRUE(d.objectForKey("set").isNull());

    // A new instance reads the file; registered defaults are not stored.
    std::string path = UserDefaults::pathForDomain("com.example.app");
    EXPECT_EQ(path, m_dir + "/config/com.example.app.plist");
    Value file = propertyListFromFile(path);
    ASSERT_TRUE(file.isDictionary());
    EXPECT_FALSE(file.dictionary().contains("defaultRender"));
    UserDefaults again("com.example.app");
    EXPECT_EQ(again.stringForKey("name"), "mine");
    EXPECT_TRUE(again.boolForKey("FacesEnabled"));
    EXPECT_EQ(again.arrayForKey("urls"), (Array{Value("file:///lib/")}));
    // Registered defaults belong to the instance that registered them, so this one finds nothing
    // for the key and a missing integer reads as 0, not 2.
    EXPECT_EQ(again.integerForKey("defaultRender"), 0);

    // Removing falls back to the registered default.
    EXPECT_TRUE(d.removeObjectForKey("name"));
    EXPECT_EQ(d.stringForKey("name"), "registered");
    // Storing a null value acts as a removal. No default was registered for this key, so it then
    // reads as false.
    EXPECT_TRUE(d.setObjectForKey(Value(), "FacesEnabled"));
    EXPECT_FALSE(d.boolForKey("FacesEnabled"));
    // The removals were made through d. After synchronising, this instance has no registered name
    // to fall back on and gets an empty result where d gets "registered".
    EXPECT_TRUE(again.synchronize());
    EXPECT_FALSE(again.stringForKey("name"));
    EXPECT_FALSE(again.boolForKey("FacesEnabled"));
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeThePlatform) {
    UserDefaults d("conversions");
    d.registerDefaults(Dictionary{
        {"yesText", Value("YES")}, {"trueText", Value("true")}, {"number", Value(7)}, {"numberText", Value("12abc")},
        {"real", Value(2.75)}, {"data", Value(Data{1})}, {"dict", Value(Dictionary{{"a", Value(1)}})}, {"zero", Value(0)}});
    // Each row gives the answer of all four getters for one stored value. Text converts by its
    // leading number, so "12abc" gives 12 while "YES" gives 0 yet is true as a bool. The real 2.75
    // loses its fraction as an integer. Data and dictionaries have no scalar or string form and
    // answer just like a missing key.
    struct Case { const char* key; bool b; int64_t i; double d; std::optional<std::string> s; } cases[] = {
        {"yesText", true, 0, 0, "YES"},
        {"trueText", true, 0, 0, "true"},
        {"number", true, 7, 7, "7"},
        {"numberText", true, 12, 12, "12abc"},
        {"real", true, 2, 2.75, "2.75"},
        {"data", false, 0, 0, std::nullopt},
        {"dict", false, 0, 0, std::nullopt},
        {"zero", false, 0, 0, "0"},
        {"missing", false, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(d.boolForKey(c.key), c.b) << c.key;
        EXPECT_EQ(d.integerForKey(c.key), c.i) << c.key;
        EXPECT_EQ(d.doubleForKey(c.key), c.d) << c.key;
        EXPECT_EQ(d.stringForKey(c.key), c.s) << c.key;
    }
    // A scalar is not wrapped into a one-element array; the getter gives an empty result.
    EXPECT_FALSE(d.arrayForKey("number"));
    EXPECT_EQ(d.dictionaryForKey("dict"), (Dictionary{{"a", Value(1)}}));
}

TEST_F(UserDefaultsTest, ReadsOtherDomainsAndChangesMadeElsewhere) {
    // Another program's shared preferences, written in binary as it would.
    std::string config = m_dir + "/config";
    // The file is written directly below, without the setters, so its folder has to exist first.
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    Dictionary shared{{"LibraryURLs", Value(Array{Value("file:///home/u/Pictures/Library/PrismaraData.xml")})}};
    ASSERT_TRUE(writePropertyListToFile(Value(shared), config + "/com.example.shared.plist", PropertyListFormat::Binary));
    EXPECT_EQ(UserDefaults::persistentDomainForName("com.example.shared"), shared);
    EXPECT_FALSE(UserDefaults::persistentDomainForName("com.example.none"));

    // Reads the domain now, while the file still holds the original array; the later checks depend
    // on this instance having been created before the move.
    UserDefaults d("com.example.shared");
    EXPECT_EQ(d.arrayForKey("LibraryURLs"), shared.get("LibraryURLs").array());
    Dictionary moved{{"LibraryURLs", Value(Array{Value("file:///elsewhere/PrismaraData.xml")})}};
    ASSERT_TRUE(UserDefaults::setPersistentDomainForName(moved, "com.example.shared"));
    EXPECT_EQ(d.arrayForKey("LibraryURLs"), shared.get("LibraryURLs").array());  // until synchronised
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(d.arrayForKey("LibraryURLs"), moved.get("LibraryURLs").array());
    // A path with a control character has no XML form: refused, the file as it was.
    Dictionary unwritable{{"LibraryURLs", Value(Array{Value(std::string("file:///a\x01b/PrismaraData.xml"))})}};
    // The hex escape runs on through the letter b, so the byte in the path is 0x1B. The check
    // after this one shows that a refused write keeps the previous contents.
    EXPECT_FALSE(UserDefaults::setPersistentDomainForName(unwritable, "com.example.shared"));
    EXPECT_EQ(UserDefaults::persistentDomainForName("com.example.shared"), moved);

    // A damaged file reads as an empty domain.
    ASSERT_TRUE(writeFileAtomically(config + "/com.example.shared.plist", Data{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1}));
    // The bytes are the binary property list signature and one stray byte, with no trailer to
    // locate any object. Synchronising then drops the values d held before, so it does not keep
    // answering from the older contents.
    EXPECT_FALSE(UserDefaults::persistentDomainForName("com.example.shared"));
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(d.arrayForKey("LibraryURLs"));

    EXPECT_TRUE(UserDefaults::removePersistentDomainForName("com.example.shared"));
    EXPECT_FALSE(UserDefaults::persistentDomainForName("com.example.shared"));
}

TEST_F(UserDefaultsTest, DomainNamesAreFileNamesOnly) {
    // A refused name yields an empty path, and reads and writes through it fail. Constructing an
    // instance with such a name is still allowed; its setters report false.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", "/abs"}) {
        EXPECT_EQ(UserDefaults::pathForDomain(bad), "") << bad;
        EXPECT_FALSE(UserDefaults::setPersistentDomainForName(Dictionary{{"k", Value(1)}}, bad)) << bad;
        EXPECT_FALSE(UserDefaults::persistentDomainForName(bad)) << bad;
        UserDefaults d(bad);
        EXPECT_FALSE(d.setObjectForKey(Value(1), "k")) << bad;
    }
    struct stat st;
    // With the config folder at m_dir/config, "../escape" would have landed at exactly this path,
    // so its absence shows nothing was written outside the folder.
    EXPECT_NE(stat((m_dir + "/escape.plist").c_str(), &st), 0);
}

TEST_F(UserDefaultsTest, ConfigFolderFallsBackToHome) {
    // HOME is moved into the temporary folder before XDG_CONFIG_HOME is cleared, so the fallback
    // never reaches the real home folder.
    setenv("HOME", m_dir.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::configDirectory(), m_dir + "/.config");
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    EXPECT_EQ(UserDefaults::configDirectory(), m_dir + "/.config");
    UserDefaults d("fallback");
    // XDG_CONFIG_HOME is still the relative path here, so this also shows that writing, not just
    // configDirectory(), uses the fallback and creates the folder.
    EXPECT_TRUE(d.setIntegerForKey(5, "n"));
    EXPECT_EQ(propertyListFromFile(m_dir + "/.config/fallback.plist"), Value(Dictionary{{"n", Value(5)}}));
}
