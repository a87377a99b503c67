// The provider of a group's objects against a plug-in whose containers and
// fetches the test scripts: requests that wait and that do not, the change
// notifications, cancel requests group by group, counts by media type.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "PluginFixture.h"
#include "QNAlbum.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VEPrismara31MediaObjectsProvider.h"
#include "VEPrismara31Plugin.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

// A gate a test opens; fetches wait at it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until open; records that a waiter arrived.
    void pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, kDeadline, [&] { return m_open; });
    }
    bool waitForArrivals(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kDeadline, [&] { return m_arrived >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
};

VEMediaObjectPtr object(const std::string& id, int type = VEMediaTypeImage) {
    auto o = std::make_shared<VEMediaObject>(type, id);
    o->setID(id);
    return o;
}

// Containers by group ID, and a fetch that hands out the scripted objects:
// all of them, or only the first when its canceler was set meanwhile, as a
// query cut short would.
class ScriptedPlugin : public VEPrismara31Plugin {
public:
    std::map<std::string, ZbModelPtr> containers;
    std::map<std::string, std::vector<VEMediaObjectPtr>> objectsOf;
    std::map<std::string, Gate*> gates;
    std::map<std::string, uint64_t> counts;
    std::mutex mutex;
    std::map<std::string, int> fetches;

    ScriptedPlugin() { publishLoadSnapshot(std::make_shared<VEPrismara31LoadSnapshot>()); }
    ~ScriptedPlugin() override { waitForLoadThread(); }

    ZbModelPtr albumOrFolderForGroup(const VEMediaGroupPtr& group, const VEPrismara31LoadSnapshot*) const override {
        auto found = containers.find(group->ID());
        return found == containers.end() ? nullptr : found->second;
    }
    std::vector<VEMediaObjectPtr> mediaObjectsForAlbumOrFolderInGroup(const ZbModelPtr&, const VEMediaGroupPtr& group,
                                                                     const VEPrismara31LoadSnapshot&,
                                                                     const std::shared_ptr<ZbKCanceler>& canceler) override {
        const std::string id = group->ID();
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++fetches[id];
        }
        if (gates.count(id)) gates[id]->pass();
        std::vector<VEMediaObjectPtr> all = objectsOf[id];
        if (canceler && canceler->canceled() && !all.empty()) all.resize(1);
        return all;
    }
    int fetchCount(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        return fetches[id];
    }
};

std::shared_ptr<QNAlbum> album(const std::string& uuid) {
    auto a = std::make_shared<QNAlbum>();
    a->cacheUuid(uuid);
    a->cacheAlbumSubclass(3);
    a->cacheAlbumType(1);
    return a;
}

// The change notifications of the plug-in's change manager, in order.
class Notifications {
public:
    explicit Notifications(VEChangeManager& changes) : m_changes(changes) {
        m_token = changes.addObserver([this](const std::string& key, const platform::ObjectPtr& source) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen.emplace_back(key, static_cast<VEMediaGroup*>(source.get())->ID());
            m_arrived.notify_all();
        });
    }
    ~Notifications() { m_changes.removeObserver(m_token); }
    bool waitFor(const std::string& key, const std::string& id) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, kDeadline, [&] { return countLocked(key, id) > 0; });
    }
    int count(const std::string& key, const std::string& id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return countLocked(key, id);
    }

private:
    int countLocked(const std::string& key, const std::string& id) const {
        int n = 0;
        for (const auto& [k, i] : m_seen) n += k == key && i == id;
        return n;
    }
    VEChangeManager& m_changes;
    uint64_t m_token = 0;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::pair<std::string, std::string>> m_seen;
};

class ProviderTest : public PluginFixture {
protected:
    std::shared_ptr<ScriptedPlugin> m_plugin;
    std::unique_ptr<Notifications> m_notifications;

    void SetUp() override {
        PluginFixture::SetUp();
        m_plugin = std::make_shared<ScriptedPlugin>();
        m_notifications = std::make_unique<Notifications>(m_plugin->changeManager());
    }

