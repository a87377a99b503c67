#pragma once
// Smart albums for a written sample library: one album per kind of
// criterion, each holding its stored query as a keyed archive, and the rows
// their criteria read that the sample does not write otherwise (capture
// date components, notes, image adjustments, attachments).

#include <string>
#include <vector>

inline namespace RM31_ {

// The smart albums, by name, in the order they are written.
const std::vector<std::string>& sampleSmartAlbumNames();

// The project whose search area the album "Smart Flagged In Project 1" has.
inline constexpr const char* kSampleSmartProjectAlbum = "Smart Flagged In Project 1";

// Adds the albums and rows to the library files in `databaseFolder` (the
// folder of Library.rmdb). False, with the reason, when a file cannot be written.
bool writeSampleSmartAlbums(const std::string& databaseFolder, std::string* error = nullptr);

}  // namespace RM31_
