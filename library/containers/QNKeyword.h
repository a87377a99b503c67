#pragma once
// One row of the QNKeyword table: a term of the library's tagging vocabulary,
// a forest of names (a keyword may have a parent keyword). Its text forms,
// orderings and the class-side lookups that turn keyword text into records.
// Nothing here creates or changes a keyword.
//
// Names are compared decomposed: a lookup decomposes the name it is given
// and compares it with the stored name unchanged. Walks up the tree stop at
// a parent met before, so a damaged library with a parent cycle still ends.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNDatabase;
class QNKeyword;
using QNKeywordPtr = std::shared_ptr<QNKeyword>;

// Names and keys of the keyword vocabulary.
extern const char* const QNKeywordTableName;            // "QNKeyword"
extern const char* const QNKeywordForVersionTableName;  // "QNKeywordForVersion"
extern const char* const QNKeywordName;                 // "name"
extern const char* const QNKeywordParentId;             // "parentId"
extern const char* const QNKeywordHasChildren;          // "hasChildren"
extern const char* const QNKeywordShortcut;             // "shortcut"
extern const char* const QNKeywordForVersionVersionId;  // "versionId"
extern const char* const QNKeywordForVersionKeywordId;  // "keywordId"
extern const char* const QNKeywordsVersionKey;          // "keywords_version"
extern const char* const QNKeywordsKey;                 // "keywords"
extern const char* const QNKeywordParentUuid;           // "parentUuid"
extern const char* const QNKeywordChildren;             // "zChildren"
inline constexpr int64_t QNKeywordsCurrentVersion = 6;
extern const char* const gKeywordsPlist;                // "Keywords.plist"
extern const char* const QNKeywordPasteboardType;       // "QNTagPBType"
extern const char* const QNKeywordsDidChange;           // "QNKeywordsDidChange"
extern const char* const QNKeywordLockDidChange;        // "QNKeywordLockDidChange"
extern const char* const kFavoriteKeywordsLabel;        // "_Favorite_"
extern const char* const kImportedKeywordsLabel;        // "importedKeywordsLabel"

class QNKeyword : public QNModel, public ZbModelQueries<QNKeyword> {
public:
    PLATFORM_DECLARE_CLASS()
    using DatabasePtr = std::shared_ptr<QNDatabase>;

    static constexpr uint32_t kHasChildrenFlag = 0x1000;

