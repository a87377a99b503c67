/*
 * Registers the class descriptor shared by the metadata property tables and switches off record
 * creation for them, leaving the rest to ZbEntity.
 */
#include "QNSearchPropertyEntity.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNSearchPropertyEntity::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNSearchPropertyEntity>("QNSearchPropertyEntity", nullptr).build();
    return d;
}

QNSearchPropertyEntity::QNSearchPropertyEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager,
                                               const std::shared_ptr<ZbDatabase>& database)
    : ZbEntity(std::move(tableName), std::move(databaseManager), database) {
    // Rows of these tables are never turned into model objects, so this must hold for each derived
    // table.
    setCanCreateModels(false);
}

}  // namespace RM31_
