#include "QNImportGroup.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNImportGroup::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNImportGroup>("QNImportGroup", &QNModel::staticClass())
            .getter<&QNImportGroup::importYear>("importYear")
            .getter<&QNImportGroup::importMonth>("importMonth")
            .getter<&QNImportGroup::importDay>("importDay")
            .getter<&QNImportGroup::importTime>("importTime")
            .getter<&QNImportGroup::name>("name")
            .build();
    return d;
}

std::string QNImportGroup::upgradeImportGroupName(std::string_view name) { return std::string(name.substr(0, name.find(" -"))); }

}  // namespace RM31_
