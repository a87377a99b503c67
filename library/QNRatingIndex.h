#pragma once
// A library's version ids by minimum rating and its versions on the
// placeholder master, answered from memory.
//
// Two stores, chosen by the library's schema minor version at every read:
// from the row-id index gate on, the version table's row-id index table
// (loaded once at open into the two indexes below); before it, blobs of the
// admin data, read afresh on each request. Lists from the first store are the
// indexes' own live lists (copy before changing one); lists from the second
// are new. Versions marked isOriginal are in no list.
//
// The indexes are made and filled by loadIndexes before readers come; reads
// take no lock of this object.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {
class ZbBoolRidIndex;
class ZbRidList;
}  // namespace VEMB_PRISMARA_

inline namespace RM31_ {

class QNDatabase;
class QNMainRatingIndex;
class QNVersion;

class QNRatingIndex : public platform::Object {
public:
    // initWithDatabase: makes nothing else; the database owns the index.
    explicit QNRatingIndex(const std::shared_ptr<QNDatabase>& database);
    ~QNRatingIndex() override;

    // The owning database; nullptr once it is gone.
    std::shared_ptr<QNDatabase> database() const { return m_database.lock(); }

    void loadIndexes();
    void saveIndexes();

    // Versions rated at least `rating`, -1 meaning all of them.
    std::shared_ptr<ZbRidList> indexForRatingOrMore(int64_t rating) const;
    std::shared_ptr<ZbRidList> allVersionIds() const;
    std::shared_ptr<ZbRidList> blankMasterVersionIds() const;

    // ---- Upkeep of a writable library; nothing calls these on a read-only one ----
    void addVersionToIndex(QNVersion& version);
    void addVersionsToIndex(const std::vector<std::shared_ptr<QNVersion>>& versions);
    void addVersionIdWithMainRating(uint64_t rid, int64_t rating);
    bool setMainRatingForVersionId(int64_t rating, uint64_t rid);
    void dropVersionId(uint64_t rid);
    void dropVersionIds(const ZbRidList* rids);
    void copyIndexSubsetToDatabase(const ZbRidList* subset, const std::shared_ptr<QNDatabase>& target);
    void repairRatingIndexes();
    void invalidateRatingIndexes();

    std::string description() const override;

    // nullptr until loadIndexes.
    std::shared_ptr<QNMainRatingIndex> mainRatingIndex() const { return m_mainRatingIndex.load(); }
    std::shared_ptr<ZbBoolRidIndex> blankMasterVersionIndex() const { return m_blankMasterVersionIds.load(); }

private:
    bool usesRidIndexStore() const;
    std::shared_ptr<ZbRidList> legacyList(const char* propertyName) const;
    void markAdminDataDirty() const;

    std::weak_ptr<QNDatabase> m_database;
    std::atomic<std::shared_ptr<QNMainRatingIndex>> m_mainRatingIndex;
    std::atomic<std::shared_ptr<ZbBoolRidIndex>> m_blankMasterVersionIds;
};

using QNRatingIndexPtr = std::shared_ptr<QNRatingIndex>;

}  // namespace RM31_
