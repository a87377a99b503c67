#pragma once
// What the class side of the model classes (ZbModelQueries.h) is built on:
// the collections its in-memory families take, and the helpers its families
// share to gather arguments, walk collections and resolve the entity.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "Value.h"
#include "ZbAddress.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbModelSet.h"
#include "ZbQuery.h"
#include "ZbRidList.h"

inline namespace VEMB_PRISMARA_ {

// The models the in-memory families and conversions take: a set or an array.
template <class C>
concept ZbModelCollection = std::same_as<std::remove_cvref_t<C>, ZbModelSet> || std::same_as<std::remove_cvref_t<C>, ZbModelArray>;

// The base of a mix-in whose class has no mix-in above it.
struct ZbModelQueriesRoot {};

namespace zb_model_queries {

using Where = ZbQuery::Where;
using DatabasePtr = std::shared_ptr<ZbDatabase>;

template <class... A>
platform::Value gathered(const Where& where, A&&... args) {
    return platform::Value(ZbQuery::gatherArgs(where, std::forward<A>(args)...));
}

// The elements of an array or a set value.
template <class F>
void forEachElement(const platform::Value& collection, F&& f) {
    if (collection.isArray()) {
        for (const platform::Value& v : collection.array()) f(v);
    } else if (collection.isSet()) {
        for (const platform::Value& v : collection.set()) f(v);
    }
}

inline uint64_t elementCount(const platform::Value& collection) {
    if (auto list = collection.objectAs<ZbRidList>()) return list->count();
    if (collection.isArray()) return collection.array().size();
    if (collection.isSet()) return collection.set().size();
    return 0;
}

inline std::shared_ptr<ZbAddress> addressOf(const platform::Value& v) { return v.objectAs<ZbAddress>(); }
inline std::shared_ptr<ZbAddress> addressOf(const std::shared_ptr<ZbAddress>& a) { return a; }

// The entity of the class in the database (array-form resolution).
inline std::shared_ptr<ZbEntity> entityForClassInDatabase(const ZbModelClass& modelClass, const DatabasePtr& database) {
    if (database == ZbDatabase::noDatabase()) return nullptr;
    DatabasePtr db = database ? database : ZbDatabase::defaultDatabaseForModelClass(modelClass);
    return db ? db->entityForClass(&modelClass) : nullptr;
}

// The entity of the class through the query (query-form resolution).
inline std::shared_ptr<ZbEntity> entityForClassFromQuery(const ZbModelClass& modelClass, const ZbQueryPtr& query) {
    return query ? query->chooseEntityForModelClass(&modelClass) : nullptr;
}

// Runs f on the entity, or answers R{} (nil, NO, 0, empty) without one.
template <class R, class F>
R onEntity(const std::shared_ptr<ZbEntity>& entity, F&& f) {
    if (!entity) return R{};
    return f(*entity);
}

// "modelId" is read through the boxed getter.
inline std::string selectorNameForField(const std::string& name) { return name == ZbModelId ? std::string("modelIdAsNumber") : name; }

}  // namespace zb_model_queries

}  // namespace VEMB_PRISMARA_
