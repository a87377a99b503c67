#include "ZbFileSizes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Logical and allocated size (symbolic links followed); both stay -1 on failure.
int get_file_sizes(const char* path, int64_t* logical, int64_t* allocated) {
    *logical = -1;
    *allocated = -1;
    struct stat st;
    if (!path || stat(path, &st) != 0) return errno ? errno : EINVAL;
    *logical = static_cast<int64_t>(st.st_size);
    *allocated = static_cast<int64_t>(st.st_blocks) * 512;
    return 0;
}

// Allocates `bytes` from `from` on. KEEP_SIZE leaves the logical size alone:
// a database must never see its file grow by bytes it did not write.
bool allocateFrom(int fd, int64_t from, int64_t bytes) { return fallocate(fd, FALLOC_FL_KEEP_SIZE, from, bytes) == 0; }

}  // namespace

extern "C" int64_t get_filesize(const char* path) {
    int64_t logical, allocated;
    return get_file_sizes(path, &logical, &allocated) == 0 ? logical : 0;
}

extern "C" int64_t prealloc_file(const char* path, int64_t bytes) {
    int64_t logical, allocated;
    if (bytes == 0 || get_file_sizes(path, &logical, &allocated) != 0) return -1;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    int64_t big = std::max(logical, allocated);
    const int64_t small = std::min(logical, allocated);
    if (big > 0 && static_cast<float>(small) / static_cast<float>(big) > 0.75f) {
        if (!allocateFrom(fd, big, bytes)) {
            ::close(fd);
            return -1;
        }
        big += bytes;
    }
    ::close(fd);
    return big - small;
}

extern "C" void reserve_filesize(const char* path, int64_t size) {
    int64_t logical, allocated;
    if (size == 0 || get_file_sizes(path, &logical, &allocated) != 0) return;
    const int64_t big = std::max(logical, allocated);
    if (big >= size) return;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    allocateFrom(fd, big, size - big);
    ::close(fd);
}
