/*
 * Answers questions about the keyword tree: ancestors, children, text forms, sort order, look-ups,
 * and the strings that import and export use. Parent links go by model id, and the text forms of a
 * keyword build on selfAndAncestors. Archive strings list names from the keyword up to its root,
 * and the parsing code splits them at tabs. The find look-ups decompose the name first and ask the
 * database's keyword index before the table. Where a look-up takes a database, null stands for the
 * default one. Walks through the tree guard against parent cycles, which damaged data may hold.
 */
#include "QNKeyword.h"

#include <algorithm>
#include <unordered_set>

#include "ClassDescriptor.h"
#include "DateTime.h"
#include "QNDatabase.h"
#include "QNKeywordForVersion.h"
#include "QNKeywordIndex.h"
#include "QNKeywordMgr.h"
#include "QNStrings.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbKPreparedSql.h"

inline namespace RM31_ {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;

const char* const QNKeywordTableName = "QNKeyword";
const char* const QNKeywordForVersionTableName = "QNKeywordForVersion";
const char* const QNKeywordName = "name";
const char* const QNKeywordParentId = "parentId";
const char* const QNKeywordHasChildren = "hasChildren";
const char* const QNKeywordShortcut = "shortcut";
const char* const QNKeywordForVersionVersionId = "versionId";
const char* const QNKeywordForVersionKeywordId = "keywordId";
const char* const QNKeywordsVersionKey = "keywords_version";
const char* const QNKeywordsKey = "keywords";
const char* const QNKeywordParentUuid = "parentUuid";
const char* const QNKeywordChildren = "zChildren";
const char* const gKeywordsPlist = "Keywords.plist";
const char* const QNKeywordPasteboardType = "QNTagPBType";
const char* const QNKeywordsDidChange = "QNKeywordsDidChange";
const char* const QNKeywordLockDidChange = "QNKeywordLockDidChange";
// This is the stored name itself, while kImportedKeywordsLabel below is a key into the localized
// strings.
const char* const kFavoriteKeywordsLabel = "_Favorite_";
const char* const kImportedKeywordsLabel = "importedKeywordsLabel";

const platform::ClassDescriptor& QNKeyword::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNKeyword>("QNKeyword", &QNModel::staticClass())
            .getter<&QNKeyword::name>("name")
            .getter<&QNKeyword::parentId>("parentId")
            .getter<&QNKeyword::hasChildren>("hasChildren")
            .getter<&QNKeyword::shortcut>("shortcut")
            .build();
    return d;
}

namespace {

// The key-path stand-in for ".".
const char* const kKeyPathSeparator = "\x1D";

std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(std::string()); }

// The localized imported-keywords label, looked up once.
const std::string& importedLabel() {
    // Kept for the life of the process because the sort comparisons ask for it again and again;
    // importedKeywordString() looks the text up on every call.
    static const std::string label = QNStrings::localizedString(kImportedKeywordsLabel);
    return label;
}

// Brings any comparison result down to -1, 0 or 1.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// The default may be missing too, so callers that use the result directly test it first.
QNKeyword::DatabasePtr QNKeyword::libraryOrDefault(const DatabasePtr& database) { return database ? database : QNDatabase::database(); }

// ---- Hierarchy ----