    VEMediaGroupPtr albumGroup(const std::string& id, std::vector<VEMediaObjectPtr> objects) {
        auto group = std::make_shared<VEMediaGroup>(m_plugin, VEPrismaraUserAlbumTypeIdentifier);
        group->setID(id);
        group->setName(id);
        m_plugin->containers[id] = album(id);
        m_plugin->objectsOf[id] = std::move(objects);
        return group;
    }
    void TearDown() override {
        m_plugin->changeManager().waitUntilAllOperationsAreFinished();
        m_notifications.reset();
        m_plugin->unloadData();
        m_plugin.reset();
        PluginFixture::TearDown();
    }
    Notifications& notes() { return *m_notifications; }
};

TEST_F(ProviderTest, AsyncRequestAnswersAtOnceThenNotifiesThenAnswersTheObjects) {
    Gate gate;
    VEMediaGroupPtr group = albumGroup("A", {object("a1"), object("a2")});
    m_plugin->gates["A"] = &gate;

    // Empty at once: the fetch waits at the gate on the change-operation queue.
    EXPECT_TRUE(group->mediaObjectsAsync().empty());
    ASSERT_TRUE(gate.waitForArrivals(1));
    EXPECT_TRUE(group->mediaObjectsAsync().empty());
    EXPECT_EQ(group->mediaObjectsProvider()->mediaObjectCount(), 0u);
    gate.open();
    ASSERT_TRUE(notes().waitFor(VEMediaObjectsKey, "A"));
    std::vector<VEMediaObjectPtr> objects = group->mediaObjectsAsync();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]->ID(), "a2");
    EXPECT_TRUE(group->isLoaded());
    EXPECT_EQ(group->attributes().get(VEPrismaraPhotoCountKey), platform::Value(2ULL));
    // Fetched once, answered from then on.
    EXPECT_EQ(group->mediaObjects().size(), 2u);
    EXPECT_EQ(m_plugin->fetchCount("A"), 1);
}

TEST_F(ProviderTest, CancelledGroupReportsItAndFetchesAgainNextTime) {
    VEMediaGroupPtr group = albumGroup("A", {object("a1"), object("a2")});
    m_plugin->signalQueryCancelerForMediaGroup(group);
    // A blocking request runs the fetch on this thread; the pending cancel ends it.
    EXPECT_TRUE(group->mediaObjects().empty());
    EXPECT_EQ(notes().count(VEMediaObjectsCanceledKey, "A"), 1);
    EXPECT_FALSE(m_plugin->shouldCancelMediaObjectsLoadingForGroup(group));
    EXPECT_EQ(group->mediaObjects().size(), 2u);
    EXPECT_EQ(notes().count(VEMediaObjectsKey, "A"), 1);
}

// A cancel request for one group cuts only that group's query; the other
// fetch running at the same time answers all its objects, and the cancelled
// group fetches anew on its next request.
TEST_F(ProviderTest, CancelStopsOnlyTheGroupItNames) {
    Gate gate;
    VEMediaGroupPtr a = albumGroup("A", {object("a1"), object("a2"), object("a3")});
    VEMediaGroupPtr b = albumGroup("B", {object("b1"), object("b2"), object("b3")});
    m_plugin->gates["A"] = &gate;
    m_plugin->gates["B"] = &gate;

    EXPECT_TRUE(a->mediaObjectsAsync().empty());
    std::vector<VEMediaObjectPtr> fromB;
    std::thread waiter([&] { fromB = b->mediaObjects(); });
    ASSERT_TRUE(gate.waitForArrivals(2));
    EXPECT_EQ(m_plugin->queryCancelers().runningFetchCount(), 2u);
    m_plugin->signalQueryCancelerForMediaGroup(a);
    gate.open();
    waiter.join();

    EXPECT_EQ(fromB.size(), 3u);
    ASSERT_TRUE(notes().waitFor(VEMediaObjectsCanceledKey, "A"));
    EXPECT_EQ(notes().count(VEMediaObjectsKey, "A"), 0);
    EXPECT_EQ(notes().count(VEMediaObjectsKey, "B"), 1);
    EXPECT_FALSE(a->isLoaded());
    EXPECT_FALSE(m_plugin->shouldCancelMediaObjectsLoadingForGroup(a));

    EXPECT_EQ(a->mediaObjects().size(), 3u);
    EXPECT_EQ(m_plugin->fetchCount("A"), 2);
    EXPECT_EQ(m_plugin->queryCancelers().runningFetchCount(), 0u);
}

