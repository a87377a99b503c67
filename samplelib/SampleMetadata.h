#pragma once
// Metadata rows of a sample library that the version-metadata and note
// readers look at: property rows of every kind and type, statistics,
// keywords whose names test the name list, and notes attached to records of
// each kind.

#include <cstdint>
#include <functional>
#include <string>

inline namespace RM31_ {

class SampleTable;

// The uuid of the note attached to no known kind of record.
inline constexpr const char* kSampleStrayNoteUuid = "strayNoteUuid000000000";
// A keyword name of 65 UTF-16 units whose last two are one pair.
inline constexpr const char* kSampleLongKeywordName = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xF0\x9F\x98\x80";
// The version the name-test keywords are linked to.
inline constexpr int64_t kSampleKeywordNamesVersion = 6;

struct SampleMetadataSources {
    // The writer of a table by its name; nullptr when the library has none.
    std::function<SampleTable*(const std::string&)> table;
    uint64_t versions = 0;
    // The first keyword id free.
    int64_t nextKeywordId = 1;
    // Owners of notes: the first version, master and album.
    std::string versionUuid, masterUuid, albumUuid;
};

void addSampleMetadata(const SampleMetadataSources& sources);

}  // namespace RM31_
