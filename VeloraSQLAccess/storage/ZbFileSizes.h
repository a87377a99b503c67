#pragma once
// Sizes of a database file and space allocated ahead at its end, so that a
// growing database finds room on disk before it needs it. Exported with C
// linkage; paths are file-system bytes (UTF-8), sizes are bytes.

#include <cstdint>

extern "C" {

// The file's logical size; 0 when it cannot be read.
__attribute__((visibility("default"))) int64_t get_filesize(const char* path);

// When the file is more than three-quarters full (the smaller of its logical
// and allocated sizes against the larger), allocates `bytes` more beyond its
// end; the logical size never changes. Answers the gap between the two sizes
// afterwards, or -1 for no bytes, a file that cannot be read or opened for
// writing, or a failed allocation.
__attribute__((visibility("default"))) int64_t prealloc_file(const char* path, int64_t bytes);

// Allocates space beyond the file's end until its allocated size reaches
// `size`; the logical size never changes. Nothing is reported.
__attribute__((visibility("default"))) void reserve_filesize(const char* path, int64_t size);

}  // extern "C"