QNKeywordPtr QNKeyword::parent() const {
    const Value id = parentId();
    // A null parent id marks a root keyword.
    if (id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNKeyword>(modelForIdFromDatabase(id, qnDatabase()));
}

// The chain starts with the keyword itself and ends with its root: 7 under 3 under 1 gives [7, 3,
// 1]. The seen ids stop a cycle, so 7 under 3 under 7 gives [7, 3].
std::vector<QNKeywordPtr> QNKeyword::selfAndAncestors() const {
    std::vector<QNKeywordPtr> chain;
    // shared_from_this needs the record to be owned by a shared_ptr; a keyword on the stack would
    // throw here.
    auto self = std::dynamic_pointer_cast<QNKeyword>(std::const_pointer_cast<ZbModel>(shared_from_this()));
    if (!self) return chain;
    std::unordered_set<uint64_t> seen{self->modelId()};
    chain.push_back(self);
    for (QNKeywordPtr p = self->parent(); p && seen.insert(p->modelId()).second; p = p->parent()) chain.push_back(p);
    return chain;
}

// A root is level 0, its children level 1, because the chain counts the keyword itself.
int64_t QNKeyword::hierarchyLevel() const { return static_cast<int64_t>(selfAndAncestors().size()) - 1; }

int QNKeyword::hierarchyLevelCompare(const QNKeyword& other) const {
    const int64_t a = hierarchyLevel(), b = other.hierarchyLevel();
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Skips the first link, so a keyword is not its own ancestor. Links are compared as pointers:
// another object loaded for the same row would not match.
bool QNKeyword::hasAncestor(const QNKeywordPtr& keyword) const {
    if (!keyword) return false;
    std::vector<QNKeywordPtr> chain = selfAndAncestors();
    return std::find(chain.begin() + (chain.empty() ? 0 : 1), chain.end(), keyword) != chain.end();
}

std::optional<ZbModelSet> QNKeyword::directChildren() const {
    // The stored flag decides before any query, so a keyword marked childless answers nullopt, not
    // an empty set.
    if (!hasChildren()) return std::nullopt;
    return directChildrenOfKeywordIdForDatabase(modelIdAsNumber(), qnDatabase());
}

std::optional<ZbModelSet> QNKeyword::allChildren() const {
    if (!hasChildren()) return std::nullopt;
    std::optional<ZbModelSet> children = directChildren();
    // Grows the set of direct children in place until it holds the whole subtree.
    if (children) expandSetToIncludeAllChildren(*children);
    return children;
}

bool QNKeyword::isFavorite() const {
    // Compares object identity with the favorite that the keyword index remembers, not names.
    QNKeywordPtr favorite = favoriteKeywordFromDatabase(qnDatabase());
    return favorite && favorite.get() == this;
}

// ---- Text forms ----

std::string QNKeyword::archiveString() const {
    // Names run from the keyword up to the root, so "Paris" under "France" under "Places" starts
    // with "Paris". A missing name becomes an empty part, which keeps the number of levels right.
    std::vector<std::string> names;
    for (const QNKeywordPtr& k : selfAndAncestors()) names.push_back(orEmpty(k->name()));
    return platform::componentsJoinedByString(names, archiveDelimiter());
}

// The same names as archiveString but from the root down, which places a parent's path in front of
// its children's paths.
std::string QNKeyword::invertedArchiveString() const {
    std::vector<QNKeywordPtr> chain = selfAndAncestors();
    std::vector<std::string> names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) names.push_back(orEmpty((*it)->name()));
    return platform::componentsJoinedByString(names, archiveDelimiter());
}

// A "." would split a key path, so dots in names are swapped for the separator character and
// convertFromKeypath swaps them back. The round trip holds as long as no name contains that
// character itself.
std::string QNKeyword::keyPath() const { return platform::replacingOccurrences(archiveString(), ".", kKeyPathSeparator); }

std::string QNKeyword::convertFromKeypath(const std::string& keyPath) { return platform::replacingOccurrences(keyPath, kKeyPathSeparator, "."); }

std::string QNKeyword::displayName() const {
    std::string n = orEmpty(name());
    // Roots and their direct children show the bare name, and the level test comes first to spare
    // them the uniqueness query. Deeper, a shared name gets its parent: "Paris (France)".
    if (hierarchyLevel() < 2 || isUniqueKeyword(name())) return n;
    return n + " (" + orEmpty(parentName()) + ")";
}

// For "Paris" under "France" under "Places" this answers "France > Paris": the chain has the root
// at its back, so pop_back drops "Places" before the names are turned round.
std::string QNKeyword::displayablePathString() const {
    std::vector<QNKeywordPtr> chain = selfAndAncestors();
    // The root's name never shows; a root shows its own.
    if (chain.size() > 1) chain.pop_back();
    std::vector<std::string> names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) names.push_back(orEmpty((*it)->name()));
    return platform::componentsJoinedByString(names, " > ");
}

// Answers the parent's path as the parent itself would show it. Directly below the root "Places"
// that is "Places", since a root shows its own name; a root keyword has no ancestor string.
std::optional<std::string> QNKeyword::displayableAncestorString() const {
    QNKeywordPtr p = parent();
    if (!p) return std::nullopt;
    return p->displayablePathString();
}

std::optional<std::string> QNKeyword::parentName() const {
    QNKeywordPtr p = parent();
    return p ? p->name() : std::nullopt;
}

namespace {

// The nested dictionaries are as deep as the keyword tree: damaged data
// nested deeper than any vocabulary is cut here, before the stack runs out.
constexpr size_t kMaxKeywordInfoDepth = 256;

Value keywordInfo(const QNKeyword& keyword, size_t depth, bool& cut);

}  // namespace

Value QNKeyword::infoDictionary() const {
    // One flag is shared by the whole recursion, so the log gets a single line however many
    // branches were cut.
    bool cut = false;
    Value info = keywordInfo(*this, 0, cut);
    if (cut) platform::systemLogf("Keywords nested more than %zu levels deep are left out below %s", kMaxKeywordInfoDepth, orEmpty(name()).c_str());
    return info;
}

