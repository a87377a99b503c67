#pragma once
// One query on a connection, every row handed to a callback: for the plug-in's
// reads of whole tables, where no models are wanted.

#include <memory>
#include <string>

#include "Value.h"
#include "ZbKDatabaseManager.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"

template <class F>
void forEachRow(const std::shared_ptr<ZbKDatabaseManager>& connection, const std::string& sql, const platform::Value& args, F&& f) {
    if (!connection) return;
    auto statement = ZbKPreparedSql::initWithDBSqlPrepare(connection, sql, false);
    ZbKResultSetPtr rs = statement->queryWithArgs(args.isArray() ? args : platform::Value(platform::Array{}));
    while (rs && rs->next()) f(*rs);
    if (rs) rs->close();
}
