#pragma once
// A SQLite file layer for read-only connections that never creates, changes or
// deletes a file. SQLite's own read-only open still writes beside a database in
// WAL journal mode: it creates the -wal and -shm files and keeps the WAL index
// in the shared -shm. Through this layer every file opens read-only, a missing
// -wal reads as an empty one, and the WAL index lives in the connection's own
// heap memory, rebuilt from the -wal on open, so committed frames in a -wal are
// still read.

inline namespace VEMB_PRISMARA_ {

// The name to hand sqlite3_open_v2; registered (not as the default) on first use.
const char* zbReadOnlyVfsName();

}  // namespace VEMB_PRISMARA_
