// Texts that name things: uuids, file URLs from the preferences, and folder
// paths (row ids joined by "/"). Each input is read as all three. A uuid
// read must print back to itself; a file URL's path must make a URL that
// gives the same path; a folder's subtree must be the same in memory as in
// the LIKE test sent to SQL.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FileURL.h"
#include "QNFolder.h"
#include "Strings.h"
#include "Uuid.h"
#include "ZbKPreparedSql.h"
#include "compareUsingLike.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool upperCaseEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// LIKE folds ASCII letters and reads malformed UTF-8 as SQLite does (a stray
// lead byte and what follows it may read as one replacement character); row-id
// paths hold neither.
bool isRowIdLikeText(std::string_view s) {
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::shared_ptr<QNFolder> folderWithPath(std::string path) {
    auto f = std::make_shared<QNFolder>();
    f->cacheFolderPath(std::move(path));
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (std::optional<platform::Uuid> uuid = platform::Uuid::fromString(text)) {
        check(upperCaseEqual(text, uuid->string()));
        check(platform::Uuid::fromString(uuid->string()) == uuid);
    }

    if (std::optional<std::string> path = platform::pathOfFileURL(text)) {
        check(!path->empty());
        check(platform::isURLWithScheme(text));
        if (path->starts_with('/')) check(platform::pathOfFileURL(platform::fileURLWithPath(*path)) == path);
    }

    // Folder paths: the first line is the top folder's, the rest the other's.
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return 0;
    std::string top(text.substr(0, newline)), mine(text.substr(newline + 1));
    if (top.find('\0') != std::string::npos || mine.find('\0') != std::string::npos) return 0;
    for (const std::string& component : platform::componentsSeparatedByString(mine, "/")) (void)platform::integerValue(component);
    const bool inMemory = folderWithPath(mine)->isDescendantOfFolder(folderWithPath(top));
    if (!top.empty() && isRowIdLikeText(top) && isRowIdLikeText(mine)) {
        const std::string escaped = ZbKPreparedSql::escapeLikeSpecialChars(top);
        const bool inSql = top.ends_with('/') ? likeMatches(escaped + "%", mine, true)
                                              : mine == top || likeMatches(escaped + "/%", mine, true);
        check(inMemory == inSql);
    }
    return 0;
}
