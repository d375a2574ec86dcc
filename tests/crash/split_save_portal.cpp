// A portal daemon with a deliberate fault, to show that the crash test
// catches one: SaveItem commits the new item on its own and then each of its
// attributes in a transaction of its own, so a kill between those commits
// leaves an item without all its attributes.
//
//   split_save_portal DATA_FOLDER    (prints "listening on 127.0.0.1:PORT")
#include <signal.h>

#include <iostream>
#include <sstream>

#include "kivportal_service.hpp"
#include "rpc/rpc_server.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::testing {
namespace {

class SplitSaves final : public InvokingPortalService {
 public:
  explicit SplitSaves(PortalServicePtr inner) : inner_(std::move(inner)), split_(*inner_) {}

  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    if (method != "SaveItem") return DispatchPortalCall(*inner_, method, args);
    return DispatchPortalCall(split_, method, args);
  }

 private:
  // Only SaveItem is called through it.
  struct Splitter final : InvokingPortalService {
    explicit Splitter(PortalService& service) : inner(&service) {}
    PortalService* inner;
    Variant Invoke(std::string_view, std::vector<Variant>&) override { return {}; }
    Variant SaveItem(std::string& cs, std::int32_t& itemId, std::int32_t parentId,
                     std::int16_t type, std::int32_t& icon, std::string& name,
                     std::string& description, TextList& itemPermissions, TextList& attributes,
                     TextList&, TextList&, Variant& attributeIds) override {
      TextList none, noParameters{""}, noPermissions{""};
      Variant noIds;
      auto saved = inner->SaveItem(cs, itemId, parentId, type, icon, name, description,
                                   itemPermissions, none, noParameters, noPermissions, noIds);
      VariantArray ids;
      // The crash test's entries: "base,name,description,icon".
      for (const auto& entry : attributes) {
        std::istringstream fields(entry);
        std::string base, attributeName, attributeDescription, attributeIcon;
        std::getline(fields, base, ',');
        std::getline(fields, attributeName, ',');
        std::getline(fields, attributeDescription, ',');
        std::getline(fields, attributeIcon, ',');
        std::int32_t id = 0, parent = itemId, baseId = std::stoi(base),
                     iconId = std::stoi(attributeIcon);
        TextList parameters{""}, permissions{""};
        inner->SaveAttribute(parameters, permissions, cs, id, parent, baseId, iconId, attributeName,
                             attributeDescription);
        ids.emplace_back(id);
      }
      attributeIds = Variant(std::move(ids));
      return saved;
    }
  };

  PortalServicePtr inner_;
  Splitter split_;
};

}  // namespace
}  // namespace kiv::testing

int main(int argc, char** argv) {
  using namespace kiv;
  if (argc != 2) {
    std::cerr << "usage: split_save_portal DATA_FOLDER\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  portal::PortalOptions options;
  options.dataFolder = argv[1];
  options.hashCost = portal::HashCost::Minimum;
  auto service =
      std::make_shared<testing::SplitSaves>(portal::KivPortalService::Open(std::move(options)));
  portal::RpcServer server(service);
  std::cout << "listening on 127.0.0.1:" << server.Start() << std::endl;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
