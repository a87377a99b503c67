#pragma once
// zb_list: an eponymous table-valued virtual table that yields the elements of
// a list bound with sqlite3_bind_pointer. A statement whose lists would exceed
// the connection's bound-value limit writes "in (select +value from zb_list(?))"
// in place of "in (?,?,...)"; each element comes out as it would have been bound.

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

struct ZbListSource {
    const std::vector<platform::Value>* values = nullptr;  // array or set elements
    std::vector<int64_t> rids;                             // row ids, ascending
    bool isRids = false;
    size_t size() const { return isRids ? rids.size() : (values ? values->size() : 0); }
};

inline constexpr const char* kZbListPointerType = "zb_list";

int zbRegisterListTable(sqlite3* db);
// A value as a result column, with the mapping of value binding.
void zbResultValue(sqlite3_context* context, const platform::Value& value);

}  // inline namespace VEMB_PRISMARA_
