#include "support/portal_fixture.hpp"

#include <stdlib.h>

#include "kiv/transport.hpp"
#include "rpc/rpc_server.hpp"

namespace kiv::testing {
namespace {

std::filesystem::path MakeTemporaryFolder() {
  auto pattern = (std::filesystem::temp_directory_path() / "kiv-portal-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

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

std::int32_t IdByName(const RecordsetPtr& table, const std::string& name) {
  auto names = table->FindField("Name");
  auto ids = table->FindField("ID");
  for (std::size_t r = 0; r < table->StoredRowCount(); ++r) {
    if (TextOf(table->StoredValue(r, names)) == name) return CLng(table->StoredValue(r, ids));
  }
  return -1;
}

std::int32_t FindItemId(PortalService& service, std::string cs,
                        const std::vector<std::string>& path) {
  std::int32_t parent = -1;
  for (const auto& name : path) {
    parent = IdByName(service.Elements(cs, 0, parent), name);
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

void PortalFixture::CreateSamples(std::int32_t attributeId, std::int64_t start, std::int64_t step,
                                  std::int64_t count) const {
  portal::CreateSamples(folder_, options_.name, attributeId, start, step, count);
}

PortalFixture::PortalFixture(PortalFixtureOptions options)
    : options_(std::move(options)), folder_(MakeTemporaryFolder()) {
  portal::InitDatabase(folder_, options_.name, InitFor(options_, options_.fixture));
  portal::PortalOptions portalOptions;
  portalOptions.dataFolder = folder_;
  portalOptions.integratedUser = portal::CurrentOsUser();
  portalOptions.hashCost = portal::HashCost::Minimum;
  service_ = portal::KivPortalService::Open(portalOptions);
}

PortalFixture::~PortalFixture() {
  if (registered_) ObjectBroker::UnregisterLocalClass("KivPortal.KivData");
  remote_.reset();
  remoting_.reset();
  if (server_) server_->Stop();
  server_.reset();
  service_.reset();
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::string PortalFixture::ConnectionString(const std::string& user,
                                            const std::string& password) const {
  return options_.name + "," + user + ",0," + password;
}

void PortalFixture::SetPassword(const std::string& user, const std::string& password) const {
  portal::SetPassword(folder_, options_.name, user, password, portal::HashCost::Minimum);
}

void PortalFixture::AddDatabase(const std::string& name, portal::Fixture fixture) const {
  portal::InitDatabase(folder_, name, InitFor(options_, fixture));
}

std::string PortalFixture::Address() {
  if (!server_) {
    // Served like the daemon serves it: a service of its own that refuses
    // integrated security.
    portal::PortalOptions options;
    options.dataFolder = folder_;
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
  auto service = service_;
  ObjectBroker::RegisterLocalClass("KivPortal.KivData", [service] { return service; });
  registered_ = true;
}

}  // namespace kiv::testing
