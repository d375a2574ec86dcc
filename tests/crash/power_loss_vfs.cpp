#include "crash/power_loss_vfs.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::testing {
namespace {

// A change since the file's last sync: where it went, how long it was, and
// the bytes it replaced (those that were inside the file then).
struct Replaced {
  sqlite3_int64 offset;
  sqlite3_int64 length;
  std::vector<char> bytes;
  bool truncation;
};

// Per file name: the size at its last sync and what changed since.
struct Unsynced {
  sqlite3_int64 syncedSize = 0;
  std::vector<Replaced> changes;
};

struct State {
  // Every change, sync and the cut take turns, so that a sync covers
  // exactly the changes made before it and nothing changes after the cut.
  std::mutex mutex;
  std::condition_variable cutMade;
  bool cut = false;
  bool syncsLost = false;
  // The cut comes before this many more writes of modelled files (0: not
  // yet asked for), undoing some of the unsynced writes or all of them.
  std::uint64_t writesBeforeCut = 0;
  bool cutSome = false;
  std::map<std::string, Unsynced> files;
  std::atomic<std::uint64_t> logSyncsBegun{0};
  std::uint64_t lastLogSync = 0;
};

State& Shared() {
  static State state;
  return state;
}

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // right after this struct, in the same allocation
  const char* name;    // SQLite keeps the name alive while the file is open
  bool modelled;       // the database, its log or its journal
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->real;
}

bool IsLog(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, "-wal") == 0;
}

// The file's record of unsynced changes, begun at its present size.
Unsynced& Record(sqlite3_file* file) {
  auto* f = reinterpret_cast<File*>(file);
  auto [entry, added] = Shared().files.try_emplace(f->name);
  if (added) {
    sqlite3_int64 size = 0;
    f->real->pMethods->xFileSize(f->real, &size);
    entry->second.syncedSize = size;
  }
  return entry->second;
}

// Remembers the bytes [offset, offset + amount) that are there now.
void Remember(sqlite3_file* file, sqlite3_int64 offset, sqlite3_int64 amount, bool truncation) {
  Unsynced& record = Record(file);
  sqlite3_int64 size = 0;
  Real(file)->pMethods->xFileSize(Real(file), &size);
  Replaced replaced{offset, amount,
                    std::vector<char>(static_cast<std::size_t>(
                        std::max<sqlite3_int64>(0, std::min(amount, size - offset)))),
                    truncation};
  if (!replaced.bytes.empty()) {
    Real(file)->pMethods->xRead(Real(file), replaced.bytes.data(),
                                static_cast<int>(replaced.bytes.size()), offset);
  }
  record.changes.push_back(std::move(replaced));
}

int Close(sqlite3_file* file) {
  return Real(file)->pMethods->xClose(Real(file));
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
bool Modelled(sqlite3_file* file) {
  return reinterpret_cast<File*>(file)->modelled;
}

void CutWithLockHeld();

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  std::lock_guard lock(Shared().mutex);
  if (Shared().cut) return SQLITE_IOERR_WRITE;
  if (Modelled(file) && Shared().writesBeforeCut > 0 && --Shared().writesBeforeCut == 0) {
    CutWithLockHeld();
    return SQLITE_IOERR_WRITE;
  }
  if (Modelled(file)) Remember(file, offset, amount, false);
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  std::lock_guard lock(Shared().mutex);
  if (Shared().cut) return SQLITE_IOERR_TRUNCATE;
  sqlite3_int64 now = 0;
  Real(file)->pMethods->xFileSize(Real(file), &now);
  if (Modelled(file) && size < now) Remember(file, size, now - size, true);
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
  std::lock_guard lock(Shared().mutex);
  if (Shared().cut) return SQLITE_IOERR_FSYNC;
  if (Shared().syncsLost) return SQLITE_OK;
  const std::string name = reinterpret_cast<File*>(file)->name;
  const std::uint64_t number = IsLog(name) ? ++Shared().logSyncsBegun : 0;
  const int rc = Real(file)->pMethods->xSync(Real(file), flags);
  if (rc != SQLITE_OK || !Modelled(file)) return rc;
  Unsynced& record = Record(file);
  record.changes.clear();
  Real(file)->pMethods->xFileSize(Real(file), &record.syncedSize);
  if (number > Shared().lastLogSync) Shared().lastLogSync = number;
  return rc;
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xLock(Real(file), level);
}
int Unlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* argument) {
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}
int SectorSize(sqlite3_file* file) {
  return Real(file)->pMethods->xSectorSize(Real(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
// The wal-index is shared memory, gone with the power in any case.
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
  Real(file)->pMethods->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int remove) {
  return Real(file)->pMethods->xShmUnmap(Real(file), remove);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, pointer);
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* f = reinterpret_cast<File*>(file);
  f->real = reinterpret_cast<sqlite3_file*>(f + 1);
  f->name = name ? name : "";
  f->modelled =
      name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  f->base.pMethods = nullptr;
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  const int rc = real->xOpen(real, name, f->real, flags, outFlags);
  // A file the real VFS did not open needs no close; one it opened
  // (even on failure) is closed through the layer.
  if (f->real->pMethods) f->base.pMethods = &kMethods;
  return rc;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
  std::lock_guard lock(Shared().mutex);
  if (Shared().cut) return SQLITE_IOERR_DELETE;
  Shared().files.erase(name);
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xDelete(real, name, syncDirectory);
}

// Everything else is the real VFS's: only files are modelled.
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xAccess(real, name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xFullPathname(real, name, size, out);
}
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xRandomness(real, size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xSleep(real, microseconds);
}
int CurrentTime(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xCurrentTime(real, out);
}
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xGetLastError(real, size, out);
}
int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  sqlite3_vfs* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return real->xCurrentTimeInt64(real, out);
}

