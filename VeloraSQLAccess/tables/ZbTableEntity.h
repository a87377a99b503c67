#pragma once
// The entity of a table whose rows become models of class M: the row loader
// reads column 0 as the model id and hands each further auto-loaded column to
// the binding its declaration carries, so positions follow the declarations.

#include <memory>

#include "ZbColumnBinding.h"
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
        std::shared_ptr<M> model = ZbModel::makeWithModelIdInDatabase<M>(id, database());
        if (!model) return nullptr;
        model->setIsPersisted();
        int column = 0;
        for (const ZbFieldDefPtr& def : fieldDefs()) {
            if (def->isLazyLoaded()) continue;
            if (column > 0 && def->binding()) def->binding().load(*model, rs, column, *this);
            ++column;
        }
        return model;
    }
};

}  // namespace VEMB_PRISMARA_
