#pragma once
// Metadata rows of a written sample library that the version-metadata and
// note readers look at: property rows of every kind and type, statistics,
// keywords whose names test the name list, and a note table with notes
// attached to records of each kind.

#include <cstdint>
#include <string>

inline namespace RM31_ {

// The uuid of the note attached to no known kind of record.
inline constexpr const char* kSampleStrayNoteUuid = "strayNoteUuid000000000";
// The version the name-test keywords are linked to.
inline constexpr int64_t kSampleKeywordNamesVersion = 6;

// Adds the rows to the database files in `databaseFolder`; false, with the
// reason, when a file cannot be written.
bool writeSampleMetadata(const std::string& databaseFolder, uint64_t versions, std::string* error);

}  // namespace RM31_
