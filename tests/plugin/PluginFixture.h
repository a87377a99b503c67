#pragma once
// A temporary home folder for the shared preferences and the plug-in's
// defaults, library packages made in it (bare ones or sample libraries), and
// a plug-in that records how it opens its library.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "FileAttributes.h"
#include "FileURL.h"
#include "PropertyList.h"
#include "QNDatabase.h"
#include "SampleLibrary.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VEPluginManager.h"
#include "VEPrismara31Plugin.h"

class RecordingPlugin;

// A library object whose open reports to its plug-in and can fail hard
// before the real open runs.
class RecordingDatabase : public QNDatabase {
public:
    RecordingDatabase(const std::string& path, RecordingPlugin& plugin) : QNDatabase(path), m_plugin(plugin) {}
    bool openDatabaseWithOptions(int32_t options) override;

private:
    RecordingPlugin& m_plugin;
};

class RecordingPlugin : public VEPrismara31Plugin {
public:
    bool throwOnOpen = false;
    std::atomic<int> opens{0};
    std::atomic<int> openOptions{0};
    std::atomic<int> reloadChecks{0};
    std::atomic<bool> lockHeldDuringOpen{false};

    ~RecordingPlugin() override { waitForLoadThread(); }
    void _loadDataIfNeeded() override { ++reloadChecks; }

    static std::shared_ptr<VELoadLock> loadLock() {
        return VEPluginManager::sharedPluginManager().loadLockForIdentifier(VESnapdeck9Prismara31LoadingLockIdentifier);
    }

protected:
    QNDatabasePtr makeLibraryDatabase(const std::string& path) const override {
        return std::make_shared<RecordingDatabase>(path, const_cast<RecordingPlugin&>(*this));
    }
};

inline bool RecordingDatabase::openDatabaseWithOptions(int32_t options) {
    ++m_plugin.opens;
    m_plugin.openOptions = options;
    // Another thread cannot take the lock while the load holds it.
    m_plugin.lockHeldDuringOpen = !std::async(std::launch::async, [] {
                                       auto lock = RecordingPlugin::loadLock();
                                       if (!lock->try_lock()) return false;
                                       lock->unlock();
                                       return true;
                                   }).get();
    if (m_plugin.throwOnOpen) throw std::runtime_error("open failed hard");
    return QNDatabase::openDatabaseWithOptions(options);
}

class PluginFixture : public ::testing::Test {
protected:
    std::string m_dir;
    std::optional<std::string> m_oldHome, m_oldXdg;

    void SetUp() override {
        char tmpl[] = "/tmp/plugin-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        if (const char* h = std::getenv("HOME")) m_oldHome = h;
        if (const char* x = std::getenv("XDG_CONFIG_HOME")) m_oldXdg = x;
        setenv("HOME", m_dir.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }

    void TearDown() override {
        if (m_oldHome) setenv("HOME", m_oldHome->c_str(), 1); else unsetenv("HOME");
        if (m_oldXdg) setenv("XDG_CONFIG_HOME", m_oldXdg->c_str(), 1);
        ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }

    std::string prefsPath() const { return platform::expandingTildeInPath(VEVosselPrefsPath); }

    void setLibraryURLs(platform::Array urls) {
        ASSERT_TRUE(platform::UserDefaults::setPersistentDomainForName(
            platform::Dictionary{{VEVosselPrefsPrismaraKey, platform::Value(std::move(urls))}}, VEVosselPrefsDomainName));
        ASSERT_EQ(platform::UserDefaults::pathForDomain(VEVosselPrefsDomainName), prefsPath());
    }

    // A package with a version file (no file when version is nothing) and,
    // when asked, its change stamp; the preferences point at it.
    std::string makeLibrary(const std::string& name, std::optional<int64_t> version, std::optional<int64_t> minor,
                            bool withStamp = true) {
        std::string package = m_dir + "/" + name;
        EXPECT_EQ(std::system(("mkdir -p '" + package + "/Database' '" + package + "/VeloraShared'").c_str()), 0);
        if (version) {
            platform::Dictionary plist{{"DatabaseVersion", platform::Value(*version)}};
            if (minor) plist.set("DatabaseMinorVersion", platform::Value(*minor));
            EXPECT_TRUE(platform::writePropertyListToFile(platform::Value(plist), package + "/Database/DataModelVersion.plist",
                                                          platform::PropertyListFormat::XML));
        }
        if (withStamp) std::ofstream(stampOf(package)) << "stamp";
        return package;
    }

    // A sample library with its databases and change stamp; the preferences point at it.
    std::string makeSampleLibrary(const std::string& name, uint64_t versions = 12) {
        std::string package = m_dir + "/" + name;
        SampleLibraryOptions options;
        options.versions = versions;
        std::string error;
        EXPECT_TRUE(writeSampleLibrary(package, options, &error)) << error;
        pointPreferencesAt(package);
        return package;
    }

    static std::string stampOf(const std::string& package) { return package + "/VeloraShared/PrismaraDatabaseTimestamp"; }

    void pointPreferencesAt(const std::string& package) {
        setLibraryURLs({platform::Value(platform::fileURLWithPath(package + "/PrismaraData.xml"))});
    }

    static std::shared_ptr<RecordingPlugin> makePlugin() { return std::make_shared<RecordingPlugin>(); }
};
