/*
 * Lets SQLite open a database, including one in WAL mode, without writing to it or creating files
 * beside it. It wraps the default file layer: xOpen strips the write flags and places the base
 * layer's file behind a ReadOnlyFile, whose methods forward reads and locks and refuse writes. A
 * missing -wal is played by an empty file without a base, and the WAL index lives in heap memory.
 * zbReadOnlyVfsName must run first, as it sets g_base, which the forwarding functions use.
 */
#include "ZbReadOnlyVfs.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

inline namespace VEMB_PRISMARA_ {

namespace {

constexpr const char* kVfsName = "zb-readonly";

sqlite3_vfs* g_base = nullptr;

// A file of the base layer, or (base == nullptr) the empty stand-in for a -wal
// that is not there. The WAL index regions belong to this connection alone.
struct ReadOnlyFile {
    sqlite3_file header;  // first, so SQLite's pointer is this object's
    sqlite3_file* base;   // the base layer's file, allocated after this object
    std::vector<void*>* shm;
};

ReadOnlyFile* self(sqlite3_file* f) { return reinterpret_cast<ReadOnlyFile*>(f); }

// Both xShmUnmap and xClose come here; clearing the pointer makes the second call harmless.
void freeShm(ReadOnlyFile* f) {
    if (!f->shm) return;
    for (void* region : *f->shm) sqlite3_free(region);
    delete f->shm;
    f->shm = nullptr;
}

// The ReadOnlyFile itself is not freed, because SQLite owns the memory it was opened in.
int xClose(sqlite3_file* f) {
    ReadOnlyFile* p = self(f);
    freeShm(p);
    int rc = SQLITE_OK;
    if (p->base && p->base->pMethods) rc = p->base->pMethods->xClose(p->base);
    return rc;
}

int xRead(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset) {
    ReadOnlyFile* p = self(f);
    if (!p->base) {
        std::memset(into, 0, static_cast<size_t>(amount));
        // SQLite expects the unread part of a short read to be zeroed, hence the memset before
        // this code.
        return SQLITE_IOERR_SHORT_READ;
    }
    return p->base->pMethods->xRead(p->base, into, amount, offset);
}

int xWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int xTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Succeeds because no write gets through that would need flushing.
int xSync(sqlite3_file*, int) { return SQLITE_OK; }

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    ReadOnlyFile* p = self(f);
    if (!p->base) {
        *size = 0;
        return SQLITE_OK;
    }
    return p->base->pMethods->xFileSize(p->base, size);
}

int xLock(sqlite3_file* f, int level) {
    ReadOnlyFile* p = self(f);
    // Real locks are taken in the base layer, so writers using the file through it are still held
    // off.
    return p->base ? p->base->pMethods->xLock(p->base, level) : SQLITE_OK;
}

int xUnlock(sqlite3_file* f, int level) {
    ReadOnlyFile* p = self(f);
    return p->base ? p->base->pMethods->xUnlock(p->base, level) : SQLITE_OK;
}

int xCheckReservedLock(sqlite3_file* f, int* out) {
    ReadOnlyFile* p = self(f);
    if (!p->base) {
        *out = 0;
        return SQLITE_OK;
    }
    return p->base->pMethods->xCheckReservedLock(p->base, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
    ReadOnlyFile* p = self(f);
    // SQLITE_NOTFOUND tells SQLite that the operation is not handled here, so it uses its default.
    if (!p->base) return SQLITE_NOTFOUND;
    // The base layer would name its own file layer, and "pragma mmap_size"
    // would map what this layer must see every read of.
    if (op == SQLITE_FCNTL_VFSNAME || op == SQLITE_FCNTL_MMAP_SIZE) return SQLITE_NOTFOUND;
    return p->base->pMethods->xFileControl(p->base, op, arg);
}

int xSectorSize(sqlite3_file* f) {
    ReadOnlyFile* p = self(f);
    return p->base ? p->base->pMethods->xSectorSize(p->base) : 4096;
}

int xDeviceCharacteristics(sqlite3_file* f) {
    ReadOnlyFile* p = self(f);
    return p->base ? p->base->pMethods->xDeviceCharacteristics(p->base) : 0;
}

// The WAL index in heap memory: no other connection shares it, so its locks
// always succeed.
int xShmMap(sqlite3_file* f, int region, int regionSize, int, void volatile** out) {
    ReadOnlyFile* p = self(f);
    *out = nullptr;
    if (region < 0 || regionSize <= 0) return SQLITE_IOERR_SHMMAP;
    if (!p->shm) p->shm = new (std::nothrow) std::vector<void*>();
    if (!p->shm) return SQLITE_IOERR_NOMEM;
    auto& regions = *p->shm;
    // Fills up to the requested number: asking for region 2 first creates 0, 1 and 2. Growing the
    // vector moves only the pointers, so addresses already given to SQLite stay valid.
    while (regions.size() <= static_cast<size_t>(region)) {
        void* mem = sqlite3_malloc(regionSize);
        if (!mem) return SQLITE_IOERR_NOMEM;
        // A zeroed index has no valid header, which makes SQLite rebuild it from the WAL.
        std::memset(mem, 0, static_cast<size_t>(regionSize));
        regions.push_back(mem);
    }
    *out = regions[static_cast<size_t>(region)];
    return SQLITE_OK;
}

int xShmLock(sqlite3_file*, int, int, int) { return SQLITE_OK; }
void xShmBarrier(sqlite3_file*) {}

// The delete flag is ignored, as there is no index file on disk.
int xShmUnmap(sqlite3_file* f, int) {
    freeShm(self(f));
    return SQLITE_OK;
}

// Version 2 includes the shared-memory methods WAL needs; the two nulls are the version 3
// memory-mapping methods, which SQLite does not call at this version.
const sqlite3_io_methods kMethods = {
    2,           xClose,    xRead,       xWrite,       xTruncate,   xSync,
    xFileSize,   xLock,     xUnlock,     xCheckReservedLock, xFileControl, xSectorSize,
    xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, nullptr, nullptr};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    // Temporary files (sorts, temp tables) are the base layer's own, outside the package.
    if (!(flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)))
        return g_base->xOpen(g_base, name, f, flags, outFlags);
    ReadOnlyFile* p = self(f);
    // Stays null until the open succeeds, so SQLite does not call xClose on a file that failed to
    // open.
    p->header.pMethods = nullptr;
    p->shm = nullptr;
    p->base = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(ReadOnlyFile));
    // Zeroed so that a null pMethods after a failed base open reliably means there is nothing to
    // close.
    std::memset(p->base, 0, static_cast<size_t>(g_base->szOsFile));
    // READWRITE | CREATE | MAIN_DB becomes READONLY | MAIN_DB. Dropping DELETEONCLOSE keeps the
    // base layer from removing the file.
    const int readFlags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                                     SQLITE_OPEN_DELETEONCLOSE)) |
                          SQLITE_OPEN_READONLY;
    if (flags & SQLITE_OPEN_WAL) {
        int exists = 0;
        if (name && g_base->xAccess(g_base, name, SQLITE_ACCESS_EXISTS, &exists) == SQLITE_OK && !exists) {
            p->base = nullptr;
            p->header.pMethods = &kMethods;
            if (outFlags) *outFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_WAL;
            return SQLITE_OK;
        }
    }
    if (!name) return SQLITE_CANTOPEN;
    int baseFlags = 0;
    int rc = g_base->xOpen(g_base, name, p->base, readFlags, &baseFlags);
    if (rc != SQLITE_OK) {
        // A failed xOpen may still have set the methods, and then the file has to be closed.
        if (p->base->pMethods) p->base->pMethods->xClose(p->base);
        p->base = nullptr;
        return rc;
    }
    p->header.pMethods = &kMethods;
    // Tells SQLite that it got a read-only file even if it asked for a writable one.
    if (outFlags) *outFlags = baseFlags | SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs*, const char* name, int) {
    // Starts at 1 so that a failed check counts as an existing file and the delete is refused. A
    // file that is already absent reports success.
    int exists = 1;
    g_base->xAccess(g_base, name, SQLITE_ACCESS_EXISTS, &exists);
    return exists ? SQLITE_IOERR_DELETE : SQLITE_OK;
}

