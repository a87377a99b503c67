/*
 * Stands in for a desktop: launching, showing, icon and application lookups are written to a
 * request log and answered with a fixed or locally made result. The log is guarded by a mutex and
 * read as a copy. Only the kind lookup consults the file system, and it leaves no entry in the
 * log.
 */
#include "VEWorkspace.h"

#include <algorithm>
#include <cctype>

#include "FileAttributes.h"
#include "FileURL.h"
#include "Strings.h"
#include "VEImage.h"

VEWorkspace& VEWorkspace::sharedWorkspace() {
    static VEWorkspace workspace;
    return workspace;
}

void VEWorkspace::record(std::string operation, std::vector<std::string> arguments) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(Request{std::move(operation), std::move(arguments)});
}

bool VEWorkspace::launchApplication(const std::string& name) {
    record("launchApplication:", {name});
    return false;
}

bool VEWorkspace::selectFileInFileViewerRootedAtPath(const std::string& path, const std::string& rootPath) {
    record("selectFile:inFileViewerRootedAtPath:", {path, rootPath});
    return false;
}

std::shared_ptr<VEImage> VEWorkspace::iconForFile(const std::string& path) {
    record("iconForFile:", {path});
    return std::make_shared<VEImage>(platform::lastPathComponent(path), path);
}

std::optional<std::string> VEWorkspace::applicationPathForCreatorCode(const std::string& creatorCode) {
    record("applicationPathForCreatorCode:", {creatorCode});
    return std::nullopt;
}

// The folder test comes before the extension, so a folder named a.jpg is a "Folder". A file must
// exist before its extension counts: an existing IMG.JPG is lowered to "jpg" and gives "JPEG
// image".
std::optional<std::string> VEWorkspace::kindStringForFileURL(const std::string& url) {
    std::optional<std::string> path = platform::pathOfFileURL(url);
    if (!path) return std::nullopt;
    if (platform::directoryExistsAtPath(*path)) return std::string("Folder");
    if (!platform::fileExistsAtPath(*path)) return std::nullopt;
    std::string extension = platform::pathExtension(*path);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::pair<const char*, const char*> kinds[] = {
        {"jpg", "JPEG image"}, {"jpeg", "JPEG image"},      {"png", "PNG image"},      {"tif", "TIFF image"},
        {"tiff", "TIFF image"}, {"heic", "HEIF image"},     {"mov", "QuickTime movie"}, {"mp4", "MPEG-4 movie"},
        {"m4v", "MPEG-4 movie"}, {"mp3", "MP3 audio"},      {"m4a", "MPEG-4 audio"},    {"wav", "Waveform audio"},
        {"txt", "Plain text"},
    };
    for (const auto& [ext, kind] : kinds) {
        if (extension == ext) return std::string(kind);
    }
    return std::nullopt;
}

std::vector<VEWorkspace::Request> VEWorkspace::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void VEWorkspace::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}