    // ---- Fields ----
    std::optional<std::string> name() const { return lockedGet(m_name); }
    platform::Value parentId() const { return lockedGet(m_parentId); }
    bool hasChildren() const { return modelFlagForFlag(kHasChildrenFlag); }
    std::optional<std::string> shortcut() const { return lockedGet(m_shortcut); }
    std::optional<std::string> stringValue() const { return name(); }

    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }
    void cacheParentId(platform::Value v) { lockedSet(m_parentId, std::move(v)); }
    void cacheHasChildren(bool v) { setModelFlagToForFlag(v, kHasChildrenFlag); }
    void cacheShortcut(std::optional<std::string> v) { lockedSet(m_shortcut, std::move(v)); }
    void updateHasChildren() {}

    // ---- Hierarchy ----
    QNKeywordPtr parent() const;
    int64_t hierarchyLevel() const;
    int hierarchyLevelCompare(const QNKeyword& other) const;
    bool hasAncestor(const QNKeywordPtr& keyword) const;
    std::optional<ZbModelSet> directChildren() const;
    std::optional<ZbModelSet> allChildren() const;
    bool isFavorite() const;

    // ---- Text forms ----
    std::string archiveString() const;
    std::string invertedArchiveString() const;
    std::string keyPath() const;
    std::string displayName() const;
    std::string displayablePathString() const;
    std::optional<std::string> displayableAncestorString() const;
    std::optional<std::string> parentName() const;
    platform::Value infoDictionary() const override;
    std::string description() const override;

    // ---- Versions ----
    std::optional<ZbModelSet> versions() const;
    platform::Value countOfVersionsAsNumber() const;
    uint64_t countOfVersions() const;

    // ---- Orderings (-1, 0, 1) ----
    int caseInsensitiveCompare(const QNKeyword& other) const;
    int compare(const QNKeyword& other) const;

    // ---- Creation: a read-only library makes none ----
    static QNKeywordPtr makeWithNameParentInDatabase(const std::optional<std::string>& name, const QNKeywordPtr& parent, const DatabasePtr& database);
    static QNKeywordPtr makeWithUuidNameParentInDatabase(const std::optional<std::string>&, const std::optional<std::string>&, const QNKeywordPtr&,
                                                         const DatabasePtr&) {
        return nullptr;
    }
    static std::optional<ZbModelSet> newKeywordsFromFlatListExistingKeywordsObeyKeywordLockFromDatabase(const platform::Value&, const platform::Value&,
                                                                                                         bool, const DatabasePtr&) {
        return std::nullopt;
    }
    static void createDefaultKeywordsForDatabase(const DatabasePtr&) {}

    // ---- Fixed names ----
    static std::string archiveDelimiter() { return "\t"; }
    static std::string SnapdeckKeywordString() { return "Snapdeck"; }
    static std::string importedKeywordString();
    static std::string SnapdeckHiddenKeywordString();
    static std::string SnapdeckFlaggedKeywordString();
    static std::string SnapdeckFavoriteKeywordString();
    static std::string SnapdeckConvertedKeywordString();
    static std::string SnapdeckOriginalKeywordString();
    static std::string SnapdeckEditedKeywordString();
    static std::vector<std::string> pathExtensions() { return {"txt", "strings", "plist"}; }

    // ---- Look-ups (a nil database is the default library) ----
    static QNKeywordPtr findKeywordWithStringFromDatabase(const std::optional<std::string>& archiveString, const DatabasePtr& database);
    static QNKeywordPtr findKeywordWithString(const std::optional<std::string>& archiveString) {
        return findKeywordWithStringFromDatabase(archiveString, nullptr);
    }
    static QNKeywordPtr findKeywordWithParentFromDatabase(const std::optional<std::string>& name, const QNKeywordPtr& parent, const DatabasePtr& database);
    static QNKeywordPtr findKeywordWithParent(const std::optional<std::string>& name, const QNKeywordPtr& parent);
    static QNKeywordPtr findKeywordFromDatabase(const std::optional<std::string>& name, const DatabasePtr& database);
    static QNKeywordPtr findKeyword(const std::optional<std::string>& name) { return findKeywordFromDatabase(name, nullptr); }
    // Lowest level wins, the first met among equals; a root ends the search.
    template <class C>
    static QNKeywordPtr highestKeywordFromCollection(const C& keywords) {
        QNKeywordPtr best;
        int64_t bestLevel = 0;
        for (const auto& m : keywords) {
            auto k = std::dynamic_pointer_cast<QNKeyword>(m);
            if (!k) continue;
            const int64_t level = k->hierarchyLevel();
            if (!best || level < bestLevel) {
                best = k;
                bestLevel = level;
            }
            if (level == 0) break;
        }
        return best;
    }
    static std::optional<ZbModelSet> rootLevelKeywordsFromDatabase(const DatabasePtr& database);
    static std::optional<ZbModelSet> topLevelKeywordsFromDatabase(const DatabasePtr& database) { return rootLevelKeywordsFromDatabase(database); }
    static std::optional<ZbModelSet> topLevelKeywords() { return rootLevelKeywordsFromDatabase(nullptr); }
    static std::optional<ZbModelSet> allKeywordsFromDatabase(const DatabasePtr& database);
    static std::optional<ZbModelSet> directChildrenOfKeywordIdForDatabase(const platform::Value& keywordId, const DatabasePtr& database);
    static std::optional<platform::ValueSet> keywordIdsForParentIdsFromDatabase(const platform::ValueSet& parentIds, const DatabasePtr& database);
    // The sets grow in place until nothing new is found: the children in one
    // query, the parents one query per level.
    static void expandSetToIncludeAllChildrenIdsFromDatabase(platform::ValueSet& ids, const DatabasePtr& database);
    static void expandSetToIncludeAllParentIdsFromDatabase(platform::ValueSet& ids, const DatabasePtr& database);
    static void expandSetToIncludeAllChildren(ZbModelSet& keywords);
    // A statement selecting the row ids of the keywords that match the clause
    // and of all their descendants.
    static std::string idsOfKeywordsWhereAndDescendantsSql(const std::string& where);
    static QNKeywordPtr importedKeywordFromDatabase(const DatabasePtr& database);
    static QNKeywordPtr SnapdeckKeywordFromDatabase(const DatabasePtr& database);
    // Remembered per library, found or not looked up again.
    static QNKeywordPtr favoriteKeywordFromDatabase(const DatabasePtr& database);
    static std::optional<ZbModelSet> keywordsMatchingStringPartial(const std::optional<std::string>& text, bool partial);
    static bool isUniqueKeyword(const std::optional<std::string>& name);
    static std::optional<std::string> makeUniqueNameForParent(const std::optional<std::string>& name, const QNKeywordPtr& parent);

    // ---- Archive strings ----
    static std::optional<std::string> nameFromString(const std::optional<std::string>& text);
    static std::optional<std::string> nameFromArchiveString(const std::optional<std::string>& text) { return nameFromString(text); }
    static std::optional<std::string> parentArchiveStringFromString(const std::optional<std::string>& text);
    static std::optional<std::string> parentNameFromString(const std::optional<std::string>& text);
    static std::optional<std::string> displayNameFromString(const std::optional<std::string>& text);
    static std::string appendStringBelowArchiveString(const std::string& string, const std::string& archiveString);
    static std::string appendStringAboveArchiveString(const std::string& string, const std::string& archiveString);
    static std::string addImportedLabelToArchiveString(const std::string& archiveString);
    static std::string convertFromKeypath(const std::string& keyPath);
    static std::optional<std::vector<std::string>> archiveStringsForKeywords(const ZbModelArray& keywords);
    static std::optional<platform::ValueSet> archiveStringsForKeywordIdsFromDatabase(const platform::Value& keywordIds, const DatabasePtr& database);
    static platform::Dictionary keywordUuidToArchiveStringForKeywordUuidsFromDatabase(const platform::Value& uuids, const DatabasePtr& database);

    // ---- Cleaning ----
    static std::string cleanKeywordString(const std::string& text);
    static std::vector<std::string> splitUpMultipleKeywords(const std::string& text);

    // ---- Name comparison ----
    static int compareKeywordNameToNameOptions(const std::string& name, const std::string& other, unsigned options);
    // The locale of name comparisons: the current environment's.
    static std::string localeDictionary();

    // ---- Counts, import and export ----
    template <class C>
    static uint64_t countOfUniqueVersionsUsingKeywordsKeywordNamesUsed(const C& keywords, platform::ValueSet* namesUsed);
    static std::optional<platform::ValueSet> keywordsToAddViaImportIsSnapdeckImportFromDatabase(const std::string& text, bool snapdeckImport,
                                                                                               const DatabasePtr& database);
    static std::optional<std::string> keywordToAddViaImportIsSnapdeckImportFromDatabase(const std::string& text, bool snapdeckImport,
                                                                                      const DatabasePtr& database);
    static std::optional<platform::Dictionary> keywordsDictionaryForDatabase(const DatabasePtr& database);
    static std::optional<std::string> localizableRepresentationForDatabase(const DatabasePtr& database);
    // Name to keyword of the children of the keyword (the roots for nullptr).
    static platform::Dictionary _directChildrenDictionaryFromDatabase(const QNKeywordPtr& keyword, const DatabasePtr& database);

private:
    static DatabasePtr libraryOrDefault(const DatabasePtr& database);
    // This keyword, its parent and so on up to the root, each once.
    std::vector<QNKeywordPtr> selfAndAncestors() const;
    static uint64_t countOfUniqueVersionsUsingKeywordIds(const platform::ValueSet& ids, const std::vector<std::pair<platform::Value, std::string>>& named,
                                                         const DatabasePtr& database, platform::ValueSet* namesUsed);

    std::optional<std::string> m_name;
    platform::Value m_parentId;
    std::optional<std::string> m_shortcut;
};

template <class C>
uint64_t QNKeyword::countOfUniqueVersionsUsingKeywordsKeywordNamesUsed(const C& keywords, platform::ValueSet* namesUsed) {
    platform::ValueSet ids;
    std::vector<std::pair<platform::Value, std::string>> named;
    DatabasePtr database;
    for (const auto& m : keywords) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        if (!k) continue;
        if (!database) database = k->qnDatabase();
        ids.insert(k->modelIdAsNumber());
        if (std::optional<std::string> n = k->name()) named.emplace_back(k->modelIdAsNumber(), *n);
    }
    return countOfUniqueVersionsUsingKeywordIds(ids, named, database, namesUsed);
}

}  // namespace RM31_
