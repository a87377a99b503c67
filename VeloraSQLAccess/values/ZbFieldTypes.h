#pragma once
// Field kinds, field options and the special column names shared by every
// entity and model.

#include <cstdint>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

// A column's kind; the kinds of a pair store the same SQL type and differ
// only in how a model holds the value.
enum ZbFieldType : int32_t {
    kVarchar = 0,
    kVarcharPrimaryKey = 1,
    kIntegerPrimaryKey = 3,
    kIntegerAsNumber = 4,
    kInteger = 5,
    kBool = 7,
    kDecimal = 10,
    kDecimalAsNumber = 11,
    kTimestamp = 15,
    kTimestampAsTimeInterval = 16,
    kDataBlob = 20,
};

// Option bits of a column declaration.
enum ZbFieldOptions : int32_t {
    kCreateIndex = 1,
    kLazyLoad = 2,
    kDerivedField = 4,
    kRidIndex = 16,
    kNullOnlyRidIndex = 32,
};

extern const char* const ZbModelId;      // "modelId"
extern const char* const ZbUuid;         // "uuid"
extern const char* const ZbCreateDate;   // "createDate"
extern const char* const ZbModDate;      // "modDate"
extern const char* const ZbIsInTrash;    // "isInTrash"
extern const char* const ZbIsDeleted;    // "isDeleted"
extern const char* const ZbMaxModelId;   // "max(modelId)"
extern const char* const ZbRowId;        // "rowId"
extern const char* const ZbSelf;         // "self"
extern const char* const ZbDatabaseFakeUUID;  // "<no database>"

// The shared boxed YES and NO.
extern const platform::Value gKTrue;
extern const platform::Value gKFalse;

}  // namespace VEMB_PRISMARA_
