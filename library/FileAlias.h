#pragma once
// A persistent reference to a file, as the photo application stores one in a
// master's alias column: a keyed archive whose root object, of the class
// "FileAlias", holds the alias record's bytes under the key "FileAlias".
//
// On this platform an alias record made here holds the target's absolute
// path; resolution follows symbolic links only. A record made elsewhere is
// carried unchanged (it archives again byte for byte) but resolves to nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyedArchiver.h"
#include "Value.h"

inline namespace RM31_ {

class FileAlias;
using FileAliasPtr = std::shared_ptr<FileAlias>;

// What stands for a platform file reference here: the real path of an
// existing file.
using FSRef = std::string;
std::optional<FSRef> pathToFSRef(const std::string& path);
std::optional<std::string> fsRefToPath(const std::optional<FSRef>& ref);

class FileAlias : public platform::Object, public platform::KeyedArchiving {
public:
    // Alias records larger than this are refused.
    static constexpr size_t kMaxRecordSize = 64 * 1024;

    // initWithCoder: from the archived bytes; nullptr when they are no record.
    static FileAliasPtr makeWithRecordBytes(const platform::Data& bytes);
    // The master's alias column: the archive's root object decoded with only
    // "FileAlias" and the standard classes allowed; nullptr for anything else.
    static FileAliasPtr fileAliasFromArchiveData(const platform::Data& data);
    // The archive of the alias (what fileAliasFromArchiveData reads).
    std::optional<platform::Data> archivedData() const;

    static FileAliasPtr aliasWithFSRefRelativeTo(const FSRef& ref, const std::optional<FSRef>& anchor);
    static FileAliasPtr aliasWithFSRef(const FSRef& ref) { return aliasWithFSRefRelativeTo(ref, std::nullopt); }
    // nullptr for a path of fewer than two characters or one without a file.
    static FileAliasPtr aliasWithPathRelativeTo(const std::string& path, const std::optional<std::string>& base);
    static FileAliasPtr aliasWithPath(const std::string& path) { return aliasWithPathRelativeTo(path, std::nullopt); }

    // The path with alias files resolved (none exist here) and links followed;
    // nothing for a path without a file.
    static std::optional<std::string> realPathFromFileAlias(const std::string& path);
    static bool isFileAlias(const std::string& path);

    std::string description() const override;
    FileAliasPtr copy() const;
    const platform::Data& recordBytes() const { return m_aliasHandle->bytes; }
    // Values for display; nullptr (logged) when the record cannot be read.
    std::optional<platform::Dictionary> descriptionDictionary() const;
    // The target's path, refused when it lies in the trash of its volume.
    std::optional<std::string> resolvedPath() const;
    std::optional<std::string> resolvePath() const;
    bool getFSRef(FSRef* ref) const;
    std::optional<std::string> pathRelativeTo(const std::optional<std::string>& base) const;
    std::optional<std::string> path() const { return pathRelativeTo(std::nullopt); }

    std::vector<std::string> classHierarchyForArchiver() const override { return {"FileAlias", "NSObject"}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // The trash folder of the volume that holds the path (not created).
    static std::optional<std::string> trashFolderForPath(const std::string& path);

    struct AliasRecord {
        platform::Data bytes;
        std::optional<std::string> targetPath;  // nothing for a record made elsewhere
    };
    explicit FileAlias(std::shared_ptr<const AliasRecord> record) : m_aliasHandle(std::move(record)) {}

private:
    std::shared_ptr<const AliasRecord> m_aliasHandle;
};

}  // namespace RM31_
