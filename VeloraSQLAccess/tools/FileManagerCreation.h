#pragma once
// Folder creation for the schema code generator.

#include <string>

inline namespace VEMB_PRISMARA_ {

// Expands a leading "~"; true when anything (file or folder) is at the path,
// else creates the folder with its missing parents and answers whether that
// worked. Callers that need a folder check for one themselves.
bool ensureDirectoryExists(const std::string& path);

}  // namespace VEMB_PRISMARA_
