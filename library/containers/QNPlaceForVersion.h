#pragma once
// The class the QNPlaceForVersion table is registered under; its rows never become records.

#include "QNModel.h"

inline namespace RM31_ {

class QNPlaceForVersion : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()
};

}  // namespace RM31_
