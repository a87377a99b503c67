/*
 * Opens the root, "Models" and "Entities" once, checks each through its descriptor, and then
 * creates and removes files relative to those descriptors, so a folder renamed or replaced later
 * does not redirect the output. Both ways of choosing a root end in openCheckedRoot, which hands
 * the three descriptors to the object that closes them. writeFile notes each file it has opened,
 * and removeFilesSinceBegin works through those notes, so beginFiles has to come before the first
 * write of a run.
 */
#include "ZbSchemaOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "FileManagerCreation.h"
#include "Strings.h"
#include "SystemLog.h"

inline namespace VEMB_PRISMARA_ {

namespace {

// An error of 0 means no errno applies, and the system's explanation is left off.
void logFailure(const std::string& what, const std::string& path, int error) {
    platform::systemLog("zb-schemagen: " + what + " " + path + (error ? std::string(": ") + std::strerror(error) : std::string()));
}

// Why a folder opened as fd may not take generated files; empty when it may.
std::string folderProblem(int fd) {
    // Examines the opened descriptor, not the path, so the answer holds for the very folder that
    // will be used. The mode test passes 0755 but refuses 0775, where the group write bit 0020 is
    // set.
    struct stat st;
    if (fstat(fd, &st) != 0) return "cannot be examined";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != geteuid()) return "is not owned by this user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by others";
    return {};
}

// Opens a folder below `parentFd` (or the path itself for AT_FDCWD),
// refusing links; -1 with a log line when refused.
int openFolder(int parentFd, const std::string& name, const std::string& shownPath) {
    int fd = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the fstatat below may overwrite errno. That second look only
        // picks the wording of the log line; the folder is refused either way.
        int e = errno;
        // A link to a folder fails as "not a folder" too.
        struct stat st;
        bool link = (e == ELOOP || e == ENOTDIR) && fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        logFailure(link ? "refusing the symbolic link" : e == ENOTDIR ? "refusing what is not a folder:" : "cannot open the folder", shownPath,
                   link || e == ENOTDIR ? 0 : e);
        return -1;
    }
    std::string problem = folderProblem(fd);
    if (!problem.empty()) {
        logFailure("refusing the folder", shownPath + " (it " + problem + ")", 0);
        close(fd);
        return -1;
    }
    return fd;
}

int openSubFolder(int rootFd, const std::string& root, const char* name) {
    // An existing entry is accepted here whatever it is; openFolder then decides whether it will
    // do.
    if (mkdirat(rootFd, name, 0755) != 0 && errno != EEXIST) {
        logFailure("cannot create the folder", platform::appendingPathComponent(root, name), errno);
        return -1;
    }
    return openFolder(rootFd, name, platform::appendingPathComponent(root, name));
}

}  // namespace

ZbSchemaOutput::ZbSchemaOutput(std::string root, int rootFd, int modelsFd, int entitiesFd)
    : m_root(std::move(root)), m_rootFd(rootFd), m_modelsFd(modelsFd), m_entitiesFd(entitiesFd) {}

ZbSchemaOutput::~ZbSchemaOutput() {
    close(m_modelsFd);
    close(m_entitiesFd);
    close(m_rootFd);
}

std::unique_ptr<ZbSchemaOutput> ZbSchemaOutput::openFreshRoot() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real path.
    std::string pattern = (tmp / "zbgen-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        logFailure("cannot create a private folder like", pattern, errno);
        return nullptr;
    }
    return openCheckedRoot(pattern);
}

std::unique_ptr<ZbSchemaOutput> ZbSchemaOutput::openRoot(const std::string& root) {
    if (root.empty()) return nullptr;
    struct stat st;
    // lstat sees a link itself, so even a dangling one counts as present and goes straight to
    // openCheckedRoot, which refuses it.
    if (lstat(root.c_str(), &st) != 0) {
        std::string parent = platform::deletingLastPathComponent(root);
        if (!parent.empty() && !ensureDirectoryExists(parent)) {
            logFailure("cannot create the folder", parent, errno);
            return nullptr;
        }
        // EEXIST means something appeared after the lstat; it has to pass the same checks as a
        // root that was there before.
        if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
            logFailure("cannot create the folder", root, errno);
            return nullptr;
        }
    }
    return openCheckedRoot(root);
}

std::unique_ptr<ZbSchemaOutput> ZbSchemaOutput::openRootOrFresh(const std::optional<std::string>& root) {
    return root ? openRoot(*root) : openFreshRoot();
}

std::unique_ptr<ZbSchemaOutput> ZbSchemaOutput::openCheckedRoot(const std::string& root) {
    int rootFd = openFolder(AT_FDCWD, root, root);
    if (rootFd < 0) return nullptr;
    int models = openSubFolder(rootFd, root, "Models");
    // Not attempted once "Models" has failed. In the failure branch "Entities" is therefore never
    // open, and only the other two descriptors need closing.
    int entities = models < 0 ? -1 : openSubFolder(rootFd, root, "Entities");
    if (models < 0 || entities < 0) {
        if (models >= 0) close(models);
        close(rootFd);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ZbSchemaOutput>(new ZbSchemaOutput(root, rootFd, models, entities));
}

bool ZbSchemaOutput::writeFile(Folder folder, const std::string& name, const std::string& text) {
    const char* folderName = folder == Folder::Models ? "Models" : "Entities";
    std::string shown = platform::appendingPathComponent(platform::appendingPathComponent(m_root, folderName), name);
    // The name is resolved against the folder's descriptor, and a slash or ".." could lead out of
    // that folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        logFailure("refusing the file name", shown, 0);
        return false;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader: it fails at once instead.
    // O_TRUNC discards the old text of an existing file here, before anything is written.
    int fd = openat(folder == Folder::Models ? m_modelsFd : m_entitiesFd, name.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        int e = errno;
        logFailure(e == ELOOP ? "refusing the symbolic link" : "cannot create the file", shown, e == ELOOP ? 0 : e);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        logFailure("refusing what is not a regular file:", shown, 0);
        close(fd);
        return false;
    }
    // Noted before the first byte, so a file left half written is removed too. A file that
    // replaced an older one is also noted, and removal does not bring the old text back.
    m_written.emplace_back(folder, name);
    size_t done = 0;
    // write may take less than asked: if 4096 of 10000 bytes go out, the next call starts at
    // offset 4096 and asks for 5904. An empty text skips the loop and leaves an empty file.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure, otherwise the loop could spin without progress.
        if (n <= 0) {
            logFailure("cannot write the file", shown, n < 0 ? errno : 0);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (close(fd) != 0) {
        logFailure("cannot write the file", shown, errno);
        return false;
    }
    return true;
}

void ZbSchemaOutput::removeFilesSinceBegin() {
    // Results are ignored: a name noted twice is already gone the second time. The folders
    // themselves stay.
    for (const auto& [folder, name] : m_written) unlinkat(folder == Folder::Models ? m_modelsFd : m_entitiesFd, name.c_str(), 0);
    m_written.clear();
}

}  // namespace VEMB_PRISMARA_
