/*
 * Maps the note table's columns to QNNote setters and writes a note back as a row. Reading is
 * driven by the bindings made in the constructor, writing by a hand-built argument list in
 * persistModel, so a column added, removed or moved in one must be changed in the other.
 */
#include "QNNoteEntity.h"

#include "DateTime.h"
#include "ZbColumnBinding.h"
#include "ZbFieldTypes.h"

inline namespace RM31_ {

using platform::Array;
using platform::Value;

QNNoteEntity::QNNoteEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database)
    : ZbTableEntity<QNNote>(std::move(tableName), std::move(databaseManager), database) {
    addFieldWithType("modelId", kIntegerPrimaryKey);
    addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex, zbBindText<&QNNote::cacheUuid>());
    addFieldWithTypeOptions("attachedToClassType", kInteger, 0, zbBindInt32<&QNNote::cacheAttachedToClassType>());
    addFieldWithTypeOptions("attachedToUuid", kVarchar, kCreateIndex, zbBindText<&QNNote::cacheAttachedToUuid>());
    addFieldWithTypeOptions("propertyKey", kVarchar, kCreateIndex, zbBindInternedText<&QNNote::cachePropertyKey>());
    addFieldWithTypeOptions("note", kVarchar, 0, zbBindText<&QNNote::cacheNote>());
    addFieldWithTypeOptions("createDate", kTimestamp, 0, zbBindInterval<&QNNote::cacheCreateDateAsInterval>());
    addFieldWithTypeOptions("data", kDataBlob, 0, zbBindData<&QNNote::cacheData>());
    setModelClass(&QNNote::staticClass());
    setCanFlushModels(true);
}

void QNNoteEntity::persistModel(ZbModel& model) {
    auto* note = dynamic_cast<QNNote*>(&model);
    // A record of another class, or a missing writable connection, ends the call before the record
    // is cached, dated or marked as persisted.
    if (!note || !writableConnection()) return;
    // shared_from_this needs the note to be owned by a shared_ptr already.
    cacheModel(model.shared_from_this());
    // The date is set on the record before the arguments are gathered, so the row and the record
    // carry the same one.
    if (!note->createDate()) note->cacheCreateDate(platform::now());
    auto text = [](const std::optional<std::string>& v) { return v ? Value(*v) : Value(); };
    // Eight values for the eight columns, in the order the constructor adds them. A missing text
    // or data must still take its place, or the values after it would shift to the wrong columns.
    Array args;
    args.push_back(model.modelIdAsNumber());
    addObjectOrNullToArray(text(note->uuid()), args);
    args.push_back(Value(static_cast<long long>(note->attachedToClassType())));
    addObjectOrNullToArray(text(note->attachedToUuid()), args);
    addObjectOrNullToArray(text(note->propertyKey()), args);
    addObjectOrNullToArray(text(note->note()), args);
    args.push_back(Value(note->createDateAsInterval()));
    std::optional<platform::Data> data = note->data();
    addObjectOrNullToArray(data ? Value(std::move(*data)) : Value(), args);
    executeUpdateWithArgs(persistModelSql(), Value(std::move(args)));
    model.setIsPersisted();
}

}  // namespace RM31_
