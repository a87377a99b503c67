/*
 * Runs a commit on the connection it holds, as a queued operation. The flag is read when main()
 * runs, so setBeginNewTransaction still counts until then.
 */
#include "ZbSqlCommitOperation.h"

#include "ZbKDatabaseManager.h"

inline namespace VEMB_PRISMARA_ {

std::shared_ptr<ZbSqlCommitOperation> ZbSqlCommitOperation::initWithDatabaseMgrBeginNewTransaction(std::shared_ptr<ZbKDatabaseManager> dbMgr, bool beginNewTransaction) {
    if (!dbMgr) return nullptr;
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<ZbSqlCommitOperation>(new ZbSqlCommitOperation(std::move(dbMgr), beginNewTransaction));
}

void ZbSqlCommitOperation::main() {
    if (_beginNewTransaction) {
        _dbMgr->commitAndBeginNewTransaction();
    } else {
        _dbMgr->commit();
    }
}

std::string ZbSqlCommitOperation::description() const { return "commit of dbMgr: " + _dbMgr->description(); }

}  // inline namespace VEMB_PRISMARA_
