#include "ZbPIDFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "Sleep.h"

inline namespace VEMB_PRISMARA_ {

namespace {

constexpr int kTries = 3;
constexpr uint64_t kPauseUs = 1000000;
// Readable by everyone, writable by its maker only: no other user can plant
// another owner in a file this process made.
constexpr mode_t kFileMode = 0644;

ZbPIDFile::Owner readOwner(int fd) {
    char buf[ZbPIDFile::kRecordSize];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return ZbPIDFile::parseRecord(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

bool alive(pid_t pid) {
    // EPERM: alive, only not ours to signal.
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

ZbPIDFile::Owner ZbPIDFile::parseRecord(const char* bytes, size_t length) {
    Owner owner;
    size_t i = 0;
    bool negative = false;
    if (i < length && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
    long long pid = 0;
    size_t digits = 0;
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++digits) {
        pid = pid * 10 + (bytes[i] - '0');
        if (pid > INT_MAX) return owner;  // no process has such an id
    }
    if (digits == 0 || negative || pid < 1) return owner;
    owner.pid = static_cast<pid_t>(pid);
    if (i < length && bytes[i] == '\n') {
        ++i;
        // Bounded by what was read: the file may hold no zero byte at all.
        const char* start = bytes + i;
        const void* zero = std::memchr(start, 0, length - i);
        owner.name = std::string(start, zero ? static_cast<const char*>(zero) : bytes + length);
    }
    return owner;
}

bool ZbPIDFile::acquireLock() {
    if (!_path) return false;
    const char* path = _path->c_str();
    const pid_t me = getpid();
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        const bool last = attempt == kTries;
        int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd >= 0) {
            bool written = false;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                char record[kRecordSize] = {};
                std::snprintf(record, sizeof record, "%d\n%s", static_cast<int>(me), _name.c_str());
                written = ::write(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record);
                flock(fd, LOCK_UN);
            }
            ::close(fd);
            if (written) return true;
            // An empty or partial file of ours would name no owner and shut
            // everyone out for good: take it away before trying again.
            ::unlink(path);
            continue;
        }
        if (errno != EEXIST) return false;
        Owner owner;
        if (platform::RegularFile existing = platform::openRegularFile(path)) {
            owner = readOwner(existing.fd());
        } else {
            continue;  // gone meanwhile, or no file of ours
        }
        if (owner.pid < 1) continue;
        if (owner.pid == me) return true;
        if (alive(owner.pid)) {
            _lockedBy = owner.name;
            _lockedByPid = owner.pid;
            if (!last) platform::sleepMicroseconds(kPauseUs);
            continue;
        }
        if (::unlink(path) != 0 && last) {
            _lockedBy = owner.name;
            _lockedByPid = -1;
            return false;
        }
    }
    return false;
}

void ZbPIDFile::removeLock() {
    if (!_path) return;
    platform::RegularFile file = platform::openRegularFile(*_path);
    if (!file || flock(file.fd(), LOCK_EX) != 0) return;
    Owner owner = readOwner(file.fd());
    flock(file.fd(), LOCK_UN);
    if (owner.pid == getpid()) ::unlink(_path->c_str());
}

}  // namespace VEMB_PRISMARA_
