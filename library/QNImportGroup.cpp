#include "QNImportGroup.h"

inline namespace RM31_ {

std::string QNImportGroup::upgradeImportGroupName(std::string_view name) { return std::string(name.substr(0, name.find(" -"))); }

}  // namespace RM31_
