#pragma once
// One queued update of an entity: runs on the entity's connection under its
// lock, then tells the entity that one outstanding write is done.
// ZbMultiSqlOperation runs one update once per argument array.

#include <memory>
#include <optional>
#include <string>

#include "Value.h"
#include "ZbKPreparedSql.h"
#include "Operation.h"

inline namespace VEMB_PRISMARA_ {

class ZbKDatabaseManager;

// What an SQL operation needs of the entity that queued it.
class ZbSqlWriteTarget {
public:
    virtual ~ZbSqlWriteTarget() = default;
    virtual std::shared_ptr<ZbKDatabaseManager> databaseMgr() const = 0;
    virtual void decrementOutstandingWrites() = 0;
};

class ZbSqlOperation : public platform::Operation {
public:
    // nullptr unless both entity and SQL are given; args may be null (nothing bound).
    static std::shared_ptr<ZbSqlOperation> initWithEntityUpdateSqlArgs(std::shared_ptr<ZbSqlWriteTarget> entity, std::optional<ZbSqlRef> updateSql, platform::Value args);

    const std::shared_ptr<ZbSqlWriteTarget>& entity() const { return _entity; }
    const ZbSqlRef& updateSql() const { return _updateSql; }
    const platform::Value& args() const { return _args; }
    void run() { main(); }
    void main() override;
    std::string description() const override;

protected:
    ZbSqlOperation(std::shared_ptr<ZbSqlWriteTarget> entity, ZbSqlRef updateSql, platform::Value args)
        : _entity(std::move(entity)), _updateSql(std::move(updateSql)), _args(std::move(args)) {}
    template <class T>
    static std::shared_ptr<T> make(std::shared_ptr<ZbSqlWriteTarget> entity, std::optional<ZbSqlRef> updateSql, platform::Value args) {
        // A reference to no statement is no SQL: nothing to queue.
        if (!entity || !updateSql || (!updateSql->statement && updateSql->text.empty())) return nullptr;
        return std::shared_ptr<T>(new T(std::move(entity), std::move(*updateSql), std::move(args)));
    }
    // The update (one run per argument array for the multi form). Caller
    // holds the connection lock: main() takes it once around all runs.
    virtual void runUpdates(ZbKPreparedSql& statement);

    std::shared_ptr<ZbSqlWriteTarget> _entity;
    ZbSqlRef _updateSql;
    platform::Value _args;
};

class ZbMultiSqlOperation : public ZbSqlOperation {
public:
    // args: an array of argument arrays.
    static std::shared_ptr<ZbMultiSqlOperation> initWithEntityUpdateSqlArgs(std::shared_ptr<ZbSqlWriteTarget> entity, std::optional<ZbSqlRef> updateSql, platform::Value args);

protected:
    friend class ZbSqlOperation;
    using ZbSqlOperation::ZbSqlOperation;
    void runUpdates(ZbKPreparedSql& statement) override;
};

}  // inline namespace VEMB_PRISMARA_
