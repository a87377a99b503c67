#pragma once
// The versions whose uuid is among the values of an inner statement (its
// column, table and where clause); evaluated as a plain node.

#include "QNVersionColumnInSelect.h"

inline namespace RM31_ {

class QNVersionUuidSelect : public QNVersionColumnInSelect {
public:
    QN_SELECT_FACTORIES(QNVersionUuidSelect)
    QNVersionUuidSelect() : QNVersionColumnInSelect("uuid") {}
};

}  // namespace RM31_
