#pragma once
// Whole-file reads and writes of small files (property lists, user defaults,
// the disk marker), and folder creation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Value.h"

namespace platform {

// A regular file open for reading, closed when this goes. Every file read is
// opened through openRegularFile: a named pipe or a device is refused without
// blocking in open, and never read.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    RegularFile(RegularFile&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) { other.m_fd = -1; }
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    explicit operator bool() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The size fstat gave at open; the file may still grow or shrink.
    uint64_t size() const { return m_size; }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

enum class LastLink { Follow, Refuse };

// Opens non-blocking and close-on-exec, then refuses anything fstat does not
// call a regular file. With LastLink::Refuse a link as the path's last
// component is refused rather than followed.
RegularFile openRegularFile(const std::string& path, LastLink last = LastLink::Follow);

// Whether the path names a regular file, asked through the opener.
bool isRegularFile(const std::string& path);

// The bytes of a regular file of at most maxSize bytes; nothing for a missing
// file, a folder, a fifo, a device or anything larger (the cap holds for what
// is read, not only for what fstat saw).
std::optional<Data> readFileBytes(const std::string& path, size_t maxSize);

// The same for a file on media the user brought: a link at the path is refused
// rather than followed.
std::optional<Data> readRegularFileNoFollow(const std::string& path, size_t maxSize);

// Reads a regular file once from start to end, at most the size it had at
// open, so the system caches it; anything else is left unread.
void warmFile(const std::string& path);

// Writes through a temporary file in the same folder renamed over `path`, so
// readers see the old file or the new one, never a part. The temporary file is
// created exclusively (a file or link already at its name is never opened), and
// the rename replaces a link at `path` rather than writing through it. The file
// is 0644.
bool writeFileAtomically(const std::string& path, const Data& bytes);

// Creates the folder and its missing parents (0755); true when it exists after.
bool createDirectories(const std::string& path);

}  // namespace platform
