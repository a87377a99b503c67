#pragma once
// A temporary home folder for the shared preferences and the plug-in's
// defaults, library packages made in it, and a plug-in whose library-opening
// step is scripted.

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
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VEPluginManager.h"
#include "VEPrismara31Plugin.h"

class RecordingPlugin : public VEPrismara31Plugin {
public:
    enum class Open { Fail, Throw };
    Open open = Open::Fail;
    std::atomic<int> opens{0};
    std::atomic<int> reloadChecks{0};
    std::atomic<bool> lockHeldDuringOpen{false};
    std::function<void(RecordingPlugin&)> duringOpen;

    ~RecordingPlugin() override { waitForLoadThread(); }
    void _loadDataIfNeeded() override { ++reloadChecks; }
    using VEPrismara31Plugin::publishLoadSnapshot;

    static std::shared_ptr<VELoadLock> loadLock() {
        return VEPluginManager::sharedPluginManager().loadLockForIdentifier(VESnapdeck9Prismara31LoadingLockIdentifier);
    }

protected:
    VEMediaGroupPtr openLibraryAndBuildRootGroup(const std::string&, VEPerfLoggerPrismara31::TimePoint) override {
        ++opens;
        // Another thread cannot take the lock while the load holds it.
        lockHeldDuringOpen = !std::async(std::launch::async, [] {
                                  auto lock = loadLock();
                                  if (!lock->try_lock()) return false;
                                  lock->unlock();
                                  return true;
                              }).get();
        if (duringOpen) duringOpen(*this);
        if (open == Open::Throw) throw std::runtime_error("open failed hard");
        return nullptr;
    }
};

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

    static std::string stampOf(const std::string& package) { return package + "/VeloraShared/PrismaraDatabaseTimestamp"; }

    void pointPreferencesAt(const std::string& package) {
        setLibraryURLs({platform::Value(platform::fileURLWithPath(package + "/PrismaraData.xml"))});
    }

    static std::shared_ptr<RecordingPlugin> makePlugin() { return std::make_shared<RecordingPlugin>(); }
};
