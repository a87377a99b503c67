/*
 * Checks which observers a post reaches, in what order, and how removal behaves while calls are
 * running. Observers append to a shared vector or count calls, so each post can be compared with
 * an exact expected sequence. The first tests run on one thread, where observers change the
 * registrations from inside a delivery. The concurrent ones use flags and a condition variable to
 * hold a call open, then let posts race with adds and removes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "NotificationCenter.h"
#include "SystemLog.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(NotificationCenter, DeliversByNameAndSenderInOrder) {
    NotificationCenter c;
    std::vector<std::string> got;
    auto sender = std::make_shared<Object>();
    auto other = std::make_shared<Object>();
    c.addObserver("Disk", [&](const Notification& n) { got.push_back("a:" + n.userInfo.get("QNDisk").description()); });
    // An empty name matches posts of every name, here "Disk".
    c.addObserver("", [&](const Notification& n) { got.push_back("any:" + n.name); });
    // The last argument limits the observer to posts from that object: it stays silent for the
    // post without a sender and for the one from `other`.
    c.addObserver("Disk", [&](const Notification&) { got.push_back("fromSender"); }, sender.get());
    c.addObserver("Other", [&](const Notification&) { got.push_back("other"); });
    c.post("Disk", Value(), Dictionary{{"QNDisk", Value("d1")}});
    EXPECT_EQ(got, (std::vector<std::string>{"a:d1", "any:Disk"}));
    got.clear();
    c.post("Disk", Value(sender));
    EXPECT_EQ(got, (std::vector<std::string>{"a:<null>", "any:Disk", "fromSender"}));
    got.clear();
    c.post("Disk", Value(other));
    EXPECT_EQ(got, (std::vector<std::string>{"a:<null>", "any:Disk"}));
    EXPECT_EQ(c.observerCount(), 4u);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, RemovalDuringDelivery) {
    NotificationCenter c;
    std::vector<std::string> got;
    // Declared ahead of the observers because these capture the tokens by reference and read them
    // only during the post, after both have been assigned.
    NotificationCenter::Token second = 0, self = 0;
    c.addObserver("N", [&](const Notification&) {
        got.push_back("first");
        c.removeObserver(second);
        c.addObserver("N", [&](const Notification&) { got.push_back("late"); });  // not part of this post
    });
    second = c.addObserver("N", [&](const Notification&) { got.push_back("second"); });
    self = c.addObserver("N", [&](const Notification&) {
        got.push_back("self");
        c.removeObserver(self);  // removing itself does not wait for itself
    });
    c.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "self"}));
    got.clear();
    c.removeObserver(12345);  // unknown: ignored
    // "first" runs again, removes a token already gone and adds another "late". Only the "late" of
    // the first post is heard, so the list has one, not two.
    c.post("N");
    EXPECT_EQ(got, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenter, ObserverExceptionsAreLogged) {
    std::vector<std::string> lines;
    setSystemLogCapture([&](const std::string& l) { lines.push_back(l); });
    NotificationCenter c;
    bool later = false;
    c.addObserver("N", [](const Notification&) { throw std::runtime_error("observer broke"); });
    c.addObserver("N", [&](const Notification&) { later = true; });
    c.post("N");
    // Taken out before the checks, as the capture refers to the local `lines`.
    setSystemLogCapture(nullptr);
    // The throwing observer comes first, so this shows that its exception neither leaves post()
    // nor stops the delivery to those after it.
    EXPECT_TRUE(later);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("observer broke"), std::string::npos);
}

TEST(NotificationCenterConcurrent, RemoveWaitsForARunningCall) {
    NotificationCenter c;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::atomic<bool> callEnded{false}, removeReturned{false}, endedBeforeRemove{false};
    auto token = c.addObserver("N", [&](const Notification&) {
        {
            std::unique_lock<std::mutex> g(m);
            inside = true;
            cv.notify_all();
            // Waiting gives `m` back, which lets the main thread see `inside` and later set
            // `release`. The 10 s bound ends the wait if no release comes.
            cv.wait_for(g, 10s, [&] { return release; });
        }
        // Widens the gap between the release and the end of the call, so a removal that returned
        // too early would find `callEnded` still false.
        std::this_thread::sleep_for(5ms);
        callEnded = true;
    });
    std::thread poster([&] { c.post("N"); });
    {
        std::unique_lock<std::mutex> g(m);
        // The removal may start only once the observer is known to be running; earlier, there
        // would be no call to wait for.
        ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return inside; }));
    }
    std::thread remover([&] {
        c.removeObserver(token);
        endedBeforeRemove = callEnded.load();
        removeReturned = true;
    });
    std::this_thread::sleep_for(5ms);
    // A remover that starts late also passes here; the firm proof is `endedBeforeRemove`, read
    // right after removeObserver() returns.
    EXPECT_FALSE(removeReturned);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
        cv.notify_all();
    }
    poster.join();
    remover.join();
    EXPECT_TRUE(endedBeforeRemove);
}

TEST(NotificationCenterConcurrent, PostsAddsAndRemovesFromManyThreads) {
    NotificationCenter c;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (!stop) c.post("N", Value(), Dictionary{{"k", Value(1)}});
        });
    }
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 300; ++k) {
                auto t = c.addObserver("N", [&](const Notification& n) { calls.fetch_add(n.userInfo.get("k").longLongValue()); });
                c.removeObserver(t);
            }
        });
    }
    // Indexes 3 to 5 are the adding threads, which end by themselves. They are joined before
    // `stop` is set so that posts keep racing with them throughout.
    for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
    stop = true;
    for (size_t i = 0; i < 3; ++i) threads[i].join();
    EXPECT_EQ(c.observerCount(), 0u);
    int before = calls.load();
    c.post("N");
    // With each token removed, a further post must leave the count as it was.
    EXPECT_EQ(calls.load(), before);
}
