#pragma once
// The note table: rows become QNNote records. The library database does not
// create or register it.

#include <memory>
#include <string>

#include "QNNote.h"
#include "ZbTableEntity.h"

inline namespace RM31_ {

class QNNoteEntity : public ZbTableEntity<QNNote> {
public:
    QNNoteEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);
    // Inserts the note's row; a note without a create date gets the current
    // date, in the row and in the record. Nothing on a read-only connection.
    void persistModel(ZbModel& model) override;
};

}  // namespace RM31_
