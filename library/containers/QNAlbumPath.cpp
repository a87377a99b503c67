/*
 * Keeps an album's place as a list of names and joins it with slashes on demand. The editing
 * methods end in pathComponentsChanged, so a cached path or album uuid does not outlive the list
 * it came from. The store shares path objects: it finds candidates by joined text, compares their
 * components and makes a new path when none fits. Its key is taken when a path is added, so a
 * stored path must not be edited afterwards.
 */
#include "QNAlbumPath.h"

#include <functional>

#include "ClassDescriptor.h"
#include "Strings.h"

inline namespace RM31_ {

QNAlbumPath::QNAlbumPath(const std::optional<std::vector<std::string>>& components) { setPathComponents(components); }

void QNAlbumPath::setPathComponents(const std::optional<std::vector<std::string>>& components) {
    if (&components == &_pathComponents) return;
    _pathComponents = components;
    pathComponentsChanged();
}

void QNAlbumPath::addPathComponent(const std::optional<std::string>& name) {
    if (!name) return;
    if (!_pathComponents) _pathComponents.emplace();
    _pathComponents->push_back(*name);
    pathComponentsChanged();
}

void QNAlbumPath::removeFirstComponent() {
    // Removing the last name leaves no list at all, not an empty one: {"A","B"} becomes {"B"},
    // then nullopt. path() then answers nullopt and not "".
    if (!_pathComponents || _pathComponents->size() < 2) {
        _pathComponents.reset();
    } else {
        _pathComponents->erase(_pathComponents->begin());
    }
    pathComponentsChanged();
}

void QNAlbumPath::pathComponentsChanged() {
    _path.reset();
    _albumUuid.reset();
}

std::optional<std::string> QNAlbumPath::path() const {
    if (_path) return _path;
    if (!_pathComponents) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < _pathComponents->size(); ++i) {
        if (i) joined += '/';
        joined += (*_pathComponents)[i];
    }
    _path = std::move(joined);
    return _path;
}

std::optional<std::string> QNAlbumPath::lastPathComponent() const {
    if (!_pathComponents || _pathComponents->empty()) return std::nullopt;
    return _pathComponents->back();
}

bool QNAlbumPath::isEqualToPathComponents(const std::optional<std::vector<std::string>>& components) const {
    // A missing list counts as size 0 and equals an empty one. Equal sizes also guarantee that
    // both lists exist whenever the loop runs.
    const size_t mine = _pathComponents ? _pathComponents->size() : 0;
    const size_t theirs = components ? components->size() : 0;
    if (mine != theirs) return false;
    // From the last component: paths of one album tree mostly differ at the end.
    for (size_t i = mine; i-- > 0;) {
        if ((*_pathComponents)[i] != (*components)[i]) return false;
    }
    return true;
}

bool QNAlbumPath::isEqual(const platform::Object& other) const {
    const auto* path = dynamic_cast<const QNAlbumPath*>(&other);
    return path && isEqualToPathComponents(path->pathComponents());
}

// Equal lists join to equal text and so hash alike. {"a/b"} and {"a","b"} share a hash too, but
// isEqual tells them apart.
size_t QNAlbumPath::hash() const { return std::hash<std::string>{}(path().value_or(std::string())); }

std::string QNAlbumPath::description() const {
    return "QNAlbumPath<" + platform::addressText(this) + ">: " + path().value_or("(null)");
}

std::shared_ptr<QNAlbumPath> QNAlbumPath::copy() const {
    auto out = std::make_shared<QNAlbumPath>(_pathComponents);
    out->setAlbumType(_albumType);
    return out;
}

std::string QNAlbumPath::fileSafeNameForString(const std::string& text) {
    // Meant for one name, not a joined path, whose separators would be replaced: ".a/b" becomes
    // "_a:b".
    std::string safe = platform::replacingOccurrences(text, "/", ":");
    if (!safe.empty() && safe[0] == '.') safe[0] = '_';
    return safe;
}

// ---- The store ----

QNAlbumPathPtr QNAlbumPathStore::albumPathForPathComponents(const std::optional<std::vector<std::string>>& components) {
    if (!components || components->empty()) return nullptr;
    std::string key;
    for (size_t i = 0; i < components->size(); ++i) {
        if (i) key += '/';
        key += (*components)[i];
    }
    // Held from lookup to insertion, so two threads asking for the same new path get one object.
    std::lock_guard<std::mutex> g(_lock);
    auto it = _albumPathsByPath.find(key);
    if (it != _albumPathsByPath.end()) {
        for (const QNAlbumPathPtr& p : it->second) {
            if (p->isEqualToPathComponents(components)) return p;
        }
    }
    QNAlbumPathPtr made = QNAlbumPath::makeWithPathComponents(components);
    addAlbumPathLocked(made);
    return made;
}

void QNAlbumPathStore::addAlbumPath(const QNAlbumPathPtr& albumPath) {
    std::lock_guard<std::mutex> g(_lock);
    addAlbumPathLocked(albumPath);
}

// The caller must hold _lock, a plain mutex that one thread can't take twice.
void QNAlbumPathStore::addAlbumPathLocked(const QNAlbumPathPtr& albumPath) {
    if (!albumPath) return;
    std::optional<std::string> key = albumPath->path();
    if (!key) return;
    auto [it, inserted] = _albumPathsByPath.try_emplace(*key);
    if (inserted) _keysInOrder.push_back(*key);
    it->second.push_back(albumPath);
}

std::optional<std::vector<QNAlbumPathPtr>> QNAlbumPathStore::allAlbumPaths() const {
    std::lock_guard<std::mutex> g(_lock);
    if (_albumPathsByPath.empty()) return std::nullopt;
    std::vector<QNAlbumPathPtr> out;
    // Paths come out grouped by key, in the order the keys first appeared.
    for (const std::string& key : _keysInOrder) {
        const std::vector<QNAlbumPathPtr>& paths = _albumPathsByPath.at(key);
        out.insert(out.end(), paths.begin(), paths.end());
    }
    return out;
}

}  // namespace RM31_
