#pragma once
// The entity of a table whose rows become models of class M: the row loader
// reads column 0 as the model id and hands each further auto-loaded column to
// the binding its declaration carries, so positions follow the declarations.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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
        // Column 0 as an integer; only a 0 may be a NULL, which the other path takes.
        const int64_t rowId = rs.longLongForColumnIndex(0);
        std::shared_ptr<ZbDatabase> db = database();
        std::shared_ptr<M> model;
        // The usual case, this entity being the database's entity for M, gives
        // the model initWithModelId:inDatabase: would, without a look-up per row.
        if (rowId != 0 && db != ZbDatabase::noDatabase() && db->entityForClassIs(&M::staticClass(), this, _entityForClassMemo)) {
            std::shared_ptr<ZbEntity> self = weak_from_this().lock();
            if (self) model = ZbModel::makeFilledRowWithModelIdForEntity<M>(static_cast<uint64_t>(rowId), std::move(self), db->isVault());
        }
        if (!model) {
            model = ZbModel::makeWithModelIdInDatabase<M>(rs.intNumberForColumnIndex(0), std::move(db));
            if (!model) return nullptr;
            model->setIsPersisted();
        }
        for (const Step& step : loadSteps()) step.load(*model, rs, step.column, *this);
        model->endRowFill();
        return model;
    }

private:
    // One step per bound auto-loaded column after the id, in select order;
    // made once, as the select's column list is.
    struct Step {
        ZbColumnBinding::LoadFn load;
        int column;
    };
    const std::vector<Step>& loadSteps() {
        std::call_once(_loadStepsOnce, [this] {
            int column = 0;
            for (const ZbFieldDefPtr& def : fieldDefs()) {
                if (def->isLazyLoaded()) continue;
                if (column > 0 && def->binding()) _loadSteps.push_back(Step{def->binding().load, column});
                ++column;
            }
        });
        return _loadSteps;
    }

    std::atomic<uint64_t> _entityForClassMemo{0};
    std::once_flag _loadStepsOnce;
    std::vector<Step> _loadSteps;
};

}  // namespace VEMB_PRISMARA_
