#pragma once
// The option bits a database subclass opens with, and the synchronicity
// levels of setSynchronicity.

#include <cstdint>

inline namespace VEMB_PRISMARA_ {

using ZbDatabaseOptions = int32_t;

enum : ZbDatabaseOptions {
    kOpenReadOnly = 0x10,
};

enum : int64_t {
    kDBSynchronousOff = 0,
    kDBSynchronousNormal = 1,
    kDBSynchronousFull = 2,
};

}  // namespace VEMB_PRISMARA_
