// An album's stored blobs: any bytes as its filterData (a filter query),
// viewData (view settings) and selectedVersionIds (a row-id list), read as the
// album reads each. A dictionary read must write data that reads back to the
// same dictionary, and the view settings must take the clean-up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "DateTime.h"
#include "QNAlbum.h"
#include "QNMultiItemQuery.h"
#include "ZbLockedDictionary.h"
#include "SystemLog.h"
#include "ZbRidList.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::ScopedEnvironment environment(platform::Date{3e8}, "Europe/Paris", "en_US");
    // Undecodable blobs are logged, as they should be: keep the lines off the fuzzer's output.
    static const auto quiet = platform::setSystemLogCapture([](const std::string&) {});
    (void)quiet;
    const std::optional<platform::Data> bytes(platform::Data(data, data + size));

    if (std::optional<platform::Dictionary> dictionary = QNAlbum::mutableDictionaryWithData(bytes)) {
        // As a filter.
        if (std::shared_ptr<QNMultiItemQuery> query = QNMultiItemQuery::initWithInfoDictionary(&*dictionary)) {
            (void)query->hasEnabledPredicates();
            (void)query->infoDictionary();
        }
        // As view settings.
        platform::Value copied = QNAlbum::deepCpyMutableContainers(platform::Value(*dictionary));
        if (auto view = copied.objectAs<ZbLockedDictionary>()) QNAlbum::cleanViewDictionary(*view);
        // Written and read again.
        if (std::optional<platform::Data> written = QNAlbum::dataWithDictionary(dictionary)) {
            check(QNAlbum::mutableDictionaryWithData(written) == dictionary);
        }
    }
    (void)QNAlbum::mutableDictionaryWithPropertyListData(bytes);

    // As the selected versions.
    if (std::shared_ptr<ZbRidList> list = ZbRidList::initWithData(&*bytes)) {
        const platform::Data again = list->encodeAsData();
        std::shared_ptr<ZbRidList> reread = ZbRidList::initWithData(&again);
        check(reread && reread->count() == list->count());
    }
    return 0;
}
