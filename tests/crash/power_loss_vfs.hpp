// A file layer under SQLite that models a power loss: it wraps the default
// VFS, remembers what every write and truncation since a file's last sync
// replaced, and when the power is cut stops every further change and undoes
// what was not synced (all of it, or a random part), as the disk would have
// it after the power came back. Syncs are counted so that a caller can tell which of its
// acknowledged commits a later sync of the log covered.
//
// The model keeps files and their names: a file made or removed since the
// last sync of its folder stays made or removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace kiv::testing {

// Registers the layer as SQLite's default VFS. Call once, before the first
// database is opened. With syncsLost it is a disk that acknowledges syncs
// and keeps nothing of them (a deliberate fault, for showing that a test
// notices lost commits).
void InstallPowerLossVfs(bool syncsLost = false);

// How many syncs of a write-ahead log have begun so far.
std::uint64_t LogSyncsBegun();

// Cuts the power just before the writes-th next write to a database, its
// log or its journal, so that the cut falls between any two file operations
// alike, also in the middle of a commit. From then on every write,
// truncation, deletion and sync fails, and every file loses the changes
// since its last sync: all of them, or (some) a random choice of the
// writes, as a disk that had written part of its cache back in any order.
void CutPowerBeforeWrite(std::uint64_t writes, bool some);

// Waits for the cut, at most longest; then the number of the last log sync
// that completed before it (the count LogSyncsBegun gave when it began), 0
// for none: commits acknowledged while LogSyncsBegun() was below it are
// covered by a sync. Nothing when the power was not cut in time.
std::optional<std::uint64_t> WaitForTheCut(std::chrono::milliseconds longest);

}  // namespace kiv::testing