namespace {

// Builds one keyword's dictionary and calls itself for the children. A missing uuid, name or
// parent leaves its key out instead of storing an empty value.
Value keywordInfo(const QNKeyword& keyword, size_t depth, bool& cut) {
    Dictionary d;
    if (std::optional<std::string> u = keyword.uuid()) d.set("uuid", Value(*u));
    if (std::optional<std::string> n = keyword.name()) d.set("name", Value(*n));
    if (QNKeywordPtr p = keyword.parent()) {
        if (std::optional<std::string> pu = p->uuid()) d.set(QNKeywordParentUuid, Value(*pu));
    }
    Array children;
    std::optional<ZbModelSet> direct = keyword.directChildren();
    // The start is depth 0 and the limit 256, so a keyword at depth 255 is still written but its
    // children are dropped. Testing for children first keeps a childless keyword at that depth
    // from setting the flag.
    if (direct && !direct->empty() && depth + 1 >= kMaxKeywordInfoDepth) {
        cut = true;
        direct.reset();
    }
    if (direct) {
        // The keyword is compared with the child separately because hasAncestor leaves the keyword
        // itself out; without that test a keyword that is its own parent would get through.
        for (const ZbModelPtr& m : *direct) {
            auto child = std::dynamic_pointer_cast<QNKeyword>(m);
            // A child that is its own ancestor would recurse for ever.
            if (!child || child.get() == &keyword || keyword.hasAncestor(child)) continue;
            Value info = keywordInfo(*child, depth + 1, cut);
            if (info.isDictionary()) children.push_back(std::move(info));
        }
    }
    // A leaf carries no children key at all, so readers must treat a missing key as no children.
    if (!children.empty()) d.set(QNKeywordChildren, Value(std::move(children)));
    return Value(std::move(d));
}

}  // namespace

std::string QNKeyword::description() const { return QNModel::description() + ": name: " + orEmpty(name()); }

// ---- Versions ----

std::optional<ZbModelSet> QNKeyword::versions() const {
    return QNKeywordForVersion::versionsForKeyword(std::dynamic_pointer_cast<QNKeyword>(std::const_pointer_cast<ZbModel>(shared_from_this())));
}

Value QNKeyword::countOfVersionsAsNumber() const { return QNKeywordForVersion::countOfVersionsForKeywordIdFromDatabase(modelIdAsNumber(), qnDatabase()); }

uint64_t QNKeyword::countOfVersions() const { return countOfVersionsAsNumber().unsignedLongLongValue(); }

// ---- Orderings ----

namespace {

// Both missing are equal; a present one sorts after a missing one.
int compareAncestors(const std::optional<std::string>& a, const std::optional<std::string>& b, unsigned options) {
    if (!a && !b) return 0;
    if (!b) return 1;
    if (!a) return -1;
    return QNKeyword::compareKeywordNameToNameOptions(*a, *b, options);
}

}  // namespace

// Decides in steps, each reached on a tie: the favorite goes first, the imported label last, then
// names without regard to case, then names with case, then the ancestors' paths.
int QNKeyword::caseInsensitiveCompare(const QNKeyword& other) const {
    if (&other == this) return 0;
    if (QNKeywordPtr favorite = favoriteKeywordFromDatabase(qnDatabase())) {
        if (favorite.get() == this) return -1;
        if (favorite.get() == &other) return 1;
    }
    const std::string a = orEmpty(name()), b = orEmpty(other.name());
    if (a == importedLabel()) return 1;
    if (b == importedLabel()) return -1;
    if (int r = compareKeywordNameToNameOptions(a, b, platform::kCompareCaseInsensitive)) return r;
    // Separates names that differ in case alone, such as "paris" and "Paris", before the ancestors
    // are asked.
    if (int r = sign(platform::localizedCompare(a, b, 0, localeDictionary()))) return r;
    return compareAncestors(displayableAncestorString(), other.displayableAncestorString(), platform::kCompareCaseInsensitive);
}

// Unlike caseInsensitiveCompare, this gives the favorite no special place and respects case from
// the start. The ancestors' paths tell apart keywords of the same name.
int QNKeyword::compare(const QNKeyword& other) const {
    const std::string a = orEmpty(name()), b = orEmpty(other.name());
    if (a == importedLabel()) return 1;
    if (b == importedLabel()) return -1;
    if (int r = compareKeywordNameToNameOptions(a, b, 0)) return r;
    return compareAncestors(displayableAncestorString(), other.displayableAncestorString(), 0);
}

// Numeric comparison is added to whatever options come in, so "Roll 9" sorts before "Roll 10".
int QNKeyword::compareKeywordNameToNameOptions(const std::string& name, const std::string& other, unsigned options) {
    return sign(platform::localizedCompare(name, other, options | platform::kCompareNumeric, localeDictionary()));
}

