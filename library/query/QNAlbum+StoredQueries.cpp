// The album's stored queries decoded from its record, what they say of
// stacks, and what follows from the versions the album shows: their ids and
// uuids and their image date range.

#include "QNAlbum.h"
#include "QNDatabase.h"
#include "QNMultiItemQuery.h"
#include "QNVersion.h"
#include "ZbRidList.h"

inline namespace RM31_ {

using platform::Array;
using platform::Data;
using platform::Date;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;

namespace {

// A number is taken as the date's own numeric value. Anything else, such as a null column, gives
// the fallback, or Date{0} when there is none.
Date dateOf(const Value& v, const std::optional<Date>& fallback) {
    if (v.isDate()) return v.date();
    if (v.isNumber()) return Date{v.doubleValue()};
    return fallback.value_or(Date{0});
}

}  // namespace

std::optional<ValueSet> QNAlbum::versionIds() {
    std::shared_ptr<ZbRidList> ids = versionIdList();
    if (!ids) return std::nullopt;
    return ids->asSetOfNumbers();
}

std::optional<ValueSet> QNAlbum::versionUuids() {
    std::shared_ptr<ZbRidList> ids = versionIdList();
    // Unlike the ids above, an empty list also answers nothing here, so no lookup is made for it.
    if (!ids || ids->isEmpty()) return std::nullopt;
    return QNVersion::uuidsForModelIdsFromDatabase(Value(ids), library());
}

std::vector<Date> QNAlbum::imageDateRange() {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // A range computed or set before is answered without touching the database.
        if (m_imageDateRange) return *m_imageDateRange;
    }
    // The creation date stands in for both ends when the album has no versions or the row does not
    // hold exactly two values, so the answer has two dates in every case.
    const std::optional<Date> created = createDate();
    Date earliest = created.value_or(Date{0});
    Date latest = earliest;
    std::shared_ptr<ZbRidList> ids = versionIdList();
    if (ids && !ids->isEmpty()) {
        Array rows = QNVersion::selectObjectsFromDatabaseWhere({QNMinImageDate, QNMaxImageDate}, library(),
                                                               std::string("modelId in (#?) and isInTrash=0"), Value(ids));
        if (!rows.empty() && rows.front().isArray() && rows.front().array().size() == 2) {
            earliest = dateOf(rows.front().array()[0], created);
            latest = dateOf(rows.front().array()[1], created);
        }
    }
    std::vector<Date> range{earliest, latest};
    // Stored even when it is only the fallback, so that the next call need not query again.
    setImageDateRange(range);
    return range;
}

QNAlbum::QueryPtr QNAlbum::decodedQuery(QuerySlot& slot, bool isUserQuery) {
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // The read mark is kept apart from the query, so that an album found to have no query is
        // not decoded again.
        if (slot.read) return slot.query;
    }
    std::optional<Data> blob = isUserQuery ? queryData() : filterData();
    QueryPtr query;
    if (blob) {
        std::optional<Dictionary> dictionary = mutableDictionaryWithData(blob);
        // A user query falls back to the default album query; a filter to none.
        if (isUserQuery || dictionary) query = QNMultiItemQuery::initWithInfoDictionary(dictionary ? &*dictionary : nullptr);
    }
    // The older setting has the opposite sense: ignoring stack groupings means showing more than
    // the picks, so true becomes stackPicksOnly false, and false becomes true. An absent setting
    // leaves the decoded query as it is.
    if (isUserQuery && query && albumType() == kQNAlbumTypeWebGallery) {
        if (std::optional<bool> ignore = query->preConversionIgnoreStackGroupings()) query->setStackPicksOnly(!*ignore);
    }
    {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        slot.read = true;
        slot.query = query;
    }
    // The album starts to observe only after the adjustment above, so this registration does not
    // report that change as an edit.
    if (query) query->addChangeObserver(self());
    return query;
}

QNAlbum::QueryPtr QNAlbum::userQuery() { return decodedQuery(m_userQuery, true); }

QNAlbum::QueryPtr QNAlbum::filter() { return decodedQuery(m_filter, false); }

bool QNAlbum::stackPicksOnly() {
    // Either query is enough to limit the album to picks; when the user query already does, the
    // filter is not decoded.
    if (QueryPtr q = userQuery()) {
        if (q->stackPicksOnly()) return true;
    }
    QueryPtr f = filter();
    return f && f->stackPicksOnly();
}

void QNAlbum::resetAllPhotosAlbumFilterFromDatabase(const DatabasePtr& database) {
    AlbumPtr album = allPhotosAlbumFromDatabase(database);
    QueryPtr f = album ? album->filter() : nullptr;
    if (!f) return;
    // The criteria are switched off, not removed, so they stay in the filter.
    for (const QNQueryPtr& item : f->enabledSubqueries()) item->setIsEnabled(false);
    f->setStackPicksOnly(false);
}

void QNAlbum::prefetchImageDateRanges(const ZbModelArray& albums) {
    for (const ZbModelPtr& m : albums) {
        auto a = std::dynamic_pointer_cast<QNAlbum>(m);
        // The answer is dropped because the call is made to fill the album's stored range. Models
        // that are not albums are passed over.
        if (a && a->isManualAlbum() && !a->hasImageDateRange()) a->imageDateRange();
    }
}

}  // namespace RM31_
