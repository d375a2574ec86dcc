// Maintenance of a data folder that reaches a database's rows directly, for
// the portal's own tests and benchmarks; the rest of it is in kivportal.hpp.
#pragma once

#include <functional>
#include <string>

#include "kivportal.hpp"
#include "store.hpp"

namespace kiv::portal {

// Runs work on a connection to the named database inside one transaction
// (committed with Durability::PowerLoss when work returns, rolled back when
// it raises).
void WithDatabase(const Stores& stores, const std::string& name,
                  const std::function<void(Connection&)>& work);

}  // namespace kiv::portal
