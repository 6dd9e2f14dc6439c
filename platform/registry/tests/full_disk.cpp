/*
 * Puts a layer over SQLite's default VFS that forwards file calls to the real one and fails a
 * single write on demand. The constructor makes the layer the default, xOpen gives each newly
 * opened file the layer's method table, and xWrite counts down to the chosen write. This state is
 * process-wide, so only one Installed may live at a time, and connections opened before it bypass
 * the layer.
 */
#include "platform/registry/tests/full_disk.h"

#include <sqlite3.h>

#include <cstring>

namespace full_disk {
namespace {

sqlite3_vfs* real = nullptr;
sqlite3_vfs layer;
// Writes still to pass before the failing one; a negative count lets all through. Starting from 2,
// the calls see 2, 1 and 0: the third fails and leaves -1, so the failure happens once.
std::atomic<int> writesLeft{-1};
std::atomic<bool> didFail{false};

// The part SQLite sees; the real VFS's file object lies directly behind it in the same allocation,
// which is why szOsFile covers both.
struct File {
    sqlite3_file base;
    sqlite3_file* inner() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* in(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->inner();
}

int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    if (writesLeft.load() >= 0 && writesLeft.fetch_sub(1) == 0) {
        didFail = true;
        return SQLITE_FULL;
    }
    return in(f)->pMethods->xWrite(in(f), data, amount, offset);
}

// Everything else goes to the real file.
const sqlite3_io_methods methods = {
    3,
    [](sqlite3_file* f) { return in(f)->pMethods->xClose(in(f)); },
    [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return in(f)->pMethods->xRead(in(f), d, n, o); },
    xWrite,
    [](sqlite3_file* f, sqlite3_int64 size) { return in(f)->pMethods->xTruncate(in(f), size); },
    [](sqlite3_file* f, int flags) { return in(f)->pMethods->xSync(in(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return in(f)->pMethods->xFileSize(in(f), size); },
    [](sqlite3_file* f, int lock) { return in(f)->pMethods->xLock(in(f), lock); },
    [](sqlite3_file* f, int lock) { return in(f)->pMethods->xUnlock(in(f), lock); },
    [](sqlite3_file* f, int* out) { return in(f)->pMethods->xCheckReservedLock(in(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return in(f)->pMethods->xFileControl(in(f), op, arg); },
    [](sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); },
    [](sqlite3_file* f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return in(f)->pMethods->xShmMap(in(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) { return in(f)->pMethods->xShmLock(in(f), offset, n, flags); },
    [](sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); },
    [](sqlite3_file* f, int deleteFlag) { return in(f)->pMethods->xShmUnmap(in(f), deleteFlag); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return in(f)->pMethods->xFetch(in(f), o, n, out); },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) { return in(f)->pMethods->xUnfetch(in(f), o, p); },
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<File*>(f);
    std::memset(file->inner(), 0, static_cast<size_t>(real->szOsFile));
    const int rc = real->xOpen(real, name, file->inner(), flags, outFlags);
    // SQLite calls xClose even after a failed open if pMethods is set, so the table is given only
    // when the real file has one to forward to.
    file->base.pMethods = file->inner()->pMethods ? &methods : nullptr;
    return rc;
}

}  // namespace

Installed::Installed(int passing) {
    real = sqlite3_vfs_find(nullptr);
    layer = *real;
    layer.zName = "full-disk";
    layer.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    layer.xOpen = xOpen;
    didFail = false;
    writesLeft = passing;
    sqlite3_vfs_register(&layer, 1);
}

Installed::~Installed() {
    writesLeft = -1;
    // The real VFS becomes the default again before the layer goes; otherwise SQLite would choose
    // a new default itself.
    sqlite3_vfs_register(real, 1);
    sqlite3_vfs_unregister(&layer);
}

bool Installed::failed() const {
    return didFail;
}

}  // namespace full_disk
