/*
 * Reads, warms and atomically replaces files, and creates folder chains. All reading starts at
 * openRegularFile(), whose RegularFile owns the descriptor and closes it on every way out.
 * Failures come back as an empty result or false, except in warmFile(), which just stops.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace platform {

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        // -1 marks the source as empty, so only one object closes the descriptor.
        other.m_fd = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

RegularFile openRegularFile(const std::string& path, LastLink last) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both are then turned away by the type check.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (last == LastLink::Refuse) flags |= O_NOFOLLOW;
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return {};
    struct stat st;
    // Checked on the open descriptor, not the path, so the file tested is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return RegularFile(fd, static_cast<uint64_t>(st.st_size));
}

bool isRegularFile(const std::string& path) { return static_cast<bool>(openRegularFile(path)); }

namespace {

std::optional<Data> readBounded(const std::string& path, size_t maxSize, LastLink last) {
    RegularFile file = openRegularFile(path, last);
    if (!file || file.size() > maxSize) return std::nullopt;
    // Files of /proc and /sys report no size: read up to the end, within the cap.
    Data out;
    out.reserve(static_cast<size_t>(file.size()));
    uint8_t chunk[8192];
    for (;;) {
        ssize_t r = ::read(file.fd(), chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) break;
        // The subtraction cannot wrap, since out never grows past maxSize. With a cap of 10000,
        // 8192 bytes leave room for 1808; a file of exactly 10000 passes, as the next read gives
        // 0.
        if (r < 0 || static_cast<size_t>(r) > maxSize - out.size()) return std::nullopt;
        out.insert(out.end(), chunk, chunk + r);
    }
    return out;
}

}  // namespace

std::optional<Data> readFileBytes(const std::string& path, size_t maxSize) {
    return readBounded(path, maxSize, LastLink::Follow);
}

std::optional<Data> readRegularFileNoFollow(const std::string& path, size_t maxSize) {
    return readBounded(path, maxSize, LastLink::Refuse);
}

void warmFile(const std::string& path) {
    RegularFile file = openRegularFile(path);
    if (!file) return;
    constexpr size_t kBlock = 1 << 20;
    // Warming is optional, so a failed allocation skips it instead of throwing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlock]);
    if (!buffer) return;
    // Bounded by the size at opening, so a file that keeps growing cannot hold the loop.
    uint64_t left = file.size();
    while (left > 0) {
        ssize_t r = ::read(file.fd(), buffer.get(), static_cast<size_t>(std::min<uint64_t>(left, kBlock)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        left -= static_cast<uint64_t>(r);
    }
}

bool writeFileAtomically(const std::string& path, const Data& bytes) {
    if (path.empty()) return false;
    // The temporary file sits beside the target because rename() cannot cross file systems.
    // mkstemp() writes the chosen name into tmpl.
    std::string tmpl = path + ".tmp.XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    // mkstemp() creates the file readable by its owner only.
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // The bytes must reach the disk before the rename, or a crash could leave the target name on
    // incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting one past the last slash skips a leading "/": "/a/b" makes "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file, so only this check proves that the path is a
    // folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
