#pragma once
// Whole-file reads and writes of small files (property lists, user defaults,
// the disk marker), and folder creation.

#include <cstddef>
#include <optional>
#include <string>

#include "Value.h"

namespace platform {

// The bytes of a regular file of at most maxSize bytes; nothing for a missing
// file, a folder or anything larger.
std::optional<Data> readFileBytes(const std::string& path, size_t maxSize);

// The same for a file on media the user brought: a link at the path is refused
// rather than followed, and a fifo or device is refused without blocking in open.
std::optional<Data> readRegularFileNoFollow(const std::string& path, size_t maxSize);

// Writes through a temporary file in the same folder renamed over `path`, so
// readers see the old file or the new one, never a part. The temporary file is
// created exclusively (a file or link already at its name is never opened), and
// the rename replaces a link at `path` rather than writing through it. The file
// is 0644.
bool writeFileAtomically(const std::string& path, const Data& bytes);

// Creates the folder and its missing parents (0755); true when it exists after.
bool createDirectories(const std::string& path);

}  // namespace platform
