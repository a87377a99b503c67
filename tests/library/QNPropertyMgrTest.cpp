#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QNImportGroup.h"
#include "QNPropertyMgr.h"

TEST(QNPropertyMgr, ValueTypesOfKeyPaths) {
    struct Case {
        const char* keyPath;
        QNPropertyValueType type;
    };
    const Case cases[] = {
        {"exifProperties.Latitude", kQNValueTypeDecimal8},
        {"exifProperties.Flash", kQNValueTypeInteger},
        {"exifProperties.ImageDate", kQNValueTypeDate},
        {"exifProperties.ColorSpace", kQNValueTypeNumber},
        {"exifProperties.FocalLength", kQNValueTypeDecimal2},
        {"exifProperties.ApertureValue", kQNValueTypeDecimal3},
        {"exifProperties.Make", kQNValueTypeString},
        {"exifProperties.NoSuchKey", kQNValueTypeNone},
        {"exifProperties", kQNValueTypeNone},
        {"iptcProperties.Anything", kQNValueTypeString},
        {"customInfo.x", kQNValueTypeString},
        {"adjustmentProperties.x", kQNValueTypeString},
        {"placesProperties.x", kQNValueTypeString},
        {"statistics.x", kQNValueTypeInteger},
        {"basicProperties.AlbumName", kQNValueTypeString},
        {"basicProperties.AlbumModelId", kQNValueTypeInteger},
        {"basicProperties.FileName", kQNValueTypeNone},
        {"", kQNValueTypeNone},
    };
    QNPropertyMgr& manager = QNPropertyMgr::sharedInstance();
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
        for (const Case& c : cases) {
            EXPECT_EQ(manager.valueTypeForKeyPath(c.keyPath), c.type) << c.keyPath << " pass " << pass;
        }
    }
    EXPECT_EQ(manager.exifDateKeyPaths().size(), 6u);
    EXPECT_EQ(manager.exifDateKeyPaths().front(), "exifProperties.ImageDate");
    EXPECT_EQ(manager.exifDateKeyPaths().back(), "exifProperties.CaptureHourOfDay");
}

TEST(QNPropertyMgr, ConcurrentFirstUseAgrees) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string path = "statistics.key" + std::to_string((i + t) % 50);
                if (QNPropertyMgr::sharedInstance().valueTypeForKeyPath(path) != kQNValueTypeInteger) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(QNPropertyMgr, OldIptcKeysAndImportGroupNames) {
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Caption"), "Caption/Abstract");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Sublocation"), "SubLocation");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey("Caption/Abstract"), "Caption/Abstract");
    EXPECT_EQ(QNPropertyMgr::convertKeyToNewIPTCKey(std::nullopt), std::nullopt);

    EXPECT_EQ(QNImportGroup::upgradeImportGroupName("May 12, 2010 - 10:10:10 - Camera"), "May 12, 2010");
    EXPECT_EQ(QNImportGroup::upgradeImportGroupName("2010-05-12"), "2010-05-12");
    EXPECT_EQ(QNImportGroup::upgradeImportGroupName(" -"), "");
}
