/*
 * Answers which versions have at least a given rating and which sit on the placeholder master, and
 * keeps those lists current as versions come, change and go. Reads branch on the schema minor
 * version: newer libraries answer from two in-memory row-id indexes, older ones decode an
 * admin-data blob on each request. loadIndexes must run before the newer branch can answer, since
 * it makes both indexes and fills them from the store or, when the side table was unreadable, from
 * the version rows. Upkeep methods change the in-memory indexes, and saveIndexes, called
 * separately or at the end of a repair or subset copy, writes them out.
 */
#include "QNRatingIndex.h"

#include <cstdio>

#include "Exception.h"
#include "QNDatabase.h"
#include "QNMainRatingIndex.h"
#include "QNMaster.h"
#include "QNSchemaVersions.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SystemLog.h"
#include "ZbAdminDataEntity.h"
#include "ZbBoolRidIndex.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"
#include "ZbRidIndexEntity.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

// The master uuid of versions without a real master file.
constexpr const char* kBlankMasterUuid = QNBlankMasterUuid;

// The admin-data blob of each rating, -1 to 5, in the store before row-id index tables.
const char* legacyNameForRating(int64_t rating) {
    // The position is the rating plus one, so -1 gives kNames[0], "allVersionIds", and 5 gives
    // kNames[6], "rl5OrMore". The range check below must match the seven entries.
    static const char* const kNames[] = {"allVersionIds", "rl0OrMore", "rl1OrMore", "rl2OrMore", "rl3OrMore", "rl4OrMore", "rl5OrMore"};
    if (rating < -1 || rating > 5) return nullptr;
    return kNames[rating + 1];
}

std::string listText(const std::shared_ptr<ZbRidList>& list) { return list ? list->description() : std::string("(null)"); }
long listCount(const std::shared_ptr<ZbRidList>& list) { return list ? static_cast<long>(list->count()) : 0; }

}  // namespace

// The database is held weakly because it owns this index; a strong reference would keep both alive
// forever. Methods therefore lock it on entry and cope with nullptr.
QNRatingIndex::QNRatingIndex(const std::shared_ptr<QNDatabase>& database) : m_database(database) {}

QNRatingIndex::~QNRatingIndex() = default;

// True from schema minor version 92 on. A database that is already gone also gives false, which
// sends readers to legacyList, where they get an empty list.
bool QNRatingIndex::usesRidIndexStore() const {
    std::shared_ptr<QNDatabase> db = database();
    return db && db->schemaMinorVersion() >= kSchemaChange_QNImageProxyStateRidIndexes;
}

// Makes the indexes on the first call and fills them once; later calls return at isLoaded. An
// index loaded without ids is ambiguous: the library may have no versions, or the lists may be
// lost. So an empty list leads to a repair only when a version row exists and the database is
// writable.
void QNRatingIndex::loadIndexes() {
    std::shared_ptr<QNDatabase> db = database();
    if (!db) return;
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    if (!main) {
        std::shared_ptr<QNVersionEntity> versions = db->versionEntity();
        // Before the row-id index tables there is no store: the indexes load empty.
        std::shared_ptr<ZbRidIndexStore> store =
            versions ? std::dynamic_pointer_cast<ZbRidIndexEntity>(versions->ridIndexEntity()) : nullptr;
        main = std::make_shared<QNMainRatingIndex>("mainRating", store);
        // Stored before the main index, because a non-null main index is what tells a later call
        // that both exist. Further down, blank is used without a null check on the strength of
        // this order.
        m_blankMasterVersionIds.store(std::make_shared<ZbBoolRidIndex>("blankMasterVersions", store));
        m_mainRatingIndex.store(main);
    }
    if (main->isLoaded()) return;
    main->loadIndex();
    std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load();
    std::shared_ptr<QNVersionEntity> versions = db->versionEntity();
    // The lists live in the version table's side table: when that cannot be
    // read they are made from the version rows, as its other indexes were.
    if (versions && versions->ridIndexesMadeFromRows()) {
        // Loaded before the repair, which intersects and refills this index and then saves it
        // together with the main one.
        blank->loadIndex();
        repairRatingIndexes();
        return;
    }
    std::shared_ptr<ZbRidList> all = main->allModelIds();
    if (!all || all->isEmpty()) {
        // No condition is passed, so one version row of whatever kind is enough to show that the
        // library is not simply empty.
        const bool anyVersion = versions && versions->anyModelWhere(std::nullopt) != nullptr;
        blank->loadIndex();
        // Only the generic index repair: the rating lists stay as loaded.
        if (anyVersion && !db->readOnly()) db->repairIndexes();
    } else {
        blank->loadIndex();
    }
}

