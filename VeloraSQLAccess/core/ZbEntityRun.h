#pragma once
// Helpers shared by the entity's source files (not part of the interface):
// walking boxed id collections, running a select under the entity's
// exception policy, and the query forms of the families.
//
// Exception policy of every catch site of the entity: the platform's
// exceptions (what the SQL layer raises) end the run with what was read;
// any other exception passes on. Result sets are closed on every path.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Exception.h"
#include "Value.h"
#include "ZbEntity.h"
#include "ZbKResultSet.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {
namespace entity_run {

// Calls f(id) for every element of a row-id list or a collection of boxed ids.
template <class F>
void forEachId(const platform::Value& ids, F&& f) {
    if (auto list = ids.objectAs<ZbRidList>()) {
        list->forEachRid([&](uint64_t rid) { f(platform::Value(static_cast<unsigned long long>(rid))); });
    } else if (ids.isArray()) {
        for (const platform::Value& v : ids.array()) f(v);
    } else if (ids.isSet()) {
        for (const platform::Value& v : ids.set()) f(v);
    }
}

inline uint64_t collectionCount(const platform::Value& c) {
    if (auto list = c.objectAs<ZbRidList>()) return list->count();
    if (c.isArray()) return c.array().size();
    if (c.isSet()) return c.set().size();
    return 0;
}

// Runs a built statement: waits for the entity's queued writes first (before
// the connection lock is taken), then hands the rows to `read`. Answers true
// when a platform exception ended the run.
template <class Read>
bool runSelect(ZbEntity& entity, const ZbPreparedSqlPtr& statement, const platform::Value& args, const std::shared_ptr<ZbKCanceler>& canceler,
               bool checksClosing, Read&& read) {
    entity.waitForOutstandingWrites();
    if (checksClosing && entity.entityIsClosing()) return false;
    if (!statement) return false;
    ZbKResultSetPtr rs;
    try {
        rs = statement->queryWithArgsCanceler(args, canceler);
        if (rs) read(*rs);
    } catch (const platform::Exception&) {
        (void)entity._logErrors();
        if (rs) rs->close();
        return true;
    } catch (...) {
        if (rs) rs->close();
        throw;
    }
    if (rs) rs->close();
    return false;
}

// The query form of a family: a nil query runs the family with no clause and
// a null argument array (which runs nothing); `run` takes the clause, the
// arguments and the canceler, and a family without a canceler ignores it.
template <class Run>
auto fromQuery(const ZbQueryPtr& query, Run&& run) {
    static const std::shared_ptr<ZbKCanceler> kNone;
    if (!query) return run(ZbQuery::Where(std::nullopt), platform::Value(), kNone);
    return run(query->where(), query->args(), query->canceler());
}

}  // namespace entity_run
}  // namespace VEMB_PRISMARA_