std::string QNKeyword::localeDictionary() { return platform::currentLocaleId(); }

// ---- Creation ----

QNKeywordPtr QNKeyword::makeWithNameParentInDatabase(const std::optional<std::string>& name, const QNKeywordPtr& parent, const DatabasePtr& database) {
    return makeWithUuidNameParentInDatabase(std::nullopt, name, parent, database);
}

// ---- Fixed names ----

std::string QNKeyword::importedKeywordString() { return QNStrings::localizedString(kImportedKeywordsLabel); }
std::string QNKeyword::SnapdeckHiddenKeywordString() { return QNStrings::localizedString("SnapdeckHiddenKeyword"); }
std::string QNKeyword::SnapdeckFlaggedKeywordString() { return QNStrings::localizedString("SnapdeckFlaggedKeyword"); }
std::string QNKeyword::SnapdeckFavoriteKeywordString() { return QNStrings::localizedString("importSnapdeckFavoriteKeyword"); }
std::string QNKeyword::SnapdeckConvertedKeywordString() { return QNStrings::localizedString("SnapdeckConvertedKeyword"); }
std::string QNKeyword::SnapdeckOriginalKeywordString() { return QNStrings::localizedString("SnapdeckOriginalKeyword"); }
std::string QNKeyword::SnapdeckEditedKeywordString() { return QNStrings::localizedString("SnapdeckEditedKeyword"); }

// ---- Look-ups ----

QNKeywordPtr QNKeyword::findKeywordWithStringFromDatabase(const std::optional<std::string>& archiveString, const DatabasePtr& database) {
    if (!archiveString || archiveString->empty()) return nullptr;
    DatabasePtr library = libraryOrDefault(database);
    // The parts from the root down, each found under the one above it.
    std::vector<std::string> parts = platform::componentsSeparatedByString(*archiveString, archiveDelimiter());
    QNKeywordPtr parent;
    // An archive string has the root last, hence the reverse walk: for "Paris", "France", "Places"
    // it finds "Places" among the roots, "France" below it, then "Paris". One missing level ends
    // the search with null; there is no partial match.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        QNKeywordPtr found = findKeywordWithParentFromDatabase(*it, parent, library);
        if (!found) return nullptr;
        parent = std::move(found);
    }
    return parent;
}

QNKeywordPtr QNKeyword::findKeywordWithParentFromDatabase(const std::optional<std::string>& name, const QNKeywordPtr& parent, const DatabasePtr& database) {
    if (!name) return nullptr;
    // The name is decomposed (NFD) so that an accented letter typed as one character matches a
    // stored base letter with a combining mark.
    const std::string decomposed = platform::nfd(*name);
    DatabasePtr library = libraryOrDefault(database);
    std::shared_ptr<QNKeywordIndex> index = library ? library->keywordIndex() : nullptr;
    if (!index) return nullptr;
    // A null id asks the index for a root keyword.
    const Value parentId = parent ? parent->modelIdAsNumber() : Value();
    if (QNKeywordPtr found = index->keywordIndexedByNameWithParentId(decomposed, parentId)) return found;
    // On a miss the table is asked only if the index reports itself loaded. Otherwise the answer
    // is null, which here does not prove that the row is absent.
    if (!index->hasIndexLoaded()) return nullptr;
    // In SQL "parentId=?" bound to null matches nothing, so the root level needs its own "is null"
    // text.
    ZbModelPtr row = parent ? anyModelFromDatabaseWhere(library, std::string("name=? and parentId=?"), decomposed, parentId)
                            : anyModelFromDatabaseWhere(library, std::string("name=? and parentId is null"), decomposed);
    return std::dynamic_pointer_cast<QNKeyword>(row);
}

QNKeywordPtr QNKeyword::findKeywordWithParent(const std::optional<std::string>& name, const QNKeywordPtr& parent) {
    // Without a parent the database stays null and the look-up falls back to the default library.
    DatabasePtr database = parent ? parent->qnDatabase() : nullptr;
    return findKeywordWithParentFromDatabase(name, parent, database);
}

// Searches the whole tree by name, so several keywords may match, and highestKeywordFromCollection
// chooses one. Without an index, or when it yields no keyword, the table is asked.
QNKeywordPtr QNKeyword::findKeywordFromDatabase(const std::optional<std::string>& name, const DatabasePtr& database) {
    if (!name) return nullptr;
    const std::string decomposed = platform::nfd(*name);
    DatabasePtr library = libraryOrDefault(database);
    std::shared_ptr<QNKeywordIndex> index = library ? library->keywordIndex() : nullptr;
    if (index) {
        if (std::optional<std::vector<QNKeywordPtr>> named = index->keywordsIndexedByName(decomposed)) {
            if (QNKeywordPtr found = highestKeywordFromCollection(*named)) return found;
        }
    }
    std::optional<ZbModelSet> rows = modelsFromDatabaseWhere(library, std::string("name=?"), decomposed);
    return rows ? highestKeywordFromCollection(*rows) : nullptr;
}

