#pragma once
// A file-system space reservation on a path, taken by a writable database on
// its files and given back at close.
//
// The platform's reservation functions do not exist here: they are looked up
// through a replaceable table that is empty by default, and where they are
// missing a reservation counts as acquired. Tests fill the table to drive the
// failing and retrying paths.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbFSReservation : public platform::Object {
public:
    // The platform functions; an empty one counts as missing.
    struct PlatformFunctions {
        std::function<void*(const std::string& path)> create;  // null reference on failure
        std::function<int(void* ref)> acquire;                 // 0 on success
        std::function<void(void* ref)> relinquish;
    };
    // Replaces the table; answers the previous one.
    static PlatformFunctions setPlatformFunctions(PlatformFunctions functions);

    // initWithPath:; nullptr for no path.
    static std::shared_ptr<ZbFSReservation> initWithPath(const std::optional<std::string>& path);
    explicit ZbFSReservation(std::string path) : _path(std::move(path)) {}
    ~ZbFSReservation() override;
    ZbFSReservation(const ZbFSReservation&) = delete;
    ZbFSReservation& operator=(const ZbFSReservation&) = delete;

    bool acquireReservation();
    // Gives the reservation back (touching the file's times first); the
    // acquired flag is cleared in every case.
    void releaseReservation();

    // Class-side reservations kept in a process-wide registry by path. Acquiring
    // tries five times, a second apart; a path already registered answers YES
    // and is held once. Missing platform functions count as acquired and
    // register nothing.
    static bool acquireReservationForPath(const std::string& path);
    static void releaseReservationForPath(const std::string& path);
    // For tests: the registry's entries and capacity (0 once it is freed).
    static size_t registeredReservationCount();
    static size_t registryCapacity();
    bool acquired() const { return _acquired; }
    const std::string& path() const { return _path; }

private:
    std::string _path;
    void* _ref = nullptr;
    bool _acquired = false;
};

}  // namespace VEMB_PRISMARA_
