#pragma once
// The exception a connection raises when its throw-on-error setting is on.
// what() answers the name ("SQLITE_ERROR", "ZbKDatabaseManager", ...).

#include "Exception.h"

inline namespace VEMB_PRISMARA_ {

class ZbException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

}  // inline namespace VEMB_PRISMARA_