std::optional<ZbModelSet> QNKeyword::rootLevelKeywordsFromDatabase(const DatabasePtr& database) {
    return modelsFromDatabaseWhere(libraryOrDefault(database), std::string("parentId is null"));
}

std::optional<ZbModelSet> QNKeyword::allKeywordsFromDatabase(const DatabasePtr& database) {
    // No where text and an empty argument list select the whole table.
    return modelsFromDatabaseWhereArgs(libraryOrDefault(database), std::nullopt, Value(Array{}));
}

std::optional<ZbModelSet> QNKeyword::directChildrenOfKeywordIdForDatabase(const Value& keywordId, const DatabasePtr& database) {
    // Null does not mean the roots here; rootLevelKeywordsFromDatabase answers those.
    if (keywordId.isNull()) return std::nullopt;
    return modelsFromDatabaseWhere(libraryOrDefault(database), std::string("parentId=?"), keywordId);
}

std::optional<ValueSet> QNKeyword::keywordIdsForParentIdsFromDatabase(const ValueSet& parentIds, const DatabasePtr& database) {
    // Goes down one level only. An empty input answers nullopt without a query.
    if (parentIds.empty()) return std::nullopt;
    return modelIdsFromDatabaseWhere(libraryOrDefault(database), std::string("parentId in (#?)"), Value(parentIds));
}

namespace {

// Adds the ids of `level` that are new, and answers them: the next level
// starts from new ids only, so a cycle adds nothing and the walk ends.
ValueSet addNew(ValueSet& ids, const std::optional<ValueSet>& level) {
    ValueSet added;
    if (!level) return added;
    for (const Value& v : *level) {
        // insert answers true just for a new value: with ids {1, 2} and level {2, 3}, ids becomes
        // {1, 2, 3} and {3} is answered.
        if (ids.insert(v)) added.insert(v);
    }
    return added;
}

}  // namespace

void QNKeyword::expandSetToIncludeAllChildrenIdsFromDatabase(ValueSet& ids, const DatabasePtr& database) {
    if (ids.empty()) return;
    // The whole tree below in one statement.
    static const std::string kBelow = "modelId in (" + idsOfKeywordsWhereAndDescendantsSql("parentId in (#?)") + ")";
    // The statement starts from the children of the given ids, so a given id comes back only if it
    // lies below another one or in a cycle; merging with addNew keeps it once.
    addNew(ids, modelIdsFromDatabaseWhere(libraryOrDefault(database), kBelow, Value(ids)));
}

// "union" keeps each keyword once, so a cycle ends the walk.
std::string QNKeyword::idsOfKeywordsWhereAndDescendantsSql(const std::string& where) {
    // The where text is pasted in as SQL and picks the starting rows; its placeholders stay in
    // place for the caller to bind. The second select then joins the children of the rows found so
    // far until no new id turns up.
    return "with recursive below(id) as (select modelId from QNKeyword where (" + where +
           ") union select c.modelId from QNKeyword c join below on c.parentId=below.id) select id from below";
}

void QNKeyword::expandSetToIncludeAllParentIdsFromDatabase(ValueSet& ids, const DatabasePtr& database) {
    if (ids.empty()) return;
    DatabasePtr library = libraryOrDefault(database);
    // Answers the distinct parent ids of one level, so siblings cost no extra work.
    auto parentsOf = [&](const ValueSet& level) {
        return selectDistinctFromDatabaseWhere("parentId", library, std::string("modelId in (#?)"), Value(level));
    };
    // The loop header does all the work, one query per level. From {7} with parent 3 and
    // grandparent 1, the levels are {3} and then {1}, and ids gathers 7, 3 and 1.
    for (ValueSet level = addNew(ids, parentsOf(ids)); !level.empty(); level = addNew(ids, parentsOf(level))) {
    }
}

void QNKeyword::expandSetToIncludeAllChildren(ZbModelSet& keywords) {
    if (keywords.empty()) return;
    // The database is taken from the models themselves, so the ids are looked up in the library
    // they belong to.
    auto library = std::dynamic_pointer_cast<QNDatabase>(databaseForModels(keywords));
    ValueSet ids = modelIdsForModels(keywords);
    const size_t before = ids.size();
    expandSetToIncludeAllChildrenIdsFromDatabase(ids, library);
    // Nothing new was found, so loading the models again is skipped.
    if (ids.size() == before) return;
    // The ids include the starting keywords, but inserting those into the set again changes
    // nothing.
    if (std::optional<ZbModelSet> all = modelsForIdsFromDatabase(Value(ids), library)) {
        for (const ZbModelPtr& m : *all) keywords.insert(m);
    }
}

