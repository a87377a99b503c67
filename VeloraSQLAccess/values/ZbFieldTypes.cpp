/*
 * Gives the names and boxed booleans declared in the header their single definitions, so that all
 * users refer to the same objects instead of a copy per source file.
 */
#include "ZbFieldTypes.h"

inline namespace VEMB_PRISMARA_ {

const char* const ZbModelId = "modelId";
const char* const ZbUuid = "uuid";
const char* const ZbCreateDate = "createDate";
const char* const ZbModDate = "modDate";
const char* const ZbIsInTrash = "isInTrash";
const char* const ZbIsDeleted = "isDeleted";
const char* const ZbMaxModelId = "max(modelId)";
const char* const ZbRowId = "rowId";
const char* const ZbSelf = "self";
const char* const ZbDatabaseFakeUUID = "<no database>";

const platform::Value gKTrue(true);
const platform::Value gKFalse(false);

}  // namespace VEMB_PRISMARA_
