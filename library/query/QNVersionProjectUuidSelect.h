#pragma once
// The versions whose project uuid is among the values of an inner statement
// (its column, table and where clause); evaluated as a plain node.

#include "QNVersionColumnInSelect.h"

inline namespace RM31_ {

class QNVersionProjectUuidSelect : public QNVersionColumnInSelect {
public:
    QN_SELECT_FACTORIES(QNVersionProjectUuidSelect)
    QNVersionProjectUuidSelect() : QNVersionColumnInSelect("projectUuid") {}
};

}  // namespace RM31_
