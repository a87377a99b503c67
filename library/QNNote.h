#pragma once
// One row of the note table: a short text, optionally with data, attached
// under a property key to a master, version, album or folder. The library
// database does not register the table, so no note is read by this system.

#include <cstdint>
#include <optional>
#include <string>

#include "ClassDescriptor.h"
#include "DateTime.h"
#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

extern const char* const QNNoteTableName;
extern const char* const QNNoteChangeTableName;

// The owner classes of attachedToClassType.
enum QNNoteOwnerClassType : int32_t {
    kQNNoteAttachedToMaster = 1,
    kQNNoteAttachedToVersion = 2,
    kQNNoteAttachedToAlbum = 3,
    kQNNoteAttachedToFolder = 4,
};

class QNNote : public QNModel, public ZbModelQueries<QNNote> {
public:
    PLATFORM_DECLARE_CLASS()

    // "uuid", "attachedToUuid", "propertyKey", "note", "data", "createDate";
    // a key whose value is missing is left out.
    platform::Value infoDictionary() const override;
    // Seconds since 2001-01-01; 0 for none.
    void cacheCreateDate(const std::optional<platform::Date>& date) { cacheCreateDateAsInterval(date ? date->seconds : 0.0); }
    std::optional<platform::Date> createDate() const override {
        const double v = createDateAsInterval();
        return v == 0.0 ? std::nullopt : std::optional<platform::Date>(platform::Date{v});
    }
    void cacheCreateDateAsInterval(double v) { lockedSet(m_createDate, v); }
    double createDateAsInterval() const { return lockedGet(m_createDate); }
    void cacheData(std::optional<platform::Data> v) { lockedSet(m_data, std::move(v)); }
    std::optional<platform::Data> data() const { return lockedGet(m_data); }
    void cacheNote(std::optional<std::string> v) { lockedSet(m_note, std::move(v)); }
    std::optional<std::string> note() const { return lockedGet(m_note); }
    void cachePropertyKey(std::optional<std::string> v) { lockedSet(m_propertyKey, std::move(v)); }
    std::optional<std::string> propertyKey() const { return lockedGet(m_propertyKey); }
    void cacheAttachedToUuid(std::optional<std::string> v) { lockedSet(m_attachedToUuid, std::move(v)); }
    std::optional<std::string> attachedToUuid() const { return lockedGet(m_attachedToUuid); }
    void cacheAttachedToClassType(int32_t v) { lockedSet(m_attachedToClassType, v); }
    int32_t attachedToClassType() const { return lockedGet(m_attachedToClassType); }
    // The owner class of the code; nullptr for any other code.
    const platform::ClassDescriptor* attachedToClass() const;

private:
    int32_t m_attachedToClassType = 0;
    std::optional<std::string> m_attachedToUuid;
    std::optional<std::string> m_propertyKey;
    std::optional<std::string> m_note;
    double m_createDate = 0;
    std::optional<platform::Data> m_data;
};

}  // namespace RM31_
