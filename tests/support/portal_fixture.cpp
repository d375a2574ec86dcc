/*
 * Builds a real portal for end-to-end tests, tears it down again and finds elements by name
 * through a given service. The constructor makes the folder, enters a PostgreSQL schema when the
 * environment names a cluster, fills the database and only then opens the in-process service on
 * it. A second service behind a server, and the proxy to it, are made on first use and work on the
 * same stores. stores_ ties the parts together: the services are configured from it, and the
 * destructor walks it to drop the schemas once the fixture has let go of its services.
 */
#include "support/portal_fixture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "kiv/transport.hpp"
#include "postgres.hpp"
#include "rpc/rpc_server.hpp"

namespace kiv::testing {
namespace {

std::filesystem::path MakeTemporaryFolder() {
  // mkdtemp replaces the X characters in place, so the pattern has to be a modifiable string;
  // afterwards it holds the path of the folder made.
  auto pattern = (std::filesystem::temp_directory_path() / "kiv-portal-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

// The URI of the test cluster's database: KIV_TEST_POSTGRES, or the first
// line of the file KIV_TEST_POSTGRES_FILE names; empty for none.
std::string TestClusterUri() {
  // This variable takes precedence: when both are set, the file is not read.
  if (const char* uri = std::getenv("KIV_TEST_POSTGRES")) return uri;
  const char* file = std::getenv("KIV_TEST_POSTGRES_FILE");
  if (!file) return {};
  std::ifstream input(file);
  std::string uri;
  std::getline(input, uri);
  // A file that cannot be opened and one with an empty first line both end here, so a bad setting
  // is not taken for "no cluster".
  if (uri.empty()) throw std::runtime_error("KIV_TEST_POSTGRES_FILE holds no URI");
  return uri;
}

// A fresh schema of the test cluster, and the URI whose sessions use it.
std::string NewPostgresSchema() {
  static std::atomic<int> counter{0};
  auto base = TestClusterUri();
  // The process ID keeps test programs running side by side apart, the counter the schemas within
  // one: process 4711 makes kiv_test_4711_0, then kiv_test_4711_1.
  auto schema = "kiv_test_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
  portal::PostgresConnection connection(base);
  // Process IDs recur, so a schema left by an interrupted run may bear this name and would make
  // CREATE SCHEMA fail.
  connection.Execute("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
  connection.Execute("CREATE SCHEMA " + schema);
  std::string uri = base;
  // A base without a query gets "?application_name=...", one that already has parameters gets
  // "&application_name=...".
  uri += uri.find('?') == std::string::npos ? "?" : "&";
  // The application name tells the fixture's sessions apart in
  // pg_stat_activity (a test that drops them drops no other test's).
  return uri + "application_name=" + schema + "&options=-csearch_path%3D" + schema;
}

// Takes the schema's name from the end of the URI: NewPostgresSchema puts the search path last, so
// whatever follows the 14 characters of "search_path%3D" is the name. A URI without that marker is
// left alone.
void DropPostgresSchema(const std::string& uri) {
  auto at = uri.find("search_path%3D");
  auto base = TestClusterUri();
  if (at == std::string::npos || base.empty()) return;
  try {
    portal::PostgresConnection connection(base);
    connection.Execute("DROP SCHEMA IF EXISTS " + uri.substr(at + 14) + " CASCADE");
  } catch (const std::exception&) {
    // The cluster went away first; it takes the schema with it.
  }
}

// The fixture is a parameter of its own because AddDatabase may want another one than
// options.fixture; the demo settings still come from the options.
portal::InitOptions InitFor(const PortalFixtureOptions& options, portal::Fixture fixture) {
  portal::InitOptions init;
  init.fixture = fixture;
  init.adminUser = PortalFixture::kAdminUser;
  init.adminPassword = PortalFixture::kAdminPassword;
  init.hashCost = portal::HashCost::Minimum;
  init.demoEnd = options.demoEnd;
  init.demoSampleMinutes = options.demoSampleMinutes;
  return init;
}

}  // namespace

bool TestingOnPostgres() {
  return std::getenv("KIV_TEST_POSTGRES") || std::getenv("KIV_TEST_POSTGRES_FILE");
}

// Names are compared exactly, and the first match wins when several rows share a name.
std::int32_t IdByName(const RecordsetPtr& table, const std::string& name) {
  auto names = table->FindField("Name");
  auto ids = table->FindField("ID");
  for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
    if (TextOf(table->StoredValue(r, names)) == name) return CLng(table->StoredValue(r, ids));
  }
  return -1;
}

// Asks for one level per name, starting at -1, the top level: {"Demo Plant", "North Area"} takes
// two calls, the second with the ID of "Demo Plant". An empty path gives -1.
std::int32_t FindItemId(PortalService& service, std::string cs,
                        const std::vector<std::string>& path) {
  std::int32_t parent = -1;
  for (const auto& name : path) {
    parent = IdByName(service.Elements(cs, 0, parent), name);
    // Going on with -1 would look for the next name at the top level.
    if (parent < 0) return -1;
  }
  return parent;
}

std::int32_t FindAttributeId(PortalService& service, std::string cs,
                             const std::vector<std::string>& itemPath,
                             const std::string& attribute) {
  std::int32_t item = FindItemId(service, cs, itemPath);
  if (item < 0) return -1;
  return IdByName(service.Elements(cs, 1, item), attribute);
}

std::int32_t PortalFixture::ItemId(const std::vector<std::string>& path) const {
  return FindItemId(*service_, ConnectionString(), path);
}

std::int32_t PortalFixture::AttributeId(const std::vector<std::string>& itemPath,
                                        const std::string& attribute) const {
  return FindAttributeId(*service_, ConnectionString(), itemPath, attribute);
}

// Writes to the stores directly, not through a service, and only to the fixture's first database.
void PortalFixture::CreateSamples(std::int32_t attributeId, std::int64_t start, std::int64_t step,
                                  std::int64_t count) const {
  portal::CreateSamples(stores_, options_.name, attributeId, start, step, count);
}

PortalFixture::PortalFixture(PortalFixtureOptions options)
    : options_(std::move(options)), folder_(MakeTemporaryFolder()), stores_(folder_) {
  // The schema must be entered before InitDatabase and before the service's options are filled,
  // since both take it from stores_.
  if (TestingOnPostgres()) stores_.postgres[options_.name] = NewPostgresSchema();
  portal::InitDatabase(stores_, options_.name, InitFor(options_, options_.fixture));
  portal::PortalOptions portalOptions;
  portalOptions.dataFolder = folder_;
  portalOptions.postgresStores = stores_.postgres;
  portalOptions.integratedUser = portal::CurrentOsUser();
  portalOptions.hashCost = portal::HashCost::Minimum;
  service_ = portal::KivPortalService::Open(portalOptions);
}

// Goes from the outside in: proxy, server, in-process service, then the storage beneath them. The
// class is unregistered first because the broker's factory shares ownership of the service.
PortalFixture::~PortalFixture() {
  if (registered_) ObjectBroker::UnregisterLocalClass("KivPortal.KivData");
  remote_.reset();
  remoting_.reset();
  if (server_) server_->Stop();
  server_.reset();
  service_.reset();
  for (const auto& store : stores_.postgres) DropPostgresSchema(store.second);
  // With an error code, remove_all reports a file system error instead of throwing it out of the
  // destructor.
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string PortalFixture::ConnectionString(const std::string& user,
                                            const std::string& password) const {
  return options_.name + "," + user + ",0," + password;
}

void PortalFixture::SetPassword(const std::string& user, const std::string& password) const {
  portal::SetPassword(stores_, options_.name, user, password, portal::HashCost::Minimum);
}

void PortalFixture::AddDatabase(const std::string& name, portal::Fixture fixture) {
  if (TestingOnPostgres()) {
    auto uri = NewPostgresSchema();
    // The entry in stores_ serves InitDatabase, the destructor and a server started later; the
    // service, already open, has to be told separately.
    stores_.postgres[name] = uri;
    service_->AddPostgresStore(name, uri);
  }
  portal::InitDatabase(stores_, name, InitFor(options_, fixture));
}

std::string PortalFixture::Address() {
  if (!server_) {
    // Served like the daemon serves it: a service of its own that refuses
    // integrated security.
    portal::PortalOptions options;
    options.dataFolder = folder_;
    options.postgresStores = stores_.postgres;
    options.hashCost = portal::HashCost::Minimum;
    server_ = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(options));
    server_->Start();
  }
  return "127.0.0.1:" + std::to_string(server_->Port());
}

PortalServicePtr PortalFixture::Remote() {
  if (!remote_) {
    auto address = "http://" + Address();
    remoting_ = CreateHttpRemoting();
    remoting_->Timeout(10000);
    remote_ = remoting_->CreateObject("KivPortal.KivData", address);
  }
  return remote_;
}

void PortalFixture::RegisterLocal() {
  // The factory captures the shared pointer, not the fixture, and returns the same service object
  // on each call.
  auto service = service_;
  ObjectBroker::RegisterLocalClass("KivPortal.KivData", [service] { return service; });
  registered_ = true;
}

std::pair<std::int32_t, std::size_t> SaveItemWithTwoAttributes(PortalService& service,
                                                               const std::string& cs,
                                                               std::int32_t parent,
                                                               std::int32_t base,
                                                               const std::string& name) {
  std::string myCs = cs, myName = name, description;
  // SaveItem gets ID 0 for a new item, and the ID returned below is read from the same variable.
  std::int32_t id = 0, icon = 0;
  TextList permissions{"1,31"}, empty{""};
  TextList attributes{std::to_string(base) + ",A,,0", std::to_string(base) + ",B,,0"};
  Variant ids;
  service.SaveItem(myCs, id, parent, 32, icon, myName, description, permissions, attributes, empty,
                   empty, ids);
  const auto* array = ids.Get<VariantArray>();
  // An answer that holds no array counts as 0 attribute IDs.
  return {id, array ? array->size() : 0};
}

}  // namespace kiv::testing
