// The change log: every sample and single value stored in a database, with
// the database's one sequence, written by triggers in the transaction that
// stores it (change_log_schema.cpp), and marker rows without an attribute
// when access rights may have changed. Subscriptions are delivered from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema_description.hpp"
#include "store.hpp"

namespace kiv::portal {

// The PostgreSQL channel notified at the commit of every change, and the
// advisory lock that gives sequences in commit order.
inline constexpr std::string_view kChangeChannel = "kiv_changes";
inline constexpr std::int64_t kChangeLogLock = 0x6b69765f6c6f67;

// The migration that adds the change log, for the engine.
const std::string& ChangeLogMigration(Engine engine);
// The change log's table description.
const std::vector<Table>& ChangeLogSchemaTables();

struct LoggedChange {
  std::int64_t sequence = 0;
  std::optional<std::int64_t> attributeId;  // none: a rights marker
  std::int64_t time = 0;                    // UTC seconds
  std::optional<double> value;              // a sample's
  std::optional<std::string> text;          // a single value's stored text
  std::int64_t written = 0;                 // UTC seconds it was stored
  bool IsRightsMarker() const { return !attributeId; }
};

// The last sequence given (0: none yet).
std::int64_t LastSequence(Connection& connection);
// The oldest change the log holds: its sequence (0: the log is empty) and
// when it was stored.
struct OldestChange {
  std::int64_t sequence = 0;
  std::int64_t written = 0;
};
OldestChange OldestLoggedChange(Connection& connection);
// At most limit changes after `after`, in sequence order.
std::vector<LoggedChange> ReadChanges(Connection& connection, std::int64_t after,
                                      std::size_t limit);
// Deletes the changes written before `before` (UTC seconds), always keeping
// the newest row, so that SQLite never gives a sequence twice.
void TrimChanges(Connection& connection, std::int64_t before);

}  // namespace kiv::portal