// Objects handed to a provider before its fetch completes are a completion
// of their own: a second blocking request answers them; the first, whose
// fetch runs, answers what its fetch found.
TEST_F(ProviderTest, WaitersWakeOnTheNextCompletion) {
    Gate gate;
    VEMediaGroupPtr group = albumGroup("A", {object("a1"), object("a2")});
    m_plugin->gates["A"] = &gate;
    std::vector<VEMediaObjectPtr> first, second;
    std::thread starter([&] { first = group->mediaObjects(); });
    ASSERT_TRUE(gate.waitForArrivals(1));
    auto provider = std::dynamic_pointer_cast<VEPrismara31MediaObjectsProvider>(group->mediaObjectsProvider());
    ASSERT_NE(provider, nullptr);
    const uint64_t before = provider->completionCount();
    std::thread secondWaiter([&] { second = group->mediaObjects(); });
    // Objects added before the fetch completes count as a completion: a
    // waiter wakes (or, not waiting yet, finds them) with them.
    group->addMediaObjects({object("x")});
    EXPECT_EQ(provider->mediaObjectCount(), 1u);
    secondWaiter.join();
    EXPECT_EQ(provider->completionCount(), before + 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->ID(), "x");
    gate.open();
    starter.join();
    EXPECT_EQ(first.size(), 2u);
}

TEST_F(ProviderTest, MediaKindsFromCountsThenFromTheObjects) {
    VEMediaGroupPtr movies = albumGroup("M", {object("m1", VEMediaTypeMovie), object("m2", VEMediaTypeMovie)});
    std::vector<std::string> log;
    platform::LogCapture previous = platform::setSystemLogCapture([&](const std::string& line) { log.push_back(line); });
    auto provider = movies->mediaObjectsProvider();
    // Before a fetch the answer comes from the counts, which this plug-in
    // has none of for a container of its own making; it is then kept.
    EXPECT_FALSE(provider->containsMediaObjectsWithMediaTypeMask(4));
    EXPECT_EQ(movies->mediaObjects().size(), 2u);
    EXPECT_FALSE(provider->containsMediaObjectsWithMediaTypeMask(4));
    EXPECT_FALSE(provider->containsMediaObjectsWithMediaTypeMask(3));
    // Image and audio were not asked before the fetch: now from the objects.
    EXPECT_FALSE(provider->containsMediaObjectsWithMediaTypeMask(2));
    EXPECT_TRUE(provider->containsMediaObjectsWithMediaTypeMask(8));
    platform::setSystemLogCapture(previous);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "VEPrismara31MediaObjectsProvider unhandled media type mask: 8");

    VEMediaGroupPtr fresh = albumGroup("N", {object("n1", VEMediaTypeMovie)});
    EXPECT_EQ(fresh->mediaObjects().size(), 1u);
    EXPECT_TRUE(fresh->mediaObjectsProvider()->containsMediaObjectsWithMediaTypeMask(5));
    EXPECT_TRUE(fresh->mediaObjectsProvider()->containsMediaObjectsWithMediaTypeMask(6));
    EXPECT_FALSE(fresh->mediaObjectsProvider()->containsMediaObjectsWithMediaTypeMask(1));
}

using ProviderDeathTest = ProviderTest;

TEST_F(ProviderDeathTest, NoBlockingRequestOnTheChangeOperationQueue) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VEMediaGroupPtr group = albumGroup("A", {object("a1")});
    EXPECT_DEATH(
        {
            struct Ask : platform::Operation {
                VEMediaGroupPtr group;
                void main() override { group->mediaObjects(); }
            };
            auto ask = std::make_shared<Ask>();
            ask->group = group;
            m_plugin->changeManager().addChangeOperationForMediaGroup(ask, group);
            m_plugin->changeManager().waitUntilAllOperationsAreFinished();
        },
        "blocking request on the change-operation queue");
}

}  // namespace
