#pragma once
// The class the QNVersionFaceContent table is registered under; its rows never become records.

#include "QNModel.h"

inline namespace RM31_ {

class QNVersionFaceContent : public QNModel {
public:
    PLATFORM_DECLARE_CLASS()
};

}  // namespace RM31_
