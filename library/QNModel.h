#pragma once
// The base of every library record, and the values records and queries share.

#include <cstdint>
#include <memory>
#include <mutex>

#include "Value.h"
#include "ZbUuidModel.h"

inline namespace RM31_ {

class QNDatabase;

class QNModel : public ZbUuidModel {
public:
    PLATFORM_DECLARE_CLASS()

    // The record's database typed as the library database: the placeholder
    // when the record belongs to no table, never nullptr.
    std::shared_ptr<QNDatabase> qnDatabase() const;
    // The database of the first record that has a real one; nullptr when none has.
    static std::shared_ptr<QNDatabase> qnDatabaseForModels(const platform::Array& models);
    // Records that prefetch hide this; the default only says it was not done.
    static void prefetchRelationshipsForObjects(const platform::ValueSet& relationships, const platform::Array& objects,
                                                const char* receivingClass = "QNModel");

    // Boxed YES and NO that queries bind for boolean columns, and the marker
    // of a lazily read column found empty. Made once, never released.
    static const platform::Value& trueValue();
    static const platform::Value& falseValue();
    static const platform::Value& nullValue();

protected:
    // The bits of a record's own flags word, under the record's spin lock.
    bool ownFlag(const uint32_t& word, uint32_t mask) const {
        std::lock_guard<platform::SpinLock> g(_spinlock);
        return (word & mask) != 0;
    }
    void setOwnFlag(uint32_t& word, uint32_t mask, bool on) const {
        if (filling()) {
            word = on ? (word | mask) : (word & ~mask);
            return;
        }
        std::lock_guard<platform::SpinLock> g(_spinlock);
        word = on ? (word | mask) : (word & ~mask);
    }
};

// The names records and queries use for the shared values.
inline const platform::Value& gQNTrue() { return QNModel::trueValue(); }
inline const platform::Value& gQNFalse() { return QNModel::falseValue(); }
inline const platform::Value& g_null() { return QNModel::nullValue(); }

}  // namespace RM31_
