/*
 * Turns a text into character codes and keeps one mapped record per code, so that intersecting the
 * records' id lists narrows a search to the strings that may match. The first use loads the
 * registered pairs and triples and every stored row; after that, lookups go through the map and
 * codes met for the first time get new records. Id changes stay in memory until saveCharIndexes
 * writes the dirty lists. The load lock is taken before the cache lock, which guards the map and
 * the registered sets and is released before a record is stored or its list is read.
 */
#include "ZbCharIndexEntity.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "KeyedUnarchiver.h"
#include "Strings.h"
#include "ZbDatabase.h"
#include "ZbKResultSet.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

using platform::Array;
using platform::Value;

const char* const kCharIndexTableSuffix = "_CharIndex";

namespace {

// The registered pairs after the vowel rows, in their order (pairs met twice
// keep one code).
const char* const kFixedDigraphs[] = {"ea", "ai", "io", "ou", "ch", "ph", "sh", "th", "wh", "ck", "gr", "ld", "nd", "ng", "nk", "nt", "lt",
                                      "rt", "st", "tw", "ds", "gs", "ks", "ls", "ms", "ns", "ps", "rs", "ts", "bb", "cc", "dd", "ee", "ff",
                                      "gg", "ll", "mm", "nn", "oo", "pp", "rr", "ss", "tt", "au", "io", "au", "ei", "tz", "ue"};

// Pairs of bytes: the last two bytes of the UTF-8 forms of U+00BF, U+00DF,
// U+20AC, U+20A3, U+20A4, U+20B1, U+00A3, U+00A5 and U+00A9.
const std::array<std::pair<uint8_t, uint8_t>, 9> kSymbolDigraphs = {
    {{194, 191}, {195, 159}, {130, 172}, {130, 163}, {130, 164}, {130, 177}, {194, 163}, {194, 165}, {194, 169}}};

// Frequent triples of English, German, French, Italian and Spanish text.
const char* const kTrigraphs[] = {
    "the", "and", "tha", "ent", "ion", "tio", "for", "nde", "has", "nce", "edt", "tis", "oft", "sth", "men", "are", "but", "not", "you",
    "all", "any", "can", "had", "her", "was", "one", "our", "out", "day", "get", "him", "his", "how", "man", "new", "now", "old", "see",
    "two", "way", "who", "boy", "did", "its", "let", "put", "say", "she", "too", "use", "ein", "ich", "den", "der", "ten", "cht", "sch",
    "che", "die", "ung", "gen", "und", "nen", "des", "ben", "rch", "ede", "les", "lle", "que", "ait", "eme", "ion", "eur", "ell", "sse",
    "est", "dan", "del", "men", "des", "tio", "ese", "ans", "ter", "ons", "qui", "ais", "ous", "ent", "che", "ere", "zio", "del", "que",
    "ari", "ato", "eco", "edi", "ide", "esi", "idi", "ero", "par", "nte", "sta", "men", "que", "est", "ara", "ado", "aqu", "del", "cio",
    "nte", "osa", "ede", "per", "ist", "nei", "res", "sde"};

// The loops over this string stop at its terminating zero, so it must stay a plain C string.
const char kVowels[] = "aeiouy";

// The cast matters where char is signed: a UTF-8 byte such as 195 would otherwise turn into a huge
// number, fail the range tests and index far outside the count table.
uint64_t byteOf(char c) { return static_cast<unsigned char>(c); }

// The range 97 to 196 holds exactly 100 values, so a byte's offset is 0 to 99 and fits in two
// decimal digits of a pair or triple code.
bool inPairRange(uint64_t b) { return b >= kCharIndexAChar && b <= kCharIndexLastChar; }

// A list that is neither blob nor archive reads as empty and is rewritten.
std::shared_ptr<ZbRidList> listFromStoredData(const std::optional<platform::Data>& data, bool& dirty) {
    // Dirty unless the blob decodes directly: a missing or archived list is then written in the
    // blob form by the next saveStringIds.
    dirty = true;
    if (!data) return std::make_shared<ZbRidList>();
    if (auto list = ZbRidList::initWithData(&*data)) {
        dirty = false;
        return list;
    }
    platform::KeyedUnarchiver coder(*data);
    ZbRidList::mapArchiveClassNames(coder);
    std::optional<Value> root = coder.decodeTopLevelObjectForKey("root");
    if (root) {
        // An archived locked list becomes a plain one.
        if (auto list = root->objectAs<ZbRidList>()) return list->copy();
    }
    return std::make_shared<ZbRidList>();
}

}  // namespace