QNKeywordPtr QNKeyword::importedKeywordFromDatabase(const DatabasePtr& database) {
    // A label without a tab is a one-part archive string, so this finds a root keyword alone.
    return findKeywordWithStringFromDatabase(importedKeywordString(), database);
}

QNKeywordPtr QNKeyword::SnapdeckKeywordFromDatabase(const DatabasePtr& database) {
    return findKeywordWithStringFromDatabase(SnapdeckKeywordString(), database);
}

QNKeywordPtr QNKeyword::favoriteKeywordFromDatabase(const DatabasePtr& database) {
    DatabasePtr library = libraryOrDefault(database);
    std::shared_ptr<QNKeywordIndex> index = library ? library->keywordIndex() : nullptr;
    if (!index) return nullptr;
    // The index remembers the favorite because sorting asks for it on every comparison.
    if (QNKeywordPtr remembered = index->favoriteKeyword()) return remembered;
    QNKeywordPtr snapdeck = SnapdeckKeywordFromDatabase(library);
    // Looked for below the Snapdeck keyword, or among the roots when that keyword does not exist.
    QNKeywordPtr found = findKeywordWithParentFromDatabase(std::string(kFavoriteKeywordsLabel), snapdeck, library);
    // Only a hit is remembered; while there is no favorite, each call repeats the search.
    if (found) index->setFavoriteKeyword(found);
    return index->favoriteKeyword();
}

// Searches the default library. Partial means a match at the start of the name, not anywhere
// inside it.
std::optional<ZbModelSet> QNKeyword::keywordsMatchingStringPartial(const std::optional<std::string>& text, bool partial) {
    if (!text) return std::nullopt;
    DatabasePtr library = QNDatabase::database();
    if (!library) return std::nullopt;
    const std::string decomposed = platform::nfd(*text);
    if (!partial) return modelsFromDatabaseWhere(library, std::string("name=?"), decomposed);
    // The text is escaped before the "%" is added, so a "%" typed by the user counts as a plain
    // character and just the last one is a wildcard.
    return modelsFromDatabaseWhere(library, std::string("name like ? escape '\\'"), ZbKPreparedSql::escapeLikeSpecialChars(decomposed) + "%");
}

bool QNKeyword::isUniqueKeyword(const std::optional<std::string>& name) {
    std::optional<ZbModelSet> matching = keywordsMatchingStringPartial(name, false);
    // One match is the keyword itself, so a name is shared from two matches on. When the search
    // cannot run, the name counts as unique and gets no parent suffix.
    return !matching || matching->size() < 2;
}

std::optional<std::string> QNKeyword::makeUniqueNameForParent(const std::optional<std::string>& name, const QNKeywordPtr&) {
    if (!name) return std::nullopt;
    // Only the form of the name changes, to the decomposed one that the look-ups search with; the
    // parent plays no part.
    return platform::nfd(*name);
}

// ---- Archive strings ----

std::optional<std::string> QNKeyword::nameFromString(const std::optional<std::string>& text) {
    // Takes the part before the first tab, the keyword's own name: "Paris" from "Paris", "France",
    // "Places" joined by tabs. Text without a tab is all name.
    if (!text || text->empty()) return std::nullopt;
    const size_t tab = text->find('\t');
    return tab == std::string::npos ? *text : text->substr(0, tab);
}

std::optional<std::string> QNKeyword::parentArchiveStringFromString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const size_t tab = text->find('\t');
    // Text without a tab names a root, which has no parent string. Otherwise the rest after the
    // first tab is itself a valid archive string.
    if (tab == std::string::npos) return std::nullopt;
    return text->substr(tab + 1);
}

std::optional<std::string> QNKeyword::parentNameFromString(const std::optional<std::string>& text) {
    // A nullopt from the inner call passes straight through, so a root answers nullopt here as
    // well.
    return nameFromString(parentArchiveStringFromString(text));
}

std::optional<std::string> QNKeyword::displayNameFromString(const std::optional<std::string>& text) {
    std::optional<std::string> name = nameFromString(text);
    std::optional<std::string> parentName = parentNameFromString(text);
    // No level test is made here, unlike in displayName: a shared name directly below a root also
    // gets its parent in brackets.
    if (!name || !parentName || isUniqueKeyword(name)) return name;
    return *name + " (" + *parentName + ")";
}

// The child's name goes in front, because archive strings start at the deepest keyword.
std::string QNKeyword::appendStringBelowArchiveString(const std::string& string, const std::string& archiveString) {
    return string + archiveDelimiter() + archiveString;
}