void QNRatingIndex::saveIndexes() {
    if (std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load()) main->saveIndex();
    if (std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load()) blank->saveIndex();
}

// Never returns nullptr: a missing database, name or blob, or a blob that cannot be decoded, gives
// a new empty list. As each call decodes afresh, changing the result has no effect on later reads.
std::shared_ptr<ZbRidList> QNRatingIndex::legacyList(const char* propertyName) const {
    std::shared_ptr<QNDatabase> db = database();
    std::shared_ptr<ZbAdminDataEntity> admin = db && propertyName ? db->adminDataEntity() : nullptr;
    std::optional<platform::Data> blob = admin ? admin->blobPropertyForAreaPropertyName(std::nullopt, propertyName) : std::nullopt;
    std::shared_ptr<ZbRidList> list = blob ? ZbRidList::initWithData(&*blob) : nullptr;
    return list ? list : std::make_shared<ZbRidList>();
}

// The two branches fail differently. Before the gate, a rating outside -1 to 5 has no blob name
// and gives an empty list; from the gate on, the result is nullptr until loadIndexes has made the
// index, so callers must check it.
std::shared_ptr<ZbRidList> QNRatingIndex::indexForRatingOrMore(int64_t rating) const {
    if (!usesRidIndexStore()) return legacyList(legacyNameForRating(rating));
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    return main ? main->indexForRatingOrMore(rating) : nullptr;
}

std::shared_ptr<ZbRidList> QNRatingIndex::allVersionIds() const {
    if (!usesRidIndexStore()) return indexForRatingOrMore(-1);
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    return main ? main->allModelIds() : nullptr;
}

std::shared_ptr<ZbRidList> QNRatingIndex::blankMasterVersionIds() const {
    if (!usesRidIndexStore()) return legacyList("blankVersionIds");
    std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load();
    return blank ? blank->indexForBoolValue(true) : nullptr;
}

// ---- Upkeep ----

void QNRatingIndex::markAdminDataDirty() const {
    std::shared_ptr<QNDatabase> db = database();
    if (std::shared_ptr<ZbAdminDataEntity> admin = db ? db->adminDataEntity() : nullptr) admin->markAsDirty(true);
}

// Originals are turned away here, which keeps them out of the lists when versions are added one by
// one or through addVersionsToIndex. addVersionIdWithMainRating has only an id to go by and cannot
// make this check, so its direct callers must.
void QNRatingIndex::addVersionToIndex(QNVersion& version) {
    if (version.isOriginal()) return;
    markAdminDataDirty();
    addVersionIdWithMainRating(version.modelId(), version.mainRating());
    if (version.hasBlankMaster()) {
        if (std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load()) blank->setReturnIdForValue(version.modelId(), true);
    }
}

void QNRatingIndex::addVersionsToIndex(const std::vector<std::shared_ptr<QNVersion>>& versions) {
    for (const std::shared_ptr<QNVersion>& v : versions) {
        if (v) addVersionToIndex(*v);
    }
}

void QNRatingIndex::addVersionIdWithMainRating(uint64_t rid, int64_t rating) {
    markAdminDataDirty();
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    if (!main) return;
    // The id joins the index first and is then rated, the same order repairRatingIndexes uses for
    // each row.
    main->addModelId(rid);
    main->setMainRatingForModelId(rating, rid);
}

// Expects an id that is already in the index; addVersionIdWithMainRating is the way in for a new
// one. The result is false when the indexes have not been made.
bool QNRatingIndex::setMainRatingForVersionId(int64_t rating, uint64_t rid) {
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    return main && main->setMainRatingForModelId(rating, rid);
}

// The id is removed from both indexes without asking which of them holds it, so the caller need
// not know the version's rating or master.
void QNRatingIndex::dropVersionId(uint64_t rid) {
    markAdminDataDirty();
    if (std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load()) main->removeRidFromIndex(rid);
    if (std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load()) blank->removeRidFromIndex(rid);
}

void QNRatingIndex::dropVersionIds(const ZbRidList* rids) {
    markAdminDataDirty();
    if (std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load()) main->removeRidsFromIndex(rids);
    if (std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load()) blank->removeRidsFromIndex(rids);
}