ZbCharIndexEntity::ZbCharIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> manager, const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(manager), database) {
    // The order of the fields matters: loadModelFromResultSet reads columns 0 to 3 in this order,
    // and persistModel lists its arguments in it.
    addFieldWithType(ZbModelId, kIntegerPrimaryKey);
    addFieldWithTypeOptions(ZbUuid, kVarchar, kCreateIndex);
    addFieldWithTypeOptions(ZbCharIndexCharacter, kInteger, kCreateIndex);
    addFieldWithType(ZbCharIndexStringIds, kDataBlob);
    setModelClass(&ZbCharIndex::staticClass());
    _charIndexesByCharacter.reserve(800);
}

ZbCharIndexEntity::~ZbCharIndexEntity() = default;

// ---- Codes ----

uint64_t ZbCharIndexEntity::digraphOffsetForChars(uint64_t first, uint64_t second) {
    // Zero means that the pair has no code. The smaller byte goes first, so both orders share one
    // code: "ea" and "ae" both give 10000 + 0 * 100 + 4 = 10004. The largest code is 19999, well
    // below the trigraph range.
    if (!inPairRange(first) || !inPairRange(second)) return 0;
    uint64_t lower = std::min(first, second), higher = std::max(first, second);
    return kDigraphCharsOffset + (lower - kCharIndexAChar) * 100 + (higher - kCharIndexAChar);
}

uint64_t ZbCharIndexEntity::trigraphOffsetForChars(uint64_t first, uint64_t second, uint64_t third) {
    // Unlike a pair, a triple keeps its order. "the" has the offsets 19, 7 and 4, which gives
    // 100000 + 190000 + 700 + 4 = 290704. Zero again means no code.
    if (!inPairRange(first) || !inPairRange(second) || !inPairRange(third)) return 0;
    return kTrigraphCharsOffset + (first - kCharIndexAChar) * 10000 + (second - kCharIndexAChar) * 100 + (third - kCharIndexAChar);
}

// The caller must hold _charIndexesCacheLock. Code 0, the answer for bytes outside the pair range,
// is dropped, and the set is made when the first valid code arrives.
void ZbCharIndexEntity::registerLocked(std::shared_ptr<ZbRidList>& list, uint64_t code) {
    if (code == 0) return;
    if (!list) list = std::make_shared<ZbRidList>();
    list->setRid(code);
}

void ZbCharIndexEntity::registerDigraphForChars(uint64_t first, uint64_t second) {
    uint64_t code = digraphOffsetForChars(first, second);
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    registerLocked(_digraphsToIndex, code);
}

void ZbCharIndexEntity::registerTrigraphForChars(uint64_t first, uint64_t second, uint64_t third) {
    uint64_t code = trigraphOffsetForChars(first, second, third);
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    registerLocked(_trigraphsToIndex, code);
}

void ZbCharIndexEntity::registerDigraphs() {
    for (const char* v = kVowels; *v; ++v) {
        // Pairs each vowel with every other letter, which covers both orders since the code is
        // symmetric. Doubled vowels are skipped here; "ee" and "oo" come from the fixed list.
        for (char x = 'a'; x <= 'z'; ++x) {
            if (x != *v) registerDigraphForChars(byteOf(*v), byteOf(x));
        }
    }
    for (const char* pair : kFixedDigraphs) registerDigraphForChars(byteOf(pair[0]), byteOf(pair[1]));
    // A vowel with the second byte of a combining diaeresis, grave or acute accent.
    for (const char* v = kVowels; *v; ++v) {
        // The first byte of these marks is 204, above the pair range, so only the second byte can
        // pair with the vowel. A decomposed u with diaeresis is 117, 204, 136 and yields the pair
        // (117, 136), code 10000 + 20 * 100 + 39 = 12039.
        for (uint64_t mark : {136, 128, 129}) registerDigraphForChars(byteOf(*v), mark);
    }
    registerDigraphForChars(byteOf('n'), 131);  // n with a combining tilde
    for (const auto& [a, b] : kSymbolDigraphs) registerDigraphForChars(a, b);
}