// Undoes the unsynced changes of one file, the latest first: all of them,
// or (some) each write with even odds, as a disk that wrote some of its
// cache back in any order would. An undone write gets back the bytes it
// replaced, and zeros where it had grown the file; truncations are always
// undone. The file ends at its synced size, or at the end of the last write
// kept beyond it.
void PutBack(const std::string& name, const Unsynced& record, bool some, std::mt19937& random) {
  int fd = ::open(name.c_str(), O_RDWR);
  if (fd < 0) return;  // removed since
  auto put = [&](const char* bytes, std::size_t size, sqlite3_int64 offset) {
    if (::pwrite(fd, bytes, size, offset) != static_cast<ssize_t>(size)) {
      throw std::runtime_error("cannot put back " + name);
    }
  };
  sqlite3_int64 end = record.syncedSize;
  for (auto change = record.changes.rbegin(); change != record.changes.rend(); ++change) {
    if (some && !change->truncation && random() % 2 == 0) {
      end = std::max(end, change->offset + change->length);
      continue;
    }
    put(change->bytes.data(), change->bytes.size(), change->offset);
    const auto grown = static_cast<std::size_t>(change->length) - change->bytes.size();
    if (grown > 0 && !change->truncation) {
      const std::vector<char> zeros(grown, 0);
      put(zeros.data(), zeros.size(),
          change->offset + static_cast<sqlite3_int64>(change->bytes.size()));
    }
  }
  if (::ftruncate(fd, end) != 0) throw std::runtime_error("cannot cut " + name);
  ::close(fd);
}

void CutWithLockHeld() {
  Shared().cut = true;
  std::mt19937 random{std::random_device{}()};
  for (const auto& [name, record] : Shared().files) {
    PutBack(name, record, Shared().cutSome, random);
  }
  Shared().cutMade.notify_all();
}

}  // namespace

void InstallPowerLossVfs(bool syncsLost) {
  static sqlite3_vfs vfs;
  Shared().syncsLost = syncsLost;
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (!real) throw std::runtime_error("no default VFS");
  vfs.iVersion = 2;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = "power-loss";
  vfs.pAppData = real;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xDlOpen = nullptr;
  vfs.xDlError = nullptr;
  vfs.xDlSym = nullptr;
  vfs.xDlClose = nullptr;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register");
}

std::uint64_t LogSyncsBegun() {
  return Shared().logSyncsBegun.load();
}

void CutPowerBeforeWrite(std::uint64_t writes, bool some) {
  std::lock_guard lock(Shared().mutex);
  Shared().writesBeforeCut = std::max<std::uint64_t>(writes, 1);
  Shared().cutSome = some;
}

std::optional<std::uint64_t> WaitForTheCut(std::chrono::milliseconds longest) {
  std::unique_lock lock(Shared().mutex);
  if (!Shared().cutMade.wait_for(lock, longest, [] { return Shared().cut; })) return std::nullopt;
  return Shared().lastLogSync;
}

}  // namespace kiv::testing
