#pragma once
// Writes a complete sample library package from a seed: the folder layout,
// the version file, the database files with every table the reader declares
// (made from the reader's own table classes), admin data and row-id index
// tables consistent with the rows. The same options give the same bytes.

#include <cstdint>
#include <optional>
#include <string>

inline namespace RM31_ {

struct SampleLibraryOptions {
    uint64_t seed = 1;
    uint64_t versions = 24;
    int64_t minorVersion = 93;
    bool faces = true;
    bool proxies = true;
    // Preview and thumbnail JPEG files at the paths the proxy states give.
    bool previewFiles = true;
    bool versionPlist = true;
    // Only Prismara.rmlib/DataModelVersion.plist, not Database/DataModelVersion.plist.
    bool plistSecondPlaceOnly = false;
    // Volume rows: "Card" with kSampleCardDiskUuid, kSampleStickName with
    // kSampleStickDiskUuid and kSampleLegacyName without a disk uuid.
    bool volumes = false;
    // Every eleventh version (from the sixth) on the placeholder master.
    bool blankMaster = true;
    // The extra metadata rows of SampleMetadata.h.
    bool metadata = false;
    // Smart albums of every kind of criterion, and the rows they read (SampleSmartAlbums.h).
    bool smartAlbums = false;
};

inline constexpr const char* kSampleCardDiskUuid = "0A1B2C3D-0000-4000-8000-000000000001";
inline constexpr const char* kSampleStickName = "Stick";
inline constexpr const char* kSampleStickDiskUuid = "Zm9yIHRoZSBzdGljaw+%Aa";
inline constexpr const char* kSampleLegacyName = "Legacy";

// What a writer made: the version rows with their ids, for tests.
struct SampleLibraryFacts {
    uint64_t versions = 0, masters = 0, trashedVersions = 0, originalVersions = 0;
    uint64_t blankMasterVersions = 0;  // versions on the placeholder master
    std::string databaseUuid;
    std::string databaseFolder;  // where the database files went
};

// Writes into `path` (created; must not hold a library yet). Nothing on failure.
std::optional<SampleLibraryFacts> writeSampleLibrary(const std::string& path, const SampleLibraryOptions& options, std::string* error = nullptr);

}  // namespace RM31_
