#pragma once
// An image the host shows (an icon): where it comes from and the size to show it at.

#include <memory>
#include <string>

#include "Value.h"

class VEImage : public platform::Object {
public:
    VEImage(std::string name, std::string path) : m_name(std::move(name)), m_path(std::move(path)) {}
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

private:
    const std::string m_name;
    const std::string m_path;
};
