// Rebuilding the rollups of a database from its samples (the kiv-portal
// rollup command).
#include "database.hpp"
#include "portal_admin.hpp"
#include "rollups.hpp"

namespace kiv::portal {

std::size_t RebuildRollups(const Stores& stores, const std::string& name) {
  auto database = OpenDatabase(stores, name, Durability::PowerLoss);
  auto lease = database->Acquire();
  return RebuildRollups(*lease);
}

}  // namespace kiv::portal