void ZbCharIndexEntity::registerTrigraphs() {
    for (const char* t : kTrigraphs) registerTrigraphForChars(byteOf(t[0]), byteOf(t[1]), byteOf(t[2]));
}

std::shared_ptr<ZbRidList> ZbCharIndexEntity::digraphsToIndex() const {
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    // A copy, because the set itself may only be touched under the lock. Before anything is
    // registered the answer is an empty list, not null.
    return _digraphsToIndex ? _digraphsToIndex->copy() : std::make_shared<ZbRidList>();
}

std::shared_ptr<ZbRidList> ZbCharIndexEntity::trigraphsToIndex() const {
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    return _trigraphsToIndex ? _trigraphsToIndex->copy() : std::make_shared<ZbRidList>();
}

// Needs _charIndexesCacheLock held and the registered sets loaded, or no pair or triple is found.
// Single bytes are returned whatever the types say; the types only add the other kinds. With all
// types, "the" gives 101, 104, 116, then 10407 for "he", 10719 for "th" and 290704 for the triple.
std::vector<uint64_t> ZbCharIndexEntity::charactersForStringLocked(const std::string& form, int32_t types) const {
    std::vector<uint64_t> codes;
    std::array<uint32_t, 256> counts{};
    uint64_t previous = 0, secondPrevious = 0;
    for (char c : form) {
        uint64_t b = byteOf(c);
        if (b < kCharIndexStartChar) {
            // A space or control byte breaks the history, so no pair or triple spans two words.
            // Zero marks an empty slot, which is free for this use because bytes below 33 never
            // enter the history.
            previous = secondPrevious = 0;
            continue;
        }
        codes.push_back(b);
        ++counts[b];
        if (previous != 0) {
            if (types & kZbCharIndexDigraph) {
                uint64_t d = digraphOffsetForChars(previous, b);
                if (d != 0 && _digraphsToIndex && _digraphsToIndex->isSet(d)) codes.push_back(d);
            }
            if (secondPrevious != 0 && (types & kZbCharIndexTrigraph)) {
                uint64_t t = trigraphOffsetForChars(secondPrevious, previous, b);
                if (t != 0 && _trigraphsToIndex && _trigraphsToIndex->isSet(t)) codes.push_back(t);
            }
        }
        // Bytes above the pair range (lead bytes of marks) leave the history,
        // so a vowel still pairs with its mark's second byte.
        if (b <= kCharIndexLastChar) {
            // Digits and punctuation from 33 to 96 have no pair code but still enter the history,
            // so in "a1b" the a does not pair with the b.
            secondPrevious = previous;
            previous = b;
        }
    }
    if (types & kZbCharIndexRepeated) {
        for (uint64_t b = 0; b < counts.size(); ++b) {
            // The two occurrences need not be adjacent: "ele" yields 1000 + 101 = 1101 for its two
            // e's.
            if (counts[b] >= 2) codes.push_back(kDoubleCharOffset + b);
        }
    }
    // Sorting first is required, as unique only drops neighbours. A byte or pair that occurs
    // several times must give one code, or its record would appear more than once in the answer.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// ---- Records of a text ----

std::optional<std::vector<ZbCharIndexPtr>> ZbCharIndexEntity::charIndexesForStringWithCharIndexTypes(const std::string& text, int32_t types) {
    if (text.empty()) return std::nullopt;
    // Must come before the lookup below: it registers the pairs and triples and maps the stored
    // rows, without which stored codes would look missing.
    loadCharIndexes();
    // Capitals share the codes of small letters, and an accented letter splits into its base
    // letter and a combining mark, the form the mark pairs in registerDigraphs expect.
    const std::string form = platform::lowercaseDecomposedString(text);

    std::vector<ZbCharIndexPtr> records;
    std::vector<uint64_t> missing;
    {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        for (uint64_t code : charactersForStringLocked(form, types)) {
            auto it = _charIndexesByCharacter.find(code);
            if (it != _charIndexesByCharacter.end()) {
                records.push_back(it->second);
            } else {
                missing.push_back(code);
            }
        }
    }
    // A text with no byte of 33 or above, such as one of spaces, has no codes and is answered like
    // an empty text.
    if (records.empty() && missing.empty()) return std::nullopt;
    if (missing.empty()) return records;

    // Made with no lock held (a new model id may run SQL), then mapped in one
    // step: a code mapped meanwhile by another thread keeps that record.
    std::shared_ptr<ZbEntity> self = shared_from_this();
    std::vector<ZbCharIndexPtr> made;
    made.reserve(missing.size());
    for (uint64_t code : missing) {
        if (auto r = ZbCharIndex::makeUnpersistedWithCharacterForEntity(code, self)) made.push_back(std::move(r));
    }
    std::vector<ZbCharIndexPtr> toStore;
    if (writableConnection() && !database()->readOnly()) {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        for (ZbCharIndexPtr& r : made) {
            // If another thread mapped the code first, its record goes into the answer and ours is
            // dropped unstored, so the two threads do not write two rows for one code.
            auto [it, inserted] = _charIndexesByCharacter.try_emplace(r->character(), r);
            if (inserted) toStore.push_back(r);
            records.push_back(it->second);
        }
    } else {
        // No row can be written: the records join the answer uncached, empty.
        records.insert(records.end(), made.begin(), made.end());
    }
    // Stored only after the lock is released: persistModel goes through cacheModel, which takes
    // the same non-recursive mutex.
    for (const ZbCharIndexPtr& r : toStore) r->persist();
    return records;
}

std::shared_ptr<ZbRidList> ZbCharIndexEntity::possibleIdsForStringUsingCharIndexes(const std::optional<std::string>& text, int32_t types) {
    if (!text) return nullptr;
    std::optional<std::vector<ZbCharIndexPtr>> records = charIndexesForStringWithCharIndexTypes(*text, types);
    // Null means that the index cannot narrow the search, as for a missing or blank text. An empty
    // list is different: no indexed string holds all the codes. A non-empty list holds candidates
    // only, since the codes do not say where in the string they occur.
    if (!records || records->empty()) return nullptr;
    // The smallest list first: the intersection can only shrink.
    std::vector<std::pair<uint64_t, const ZbCharIndex*>> bySize;
    bySize.reserve(records->size());
    // The plain pointers stay valid because records keeps its references until the function ends.
    for (const ZbCharIndexPtr& r : *records) bySize.emplace_back(r->stringIdCount(), r.get());
    std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // stringIds() hands out a copy, so the intersection below does not alter the record's own
    // list. With lists of 5000, 12 and 300 ids the work starts from the 12, and it stops as soon
    // as nothing is left.
    std::shared_ptr<ZbRidList> result = bySize.front().second->stringIds();
    for (size_t i = 1; i < bySize.size() && !result->isEmpty(); ++i) result->andRids(bySize[i].second->stringIds().get());
    return result;
}

void ZbCharIndexEntity::removeIdsFromCharIndexes(const std::shared_ptr<ZbRidList>& ids) {
    if (!ids || ids->isEmpty()) return;
    std::optional<ZbModelSet> all = modelsWhereArgs(std::nullopt, Value(Array{}));
    if (!all) return;
    for (const ZbModelPtr& m : *all) {
        // Changes the lists in memory only; the stored blobs follow when saveStringIds runs on the
        // records.
        if (auto r = std::dynamic_pointer_cast<ZbCharIndex>(m)) r->removeStringIds(ids.get());
    }
}

void ZbCharIndexEntity::removeIdFromCharIndexesForString(uint64_t stringId, const std::string& text) {
    // The lists are found through the codes of the text, so this must be the same text the id was
    // added with; another text would leave the id in the lists of codes it lacks.
    if (auto records = charIndexesForString(text)) {
        for (const ZbCharIndexPtr& r : *records) r->removeStringId(stringId);
    }
}

void ZbCharIndexEntity::addIdToCharIndexesForString(uint64_t stringId, const std::string& text) {
    if (auto records = charIndexesForString(text)) {
        for (const ZbCharIndexPtr& r : *records) r->addStringId(stringId);
    }
}

uint64_t ZbCharIndexEntity::charIndexCount() const {
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    return _charIndexesByCharacter.size();
}

void ZbCharIndexEntity::saveCharIndexes() {
    std::vector<ZbCharIndexPtr> records;
    {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        records.reserve(_charIndexesByCharacter.size());
        // The records are copied out so that no write runs under the cache lock. Only mapped
        // records are reached, and those with a clean list return from saveStringIds without
        // writing.
        for (const auto& [code, r] : _charIndexesByCharacter) records.push_back(r);
    }
    for (const ZbCharIndexPtr& r : records) r->saveStringIds();
}

// ---- Loading and the map ----

void ZbCharIndexEntity::loadCharIndexes() {
    // The acquire pairs with the release at the end: a thread that sees true also sees the
    // registered sets and the mapped rows, without taking the load lock.
    if (_isLoaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> load(_loadLock);
    // Checked again, since another thread may have finished the load while this one waited for the
    // lock. The mutex already gives the ordering, so a relaxed read is enough.
    if (_isLoaded.load(std::memory_order_relaxed)) return;
    registerDigraphs();
    registerTrigraphs();
    // Made here, alone, before records are made at once on several threads:
    // the id counter (two first reads racing would both set it from the table
    // and hand out one id twice) and the insert statement (published through
    // an atomic shared_ptr the race detector cannot see).
    ensureNextModelIdKnown();
    if (writableConnection()) (void)persistModelSql();
    // Every row read enters the map through cacheModel.
    (void)modelsWhereArgs(std::nullopt, Value(Array{}));
    // Marked only now: a first use waiting on the load lock must not make a
    // record for a code whose row is still being read.
    _isLoaded.store(true, std::memory_order_release);
}

ZbModelPtr ZbCharIndexEntity::loadModelFromResultSet(ZbKResultSet& rs) {
    std::shared_ptr<ZbEntity> self = weak_from_this().lock();
    // A row without a model id, or an entity no longer held by a shared pointer, gives no record.
    if (!self || rs.objectForColumnIndex(0).isNull()) return nullptr;
    uint64_t id = static_cast<uint64_t>(rs.longLongForColumnIndex(0));
    auto record = ZbModel::makeWithModelIdForEntity<ZbCharIndex>(Value(static_cast<unsigned long long>(id)), self);
    record->setIsPersisted();
    record->cacheUuid(rs.stringForColumnIndex(1));
    record->cacheCharacter(static_cast<uint64_t>(rs.longLongForColumnIndex(2)));
    bool dirty = false;
    std::shared_ptr<ZbRidList> list = listFromStoredData(rs.dataForColumnIndex(3), dirty);
    // The flag is set explicitly so that it reflects how the row was stored rather than how the
    // list was built in memory.
    list->setIsDirty(dirty);
    record->cacheStringIds(std::move(list));
    return record;
}

void ZbCharIndexEntity::persistModel(ZbModel& model) {
    if (!writableConnection()) return;
    auto* record = dynamic_cast<ZbCharIndex*>(&model);
    if (!record) return;
    // Mapped before the row is written, so lookups by code can find the record while the insert
    // runs. If the code already has a record in the map, that one stays.
    cacheModel(model.shared_from_this());
    // Same order as the fields in the constructor. The blob is encoded under the record's lock,
    // and the list's dirty flag is left alone, so a list that is dirty now is written again by
    // saveStringIds.
    Array args{model.modelIdAsNumber(), record->uuid() ? Value(*record->uuid()) : Value(),
               Value(static_cast<unsigned long long>(record->character())), Value(record->stringIdsData())};
    executeUpdateWithArgs(persistModelSql(), Value(std::move(args)));
    model.setIsPersisted();
}

ZbCharIndexPtr ZbCharIndexEntity::indexForCharacter(uint64_t character) {
    // Loads first, so that null really means no record is mapped for the code. Unlike the lookup
    // by text, this makes no record.
    loadCharIndexes();
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    auto it = _charIndexesByCharacter.find(character);
    return it == _charIndexesByCharacter.end() ? nullptr : it->second;
}

void ZbCharIndexEntity::cacheModel(const ZbModelPtr& model) {
    if (!model) return;
    ZbEntity::cacheModel(model);
    auto record = std::dynamic_pointer_cast<ZbCharIndex>(model);
    if (!record) return;
    std::lock_guard<std::mutex> g(_charIndexesCacheLock);
    // The first record mapped for a code wins, so every caller shares one list. The key is read
    // before the pointer is moved, as std::move is only a cast here.
    _charIndexesByCharacter.try_emplace(record->character(), std::move(record));
}

void ZbCharIndexEntity::uncacheModel(ZbModel& model) {
    ZbCharIndexPtr removed;  // released with no lock held
    if (auto* record = dynamic_cast<ZbCharIndex*>(&model)) {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        auto it = _charIndexesByCharacter.find(record->character());
        // Only this record's entry: another record mapped for the code stays.
        if (it != _charIndexesByCharacter.end() && it->second.get() == record) {
            // Taking over the map's reference also keeps the record alive through the base call
            // below, which still uses the model; the map may have held the last one.
            removed = std::move(it->second);
            _charIndexesByCharacter.erase(it);
        }
    }
    ZbEntity::uncacheModel(model);
}

void ZbCharIndexEntity::uncacheAllModels() {
    std::unordered_map<uint64_t, ZbCharIndexPtr> old;  // released with no lock held
    {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        old.swap(_charIndexesByCharacter);
    }
    old.clear();
    ZbEntity::uncacheAllModels();
}

// ---- Listing ----

std::string ZbCharIndexEntity::description() const {
    // Ordering by code groups the listing by kind: single bytes, repeated ones, digraphs, then
    // trigraphs.
    std::map<uint64_t, ZbCharIndexPtr> sorted;
    {
        std::lock_guard<std::mutex> g(_charIndexesCacheLock);
        sorted.insert(_charIndexesByCharacter.begin(), _charIndexesByCharacter.end());
    }
    ZbRidList all;
    std::vector<std::pair<uint64_t, uint64_t>> counts;  // code, ids
    for (const auto& [code, r] : sorted) {
        std::shared_ptr<ZbRidList> ids = r->stringIds();
        // A string is in the list of each of its codes, so the total is the size of the union, not
        // the sum of the counts. The percentages therefore do not add up to 100: of 3 strings, a
        // code held by 2 shows 66.67%.
        all.orRids(ids.get());
        counts.emplace_back(code, ids->count());
    }
    const uint64_t total = all.count();
    char line[160];
    std::snprintf(line, sizeof line, "\nCharacter indexes for %lu strings:\n", static_cast<unsigned long>(total));
    std::string out = ZbEntity::description() + line;
    for (const auto& [code, n] : counts) {
        // With no ids at all the share is 0, which avoids a division by zero.
        const double percent = total ? 100.0 * static_cast<double>(n) / static_cast<double>(total) : 0.0;
        const auto count = static_cast<unsigned long>(n);
        switch (ZbCharIndex::charIndexTypeForCharacter(code)) {
            case kZbCharIndexTrigraph: {
                // Undoes trigraphOffsetForChars: 290704 leaves 190704, whose parts 19, 7 and 4
                // plus 97 give the bytes 116, 104 and 101, "the".
                uint64_t c = code - kTrigraphCharsOffset;
                std::snprintf(line, sizeof line, "Trigraph Character (%d) (%d) (%d): %lu strings (%0.2f%%)\n", static_cast<int>(c / 10000 + kCharIndexAChar),
                              static_cast<int>(c / 100 % 100 + kCharIndexAChar), static_cast<int>(c % 100 + kCharIndexAChar), count, percent);
                break;
            }
            case kZbCharIndexDigraph: {
                // Undoes digraphOffsetForChars. The smaller byte is printed first whatever the
                // order in the text: 10719 shows 104 and 116 for "th".
                uint64_t c = code - kDigraphCharsOffset;
                std::snprintf(line, sizeof line, "Digraph Character (%d) (%d): %lu strings (%0.2f%%)\n", static_cast<int>(c / 100 + kCharIndexAChar),
                              static_cast<int>(c % 100 + kCharIndexAChar), count, percent);
                break;
            }
            case kZbCharIndexRepeated: {
                uint64_t b = code - kDoubleCharOffset;
                std::snprintf(line, sizeof line, "Repetition Character %c (%lu): %lu strings (%0.2f%%)\n", static_cast<char>(b), static_cast<unsigned long>(b),
                              count, percent);
                break;
            }
            default:
                std::snprintf(line, sizeof line, "Character %c (%lu): %lu strings (%0.2f%%)\n", static_cast<char>(code), static_cast<unsigned long>(code),
                              count, percent);
        }
        out += line;
    }
    return out;
}

}  // namespace VEMB_PRISMARA_
