#pragma once
// A query as a value: a where clause with its arguments, for one entity or
// one database, with a canceler and a limit. The limit is carried for the
// caller; the entity query families do not read it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"
#include "ZbKDatabaseManager.h"

namespace platform {
class ClassDescriptor;
}

inline namespace VEMB_PRISMARA_ {

class ZbDatabase;
class ZbEntity;
class ZbKCanceler;

class ZbQuery : public platform::Object {
public:
    using Where = std::optional<std::string>;

    // The arguments of a variadic form: one for each "?" of the clause (so
    // "#?" takes one, the collection), a nil pointer binding null; missing
    // ones bind null, extra ones are dropped. None for a nil clause.
    template <class... A>
    static platform::Array gatherArgs(const Where& where, A&&... args) {
        return gatherArgsArray(where, ZbKDatabaseManager::packArgs(std::forward<A>(args)...));
    }
    static platform::Array gatherArgsArray(const Where& where, platform::Array given);

    // The two makers every factory ends in.
    static std::shared_ptr<ZbQuery> queryFromEntityWithCancelerLimitWhereArgs(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbKCanceler> canceler,
                                                                              uint64_t limit, Where where, platform::Value args);
    static std::shared_ptr<ZbQuery> queryFromDatabaseWithCancelerLimitWhereArgs(std::shared_ptr<ZbDatabase> database, std::shared_ptr<ZbKCanceler> canceler,
                                                                                uint64_t limit, Where where, platform::Value args);

    // Array forms (a null args value is a nil array: the families run nothing).
    static std::shared_ptr<ZbQuery> queryFromEntityWhereArgs(std::shared_ptr<ZbEntity> entity, Where where, platform::Value args) {
        return queryFromEntityWithCancelerLimitWhereArgs(std::move(entity), nullptr, 0, std::move(where), std::move(args));
    }
    static std::shared_ptr<ZbQuery> queryFromEntityWithCancelerWhereArgs(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbKCanceler> canceler, Where where,
                                                                         platform::Value args) {
        return queryFromEntityWithCancelerLimitWhereArgs(std::move(entity), std::move(canceler), 0, std::move(where), std::move(args));
    }
    static std::shared_ptr<ZbQuery> queryFromDatabaseWhereArgs(std::shared_ptr<ZbDatabase> database, Where where, platform::Value args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(std::move(database), nullptr, 0, std::move(where), std::move(args));
    }
    static std::shared_ptr<ZbQuery> queryFromDatabaseWithCancelerWhereArgs(std::shared_ptr<ZbDatabase> database, std::shared_ptr<ZbKCanceler> canceler,
                                                                           Where where, platform::Value args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(std::move(database), std::move(canceler), 0, std::move(where), std::move(args));
    }

    // Variadic forms: the clause is followed by one argument per "?".
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromEntityWhere(std::shared_ptr<ZbEntity> entity, const Where& where, A&&... args) {
        return queryFromEntityWithCancelerLimitWhereArgs(std::move(entity), nullptr, 0, where, platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromEntityLimitWhere(std::shared_ptr<ZbEntity> entity, uint64_t limit, const Where& where, A&&... args) {
        return queryFromEntityWithCancelerLimitWhereArgs(std::move(entity), nullptr, limit, where, platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromEntityWithCancelerWhere(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbKCanceler> canceler, const Where& where,
                                                                     A&&... args) {
        return queryFromEntityWithCancelerLimitWhereArgs(std::move(entity), std::move(canceler), 0, where,
                                                         platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    // For no database yet: the model class chooses it (chooseEntityForModelClass).
    template <class... A>
    static std::shared_ptr<ZbQuery> queryWhere(const Where& where, A&&... args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(nullptr, nullptr, 0, where, platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromDatabaseWhere(std::shared_ptr<ZbDatabase> database, const Where& where, A&&... args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(std::move(database), nullptr, 0, where, platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromDatabaseLimitWhere(std::shared_ptr<ZbDatabase> database, uint64_t limit, const Where& where, A&&... args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(std::move(database), nullptr, limit, where,
                                                           platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }
    template <class... A>
    static std::shared_ptr<ZbQuery> queryFromDatabaseWithCancelerWhere(std::shared_ptr<ZbDatabase> database, std::shared_ptr<ZbKCanceler> canceler,
                                                                       const Where& where, A&&... args) {
        return queryFromDatabaseWithCancelerLimitWhereArgs(std::move(database), std::move(canceler), 0, where,
                                                           platform::Value(gatherArgs(where, std::forward<A>(args)...)));
    }

    // new: every field nil or 0.
    ZbQuery() = default;

    const Where& where() const { return _where; }
    void setWhere(Where where) { _where = std::move(where); }
    // An Array value, or null for a nil array.
    const platform::Value& args() const { return _args; }
    void setArgs(platform::Value args) { _args = std::move(args); }
    const std::shared_ptr<ZbDatabase>& db() const { return _database; }
    void setDb(std::shared_ptr<ZbDatabase> database) { _database = std::move(database); }
    const std::shared_ptr<ZbEntity>& entity() const { return _entity; }
    void setEntity(std::shared_ptr<ZbEntity> entity) { _entity = std::move(entity); }
    const std::shared_ptr<ZbKCanceler>& canceler() const { return _canceler; }
    void setCanceler(std::shared_ptr<ZbKCanceler> canceler) { _canceler = std::move(canceler); }
    uint64_t limit() const { return _limit; }
    void setLimit(uint64_t limit) { _limit = limit; }
    bool hasLimit() const { return _limit != 0; }

    // The query's entity; else the entity of the class in the query's
    // database (the class's default database when it has none), which the
    // query then keeps. nullptr for the no-database placeholder or a class
    // without an open entity.
    std::shared_ptr<ZbEntity> chooseEntityForModelClass(const platform::ClassDescriptor* modelClass);

    std::string description() const override;

private:
    Where _where;
    platform::Value _args;
    std::shared_ptr<ZbDatabase> _database;
    std::shared_ptr<ZbEntity> _entity;
    std::shared_ptr<ZbKCanceler> _canceler;
    uint64_t _limit = 0;
};

using ZbQueryPtr = std::shared_ptr<ZbQuery>;

}  // namespace VEMB_PRISMARA_
