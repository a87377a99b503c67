// A version's place in its stack and its manual albums.

#include "QNAlbum.h"
#include "QNAlbumVersion.h"
#include "QNDatabase.h"
#include "QNStackContent.h"
#include "QNVersion.h"

inline namespace RM31_ {

// A version outside any stack counts as its own pick. Inside a stack it must be the first version,
// and a stack without a content record has no pick.
bool QNVersion::isPick() const {
    std::optional<std::string> stack = stackUuid();
    if (!stack) return true;
    std::shared_ptr<QNStackContent> content =
        QNStackContent::stackContentForStackUuidForDatabase(stack, std::dynamic_pointer_cast<QNDatabase>(database()));
    if (!content) return false;
    // The uuid is copied out before the pin is released, so the comparison no longer needs the
    // content.
    const std::optional<std::string> first = content->firstVersionUuid();
    content->releasePin();
    // Testing first keeps two nil uuids from comparing as equal.
    return first && first == uuid();
}

std::optional<ZbModelSet> QNVersion::manualAlbums() const {
    std::shared_ptr<QNDatabase> db = std::dynamic_pointer_cast<QNDatabase>(database());
    std::optional<platform::ValueSet> ids = QNAlbumVersion::albumIdsForVersionIdFromDatabase(modelIdAsNumber(), db);
    if (!ids || ids->empty()) return std::nullopt;
    return QNAlbum::modelsForIdsFromDatabase(platform::Value(*ids), db);
}

}  // namespace RM31_
