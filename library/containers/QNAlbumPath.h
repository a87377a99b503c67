#pragma once
// An album path: an ordered list of text components that stands for an
// album, with the album's type, its uuid and the versions collected for it,
// and the store that hands out one path object per distinct component list.
// fileSafeNameForString is what albums and folders use for their
// file-system-safe names.
//
// A path object has no lock of its own; the store serialises its own
// dictionary, also when a path is added to it from outside.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Value.h"

inline namespace RM31_ {

class QNAlbumPath : public platform::Object {
public:
    explicit QNAlbumPath(const std::optional<std::vector<std::string>>& components);
    static std::shared_ptr<QNAlbumPath> makeWithPathComponents(const std::optional<std::vector<std::string>>& components) {
        return std::make_shared<QNAlbumPath>(components);
    }

    const std::optional<std::vector<std::string>>& pathComponents() const { return _pathComponents; }
    const std::optional<std::string>& albumUuid() const { return _albumUuid; }
    int32_t albumType() const { return _albumType; }
    const platform::ValueSet& versions() const { return _versions; }
    void setAlbumType(int32_t type) { _albumType = type; }
    void setAlbumUuid(std::optional<std::string> uuid) { _albumUuid = std::move(uuid); }
    void addVersion(const platform::Value& version) { _versions.insert(version); }

    void setPathComponents(const std::optional<std::vector<std::string>>& components);
    void addPathComponent(const std::optional<std::string>& name);
    void removeFirstComponent();
    // Drops the joined path and the album uuid.
    void pathComponentsChanged();
    // The components joined by "/"; nothing without components.
    std::optional<std::string> path() const;
    std::optional<std::string> lastPathComponent() const;
    bool isEqualToPathComponents(const std::optional<std::vector<std::string>>& components) const;
    bool isEqual(const platform::Object& other) const override;
    size_t hash() const override;
    std::string description() const override;
    // The same components and album type; no uuid, no versions.
    std::shared_ptr<QNAlbumPath> copy() const;

    // "/" becomes ":", and a leading "." becomes "_".
    static std::string fileSafeNameForString(const std::string& text);

private:
    std::optional<std::vector<std::string>> _pathComponents;
    mutable std::optional<std::string> _path;
    int32_t _albumType = 1;
    std::optional<std::string> _albumUuid;
    platform::ValueSet _versions;
};

using QNAlbumPathPtr = std::shared_ptr<QNAlbumPath>;

class QNAlbumPathStore : public platform::Object {
public:
    QNAlbumPathStore() = default;

    // The one path of the component list, made and kept on first request;
    // nullptr for an empty list.
    QNAlbumPathPtr albumPathForPathComponents(const std::optional<std::vector<std::string>>& components);
    // Nothing for nullptr or a path without components. Takes the store's lock.
    void addAlbumPath(const QNAlbumPathPtr& albumPath);
    // Every stored path; nothing when the store is empty.
    std::optional<std::vector<QNAlbumPathPtr>> allAlbumPaths() const;

private:
    void addAlbumPathLocked(const QNAlbumPathPtr& albumPath);

    // Several component lists can join to one string, so each key has a list.
    std::unordered_map<std::string, std::vector<QNAlbumPathPtr>> _albumPathsByPath;
    std::vector<std::string> _keysInOrder;
    mutable std::mutex _lock;
};

}  // namespace RM31_
