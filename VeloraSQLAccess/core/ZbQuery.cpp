/*
 * Builds query objects and resolves the entity a query runs against. Both makers end in the same
 * field-filling code, which only stores what it is given. The entity is looked up later, when
 * chooseEntityForModelClass is called, and then kept in the query.
 */
#include "ZbQuery.h"

#include "ZbDatabase.h"
#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

platform::Array ZbQuery::gatherArgsArray(const Where& where, platform::Array given) {
    if (!where) return {};
    // For "a = ? AND b = ?" the size becomes 2: one given argument gains a null second, and of
    // three the last is dropped.
    given.resize(ZbKPreparedSql::countBindPoints(ZbSqlRef(*where)));
    return given;
}

std::shared_ptr<ZbQuery> ZbQuery::queryFromEntityWithCancelerLimitWhereArgs(std::shared_ptr<ZbEntity> entity, std::shared_ptr<ZbKCanceler> canceler,
                                                                            uint64_t limit, Where where, platform::Value args) {
    auto q = queryFromDatabaseWithCancelerLimitWhereArgs(nullptr, std::move(canceler), limit, std::move(where), std::move(args));
    q->_entity = std::move(entity);
    return q;
}

std::shared_ptr<ZbQuery> ZbQuery::queryFromDatabaseWithCancelerLimitWhereArgs(std::shared_ptr<ZbDatabase> database, std::shared_ptr<ZbKCanceler> canceler,
                                                                              uint64_t limit, Where where, platform::Value args) {
    auto q = std::make_shared<ZbQuery>();
    q->_database = std::move(database);
    q->_canceler = std::move(canceler);
    q->_where = std::move(where);
    q->_args = std::move(args);
    q->_limit = limit;
    return q;
}

std::shared_ptr<ZbEntity> ZbQuery::chooseEntityForModelClass(const platform::ClassDescriptor* modelClass) {
    // A kept entity wins whatever class is passed, so a query reused for another model class needs
    // its entity reset first.
    if (_entity) return _entity;
    if (_database && _database == ZbDatabase::noDatabase()) return nullptr;
    // The default database is kept even if the entity lookup below finds nothing.
    if (!_database) _database = ZbDatabase::defaultDatabaseForModelClass(modelClass);
    if (!_database) return nullptr;
    // A nil answer is not kept, so the next call resolves again.
    _entity = _database->entityForClass(modelClass);
    return _entity;
}

std::string ZbQuery::description() const {
    return "ZbQuery: where: " + (_where ? *_where : std::string("(nil)")) + " args: " + _args.description() + " limit: " + std::to_string(_limit);
}

}  // namespace VEMB_PRISMARA_
