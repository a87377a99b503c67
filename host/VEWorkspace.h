#pragma once
// The desktop's workspace: launching applications, showing files in the
// file browser, the icons of files, finding applications and the kind of a
// file. Nothing here opens anything: each request is recorded for whoever
// wants to see it, and answered as when nothing is installed.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VEImage;

class VEWorkspace {
public:
    struct Request {
        std::string operation;  // the operation's selector, "launchApplication:" ...
        std::vector<std::string> arguments;
        friend bool operator==(const Request&, const Request&) = default;
    };

    static VEWorkspace& sharedWorkspace();

    // False: no application is launched.
    bool launchApplication(const std::string& name);
    // False: no file browser is shown. An empty root path means none.
    bool selectFileInFileViewerRootedAtPath(const std::string& path, const std::string& rootPath);
    // An image standing for the file's icon.
    std::shared_ptr<VEImage> iconForFile(const std::string& path);
    // The path of the application with this four-character creator code;
    // nothing, as no application registry exists here.
    std::optional<std::string> applicationPathForCreatorCode(const std::string& creatorCode);
    // The kind text of a file URL ("JPEG image", "Folder" ...), from a small
    // table of extensions; nothing for a file that does not exist or a kind
    // the table does not know.
    std::optional<std::string> kindStringForFileURL(const std::string& url);

    // Every request so far, oldest first.
    std::vector<Request> requests() const;
    void clearRequests();

private:
    VEWorkspace() = default;
    void record(std::string operation, std::vector<std::string> arguments);

    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};
