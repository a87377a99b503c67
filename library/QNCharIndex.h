#pragma once
// One row of the library's character index: a byte value of the lower-cased,
// decomposed UTF-8 form of the unique strings, with the set of string ids
// whose text holds that byte. A text search intersects the lists of the
// text's bytes before any SQL runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNModel.h"
#include "ZbModelQueries.h"

inline namespace VEMB_PRISMARA_ {
class ZbRidList;
}

inline namespace RM31_ {

class QNCharIndex;
using QNCharIndexPtr = std::shared_ptr<QNCharIndex>;

class QNCharIndex : public QNModel, public ZbModelQueries<QNCharIndex> {
public:
    PLATFORM_DECLARE_CLASS()

    QNCharIndex();
    ~QNCharIndex() override;

    // initWithCharacter:inDatabase: a new uuid, the byte and an empty list.
    // Persisting stores nothing: the table has no insert of its own.
    static QNCharIndexPtr makeWithCharacterInDatabase(uint64_t character, const std::shared_ptr<QNDatabase>& database);
    // The records of the bytes above 0x20 of the text's lower-cased,
    // decomposed UTF-8 form; a byte without a row gets a new record with an
    // empty list that is kept nowhere. nullopt for no qualifying byte.
    static std::optional<std::vector<QNCharIndexPtr>> charIndexesForStringForDatabase(const std::optional<std::string>& text,
                                                                                     const std::shared_ptr<QNDatabase>& database);

    void saveStringIds();
    void removeStringIds(const ZbRidList* ids);
    bool addStringId(uint64_t stringId);
    void setIsDirty(bool dirty);
    bool isDirty() const;
    void cacheStringIds(std::shared_ptr<ZbRidList> ids);
    // A copy: the record's own list changes under its lock.
    std::shared_ptr<ZbRidList> stringIds() const;
    void cacheCharacter(uint64_t character) { _character.store(character, std::memory_order_release); }
    uint64_t character() const { return _character.load(std::memory_order_acquire); }
    std::string description() const override;

private:
    std::atomic<uint64_t> _character{0};
    std::shared_ptr<ZbRidList> _stringIds;  // under the record's spin lock
    bool _isDirty = false;                  // under the record's spin lock
};

}  // namespace RM31_
