#pragma once
// Where the schema code generator writes: a root folder with the sub-folders
// "Models" and "Entities". The root is a fresh private folder unless one is
// given. A root or sub-folder that is a symbolic link, not a folder, not the
// user's own or writable by group or others is refused, and files are opened
// without following links, so nobody else can steer or change what is
// written. Every failure is logged.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline namespace VEMB_PRISMARA_ {

class ZbSchemaOutput {
public:
    enum class Folder { Models, Entities };

    // A new folder "zbgen-XXXXXX" (mode 0700) in the system's temporary folder.
    static std::unique_ptr<ZbSchemaOutput> openFreshRoot();
    // The given root, made (0700, parents as ensureDirectoryExists makes
    // them) when missing; nullptr when it or a sub-folder is refused.
    static std::unique_ptr<ZbSchemaOutput> openRoot(const std::string& root);
    // A fresh root for nullopt, else the given one.
    static std::unique_ptr<ZbSchemaOutput> openRootOrFresh(const std::optional<std::string>& root);
    ~ZbSchemaOutput();
    ZbSchemaOutput(const ZbSchemaOutput&) = delete;
    ZbSchemaOutput& operator=(const ZbSchemaOutput&) = delete;

    const std::string& root() const { return m_root; }
    // Creates or replaces the file (0644) with the text; false, with a log
    // line, when the name is not a plain file name or the file cannot be
    // opened as a regular file or fully written.
    bool writeFile(Folder folder, const std::string& name, const std::string& text);
    // The files written from beginFiles on are removed again by
    // removeFilesSinceBegin, so that a run that fails leaves none behind.
    void beginFiles() { m_written.clear(); }
    void removeFilesSinceBegin();

private:
    ZbSchemaOutput(std::string root, int rootFd, int modelsFd, int entitiesFd);
    static std::unique_ptr<ZbSchemaOutput> openCheckedRoot(const std::string& root);

    std::string m_root;
    int m_rootFd;
    int m_modelsFd;
    int m_entitiesFd;
    std::vector<std::pair<Folder, std::string>> m_written;
};

}  // namespace VEMB_PRISMARA_
