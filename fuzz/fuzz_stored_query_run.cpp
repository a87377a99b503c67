// A stored smart-album query compiled and run: any bytes as an album's query
// blob, decoded, compiled to a select tree for a small library (written once
// per process into a temporary folder) and run on it, whole and limited to
// part of the library. Every answer must be versions of the library, and the
// limited answer must lie within the limit.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "DateTime.h"
#include "FuzzTempFolder.h"
#include "QNDatabase.h"
#include "QNMultiItemQuery.h"
#include "QNSelect.h"
#include "QNStoredQueryData.h"
#include "SampleLibrary.h"
#include "SystemLog.h"
#include "ZbRidList.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

struct TinyLibrary {
    FuzzTempFolder temp{"fuzz-query"};
    const std::string& folder = temp.path;
    std::shared_ptr<QNDatabase> db;
    std::shared_ptr<ZbRidList> all, half;

    TinyLibrary() {
        SampleLibraryOptions o;
        o.seed = 3;
        o.versions = 30;
        o.previewFiles = false;
        o.smartAlbums = true;
        if (!writeSampleLibrary(folder + "/Tiny.rmlibrary", o)) std::abort();
        db = QNDatabase::make(folder + "/Tiny.rmlibrary");
        if (!db->openDatabaseWithOptions(48)) std::abort();
        all = std::make_shared<ZbRidList>();
        sqlite3* raw = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open_v2((folder + "/Tiny.rmlibrary/Database/Library.rmdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(raw, "select modelId from QNVersion", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) all->setRid(static_cast<uint64_t>(sqlite3_column_int64(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        if (all->isEmpty()) std::abort();
        half = std::make_shared<ZbRidList>();
        bool take = true;
        all->forEachRid([&](uint64_t r) {
            if (take) half->setRid(r);
            take = !take;
        });
    }
    ~TinyLibrary() { db->closeDatabase(); }
};

bool within(const ZbRidList& answer, const ZbRidList& set) {
    bool ok = true;
    answer.forEachRid([&](uint64_t r) { ok = ok && set.isSet(r); });
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::ScopedEnvironment environment(platform::Date{3e8}, "America/New_York", "en_US");
    // The library's log lines on damaged queries are expected: keep them off the fuzzer's output.
    static const auto quiet = platform::setSystemLogCapture([](const std::string&) {});
    static const TinyLibrary library;
    (void)quiet;

    const platform::Data bytes(data, data + size);
    const std::optional<platform::Dictionary> dictionary = storedQueryDictionaryWithData(&bytes);
    if (!dictionary) return 0;
    std::shared_ptr<QNMultiItemQuery> query = QNMultiItemQuery::initWithInfoDictionary(&*dictionary);
    if (!query) return 0;
    std::shared_ptr<QNSelect> select = query->selectForQueryFromDatabase(library.db);
    if (!select) return 0;
    std::shared_ptr<ZbRidList> whole = select->matchingVersionIdsLimitedToFromDatabase(nullptr, library.db);
    if (whole) check(within(*whole, *library.all));
    std::shared_ptr<ZbRidList> limited = select->matchingVersionIdsLimitedToFromDatabase(library.half.get(), library.db);
    if (limited) check(within(*limited, *library.half));
    return 0;
}
