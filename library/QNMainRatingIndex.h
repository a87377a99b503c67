#pragma once
// The version ids of a library by minimum rating: seven cumulative lists kept
// in the version table's row-id index table under the index name "mainRating".
//
//   "all"  every version entered, whatever its rating
//   ">=0" .. ">=4"  versions rated at least 0 .. 4
//   "=5"   versions rated 5 (the top list)
//
// A negative rating puts a version in "all" only. The lists answered are the
// index's own: a caller that changes one copies it first.

#include <cstdint>
#include <memory>
#include <string>

#include "ZbRidIndex.h"

inline namespace RM31_ {

class QNMainRatingIndex : public ZbRidIndex {
public:
    static constexpr const char* kAllKey = "all";
    // The keys of the lists of minimum rating 0 to 5.
    static const char* keyForMinimumRating(int64_t rating);

    QNMainRatingIndex(std::string indexName, std::shared_ptr<ZbRidIndexStore> indexEntity);

    // Whether loadIndex has run.
    bool isLoaded() const { return indexesByValue() != nullptr; }

    std::shared_ptr<ZbRidList> allModelIds() const { return listForKey(std::string(kAllKey)); }
    std::shared_ptr<ZbRidList> index0OrMore() const { return listForKey(std::string(">=0")); }
    std::shared_ptr<ZbRidList> index1OrMore() const { return listForKey(std::string(">=1")); }
    std::shared_ptr<ZbRidList> index2OrMore() const { return listForKey(std::string(">=2")); }
    std::shared_ptr<ZbRidList> index3OrMore() const { return listForKey(std::string(">=3")); }
    std::shared_ptr<ZbRidList> index4OrMore() const { return listForKey(std::string(">=4")); }
    std::shared_ptr<ZbRidList> index5() const { return listForKey(std::string("=5")); }

    void setAllModelIds(const ZbRidList* list) { setIndexForKey(list, kAllKey); }
    void setIndex0OrMore(const ZbRidList* list) { setIndexForKey(list, ">=0"); }
    void setIndex1OrMore(const ZbRidList* list) { setIndexForKey(list, ">=1"); }
    void setIndex2OrMore(const ZbRidList* list) { setIndexForKey(list, ">=2"); }
    void setIndex3OrMore(const ZbRidList* list) { setIndexForKey(list, ">=3"); }
    void setIndex4OrMore(const ZbRidList* list) { setIndexForKey(list, ">=4"); }
    void setIndex5(const ZbRidList* list) { setIndexForKey(list, "=5"); }
    // Stores a dirty copy (an empty list for nullptr); nothing before loadIndex.
    void setIndexForKey(const ZbRidList* list, const std::string& key);

    // -1 "all", 0 to 5 the lists of that minimum; nullptr for any other rating.
    std::shared_ptr<ZbRidList> indexForRatingOrMore(int64_t rating) const;

    void addModelId(uint64_t rid);
    // Nothing for an id that is not in "all" (false); else puts the id in
    // exactly the lists the rating reaches, true when any list changed.
    bool setMainRatingForModelId(int64_t rating, uint64_t rid);
    // By row id, from every list.
    void removeFromIndex(ZbIndexedModel& model) override;

    bool isDirty() const;
    // The stored lists, then an empty dirty list for every key without one.
    void loadIndex();
    // Writes every dirty list, empty ones too; never deletes a row.
    void saveIndex();

protected:
    const char* indexClassName() const override { return "QNMainRatingIndex"; }
};

}  // namespace RM31_
