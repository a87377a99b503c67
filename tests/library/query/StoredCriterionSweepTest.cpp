// Every criterion type with every qualifier and with values missing, present
// or extra, compiled and evaluated on a sample library: whatever a stored
// query holds, no statement fails, none binds fewer values than it takes and
// no assertion fires.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "DateTime.h"
#include "SelectTestSupport.h"
#include "Strings.h"
#include "ZbAssert.h"

using namespace compiler_test;
using namespace select_test;

namespace {

// What SQLite itself reports (a statement stepped without being compiled,
// for one), recorded from before the first connection opens.
std::mutex g_sqliteLogLock;
std::vector<std::string> g_sqliteErrors;

void onSqliteLog(void*, int code, const char* message) {
    const int primary = code & 0xff;
    if (primary != SQLITE_ERROR && primary != SQLITE_MISUSE) return;
    std::lock_guard<std::mutex> guard(g_sqliteLogLock);
    g_sqliteErrors.emplace_back(message ? message : "");
}

const bool g_sqliteLogInstalled = sqlite3_config(SQLITE_CONFIG_LOG, &onSqliteLog, nullptr) == SQLITE_OK;

struct Keyed {
    int64_t type;
    const char* key;
};

// Each criterion type, with the keys that take different paths through the compiler.
const Keyed kCriteria[] = {
    {5, "basicProperties.MainRating"},
    {6, "exifProperties.ImageDate"},
    {6, "exifProperties.CaptureYear"},
    {6, "exifProperties.Nowhere"},
    {8, nullptr},
    {9, "ApertureValue"},
    {9, "Model"},
    {9, "Flash"},
    {9, "ImageDate"},
    {10, "Keywords"},
    {10, "Caption/Abstract"},
    {11, nullptr},
    {12, nullptr},
    {13, "basicProperties.FileName"},
    {13, "basicProperties.FileSize"},
    {13, "basicProperties.Orientation"},
    {13, "basicProperties.PixelSize"},
    {13, "basicProperties.AlbumName"},
    {13, "basicProperties.AlbumModelId"},
    {13, "VersionName"},
    {13, "customInfo.Photographer"},
    {14, nullptr},
    {15, nullptr},
    {16, nullptr},
    {17, nullptr},
    {18, nullptr},
    {18, "projectUuid"},
    {20, "basicProperties.ColorLabel"},
    {21, "Views"},
    {22, "isFlagged"},
    {23, nullptr},
    {30, nullptr},
    {32, nullptr},
    {33, nullptr},
    {40, nullptr},
    {41, nullptr},
    {50, nullptr},
    {55, nullptr},
    {56, nullptr},
    {57, nullptr},
    {58, "isHidden"},
    {59, nullptr},
    {60, nullptr},
};

const int64_t kQualifiers[] = {0,  1,  2,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 23, 24, 25,
                               26, 27, 28, 29, 30, 31, 32, 35, 50, 51, 52, 53, 54, 60, 61, 62, 63, 99};

// First and second values: missing, one of each kind, and one more than a criterion takes.
std::vector<std::pair<Value, Value>> valuePairs() {
    const Value date(platform::dateFromUnixTime(1262304000));
    return {
        {Value(), Value()},
        {Value(3LL), Value()},
        {Value(), Value(4LL)},
        {Value(2LL), Value(4LL)},
        {Value(platform::nfd("Crème")), Value()},
        {Value("Travel"), Value("Caption/Abstract")},
        {Value(""), Value("")},
        {Value(Array{Value(1LL), Value(2LL)}), Value(Array{Value(3LL)})},
        {date, Value()},
        {date, Value(platform::dateFromUnixTime(1293840000))},
        {Value("{{1, 2}, {3, 4}}"), Value(7LL)},
    };
}

class StoredCriterionSweep : public ::testing::Test {
protected:
    static SampleLibraryOptions options() {
        SampleLibraryOptions o;
        o.seed = 11;
        o.versions = 24;
        o.previewFiles = false;
        o.smartAlbums = true;
        return o;
    }
    uint64_t sqlErrors() const {
        uint64_t n = 0;
        for (const auto& m : lib.db->databaseManagers())
            if (m) n += m->sqlErrorCount();
        return n;
    }
    // Compiled alone and as the one item of an "all of" group, evaluated
    // without and with a limit; answers what went wrong.
    std::vector<std::string> run(const Value& stored) {
        const size_t logBefore = lib.log.size();
        const uint64_t errorsBefore = sqlErrors();
        size_t sqliteBefore;
        {
            std::lock_guard<std::mutex> guard(g_sqliteLogLock);
            sqliteBefore = g_sqliteErrors.size();
        }
        const Value wrapped = groupValue(2, 1, Array{stored});
        auto query = QNMultiItemQuery::initWithInfoDictionary(&wrapped.dictionary());
        if (query) {
            if (QNSelectPtr node = QNSelect::selectFromFilterFromDatabase(*query, lib.db)) {
                node->matchingVersionIdsLimitedToFromDatabase(nullptr, lib.db);
                node->matchingVersionIdsLimitedToFromDatabase(limit.get(), lib.db);
            }
        }
        std::vector<std::string> faults;
        for (size_t i = logBefore; i < lib.log.size(); ++i) {
            const std::string& line = lib.log[i];
            for (const char* bad : {"no such", "does not compile", "values and has", "no usable comparator"})
                if (line.find(bad) != std::string::npos) faults.push_back("log: " + line);
        }
        if (sqlErrors() != errorsBefore) faults.push_back("sql errors: " + std::to_string(sqlErrors() - errorsBefore));
        std::lock_guard<std::mutex> guard(g_sqliteLogLock);
        for (size_t i = sqliteBefore; i < g_sqliteErrors.size(); ++i) faults.push_back("sqlite: " + g_sqliteErrors[i]);
        return faults;
    }