std::string QNKeyword::appendStringAboveArchiveString(const std::string& string, const std::string& archiveString) {
    // The added string goes at the end and becomes the new root.
    return archiveString + archiveDelimiter() + string;
}

std::string QNKeyword::addImportedLabelToArchiveString(const std::string& archiveString) {
    return appendStringAboveArchiveString(importedKeywordString(), archiveString);
}

std::optional<std::vector<std::string>> QNKeyword::archiveStringsForKeywords(const ZbModelArray& keywords) {
    // An empty input answers nullopt. Otherwise the strings keep the input's order, but models
    // that are not keywords are skipped, so positions need not line up with the input.
    if (keywords.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const ZbModelPtr& m : keywords) {
        if (auto k = std::dynamic_pointer_cast<QNKeyword>(m)) out.push_back(k->archiveString());
    }
    return out;
}

std::optional<ValueSet> QNKeyword::archiveStringsForKeywordIdsFromDatabase(const Value& keywordIds, const DatabasePtr& database) {
    std::optional<ZbModelSet> keywords = modelsForIdsFromDatabase(keywordIds, libraryOrDefault(database));
    if (!keywords) return std::nullopt;
    // A set, so keywords with the same path give one string.
    ValueSet out;
    for (const ZbModelPtr& m : *keywords) {
        if (auto k = std::dynamic_pointer_cast<QNKeyword>(m)) out.insert(Value(k->archiveString()));
    }
    return out;
}

Dictionary QNKeyword::keywordUuidToArchiveStringForKeywordUuidsFromDatabase(const Value& uuids, const DatabasePtr& database) {
    Dictionary out;
    std::optional<ZbModelSet> keywords = modelsForUuidsFromDatabase(uuids, libraryOrDefault(database));
    if (!keywords) return out;
    for (const ZbModelPtr& m : *keywords) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        // A keyword without a uuid has no key to stand under and is left out; uuids that find no
        // row are missing from the result too.
        if (!k || !k->uuid()) continue;
        out.set(*k->uuid(), Value(k->archiveString()));
    }
    return out;
}

// ---- Cleaning ----

std::string QNKeyword::cleanKeywordString(const std::string& text) {
    // Commas and semicolons separate keywords in typed text, so they may not remain inside a name:
    // " sea;side " becomes "sea side".
    std::string s = platform::replacingOccurrences(text, ",", " ");
    s = platform::replacingOccurrences(s, ";", " ");
    // The length is given because a plain "\0" literal would be read as an empty string.
    s = platform::replacingOccurrences(s, std::string_view("\0", 1), " ");
    return platform::trimmingWhitespaceAndNewlines(s);
}

std::vector<std::string> QNKeyword::splitUpMultipleKeywords(const std::string& text) {
    std::vector<std::string> pieces = platform::componentsSeparatedByString(text, ",");
    // The commas are split already; the second pass is needed only when a semicolon occurs. "sea,
    // sun;;sky" ends as "sea", "sun" and "sky".
    if (text.find(';') != std::string::npos) {
        std::vector<std::string> flat;
        for (const std::string& p : pieces) {
            for (std::string& q : platform::componentsSeparatedByString(p, ";")) flat.push_back(std::move(q));
        }
        pieces = std::move(flat);
    }
    std::vector<std::string> out;
    for (const std::string& p : pieces) {
        std::string cleaned = cleanKeywordString(p);
        // Pieces with nothing left after cleaning, as between two separators, are dropped.
        if (!cleaned.empty()) out.push_back(std::move(cleaned));
    }
    return out;
}

// ---- Counts, import and export ----

uint64_t QNKeyword::countOfUniqueVersionsUsingKeywordIds(const ValueSet& ids, const std::vector<std::pair<Value, std::string>>& named,
                                                         const DatabasePtr& database, ValueSet* namesUsed) {
    // The ids serve just for this early exit; the counting below runs over the id and name pairs,
    // so callers must pass both for the same keywords.
    if (ids.empty()) return 0;
    ValueSet versions;
    for (const auto& [id, name] : named) {
        std::shared_ptr<ZbRidList> ofKeyword = QNKeywordForVersion::versionIdsForKeywordIdFromDatabase(id, database);
        if (!ofKeyword || ofKeyword->isEmpty()) continue;
        if (namesUsed) namesUsed->insert(Value(name));
        // The union counts a version once however many keywords it has: {1, 2} and {2, 3} make 3,
        // not 4.
        for (const Value& v : ofKeyword->asSetOfNumbers()) versions.insert(v);
    }
    return versions.size();
}

