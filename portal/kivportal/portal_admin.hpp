// Maintenance of a data folder outside the service: creating databases (the
// `init` command), setting passwords (`passwd`), and bulk data for
// benchmarks and tests. These functions check no logins: they are for the
// operator of the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "password.hpp"
#include "store.hpp"
#include "stores.hpp"
#include "time_series.hpp"

namespace kiv::portal {

enum class Fixture {
  Empty,     // schema and the administrator only
  Demo,      // a small plant with data of every format
  SelfTest,  // the fixture the component self-test expects
};

struct InitOptions {
  Fixture fixture = Fixture::Empty;
  std::string adminUser = "admin";
  // Required; there are no built-in passwords.
  std::string adminPassword;
  HashCost hashCost = HashCost::Interactive;
  // Demo only: the end of the sample period in UTC seconds (0: the current
  // hour) and its length in one-minute samples (a week by default).
  std::int64_t demoEnd = 0;
  std::int64_t demoSampleMinutes = 7 * 24 * 60;
};

// Creates the database `name`. A file is built under a temporary name and
// renamed when complete; a PostgreSQL store (when stores maps the name to
// one) gets its schema and contents in one transaction. So a failed init
// leaves nothing behind. Raises kUnknownDatabase for an invalid name,
// kInvalidArgument when it exists or the password is empty.
void InitDatabase(const Stores& stores, const std::string& name, const InitOptions& options);

// Sets the password of a user login; kNotFound for no such user, and
// kInvalidArgument for an empty password.
void SetPassword(const Stores& stores, const std::string& name, const std::string& user,
                 const std::string& password, HashCost cost);

struct NewUser {
  std::string user;
  std::string description;
  // Groups the user joins, by name; each must exist.
  std::vector<std::string> groups;
  // Portal-wide rights (kivAccessFlags bits).
  int systemRights = 0;
  // Accept integrated security for this login (in-process only).
  bool integrated = false;
};
// Adds a user login without a password (set one with SetPassword);
// kInvalidArgument when the name is taken or the rights are not 0..31,
// kNotFound for an unknown group.
void AddUser(const Stores& stores, const std::string& name, const NewUser& user);

// Writes count samples of a time-series attribute at start, start + step,
// ... (UTC seconds) in one transaction, replacing samples at the same times.
// Without a value function the values are a deterministic wave. A million
// samples take under two seconds in an optimised build.
void CreateSamples(const Stores& stores, const std::string& name, std::int64_t attributeId,
                   std::int64_t start, std::int64_t step, std::int64_t count,
                   std::function<double(std::int64_t)> value = {});

// Writes samples into the time-series attribute at attributePath (item
// names from the top level, then the attribute's, separated by "/"; names
// compare without regard to letter case, and of equal names the first made
// counts) in one transaction committed with Durability::PowerLoss, replacing
// samples at the same times. Raises kNotFound when the path names no
// attribute, kInvalidArgument when the attribute is no time series. Returns
// the attribute's ID.
std::int64_t ImportSamples(const Stores& stores, const std::string& name,
                           std::string_view attributePath, const std::vector<Sample>& samples);

// Runs work on a connection to the named database inside one transaction
// (committed with Durability::PowerLoss when work returns, rolled back when
// it raises).
void WithDatabase(const Stores& stores, const std::string& name,
                  const std::function<void(Connection&)>& work);

// The deterministic wave of the demo plant: sample i of series `seed`.
double DemoWave(std::int64_t seed, std::int64_t i);

}  // namespace kiv::portal
