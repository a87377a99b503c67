#pragma once
// The table of a character index: a row per character code with the ids of
// the strings that hold it. A search text is broken into the same codes
// (single bytes, bytes seen twice, registered digraphs and trigraphs of the
// lower-cased, decomposed UTF-8 form) and their id sets are intersected: a
// superset of the strings that contain the text, which the caller tests.
//
// The map from code to record holds the records; a code gets one record. The
// first use loads the rows once (under the load lock, which other first uses
// wait on); a text's codes are looked up, and the missing ones reserved, in
// one step under the map lock; new records are stored after it, so no SQL
// runs under the map lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZbCharIndex.h"
#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

extern const char* const kCharIndexTableSuffix;  // "_CharIndex"

class ZbCharIndexEntity : public ZbEntity {
public:
    // Every code kind.
    static constexpr int32_t kAllCharIndexTypes = kZbCharIndexSingle | kZbCharIndexRepeated | kZbCharIndexDigraph | kZbCharIndexTrigraph;

    ZbCharIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database);
    ~ZbCharIndexEntity() override;

    // Candidate string ids of the strings that contain the text: a new list,
    // nullptr for no text or one without a code.
    std::shared_ptr<ZbRidList> possibleIdsForString(const std::optional<std::string>& text) {
        return possibleIdsForStringUsingCharIndexes(text, kAllCharIndexTypes);
    }
    std::shared_ptr<ZbRidList> possibleIdsForStringUsingCharIndexes(const std::optional<std::string>& text, int32_t types);
    void removeIdsFromCharIndexes(const std::shared_ptr<ZbRidList>& ids);
    void removeIdFromCharIndexesForString(uint64_t stringId, const std::string& text);
    void addIdToCharIndexesForString(uint64_t stringId, const std::string& text);
    // The records of the text's codes, made (and stored) when missing; single
    // bytes whatever the mask. nullopt for an empty text or one without a code.
    std::optional<std::vector<ZbCharIndexPtr>> charIndexesForString(const std::string& text) {
        return charIndexesForStringWithCharIndexTypes(text, kAllCharIndexTypes);
    }
    std::optional<std::vector<ZbCharIndexPtr>> charIndexesForStringWithCharIndexTypes(const std::string& text, int32_t types);
    uint64_t charIndexCount() const;
    void saveCharIndexes();
    void loadCharIndexes();
    ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs) override;
    void persistModel(ZbModel& model) override;
    ZbCharIndexPtr indexForCharacter(uint64_t character);
    void uncacheAllModels() override;
    void uncacheModel(ZbModel& model) override;
    void cacheModel(const ZbModelPtr& model) override;
    void registerTrigraphs();
    void registerDigraphs();
    void registerTrigraphForChars(uint64_t first, uint64_t second, uint64_t third);
    void registerDigraphForChars(uint64_t first, uint64_t second);
    // The codes; 0 when a byte lies outside kCharIndexAChar..kCharIndexLastChar.
    static uint64_t trigraphOffsetForChars(uint64_t first, uint64_t second, uint64_t third);
    static uint64_t digraphOffsetForChars(uint64_t first, uint64_t second);
    // Copies of the registered codes (empty before the first registration).
    std::shared_ptr<ZbRidList> digraphsToIndex() const;
    std::shared_ptr<ZbRidList> trigraphsToIndex() const;
    std::string description() const override;

private:
    // The codes of the text, ascending; empty when no byte is indexed. Caller
    // holds the map lock (it reads the registrations).
    std::vector<uint64_t> charactersForStringLocked(const std::string& form, int32_t types) const;
    void registerLocked(std::shared_ptr<ZbRidList>& list, uint64_t code);

    mutable std::mutex _charIndexesCacheLock;  // the map and the registrations
    std::unordered_map<uint64_t, ZbCharIndexPtr> _charIndexesByCharacter;
    std::mutex _loadLock;  // held by the one load, across its SQL
    std::atomic<bool> _isLoaded{false};
    std::shared_ptr<ZbRidList> _digraphsToIndex;
    std::shared_ptr<ZbRidList> _trigraphsToIndex;
};

}  // namespace VEMB_PRISMARA_
