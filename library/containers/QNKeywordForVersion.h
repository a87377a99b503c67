#pragma once
// The join table of keywords and versions, asked through its class: the
// keyword ids of versions (through the library's relationship cache from
// version id to keyword ids), the versions of a keyword, counts. Its rows
// never become records. A nil database is the default library.

#include <cstdint>
#include <memory>
#include <optional>

#include "QNModel.h"
#include "ZbModelQueries.h"

inline namespace VEMB_PRISMARA_ {
class ZbRidList;
}

inline namespace RM31_ {

class QNDatabase;
class QNKeyword;

class QNKeywordForVersion : public QNModel, public ZbModelQueries<QNKeywordForVersion> {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    // A copy of the cached set when the cache knows the version; else read
    // and handed to the cache. nullopt for a nil id and for none.
    static std::optional<platform::ValueSet> keywordIdsForVersionIdFromDatabase(const platform::Value& versionId, const DatabasePtr& database);
    static uint64_t countOfKeywordsForVersionIdFromDatabase(const platform::Value& versionId, const DatabasePtr& database);
    // Boxed ids (an array or set) or a row-id list; nothing is cached.
    static std::optional<platform::ValueSet> keywordIdsForVersionIdsFromDatabase(const platform::Value& versionIds, const DatabasePtr& database);
    static std::optional<platform::ValueDictionary> dictionaryOfKeywordIdsForVersionIdsFromDatabase(const platform::Value& versionIds,
                                                                                                   const DatabasePtr& database);
    // Version id to a set of keyword records; versions without any left out.
    static std::optional<platform::ValueDictionary> keywordsForVersionIdsFromDatabase(const platform::Value& versionIds, const DatabasePtr& database);
    static std::shared_ptr<ZbRidList> versionIdsForKeywordIdFromDatabase(const platform::Value& keywordId, const DatabasePtr& database);
    static platform::Value countOfVersionsForKeywordIdFromDatabase(const platform::Value& keywordId, const DatabasePtr& database);
    static std::optional<ZbModelSet> versionsForKeyword(const std::shared_ptr<QNKeyword>& keyword);

private:
    static DatabasePtr libraryOrDefault(const DatabasePtr& database);
};

}  // namespace RM31_