void QNRatingIndex::copyIndexSubsetToDatabase(const ZbRidList* subset, const std::shared_ptr<QNDatabase>& target) {
    std::shared_ptr<QNRatingIndex> other = target ? target->ratingIndex() : nullptr;
    // Copying onto itself must stop here, because the intersection below would cut this library's
    // own lists down to the subset.
    if (!other || other.get() == this) return;
    std::shared_ptr<QNMainRatingIndex> mine = m_mainRatingIndex.load(), theirs = other->m_mainRatingIndex.load();
    if (mine && theirs) {
        // The whole index is copied and then intersected with the subset: ids 1, 2, 3 with a
        // subset of 2, 3, 9 leave 2 and 3. An id in the subset that this library does not index is
        // thus not added to the target.
        theirs->copyFromIndex(*mine);
        theirs->andRids(subset);
    }
    std::shared_ptr<ZbBoolRidIndex> myBlank = m_blankMasterVersionIds.load(), theirBlank = other->m_blankMasterVersionIds.load();
    if (myBlank && theirBlank) {
        theirBlank->copyFromIndex(*myBlank);
        theirBlank->andRids(subset);
    }
    other->saveIndexes();
}

// Empties the saved list of version ids, which is the sign loadIndexes looks for: when the index
// is next loaded from the store, an empty list beside existing version rows starts a repair. The
// blank-master index is left alone.
void QNRatingIndex::invalidateRatingIndexes() {
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    if (!main) return;
    if (std::shared_ptr<ZbRidList> all = main->allModelIds()) {
        // This is the index's own live list, not a copy, so emptying it changes what readers get
        // at once.
        all->empty();
        all->setIsDirty(true);
    }
    main->saveIndex();
}

// Brings both indexes in line with the version table: stale ids are cut out, then each
// non-original row is added again with its rating and master. It needs the indexes made by
// loadIndexes and does nothing without them.
void QNRatingIndex::repairRatingIndexes() {
    std::shared_ptr<QNDatabase> db = database();
    std::shared_ptr<QNVersionEntity> versions = db ? db->versionEntity() : nullptr;
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    std::shared_ptr<ZbBoolRidIndex> blank = m_blankMasterVersionIds.load();
    if (!versions || !main || !blank) return;
    // Originals and ids that no longer exist leave every list first.
    std::shared_ptr<ZbRidIndex> originals = versions->ridIndexForFieldName("isOriginal");
    std::shared_ptr<ZbRidList> notOriginal = originals ? originals->indexForBoolValue(false) : nullptr;
    main->andRids(notOriginal.get());
    blank->andRids(notOriginal.get());
    // The rebuild fills both placeholder lists, so both must exist.
    for (bool value : {true, false}) {
        if (!blank->indexForBoolValue(value)) blank->setIndexForBoolValue(nullptr, value);
    }
    // The loop reads columns by position, so this order is fixed: 0 is the id, 1 the rating, 2 the
    // master uuid.
    ZbPreparedSqlPtr select = versions->sqlForSelectOfWhere({"modelId", "mainRating", "masterUuid"}, std::string("isOriginal=0"));
    ZbKResultSetPtr rs = select ? select->queryWithArgs(platform::Value(platform::Array{})) : nullptr;
    if (rs) {
        try {
            while (rs->next()) {
                const uint64_t rid = static_cast<uint64_t>(rs->longLongForColumnIndex(0));
                main->addModelId(rid);
                setMainRatingForVersionId(rs->longLongForColumnIndex(1), rid);
                // Both outcomes are recorded, so a version that has moved to a real master gets
                // false. A missing uuid compares unequal to the constant and counts as false too.
                blank->setReturnIdForValue(rid, rs->stringForColumnIndex(2) == std::optional<std::string>(kBlankMasterUuid));
            }
        } catch (const std::exception& e) {
            platform::systemLog(std::string("Caught exception while recreating rating index: ") + e.what());
        }
        // Placed after the try block so that the result set is closed whether the loop ended
        // normally or by an exception.
        rs->close();
    }
    saveIndexes();
}

// Describes the in-memory indexes whatever the schema version, so it does not show the admin-data
// blobs of an older library. Before loadIndexes each list prints as "(null)", with a count of 0
// where one is given.
std::string QNRatingIndex::description() const {
    std::shared_ptr<QNMainRatingIndex> main = m_mainRatingIndex.load();
    auto list = [&](int64_t r) { return main ? main->indexForRatingOrMore(r) : nullptr; };
    std::string out;
    out.reserve(1000);
    out += "All Version Ids (" + std::to_string(listCount(list(-1))) + "):\n" + listText(list(-1)) + "\n";
    out += "Unrated or better (" + std::to_string(listCount(list(0))) + "):\n" + listText(list(0)) + "\n";
    static const char* const kTitles[] = {"One or more stars", "Two or more stars", "Three or more stars", "Four or more stars", "Five stars"};
    for (int64_t r = 1; r <= 5; ++r) out += std::string(kTitles[r - 1]) + ":\n" + listText(list(r)) + "\n";
    return out;
}

}  // namespace RM31_
