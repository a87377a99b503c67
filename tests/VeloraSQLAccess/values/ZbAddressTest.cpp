/*
 * These tests pin down how database addresses compare, archive and travel through user defaults,
 * and how the two mappers translate old ids into new ones. An address pairs an optional database
 * uuid with an optional model id, so many cases leave out one part or both. The defaults tests run
 * in a fixture that points the settings store at a temporary folder. The mapper tests build up one
 * mapper step by step, so their later expectations depend on the earlier calls. The last test asks
 * for one class's map from several threads and expects the same object each time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "UserDefaults.h"
#include "ZbAddress.h"
#include "ZbAddressConveniences.h"
#include "ZbModelIdMapper.h"
#include "ZbRidList.h"
#include "ZbUuidMapper.h"

using platform::Array;
using platform::Value;

namespace {

// A null db becomes nullopt, since building a std::string from a null pointer is not allowed.
std::shared_ptr<ZbAddress> address(const char* db, Value id) {
    return std::make_shared<ZbAddress>(db ? std::optional<std::string>(db) : std::nullopt, std::move(id));
}

// A user-defaults domain in a folder of its own.
class ZbAddressDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp overwrites the X characters in
        // place.
        char pattern[] = "/tmp/zbaddress-XXXXXX";
        // On failure SetUp returns here and the test body is skipped, so defaults() is not called
        // on an empty pointer.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Has to come before UserDefaults is constructed, so that the store sees the temporary
        // folder.
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
        m_defaults = std::make_unique<platform::UserDefaults>("ZbAddressTest");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    platform::UserDefaults& defaults() { return *m_defaults; }

private:
    std::string m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
};

}  // namespace

TEST(ZbAddress, EqualityAndHash) {
    // The id 5 is unsigned here and appears below as a double and as a signed integer; equality
    // goes by number and not by stored type.
    auto a = address("DB1", Value(uint64_t{5}));
    struct Case {
        const char* name;
        Value other;
        bool equal;
    } cases[] = {
        {"same values in other number objects", Value(address("DB1", Value(5.0))), true},
        {"signed id", Value(address("DB1", Value(int64_t{5}))), true},
        {"other id", Value(address("DB1", Value(6))), false},
        {"other database", Value(address("DB2", Value(5))), false},
        {"no database", Value(address(nullptr, Value(5))), false},
        {"no id", Value(address("DB1", Value())), false},
        {"a string", Value("DB1"), false},
        {"nothing", Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Value(a) == c.other, c.equal);
        // Equal objects must share a hash, but unequal ones may collide, so nothing is checked for
        // them. Some of those cases are not objects at all.
        if (c.equal) {
            EXPECT_EQ(a->hash(), c.other.object()->hash());
        }
    }
    auto incomplete = address(nullptr, Value());
    EXPECT_TRUE(incomplete->isEqual(*incomplete)) << "equal to itself";
    // Copying returns the same pointer and not a second object.
    EXPECT_EQ(a->copyWithZone(), a);
    EXPECT_EQ(a->modelId(), 5u);
    // A missing id reads as 0 here; modelIdAsNumber() is the way to tell it from a real 0.
    EXPECT_EQ(incomplete->modelId(), 0u);
    EXPECT_EQ(a->description(), "ZbAddress<5,db=DB1>");
    EXPECT_EQ(incomplete->description(), "ZbAddress<(null),db=(null)>");
}

TEST(ZbAddress, KeyedArchiveRoundTrip) {
    // Covers a full address, one without a database and one without an id. The first id is 2^40,
    // which would not survive being cut to 32 bits.
    for (auto original : {address("ABEiM0RVZneImaq7zN3u%w", Value(uint64_t{1} << 40)), address(nullptr, Value(3)), address("DB", Value())}) {
        SCOPED_TRACE(original->description());
        std::optional<platform::Data> archive = platform::KeyedArchiver::archivedDataWithRootObject(Value(original));
        ASSERT_TRUE(archive);
        std::optional<Value> back = platform::KeyedUnarchiver::unarchiveTopLevelObjectWithData(*archive);
        ASSERT_TRUE(back);
        auto decoded = back->objectAs<ZbAddress>();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->databaseUuid(), original->databaseUuid());
        EXPECT_EQ(decoded->modelIdAsNumber(), original->modelIdAsNumber());
        // Of the three originals only the first has both parts, so only it is compared as a whole;
        // the others are checked part by part above.
        if (original->databaseUuid() && !original->modelIdAsNumber().isNull()) {
            EXPECT_TRUE(decoded->isEqual(*original));
        }
    }
    // The archived object carries the two keys under their names.
    platform::KeyedArchiver coder;
    coder.encodeObjectForKey(Value(address("DB", Value(9))), "root");
    Value plist = coder.archivePropertyList();
    // A reference into plist, which therefore has to stay alive through the loop.
    const Array& objects = plist.dictionary().get("$objects").array();
    bool found = false;
    for (const Value& o : objects) {
        // The table also holds entries of other types, so the dictionary test must come first.
        if (o.isDictionary() && o.dictionary().contains("databaseUuid") && o.dictionary().contains("modelId")) found = true;
    }
    EXPECT_TRUE(found);
}

TEST(ZbAddress, ModelIdsOfAddresses) {
    // Holds a repeated address, one without an id and a plain string. The results below are just 3
    // and 7, so duplicates merge, the last two are skipped and the database plays no part.
    Array addresses{Value(address("A", Value(3))), Value(address("B", Value(7))), Value(address("A", Value(3))), Value(address("C", Value())), Value("x")};
    std::shared_ptr<ZbRidList> list = ZbAddress::modelIdListForAddresses(addresses);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isSet(3) && list->isSet(7));
    // No addresses gives a null list, while the set version below gives an empty set.
    EXPECT_EQ(ZbAddress::modelIdListForAddresses(Array{}), nullptr);
    EXPECT_EQ(ZbAddress::modelIdsForAddresses(addresses), (platform::ValueSet{Value(3), Value(7)}));
    EXPECT_TRUE(ZbAddress::modelIdsForAddresses(std::vector<std::shared_ptr<ZbAddress>>{}).empty());
}

TEST_F(ZbAddressDefaults, RoundTrips) {
    // An absent key gives a null pointer for one address and an empty optional for a list.
    EXPECT_EQ(ZbAddressForKey(defaults(), "never"), nullptr);
    EXPECT_FALSE(ZbAddressesForKey(defaults(), "never"));

    auto a = address("DB1", Value(12));
    setZbAddressForKey(defaults(), a, "last");
    std::shared_ptr<ZbAddress> back = ZbAddressForKey(defaults(), "last");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*a));
    // The defaults keys end in UUID and ID, unlike the databaseUuid and modelId keys of the
    // archive, so the two formats are not interchangeable.
    EXPECT_EQ(defaults().objectForKey("last"), Value(platform::Dictionary{{"databaseUUID", Value("DB1")}, {"modelID", Value(12)}}));

    // Without a database uuid nothing is stored in the dictionary; without an id only the uuid.
    setZbAddressForKey(defaults(), address(nullptr, Value(4)), "noDb");
    EXPECT_EQ(defaults().objectForKey("noDb"), Value(platform::Dictionary{}));
    // The empty dictionary still reads back as an address, but the id 4 is lost because there was
    // no database to store it with.
    back = ZbAddressForKey(defaults(), "noDb");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->databaseUuid());
    EXPECT_TRUE(back->modelIdAsNumber().isNull());
    setZbAddressForKey(defaults(), address("DB2", Value()), "noId");
    EXPECT_EQ(defaults().objectForKey("noId"), Value(platform::Dictionary{{"databaseUUID", Value("DB2")}}));

    std::vector<std::shared_ptr<ZbAddress>> list{address("A", Value(1)), address("B", Value(2))};
    setZbAddressesForKey(defaults(), list, "recent");
    defaults().synchronize();  // read back from the file
    auto backs = ZbAddressesForKey(defaults(), "recent");
    ASSERT_TRUE(backs);
    // Checked with ASSERT because the indexing below needs both elements.
    ASSERT_EQ(backs->size(), 2u);
    EXPECT_TRUE((*backs)[0]->isEqual(*list[0]));
    EXPECT_TRUE((*backs)[1]->isEqual(*list[1]));

    defaults().setObjectForKey(Value("text"), "wrong");
    EXPECT_EQ(ZbAddressForKey(defaults(), "wrong"), nullptr) << "something else stored answers nothing";
}

TEST(ZbUuidMapper, ConvertsThroughTheMap) {
    ZbUuidMapper mapper;
    EXPECT_TRUE(mapper.convertUuid(Value()).isNull());
    // With forcing off, an unknown uuid comes back unchanged, whereas ZbModelIdMapper answers
    // null.
    EXPECT_EQ(mapper.convertUuid(Value("old")), Value("old")) << "unmapped, force off";
    mapper.addMappingForUuidToUuid(Value("a%b"), Value("new1"));
    mapper.addMappingForUuidToUuid(Value("x"), Value());  // ignored
    EXPECT_EQ(mapper.convertUuid(Value("a%b")), Value("new1"));

    mapper.setForceUuidMapping(true);
    // With forcing on, the same unknown uuid now gets a new one, and the next call must return
    // that same value.
    Value fresh = mapper.convertUuid(Value("old"));
    ASSERT_TRUE(fresh.isString());
    EXPECT_EQ(fresh.string().size(), 22u);
    EXPECT_EQ(mapper.convertUuid(Value("old")), fresh) << "recorded";
    // The null entry is dropped, so three inputs give two results in their original order.
    EXPECT_EQ(mapper.convertUuids({Value("a%b"), Value(), Value("old")}), (Array{Value("new1"), fresh}));

    std::shared_ptr<ZbLockedDictionary> withOld = mapper.uuidMapIncludingOldUuids();
    EXPECT_EQ(withOld->objectForKey(Value("a/b")), Value("new1"));
    // The live map has two entries, for a%b and old. The copy adds a/b as a second spelling of the
    // first, which makes three.
    EXPECT_EQ(withOld->count(), 3u);
    EXPECT_EQ(mapper.uuidMap()->count(), 2u) << "the live map is left alone";
    mapper.clear();
    EXPECT_EQ(mapper.uuidMap()->count(), 0u);
}

TEST(ZbModelIdMapper, MapsPerClass) {
    ZbModelIdMapper mapper;
    // These are just two distinct class descriptors used as keys; the variable names do not
    // describe the classes behind them.
    const platform::ClassDescriptor& photo = ZbAddress::staticClass();
    const platform::ClassDescriptor& album = ZbUuidMapper::staticClass();
    EXPECT_TRUE(mapper.convertModelIdForClass(Value(1), photo).isNull()) << "no fallback to the given id";
    mapper.addMappingForModelIdToModelIdForClass(Value(1), Value(100), photo);
    mapper.addMappingForModelIdToModelIdForClass(Value(1), Value(200), album);
    mapper.addMappingForModelIdToModelIdForClass(Value(), Value(5), album);
    EXPECT_EQ(mapper.convertModelIdForClass(Value(1), photo), Value(100));
    // Stored under a signed 1 and found with an unsigned 1, so lookup goes by numeric value.
    EXPECT_EQ(mapper.convertModelIdForClass(Value(uint64_t{1}), album), Value(200));
    EXPECT_TRUE(mapper.convertModelIdForClass(Value(), album).isNull());
    // The mapping with a null source was ignored, and the one for the other class is kept in its
    // own map.
    EXPECT_EQ(mapper.modelIdMapForClass(album)->count(), 1u);
}

TEST(ZbModelIdMapperConcurrent, OneMapPerClass) {
    ZbModelIdMapper mapper;
    // Sized before the threads start, so each one writes its own slot and the vector is never
    // reallocated.
    std::vector<std::shared_ptr<ZbLockedDictionary>> maps(8);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the rest can be references
    // since the threads are joined before they go out of scope.
    for (size_t t = 0; t < maps.size(); ++t) threads.emplace_back([&, t] { maps[t] = mapper.modelIdMapForClass(ZbAddress::staticClass()); });
    for (auto& th : threads) th.join();
    // Compares pointers, so two separate maps with equal content would fail.
    for (const auto& m : maps) EXPECT_EQ(m, maps[0]);
}
