/*
 * Checks that a stored query survives being written to bytes and read back, and that bytes which
 * cannot be read give no dictionary. One sample query with nested groups feeds both the round trip
 * and the seed files. The reader under test, storedQueryDictionaryWithData, takes keyed archives
 * as well as bare property lists. Failures are observed through captured system log lines, and the
 * corpus on disk is compared byte for byte with what the writer produces now.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyedArchiver.h"
#include "PropertyList.h"
#include "QNMultiItemQuery.h"
#include "QNSingleItemQuery.h"
#include "QNStoredQueryData.h"
#include "QueryTestSupport.h"
#include "SystemLog.h"
#include "ZbRidList.h"

using namespace query_test;
using platform::Data;

namespace {

// Collects system-log lines for the scope's lifetime.
class LogLines {
public:
    // The callback holds this object's address, so the object must stay in place while the capture
    // is installed. The earlier capture is kept so that the destructor can put it back.
    LogLines() {
        m_previous = platform::setSystemLogCapture([this](const std::string& line) { lines.push_back(line); });
    }
    // The destructor body runs before the members are destroyed, so the callback is gone by the
    // time the vector of lines is.
    ~LogLines() { platform::setSystemLogCapture(m_previous); }
    std::vector<std::string> lines;

private:
    platform::LogCapture m_previous;
};

// A query with every kind of value a stored query carries, nested groups and legacy keys.
Dictionary richQueryDictionary() {
    auto rids = std::make_shared<ZbRidList>();
    rids->setRid(3);
    rids->setRid(2048);
    // The literal is read into a query, and the dictionary that query writes is returned. Callers
    // can therefore compare it with a later read and write, without differences due to how the
    // literal was typed. The order of the subqueries matters: the tests pick the two criteria of
    // type 6 by index 1 and 2.
    return readGroup(
               dict({{"queryIsEnabled", Value(true)},
                     {"queryType", Value(1)},
                     {"queryMatchType", Value(1)},
                     {"queryStackPicksOnly", Value(true)},
                     {"querySubqueries",
                      array({criterion({{"queryType", Value(5)}, {"queryPropertyKey", Value("basicProperties.MainRating")},
                                        {"queryQualifier", Value(8)}, {"queryFirstValue", Value(3)}, {"queryIsEnabled", Value(true)}}),
                             criterion({{"queryType", Value(6)}, {"queryPropertyKey", Value("exifProperties.ImageDate")},
                                        {"queryQualifier", Value(20)}, {"queryFirstValue", Value(platform::Date{2.5e8})},
                                        {"querySecondValue", Value(platform::Date{3e8})}, {"queryIsEnabled", Value(true)}}),
                             criterion({{"queryType", Value(6)}, {"queryQualifier", Value(18)}, {"queryTimeValue", Value(2)},
                                        {"queryTimeUnit", Value("weeks")}, {"queryIsEnabled", Value(true)}}),
                             criterion({{"queryType", Value(57)}, {"queryFirstValue", Value(rids)}, {"queryIsEnabled", Value(true)}}),
                             criterion({{"queryType", Value(20)}, {"queryFirstValue", Value(platform::ValueSet{Value(1), Value(4)})},
                                        {"valueStack", array({Value("a"), Value(2)})}}),
                             criterion({{"queryType", Value(11)}, {"queryQualifier", Value(23)},
                                        {"queryFirstValue", Value("caf\x65\xcc\x81")}, {"queryIsEnabled", Value(true)}}),
                             group({{"queryType", Value(4)}, {"queryMatchType", Value(33)}, {"queryIsEnabled", Value(true)},
                                    {"querySubqueries", array({criterion({{"queryType", Value(10)}, {"queryPropertyKey", Value("Keywords")},
                                                                          {"queryQualifier", Value(25)}, {"queryFirstValue", Value("sea")},
                                                                          {"queryIsEnabled", Value(true)}})})}}),
                             group({{"queryType", Value(3)}, {"querySubqueries", array({criterion({{"queryType", Value(8)},
                                                                                                   {"queryFirstValue", Value("Import")}})})}})})}}))
        ->infoDictionary()
        .value();
}

// The bytes are empty when the writer failed, which the corpus test checks before using them.
struct Seed {
    const char* file;
    std::optional<Data> bytes;
};

// The seed corpus of the stored-query fuzz target: what the writer produces.
std::vector<Seed> seeds() {
    const Dictionary defaultQuery = *QNMultiItemQuery::initWithQueryType(1)->infoDictionary();
    Dictionary plain = richQueryDictionary();
    // Cuts the sample down to the date range and the relative date criterion, whose dates,
    // numbers, texts and flags a property list can hold. The set and the row id list in the full
    // sample can go into the archive seed only.
    plain.set("querySubqueries", array({plain.get("querySubqueries").array()[1], plain.get("querySubqueries").array()[2]}));
    return {
        {"default_archive.bplist", platform::KeyedArchiver::archivedDataWithRootObject(Value(defaultQuery))},
        {"rich_archive.bplist", platform::KeyedArchiver::archivedDataWithRootObject(Value(richQueryDictionary()))},
        {"plain.xml", platform::dataFromPropertyList(Value(plain), platform::PropertyListFormat::XML)},
        {"plain.bplist", platform::dataFromPropertyList(Value(plain), platform::PropertyListFormat::Binary)},
    };
}

// A file that cannot be opened gives nullopt, not empty data, so a missing seed fails the
// comparison instead of passing for an empty one.
std::optional<Data> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The archive carries the full sample, and the decoded dictionary must also yield the same
// dictionary after a pass through a query. The list and the set are then looked at directly, to
// show that they came back as a ZbRidList and a set and not as plain arrays.
TEST(QNStoredQueryData, ArchivesAndPropertyListsDecodeToTheWrittenDictionary) {
    const Dictionary written = richQueryDictionary();
    const std::optional<Data> archive = platform::KeyedArchiver::archivedDataWithRootObject(Value(written));
    ASSERT_TRUE(archive);
    const std::optional<Dictionary> decoded = storedQueryDictionaryWithData(&*archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, written);
    // The decoded dictionary reads as the same query.
    std::shared_ptr<QNMultiItemQuery> query = QNMultiItemQuery::initWithInfoDictionary(&*decoded);
    EXPECT_EQ(query->infoDictionary(), written);
    auto list = single(query->subqueryWithType(57))->firstValue().objectAs<ZbRidList>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    EXPECT_TRUE(single(query->subqueryWithType(20))->firstValue().isSet());

    // Property lists have no sets or row-id lists.
    Dictionary plain = written;
    plain.set("querySubqueries", array({written.get("querySubqueries").array()[1]}));
    for (auto format : {platform::PropertyListFormat::XML, platform::PropertyListFormat::Binary}) {
        const std::optional<Data> data = platform::dataFromPropertyList(Value(plain), format);
        ASSERT_TRUE(data);
        // The reader is not told the format, so it has to recognise XML, binary and archive input
        // from the bytes alone.
        EXPECT_EQ(storedQueryDictionaryWithData(&*data), plain);
    }
}

TEST(QNStoredQueryData, UndecodableBytesAnswerNothingWithALogLine) {
    auto rootArchive = [](const Value& root) { return *platform::KeyedArchiver::archivedDataWithRootObject(root); };
    // An archive whose only object names a class outside the allow-list.
    Dictionary archivePlist = platform::propertyListFromData(rootArchive(dict({{"a", Value(1)}}))).dictionary();
    Array objects = archivePlist.get("$objects").array();
    for (Value& object : objects) {
        if (object.isDictionary() && object.dictionary().contains("$classname")) {
            // Both this record and the objects array are copies, so each has to be stored back for
            // the edit to reach the archive.
            Dictionary record = object.dictionary();
            record.set("$classname", Value("NSTask"));
            record.set("$classes", array({Value("NSTask"), Value("NSObject")}));
            object = Value(std::move(record));
        }
    }
    archivePlist.set("$objects", Value(std::move(objects)));
    const Data unknownClass = *platform::dataFromPropertyList(Value(archivePlist), platform::PropertyListFormat::Binary);

    struct Case {
        const char* name;
        Data bytes;
        const char* logged;
    };
    const std::string text = "not a property list";
    // The expected log text tells two failures apart. Bytes that cannot be decoded, or a bare
    // property list that is no dictionary, log the exception; an archive that decodes but has an
    // array or nothing as its root logs the failed conversion. The truncated case keeps the first
    // 20 bytes, so it has the binary header but lacks the trailer at the end that a reader needs.
    const Case cases[] = {
        {"bytes of no property list", Data(text.begin(), text.end()), "Exception thrown"},
        {"an empty blob", Data{}, "Exception thrown"},
        {"a property list that is no dictionary", *platform::dataFromPropertyList(array({Value(1)}), platform::PropertyListFormat::XML),
         "Exception thrown"},
        {"an archive of something else", rootArchive(array({Value(1)})), "Failed to convert data"},
        {"an archive without a root", rootArchive(Value()), "Failed to convert data"},
        {"an archive with a class outside the allow-list", unknownClass, "Exception thrown"},
        {"a truncated archive", Data(unknownClass.begin(), unknownClass.begin() + 20), "Exception thrown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the count of one line from including earlier cases.
        LogLines log;
        EXPECT_EQ(storedQueryDictionaryWithData(&c.bytes), std::nullopt);
        // Fatal on purpose, since the next line indexes the first entry.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(c.logged), std::string::npos) << log.lines[0];
    }
    // A null pointer means that there is no stored query, so it gives nothing silently, unlike the
    // empty blob above, which is logged.
    LogLines log;
    EXPECT_EQ(storedQueryDictionaryWithData(nullptr), std::nullopt);
    EXPECT_TRUE(log.lines.empty());
}

// Set VE_WRITE_STORED_QUERY_SEEDS=1 to write the corpus again after a change of the writer.
TEST(QNStoredQueryData, FuzzSeedCorpusIsWhatTheWriterProduces) {
    const std::filesystem::path corpus = std::filesystem::path(VE_TEST_DATA_DIR) / "../../../../fuzz/corpus/stored_query";
    // Only the presence of the variable counts, so setting it to 0 also turns writing on.
    const bool write = std::getenv("VE_WRITE_STORED_QUERY_SEEDS") != nullptr;
    if (write) std::filesystem::create_directories(corpus);
    for (const Seed& seed : seeds()) {
        SCOPED_TRACE(seed.file);
        ASSERT_TRUE(seed.bytes);
        if (write) {
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before it is read back below.
            std::ofstream(corpus / seed.file, std::ios::binary).write(reinterpret_cast<const char*>(seed.bytes->data()),
                                                                       static_cast<std::streamsize>(seed.bytes->size()));
        }
        // The bytes must match exactly, so a change to the writer or to the sample query fails
        // here until the corpus is written again.
        EXPECT_EQ(readFile(corpus / seed.file), seed.bytes);
        const std::optional<Dictionary> decoded = storedQueryDictionaryWithData(&*seed.bytes);
        ASSERT_TRUE(decoded);
        // The default query may come back without enabled predicates, so its seed is exempt; the
        // others must decode to a query that really filters.
        EXPECT_TRUE(QNMultiItemQuery::initWithInfoDictionary(&*decoded)->hasEnabledPredicates() || std::string(seed.file) == "default_archive.bplist");
    }
}