int xAccess(sqlite3_vfs*, const char* name, int what, int* out) {
    // Nothing here is writable, whatever the file's mode says.
    if (what == SQLITE_ACCESS_READWRITE) {
        *out = 0;
        return SQLITE_OK;
    }
    return g_base->xAccess(g_base, name, what, out);
}

// This and the functions below pass g_base, not their own argument, because the base layer may
// rely on fields of its own structure.
int xFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_base->xFullPathname(g_base, name, size, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void xDlError(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*xDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void xDlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int xRandomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }
int xSleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int xCurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int xGetLastError(sqlite3_vfs*, int size, char* out) { return g_base->xGetLastError(g_base, size, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

// Static because SQLite keeps the pointer for as long as the layer is registered.
sqlite3_vfs g_vfs;

}  // namespace

const char* zbReadOnlyVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The default layer is registered during initialization, so this has to come before the
        // lookup.
        sqlite3_initialize();
        g_base = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof g_vfs);
        g_vfs.iVersion = 2;
        // SQLite allocates this much per file, making room for both objects in one block: on a
        // 64-bit build three pointers take 24 bytes, so a base file of 120 gives 144.
        g_vfs.szOsFile = static_cast<int>(sizeof(ReadOnlyFile)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = kVfsName;
        g_vfs.xOpen = xOpen;
        g_vfs.xDelete = xDelete;
        g_vfs.xAccess = xAccess;
        g_vfs.xFullPathname = xFullPathname;
        g_vfs.xDlOpen = xDlOpen;
        g_vfs.xDlError = xDlError;
        g_vfs.xDlSym = xDlSym;
        g_vfs.xDlClose = xDlClose;
        g_vfs.xRandomness = xRandomness;
        g_vfs.xSleep = xSleep;
        g_vfs.xCurrentTime = xCurrentTime;
        g_vfs.xGetLastError = xGetLastError;
        g_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        // With 0 the default layer stays in place, and only connections that name this one use it.
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return kVfsName;
}

}  // namespace VEMB_PRISMARA_
