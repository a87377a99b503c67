#pragma once
// Text helpers of the SQL layer.

#include <string>
#include <string_view>

inline namespace VEMB_PRISMARA_ {

// "name" with every '"' doubled: a table, column or index name written into
// SQL can never change the statement around it.
std::string zbQuoteIdentifier(std::string_view name);
// Unicode case mapping, independent of the locale.
std::string zbLowercase(std::string_view text);
std::string zbUppercase(std::string_view text);
// The last component of a path, trailing slashes ignored.
std::string zbLastPathComponent(std::string_view path);

}  // inline namespace VEMB_PRISMARA_
