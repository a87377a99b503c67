#pragma once
// An image the host shows (an icon): where it comes from and the size to show it at.

#include <memory>
#include <mutex>
#include <string>

#include "Value.h"

class VEImage : public platform::Object {
public:
    VEImage(std::string name, std::string path) : m_name(std::move(name)), m_path(std::move(path)) {}
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }

    // The size to show it at, in points: the size set, else the pixel size
    // of its file (JPEG or PNG), else 0 by 0.
    double width() const;
    double height() const;
    void setSize(double width, double height);
    bool scalesWhenResized() const;
    void setScalesWhenResized(bool scales);

private:
    void sizeOfFileLocked() const;

    const std::string m_name;
    const std::string m_path;
    mutable std::mutex m_mutex;
    mutable bool m_sizeKnown = false;
    mutable double m_width = 0, m_height = 0;
    bool m_scalesWhenResized = false;
};
