// Stored smart-album queries: any bytes as an album's query blob, read the
// whole way (keyed archive or property list, dictionary, query objects) at a
// pinned clock, zone and locale. What was read must write a dictionary that
// reads back to the same one, copy to the same dictionary, and take the
// queries' operations.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "DateTime.h"
#include "QNMultiItemQuery.h"
#include "QNSingleItemQuery.h"
#include "QNStoredQueryData.h"
#include "Value.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Items in the tree, counted up to the limit.
size_t countItems(const QNMultiItemQuery& group, size_t limit) {
    size_t n = 0;
    for (const QNQueryPtr& item : group.subqueries()) {
        if (++n >= limit) return n;
        if (auto nested = std::dynamic_pointer_cast<QNMultiItemQuery>(item)) n += countItems(*nested, limit - n);
        if (n >= limit) return n;
    }
    return n;
}

void exercise(QNMultiItemQuery& group) {
    (void)group.hasEnabledPredicates();
    (void)group.hasEnabledAlbumCriteria();
    (void)group.conjunction();
    (void)group.selectForQuery();
    for (const QNQueryPtr& item : group.subqueries()) {
        if (auto nested = std::dynamic_pointer_cast<QNMultiItemQuery>(item)) {
            exercise(*nested);
            continue;
        }
        auto criterion = std::dynamic_pointer_cast<QNSingleItemQuery>(item);
        check(criterion != nullptr);
        (void)criterion->isQueryComplete();
        (void)criterion->isDefaultRatingQuery();
        (void)criterion->dateFromDateOffset();
        if (criterion->firstValue().isString()) (void)QNSingleItemQuery::reformatPixelSize(criterion->firstValue().string());
        // Setting the held values again coerces them by the key's value type.
        criterion->setPropertyKey(criterion->propertyKey());
        criterion->pushValue(platform::Value(1));
        check(criterion->popValue() == platform::Value(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const platform::ScopedEnvironment environment(platform::Date{3e8}, "America/New_York", "en_US");
    const platform::Data bytes(data, data + size);
    const std::optional<platform::Dictionary> dictionary = storedQueryDictionaryWithData(&bytes);
    if (!dictionary) return 0;
    std::shared_ptr<QNMultiItemQuery> query = QNMultiItemQuery::initWithInfoDictionary(&*dictionary);
    check(query != nullptr);
    if (countItems(*query, 20000) >= 20000) return 0;  // within the readers' bounds, but slow to walk often

    const std::optional<platform::Dictionary> written = query->infoDictionary();
    if (written) {
        std::shared_ptr<QNMultiItemQuery> again = QNMultiItemQuery::initWithInfoDictionary(&*written);
        check(again->infoDictionary() == written);
    }
    auto copy = std::dynamic_pointer_cast<QNMultiItemQuery>(query->copy());
    check(copy && copy->infoDictionary() == written && copy->sequenceNumber() == query->sequenceNumber());
    (void)query->descriptionForEnabledOnly(false);

    exercise(*copy);
    copy->remapFaceKeys(platform::ValueDictionary{{platform::Value(1), platform::Value(2)}});
    copy->upgradeFilter();
    (void)copy->infoDictionary();
    return 0;
}
