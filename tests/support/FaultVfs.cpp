/*
 * Puts a layer between SQLite and its default VFS that can make chosen file operations fail on
 * demand. FaultVfs::Get registers the layer once; a connection opened with its name then goes
 * through Open, which places the real file right behind the wrapper. Reads, writes, syncs and
 * locks first ask FaultVfs::Next whether to fail, while the other file calls go straight to the
 * real file. A test gets the instance, opens its database, arms a fault, runs the code and
 * disarms. Counters and settings belong to the single instance, so all connections on this VFS
 * share them.
 */
#include "tests/support/FaultVfs.h"

#include <sqlite3.h>

#include <cstring>

namespace testing_support {

namespace {

// Set in FaultVfs::Get before the VFS is registered, so it is valid by the time SQLite can call
// any function below.
sqlite3_vfs* g_base = nullptr;  // SQLite's default VFS, under the fault VFS

// A file of the fault VFS: the base VFS's file right behind it.
struct FaultFile {
    // Must stay the first member: SQLite knows only a sqlite3_file pointer, and Real casts that
    // back to the FaultFile.
    sqlite3_file file;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    // A fault is returned before the real file is touched, so a failed read leaves the buffer
    // alone and a failed write changes nothing on disk.
    if (int rc = FaultVfs::Get().Next(FaultVfs::Read)) return rc;
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (int rc = FaultVfs::Get().Next(FaultVfs::Write)) return rc;
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
// Syncs are counted and may fail, but never wait for the disk: what a sync promises counts
// only when the machine stops, which no test does (a killed process loses nothing written).
int Sync(sqlite3_file*, int) { return FaultVfs::Get().Next(FaultVfs::Sync); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
// Only taking a lock can fail; Unlock is never counted, so locks can still be released while a
// fault is armed.
int Lock(sqlite3_file* f, int level) {
    if (int rc = FaultVfs::Get().Next(FaultVfs::Lock)) return rc;
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), offset, p); }

// Version 3 of the method table is what makes SQLite look at the shared-memory calls and at Fetch
// and Unfetch. The order is fixed by sqlite3_io_methods, so entries must not be moved.
const sqlite3_io_methods kMethods = {
    3,     Close,     Read,        Write,       Truncate,   Sync,     FileSize,     Lock,      Unlock,
    CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap,
    Fetch, Unfetch,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    FaultFile* file = reinterpret_cast<FaultFile*>(f);
    // SQLite allocates szOsFile bytes for each file, which Get sets to the wrapper's size plus the
    // base's, so the real file fits right behind the wrapper.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared so that pMethods reads as null if the base fails before setting it; the test after
    // xOpen relies on that.
    std::memset(file->real, 0, static_cast<size_t>(g_base->szOsFile));
    int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    // SQLite calls xClose only when pMethods is set: set it exactly when the base file is open.
    f->pMethods = file->real->pMethods ? &kMethods : nullptr;
    return rc;
}
// Passes 0 for the directory sync whatever SQLite asked, so deleting a journal does not wait for
// the disk either.
int Delete(sqlite3_vfs*, const char* name, int) { return g_base->xDelete(g_base, name, 0); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return g_base->xFullPathname(g_base, name, n, out); }
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int n, char* out) { g_base->xDlError(g_base, n, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int Randomness(sqlite3_vfs*, int n, char* out) { return g_base->xRandomness(g_base, n, out); }
// Returns the whole time asked for, as if it had passed.
int Sleep(sqlite3_vfs*, int microseconds) { return microseconds; }  // the busy handler waits no time
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return g_base->xGetLastError(g_base, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

sqlite3_vfs g_vfs;

}  // namespace

FaultVfs& FaultVfs::Get() {
    // The static initialiser runs once even when threads race for it. The instance is never
    // deleted, so connections closed late in the process can still reach it.
    static FaultVfs* instance = [] {
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs = sqlite3_vfs{};
        // Version 2 is needed for xCurrentTimeInt64 to be used; the system-call members of version
        // 3 stay null and are not offered.
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = kName;
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        // The 0 keeps the default VFS as it is: only connections that ask for kName can meet
        // faults.
        sqlite3_vfs_register(&g_vfs, 0);
        return new FaultVfs();
    }();
    return *instance;
}

// The mask is cleared first and set last, so operations that start on other threads meanwhile see
// nothing armed rather than a mix of old and new settings.
void FaultVfs::Arm(unsigned ops, int n, int rc, bool sticky) {
    m_ops = 0;
    m_seen = 0;
    m_fired = false;
    m_n = n;
    m_rc = rc;
    m_sticky = sticky;
    m_ops = ops;
}

// Clears only the mask; the count and the fired flag stay until the next Arm, so they still
// describe the run that just ended.
void FaultVfs::Disarm() { m_ops = 0; }

// All armed operations share one count. Armed for Write and Sync with n = 2, a write followed by a
// sync fails at the sync. With n = 3 and not sticky, the third operation fails and the fourth
// passes; sticky, the fourth and later ones fail too. Since counting starts at 1, n = 0 without
// sticky never fires and merely counts.
int FaultVfs::Next(Op op) {
    if (!(m_ops.load() & op)) return 0;
    const int k = ++m_seen;
    if (k == m_n.load() || (m_sticky.load() && k > m_n.load())) {
        m_fired = true;
        return m_rc.load();
    }
    return 0;
}

}  // namespace testing_support
