/*
 * Sets up portal databases and makes an operator's changes to them: passwords, users and sample
 * values. InitDatabase fills a new PostgreSQL store inside one exclusive transaction, or builds a
 * SQLite file under a temporary name and renames it once complete. SetPassword and AddUser run
 * through WithDatabase, which supplies the connection, the transaction and the retries. These
 * functions take no Caller and check no login's rights.
 */
#include "portal_admin.hpp"

#include <unistd.h>

#include <cmath>
#include <system_error>

#include "config_writer.hpp"
#include "database.hpp"
#include "fixtures.hpp"
#include "password.hpp"
#include "portal_errors.hpp"
#include "postgres.hpp"
#include "sqlite.hpp"
#include "time_series.hpp"

namespace kiv::portal {

// The same seed and index give the same value. One wave spans 1440 indexes, which is a day only at
// one-minute steps. Seed 0 at index 0 hashes to 0, so the ripple is -0.5 and the value 50 + 0 + 0
// - 0.5 = 49.5.
double DemoWave(std::int64_t seed, std::int64_t i) {
  // A daily wave plus a small pseudo-random ripple from a fixed hash.
  std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL ^
                    static_cast<std::uint64_t>(seed) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  double ripple = static_cast<double>(h % 1000) / 1000.0 - 0.5;
  double phase = 2.0 * M_PI * static_cast<double>(i) / 1440.0 + static_cast<double>(seed);
  double value = 50.0 + 10.0 * static_cast<double>(seed % 5) + 20.0 * std::sin(phase) + ripple;
  return std::round(value * 1000.0) / 1000.0;
}

namespace {

void Fill(Connection& connection, const InitOptions& options, const std::string& adminHash) {
  ConfigWriter writer(connection);
  switch (options.fixture) {
    case Fixture::Empty:
      writer.User(options.adminUser, "Administrator", adminHash, 31);
      break;
    case Fixture::Demo:
      BuildDemoPlant(writer, connection, options, adminHash);
      break;
    case Fixture::SelfTest:
      BuildSelfTestFixture(writer, connection, options, adminHash);
      break;
  }
}

void InitPostgres(const std::string& uri, const InitOptions& options,
                  const std::string& adminHash) {
  PostgresConnection connection(uri, Durability::PowerLoss);
  // Exclusive: two inits of one store at once cannot both find it empty.
  Transaction transaction(connection, Transaction::Kind::Exclusive);
  // Version 0 stands for a store without a schema; any other is refused before a migration runs.
  if (SchemaVersion(connection) != 0) {
    RaisePortal(PortalError::kInvalidArgument, "The database exists already");
  }
  ApplyMigrations(connection);
  PartitionSamplesByMonth(connection);
  Fill(connection, options, adminHash);
  MakeSamplePartitions(connection);
  transaction.Commit();
}

}  // namespace

void InitDatabase(const Stores& stores, const std::string& name, const InitOptions& options) {
  const auto& folder = stores.folder;
  auto file = DatabaseFile(folder, name);
  std::error_code error;
  // Checked for PostgreSQL names too: a file of that name in the folder blocks them as well.
  if (std::filesystem::exists(file, error)) {
    RaisePortal(PortalError::kInvalidArgument, "The database exists already");
  }
  if (options.adminPassword.empty()) {
    RaisePortal(PortalError::kInvalidArgument, "An administrator password is required");
  }
  auto adminHash = HashPassword(options.adminPassword, options.hashCost);
  if (auto found = stores.postgres.find(name); found != stores.postgres.end()) {
    InitPostgres(found->second, options, adminHash);
    return;
  }
  // In the same folder, so that the rename stays within one file system. The process ID keeps two
  // processes from building in the same file.
  auto temporary = folder / ("." + name + ".init-" + std::to_string(getpid()));
  auto removeTemporary = [&] {
    // SQLite may leave side files beside the database. Removing a file that is not there is no
    // error.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(temporary.string() + suffix, error);
    }
  };
  removeTemporary();
  try {
    {
      SqliteConnection connection(temporary, true);
      // The file holds password hashes: for its owner only.
      std::filesystem::permissions(
          temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      Migrate(connection);
      Transaction transaction(connection);
      Fill(connection, options, adminHash);
      transaction.Commit();
      // Moves the write-ahead log into the main file, as the rename below takes only that one. The
      // block then closes the connection before the rename.
      connection.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Looked for again because hashing and filling take time, and a rename on POSIX replaces an
    // existing file.
    if (std::filesystem::exists(file, error)) {
      RaisePortal(PortalError::kInvalidArgument, "The database exists already");
    }
    std::filesystem::rename(temporary, file);
  } catch (...) {
    removeTemporary();
    throw;
  }
  removeTemporary();
}

void WithDatabase(const Stores& stores, const std::string& name,
                  const std::function<void(Connection&)>& work) {
  // An operator's change (a password, a user) must not come back undone
  // after a power loss; one sync per change costs nothing here.
  auto database = OpenDatabase(stores, name, Durability::PowerLoss);
  auto lease = database->Acquire();
  // A conflict can run the work again in a new transaction, so it should change nothing outside
  // the database that a second run would spoil.
  RetryOnConflict([&] {
    Transaction transaction(*lease);
    work(*lease);
    transaction.Commit();
  });
}

void SetPassword(const Stores& stores, const std::string& name, const std::string& user,
                 const std::string& password, HashCost cost) {
  // Hashed once, outside the transaction, so the slow work neither holds it open nor repeats on a
  // retry.
  auto hash = HashPassword(password, cost);
  WithDatabase(stores, name, [&](Connection& connection) {
    auto& update =
        connection.Prepare("UPDATE logins SET password_hash = ?1 WHERE name = ?2 AND is_group = 0");
    update.Bind(1, hash).Bind(2, user).Run();
    // Raised for an unknown name and for a group alike, since the update matches users only.
    if (connection.Changes() == 0) RaisePortal(PortalError::kNotFound, "No such user login");
  });
}

void AddUser(const Stores& stores, const std::string& name, const NewUser& user) {
  // 31 sets all five low bits, the same rights the Empty fixture gives its administrator.
  if (user.user.empty() || user.systemRights < 0 || user.systemRights > 31) {
    RaisePortal(PortalError::kInvalidArgument, "A user needs a name and rights from 0 to 31");
  }
  WithDatabase(stores, name, [&](Connection& connection) {
    auto& taken = connection.Prepare("SELECT 1 FROM logins WHERE name = ?1");
    taken.Bind(1, user.user);
    bool exists = taken.Step();
    taken.Reset();
    if (exists) RaisePortal(PortalError::kInvalidArgument, "The login name is taken");
    ConfigWriter writer(connection);
    // Created without a password hash; SetPassword can store one later.
    auto id = writer.User(user.user, user.description, std::nullopt, user.systemRights, {},
                          user.integrated);
    for (const auto& group : user.groups) {
      auto& find = connection.Prepare("SELECT id FROM logins WHERE name = ?1 AND is_group = 1");
      find.Bind(1, group);
      // Raised before WithDatabase commits, so an unknown group stops the whole addition, not just
      // this membership.
      if (!find.Step()) RaisePortal(PortalError::kNotFound, "No such group: " + group);
      auto groupId = find.Int(0);
      find.Reset();
      writer.Member(groupId, id);
    }
  });
}

void CreateSamples(const Stores& stores, const std::string& name, std::int64_t attributeId,
                   std::int64_t start, std::int64_t step, std::int64_t count,
                   std::function<double(std::int64_t)> value) {
  // The attribute ID serves as the seed, so attributes get different waves and a repeated call
  // gets the same values.
  if (!value) value = [attributeId](std::int64_t i) { return DemoWave(attributeId, i); };
  auto database = OpenDatabase(stores, name);
  auto lease = database->Acquire();
  WriteSamples(*lease, attributeId, start, step, count, value);
}

}  // namespace kiv::portal
