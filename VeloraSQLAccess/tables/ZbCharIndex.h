#pragma once
// One row of a character index: a character code with the set of ids of the
// strings whose text holds it. The record's dirty flag is its list's.

#include <cstdint>
#include <memory>
#include <string>

#include "ZbUuidModel.h"

inline namespace VEMB_PRISMARA_ {

class ZbRidList;

// Codes: a byte, 1000 + a byte seen twice, 10000 + a digraph, 100000 + a trigraph.
inline constexpr uint64_t kCharIndexStartChar = 33;
inline constexpr uint64_t kDoubleCharOffset = 1000;
inline constexpr uint64_t kCharIndexAChar = 97;
inline constexpr uint64_t kCharIndexZChar = 122;
inline constexpr uint64_t kCharIndexLastChar = 196;
inline constexpr uint64_t kDigraphCharsOffset = 10000;
inline constexpr uint64_t kTrigraphCharsOffset = 100000;

// The kinds of codes, as the type masks name them.
enum ZbCharIndexType : int32_t {
    kZbCharIndexSingle = 1,
    kZbCharIndexRepeated = 2,
    kZbCharIndexDigraph = 4,
    kZbCharIndexTrigraph = 8,
};

extern const char* const ZbCharIndexCharacter;  // "character"
extern const char* const ZbCharIndexStringIds;  // "stringIds"

class ZbCharIndex : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()

    ZbCharIndex();
    ~ZbCharIndex() override;

    // initWithCharacter:forEntity: a new uuid and the table's next model id,
    // an empty list, persisted at once. nullptr when no uuid can be made.
    static std::shared_ptr<ZbCharIndex> makeWithCharacterForEntity(uint64_t character, const std::shared_ptr<ZbEntity>& entity);
    // The same, not yet persisted: the index entity maps it first.
    static std::shared_ptr<ZbCharIndex> makeUnpersistedWithCharacterForEntity(uint64_t character, const std::shared_ptr<ZbEntity>& entity);

    // Writes the list's blob when the record is dirty.
    void saveStringIds();
    void removeStringIds(const ZbRidList* ids);
    bool removeStringId(uint64_t stringId);
    bool addStringId(uint64_t stringId);
    void setIsDirty(bool dirty);
    bool isDirty() const;
    void cacheStringIds(std::shared_ptr<ZbRidList> ids);
    // A copy taken under the record's lock: the live list changes under it.
    std::shared_ptr<ZbRidList> stringIds() const;
    uint64_t stringIdCount() const;
    int32_t charIndexType() const { return charIndexTypeForCharacter(character()); }
    static int32_t charIndexTypeForCharacter(uint64_t character);
    void cacheCharacter(uint64_t character) { _character.store(character, std::memory_order_release); }
    uint64_t character() const { return _character.load(std::memory_order_acquire); }
    // The list's blob, encoded under the record's lock.
    platform::Data stringIdsData() const;
    std::string description() const override;

private:
    std::atomic<uint64_t> _character{0};
    std::shared_ptr<ZbRidList> _stringIds;  // under the model's spin lock
};

using ZbCharIndexPtr = std::shared_ptr<ZbCharIndex>;

}  // namespace VEMB_PRISMARA_
