#pragma once
// Text helpers of the SQL layer.

#include <string>
#include <string_view>

inline namespace VEMB_PRISMARA_ {

// "name" with every '"' doubled: a table, column or index name written into
// SQL can never change the statement around it.
std::string zbQuoteIdentifier(std::string_view name);

}  // inline namespace VEMB_PRISMARA_