// Finds the archive string an imported keyword should get. An existing keyword wins, looked for
// below the Snapdeck keyword on such an import, then among the roots, then below the imported
// label, and its full path is answered.
std::optional<std::string> QNKeyword::keywordToAddViaImportIsSnapdeckImportFromDatabase(const std::string& text, bool snapdeckImport,
                                                                                       const DatabasePtr& database) {
    const std::string cleaned = cleanKeywordString(text);
    if (cleaned.empty()) return std::nullopt;
    DatabasePtr library = libraryOrDefault(database);
    QNKeywordPtr found;
    if (snapdeckImport) {
        if (QNKeywordPtr snapdeck = SnapdeckKeywordFromDatabase(library)) found = findKeywordWithParentFromDatabase(cleaned, snapdeck, library);
    }
    if (!found) found = findKeywordWithParentFromDatabase(cleaned, nullptr, library);
    if (!found) {
        if (QNKeywordPtr imported = findKeywordWithParentFromDatabase(importedKeywordString(), nullptr, library)) {
            found = findKeywordWithParentFromDatabase(cleaned, imported, library);
        }
    }
    if (found) return found->archiveString();
    // With the keyword list locked, an unknown name goes below the imported label, so the user's
    // own roots stay as they are. Otherwise it becomes a root, or a child of the Snapdeck keyword
    // on such an import.
    if (QNKeywordMgr::sharedKeywordMgr().keywordsLocked()) return addImportedLabelToArchiveString(cleaned);
    return snapdeckImport ? appendStringAboveArchiveString(SnapdeckKeywordString(), cleaned) : cleaned;
}

std::optional<ValueSet> QNKeyword::keywordsToAddViaImportIsSnapdeckImportFromDatabase(const std::string& text, bool snapdeckImport,
                                                                                    const DatabasePtr& database) {
    ValueSet out;
    for (const std::string& piece : splitUpMultipleKeywords(text)) {
        // Pieces that lead to the same archive string are kept once, and text without usable
        // pieces gives an empty set, not nullopt.
        if (std::optional<std::string> s = keywordToAddViaImportIsSnapdeckImportFromDatabase(piece, snapdeckImport, database)) out.insert(Value(*s));
    }
    return out;
}

std::optional<Dictionary> QNKeyword::keywordsDictionaryForDatabase(const DatabasePtr& database) {
    std::optional<ZbModelSet> roots = rootLevelKeywordsFromDatabase(database);
    // A library without root keywords answers nullopt, so no dictionary holding just a version
    // number is produced.
    if (!roots || roots->empty()) return std::nullopt;
    Array keywords;
    for (const ZbModelPtr& m : *roots) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        if (!k) continue;
        Value info = k->infoDictionary();
        if (info.isDictionary()) keywords.push_back(std::move(info));
    }
    Dictionary d;
    d.set(QNKeywordsVersionKey, Value(static_cast<long long>(QNKeywordsCurrentVersion)));
    if (!keywords.empty()) d.set(QNKeywordsKey, Value(std::move(keywords)));
    return d;
}

namespace {

// Quotes and backslashes get a backslash, and line breaks and tabs are written as two-character
// escapes, so each entry stays on one line of the strings file.
std::string quotedForStringsFile(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::optional<std::string> QNKeyword::localizableRepresentationForDatabase(const DatabasePtr& database) {
    std::optional<ZbModelSet> all = allKeywordsFromDatabase(database);
    if (!all) return std::nullopt;
    std::vector<std::string> lines;
    for (const ZbModelPtr& m : *all) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        if (!k) continue;
        const std::string inverted = k->invertedArchiveString();
        const size_t tab = inverted.rfind('\t');
        // The path runs from the root down, so the keyword's own name follows the last tab; it
        // becomes the value to translate, while the full path keeps the key distinct.
        const std::string own = tab == std::string::npos ? inverted : inverted.substr(tab + 1);
        lines.push_back(quotedForStringsFile(inverted) + " = " + quotedForStringsFile(own) + ";\n");
    }
    // The models come from a set with no promised order; sorting makes the output the same for the
    // same keywords.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

Dictionary QNKeyword::_directChildrenDictionaryFromDatabase(const QNKeywordPtr& keyword, const DatabasePtr& database) {
    Dictionary out;
    std::optional<ZbModelSet> children =
        keyword ? directChildrenOfKeywordIdForDatabase(keyword->modelIdAsNumber(), database) : rootLevelKeywordsFromDatabase(database);
    if (!children) return out;
    for (const ZbModelPtr& m : *children) {
        auto k = std::dynamic_pointer_cast<QNKeyword>(m);
        // Entries are keyed by name, so siblings with the same name share one, and a keyword
        // without a name is left out.
        if (k && k->name()) out.set(*k->name(), Value(k));
    }
    return out;
}

}  // namespace RM31_
