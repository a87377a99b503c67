#pragma once
// The entity of a table whose rows become models of class M: the row loader
// reads column 0 as the model id and hands each further auto-loaded column to
// the binding its declaration carries, so positions follow the declarations.

#include <atomic>
#include <memory>

#include "ZbColumnBinding.h"
#include "ZbDatabase.h"
#include "ZbEntity.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

template <class M>
class ZbTableEntity : public ZbEntity {
public:
    using ZbEntity::ZbEntity;

    bool usesColumnBindings() const override { return true; }

    ZbModelPtr loadModelFromResultSet(ZbKResultSet& rs) override {
        platform::Value id = rs.intNumberForColumnIndex(0);
        std::shared_ptr<ZbDatabase> db = database();
        std::shared_ptr<M> model;
        // The usual case, this entity being the database's entity for M, gives
        // the model initWithModelId:inDatabase: would, without a look-up per row.
        if (!id.isNull() && db != ZbDatabase::noDatabase() && db->entityForClassIs(&M::staticClass(), this, _entityForClassMemo)) {
            std::shared_ptr<ZbEntity> self = weak_from_this().lock();
            if (self) model = ZbModel::makeFilledRowWithModelIdForEntity<M>(id.unsignedLongLongValue(), std::move(self), db->isVault());
        }
        if (!model) {
            model = ZbModel::makeWithModelIdInDatabase<M>(id, std::move(db));
            if (!model) return nullptr;
            model->setIsPersisted();
        }
        int column = 0;
        for (const ZbFieldDefPtr& def : fieldDefs()) {
            if (def->isLazyLoaded()) continue;
            if (column > 0 && def->binding()) def->binding().load(*model, rs, column, *this);
            ++column;
        }
        model->endRowFill();
        return model;
    }

private:
    std::atomic<uint64_t> _entityForClassMemo{0};
};

}  // namespace VEMB_PRISMARA_
