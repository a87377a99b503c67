#pragma once
// A process-id lock file with which one process claims a resource and others
// find out who holds it. The file is exactly 100 bytes: the decimal process
// id, a line feed, the owner name in UTF-8, a zero byte and zero filler.
// Only for writable places: nothing here is ever pointed at a library.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbPIDFile : public platform::Object {
public:
    static constexpr size_t kRecordSize = 100;

    // initWithPath:name:; without a path acquireLock answers NO.
    ZbPIDFile(std::optional<std::string> path, std::string name) : _path(std::move(path)), _name(std::move(name)) {}

    // YES when this process holds the lock file: made by it now, or naming it
    // already. Three tries; a live holder is waited for a second between tries,
    // a file of a process that is gone is deleted.
    bool acquireLock();
    // Deletes the lock file when it names this process.
    void removeLock();

    // Owner found when another process held the file; nullopt and -1 when none.
    const std::optional<std::string>& lockedBy() const { return _lockedBy; }
    pid_t lockedByPid() const { return _lockedByPid; }

    // The record's owner: pid below 1 (or none) when the bytes name no owner.
    struct Owner {
        pid_t pid = 0;
        std::optional<std::string> name;
    };
    static Owner parseRecord(const char* bytes, size_t length);

private:
    std::optional<std::string> _path;
    std::string _name;
    std::optional<std::string> _lockedBy;
    pid_t _lockedByPid = -1;
};

}  // namespace VEMB_PRISMARA_
