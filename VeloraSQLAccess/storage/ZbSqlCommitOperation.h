#pragma once
// Commits a connection's transaction from its background queue, optionally
// beginning a new one.

#include <memory>
#include <string>

#include "ZbQueueSupport.h"

inline namespace VEMB_PRISMARA_ {

class ZbKDatabaseManager;

class ZbSqlCommitOperation : public ZbOperation {
public:
    // nullptr without a connection.
    static std::shared_ptr<ZbSqlCommitOperation> initWithDatabaseMgrBeginNewTransaction(std::shared_ptr<ZbKDatabaseManager> dbMgr, bool beginNewTransaction);

    const std::shared_ptr<ZbKDatabaseManager>& dbMgr() const { return _dbMgr; }
    void setBeginNewTransaction(bool v) { _beginNewTransaction = v; }
    bool beginNewTransaction() const { return _beginNewTransaction; }
    void run() { main(); }
    void main() override;
    std::string description() const override;

private:
    ZbSqlCommitOperation(std::shared_ptr<ZbKDatabaseManager> dbMgr, bool beginNewTransaction) : _dbMgr(std::move(dbMgr)), _beginNewTransaction(beginNewTransaction) {}
    std::shared_ptr<ZbKDatabaseManager> _dbMgr;
    bool _beginNewTransaction;
};

}  // inline namespace VEMB_PRISMARA_
