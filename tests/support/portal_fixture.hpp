// A real portal for end-to-end tests: a temporary data folder with one
// database made by `init` (the demo plant with two hours of samples, the
// self-test fixture, or an empty one), the in-process service, and on
// request the same service behind an RpcServer on 127.0.0.1 with a proxy
// from CreateHttpRemoting. The folder and the server go away with the
// fixture.
//
//   kiv::testing::PortalFixture portal;
//   auto cs = portal.ConnectionString();            // the administrator
//   portal.Service()->TestConnection(cs);           // in-process
//   portal.Remote()->TestConnection(cs);            // over HTTP
//
// Passwords are hashed at the lowest argon2id cost so that tests stay fast.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/portal_service.hpp"
#include "kiv/transport.hpp"
#include "kivportal_service.hpp"
#include "portal_admin.hpp"

namespace kiv::portal {
class RpcServer;
}

namespace kiv::testing {

// The ID of the row named name in an element table ("ID" and "Name"), or -1.
std::int32_t IdByName(const RecordsetPtr& table, const std::string& name);
// Lookups by name through any service, as the login of cs sees the elements.
std::int32_t FindItemId(PortalService& service, std::string cs,
                        const std::vector<std::string>& path);
std::int32_t FindAttributeId(PortalService& service, std::string cs,
                             const std::vector<std::string>& itemPath,
                             const std::string& attribute);

// The store the fixtures' databases live in: SQLite files, or (when
// KIV_TEST_POSTGRES holds a connection URI, or KIV_TEST_POSTGRES_FILE names
// a file holding one) a schema each in that PostgreSQL database. CTest runs
// the portal's tests both ways (tests/postgres).
bool TestingOnPostgres();

struct PortalFixtureOptions {
  portal::Fixture fixture = portal::Fixture::Demo;
  std::string name = "plant";
  // The end of the demo samples: 2024-01-01 12:00:00 UTC.
  std::int64_t demoEnd = 1704110400;
  std::int64_t demoSampleMinutes = 120;
};

class PortalFixture {
 public:
  static constexpr const char* kAdminUser = "admin";
  static constexpr const char* kAdminPassword = "test-admin-password";

  explicit PortalFixture(PortalFixtureOptions options = {});
  ~PortalFixture();
  PortalFixture(const PortalFixture&) = delete;
  PortalFixture& operator=(const PortalFixture&) = delete;

  const std::filesystem::path& DataFolder() const { return folder_; }
  // The data folder and the PostgreSQL stores of the fixture's databases.
  const portal::Stores& Stores() const { return stores_; }
  const std::string& Name() const { return options_.name; }

  // "name,user,0,password".
  std::string ConnectionString(const std::string& user = kAdminUser,
                               const std::string& password = kAdminPassword) const;
  // Gives a user login of the database a password.
  void SetPassword(const std::string& user, const std::string& password) const;
  // Another database in the same folder (or cluster). Give it before the
  // first call to Remote or Address.
  void AddDatabase(const std::string& name, portal::Fixture fixture);

  // The in-process service (integrated security accepted for the OS user).
  std::shared_ptr<portal::KivPortalService> Service() const { return service_; }
  // A proxy over HTTP to a service of the same folder configured like the
  // daemon's (integrated security refused); starts the server on first use.
  PortalServicePtr Remote();
  // "127.0.0.1:port" of the server; starts it on first use.
  std::string Address();

  // IDs of the database's elements by name, as the administrator sees them:
  // an item by its path of names from the top level ({"Demo Plant", "North
  // Area"}), an attribute by its item's path and its name; -1 when absent.
  std::int32_t ItemId(const std::vector<std::string>& path) const;
  std::int32_t AttributeId(const std::vector<std::string>& itemPath,
                           const std::string& attribute) const;
  // Writes count samples of a time-series attribute (see CreateSamples).
  void CreateSamples(std::int32_t attributeId, std::int64_t start, std::int64_t step,
                     std::int64_t count) const;

  // Registers the in-process service as "KivPortal.KivData" with the object
  // broker until the fixture ends.
  void RegisterLocal();

 private:
  PortalFixtureOptions options_;
  std::filesystem::path folder_;
  portal::Stores stores_;
  std::shared_ptr<portal::KivPortalService> service_;
  std::unique_ptr<portal::RpcServer> server_;
  std::shared_ptr<RemotingObject> remoting_;
  PortalServicePtr remote_;
  bool registered_ = false;
};

// Saves a new item named name under parent with two attributes ("A", "B")
// derived from base, as concurrent-save tests do; returns the new item's ID
// and how many attribute IDs the answer held.
std::pair<std::int32_t, std::size_t> SaveItemWithTwoAttributes(PortalService& service,
                                                               const std::string& cs,
                                                               std::int32_t parent,
                                                               std::int32_t base,
                                                               const std::string& name);

}  // namespace kiv::testing
