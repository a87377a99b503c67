/*
 * Holds an image's display size and finds it lazily: the first width or height without a set size
 * reads the file under the mutex, and later calls use the stored numbers.
 */
#include "VEImage.h"

#include "ImageSize.h"

void VEImage::sizeOfFileLocked() const {
    if (m_sizeKnown) return;
    // Set before the read, so a file that yields no size is tried once and stays 0 by 0.
    m_sizeKnown = true;
    if (auto pixels = platform::imagePixelSize(m_path)) {
        m_width = static_cast<double>(pixels->width);
        m_height = static_cast<double>(pixels->height);
    }
}

double VEImage::width() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    sizeOfFileLocked();
    return m_width;
}

double VEImage::height() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    sizeOfFileLocked();
    return m_height;
}

void VEImage::setSize(double width, double height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps a later width() or height() from replacing the set size with the file's.
    m_sizeKnown = true;
    m_width = width;
    m_height = height;
}

bool VEImage::scalesWhenResized() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scalesWhenResized;
}

void VEImage::setScalesWhenResized(bool scales) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scalesWhenResized = scales;
}
