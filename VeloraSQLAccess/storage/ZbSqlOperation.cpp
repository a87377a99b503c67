/*
 * Runs a queued update on its entity's connection, from a prepared statement or from SQL text.
 * main() takes the connection lock once and leaves the binding to runUpdates, which the multi form
 * overrides to loop over its argument arrays.
 */
#include "ZbSqlOperation.h"

#include "ZbException.h"
#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

std::shared_ptr<ZbSqlOperation> ZbSqlOperation::initWithEntityUpdateSqlArgs(std::shared_ptr<ZbSqlWriteTarget> entity, std::optional<ZbSqlRef> updateSql, platform::Value args) {
    return make<ZbSqlOperation>(std::move(entity), std::move(updateSql), std::move(args));
}

std::shared_ptr<ZbMultiSqlOperation> ZbMultiSqlOperation::initWithEntityUpdateSqlArgs(std::shared_ptr<ZbSqlWriteTarget> entity, std::optional<ZbSqlRef> updateSql, platform::Value args) {
    return make<ZbMultiSqlOperation>(std::move(entity), std::move(updateSql), std::move(args));
}

void ZbSqlOperation::runUpdates(ZbKPreparedSql& statement) { statement.updateWithArgs(_args); }

void ZbMultiSqlOperation::runUpdates(ZbKPreparedSql& statement) {
    // One statement serves all runs. An exception leaves the loop at the failing run, and nothing
    // here undoes the runs before it.
    for (const platform::Value& args : _args.array()) statement.updateWithArgs(args);
}

void ZbSqlOperation::main() {
    if (!_entity) return;
    // The entity hears of the write however the run ends, so its count of
    // outstanding writes never stays up and its waiters never hang.
    struct Tell {
        ZbSqlWriteTarget& entity;
        ~Tell() { entity.decrementOutstandingWrites(); }
    } tell{*_entity};
    // Without a connection nothing is written, but the early return still counts the write as done
    // through tell.
    std::shared_ptr<ZbKDatabaseManager> db = _entity->databaseMgr();
    if (!db) return;
    std::shared_ptr<ZbKPreparedSql> statement = _updateSql.statement ? _updateSql.statement : ZbKPreparedSql::initWithDBSqlPrepare(db, _updateSql.text, false);
    // Declared after tell, so it is destroyed first: the lock is released before the entity is
    // told.
    ZbKDatabaseLock guard(db->dbLock());
    try {
        runUpdates(*statement);
    } catch (const ZbException& e) {
        // The remaining runs are dropped.
        db->noteCaughtException(e);
    }
}

std::string ZbSqlOperation::description() const { return _updateSql.statement ? _updateSql.statement->description() : _updateSql.text; }

}  // inline namespace VEMB_PRISMARA_
