// Retention of samples on PostgreSQL by whole partitions (the kiv-portal
// retention command).
#include "database.hpp"
#include "portal_admin.hpp"
#include "portal_errors.hpp"
#include "rollups.hpp"

namespace kiv::portal {

std::vector<std::string> DropSamplePartitionsBefore(const Stores& stores, const std::string& name,
                                                    std::int64_t before) {
  // Checked before the database is opened, so another kind of store is refused untouched.
  if (!stores.postgres.contains(name)) {
    RaisePortal(PortalError::kInvalidArgument,
                "Retention drops partitions, which only a PostgreSQL store has");
  }
  std::vector<std::string> dropped;
  WithDatabase(stores, name, [&](Connection& connection) {
    dropped = DropSamplePartitions(connection, before);
    // Dropping partitions bypasses the refresh that a write of samples does, so the rollups are
    // brought in line here. With nothing dropped they still match.
    if (!dropped.empty()) ForgetDroppedSamples(connection, before);
  });
  return dropped;
}

}  // namespace kiv::portal
