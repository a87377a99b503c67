/*
 * Joins folder, name and optional type into a path, and returns it only if the file exists.
 */
#include "VEBundle.h"

#include "FileAttributes.h"

std::string VEBundle::pathForResourceOfType(const std::string& name, const std::string& type) const {
    if (m_resourcePath.empty() || name.empty()) return "";
    std::string path = m_resourcePath + "/" + name + (type.empty() ? "" : "." + type);
    return platform::fileExistsAtPath(path) ? path : "";
}
