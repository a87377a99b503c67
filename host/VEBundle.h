#pragma once
// A plug-in's bundle: its identifier and the folder of its resources.

#include <string>

class VEBundle {
public:
    VEBundle() = default;
    VEBundle(std::string identifier, std::string resourcePath)
        : m_identifier(std::move(identifier)), m_resourcePath(std::move(resourcePath)) {}

    const std::string& bundleIdentifier() const { return m_identifier; }
    const std::string& resourcePath() const { return m_resourcePath; }
    // "<resources>/<name>.<type>" when that file exists, else "".
    std::string pathForResourceOfType(const std::string& name, const std::string& type) const;

private:
    std::string m_identifier;
    std::string m_resourcePath;
};