    platform::ScopedEnvironment m_environment{platform::dateFromUnixTime(1276603200), "America/New_York", "en_US"};
    SampleLib lib{options()};
    std::shared_ptr<ZbRidList> limit = listOf({1, 2, 3, 5, 8, 13, 21});
};

TEST_F(StoredCriterionSweep, NoCriterionSendsFailingSql) {
    ASSERT_TRUE(g_sqliteLogInstalled);
    ASSERT_TRUE(lib.db);
    std::atomic<int> assertions{0};
    std::string lastAssertion;
    ZbScopedAssertionHandler handler([&](const std::string& what) {
        ++assertions;
        lastAssertion = what;
    });
    const std::vector<std::pair<Value, Value>> values = valuePairs();
    size_t faulty = 0;
    for (const Keyed& c : kCriteria) {
        for (int64_t q : kQualifiers) {
            for (size_t v = 0; v < values.size(); ++v) {
                const int before = assertions.load();
                std::vector<std::string> faults = run(criterionValue(c.type, q, c.key, values[v].first, values[v].second));
                if (assertions.load() != before) faults.push_back("assertion: " + lastAssertion);
                if (faults.empty()) continue;
                // One report per failing combination, and only the first few.
                if (++faulty <= 20)
                    ADD_FAILURE() << "type " << c.type << " key " << (c.key ? c.key : "(none)") << " qualifier " << q << " values #" << v << ": "
                                  << faults.front();
            }
        }
    }
    EXPECT_EQ(faulty, 0u);
}

// Keyword and import groups hold their names as first values: every match
// type with names missing, unknown and known.
TEST_F(StoredCriterionSweep, NoGroupSendsFailingSql) {
    ZbScopedAssertionHandler handler([](const std::string& what) { ADD_FAILURE() << "assertion: " << what; });
    for (int64_t type : {3, 4}) {
        for (int64_t match : {0, 1, 16, 17, 33, 48, 49, 7}) {
            for (const Array& items : {Array{criterionValue(10, 25, "Keywords")}, Array{criterionValue(10, 25, "Keywords", Value("NoSuchName"))},
                                       Array{criterionValue(10, 25, "Keywords", Value("Travel")), criterionValue(10, 25, "Keywords", Value(7LL))}}) {
                const std::vector<std::string> faults = run(groupValue(type, match, items));
                EXPECT_TRUE(faults.empty()) << "group type " << type << " match " << match << ": " << (faults.empty() ? "" : faults.front());
            }
        }
    }
}

}  // namespace
