// A connection wired to a scripted portal service through fake transports,
// with every event it raises recorded as text in order, and builders for the
// item result sets the service answers with.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "support/fake_portal_service.hpp"
#include "support/tables.hpp"

namespace kiv::testing {

// Hands out one service object for any address; records what was asked.
class FakeRemoting : public RemotingObject {
 public:
  explicit FakeRemoting(PortalServicePtr service) : service_(std::move(service)) {}
  std::int32_t Timeout() const override { return timeout_; }
  void Timeout(std::int32_t milliseconds) override { timeout_ = milliseconds; }
  PortalServicePtr CreateObject(std::string_view progId, std::string_view address) override {
    created.emplace_back(std::string(progId), std::string(address));
    return service_;
  }
  std::vector<std::pair<std::string, std::string>> created;

 private:
  PortalServicePtr service_;
  std::int32_t timeout_ = 0;
};

struct ConnectionHarness {
  std::shared_ptr<FakePortalService> service = std::make_shared<FakePortalService>();
  // What the HTTP remoting object creates; set to null for "no object".
  PortalServicePtr httpAnswer = service;
  std::shared_ptr<FakeRemoting> remoting;
  // Machines asked of the distributed transport; it throws when failure set.
  std::vector<std::string> machines;
  std::optional<Error> distributedFailure;
  std::shared_ptr<KivConnection> connection = KivConnection::Create();
  std::vector<std::string> events;

  ConnectionHarness() {
    Transports transports;
    transports.newRemoting = [this] {
      remoting = std::make_shared<FakeRemoting>(httpAnswer);
      return remoting;
    };
    transports.createDistributed = [this](std::string_view, std::string_view machine) {
      machines.emplace_back(machine);
      if (distributedFailure) throw *distributedFailure;
      return PortalServicePtr(service);
    };
    connection->SetTransports(std::move(transports));
    auto& on = connection->Handlers();
    on.StateChanged = [this](kivState s) { Record("StateChanged(" + std::to_string(s) + ")"); };
    on.Error = [this](std::int32_t n, const std::string& d, const std::string& s) {
      Record("Error(" + std::to_string(n) + "," + d + "," + s + ")");
    };
    on.DataRefreshed = [this] { Record("DataRefreshed"); };
    on.ItemAdded = [this](std::int32_t id) { Record("ItemAdded(" + std::to_string(id) + ")"); };
    on.ItemDeleted = [this](std::int32_t id) { Record("ItemDeleted(" + std::to_string(id) + ")"); };
    on.ItemUpdated = [this](std::int32_t id) { Record("ItemUpdated(" + std::to_string(id) + ")"); };
    auto pair = [](std::int32_t a, std::int32_t b) {
      return "(" + std::to_string(a) + "," + std::to_string(b) + ")";
    };
    on.AttributeAdded = [=, this](std::int32_t a, std::int32_t p) {
      Record("AttributeAdded" + pair(a, p));
    };
    on.AttributeDeleted = [=, this](std::int32_t a, std::int32_t p) {
      Record("AttributeDeleted" + pair(a, p));
    };
    on.AttributeUpdated = [=, this](std::int32_t a, std::int32_t p) {
      Record("AttributeUpdated" + pair(a, p));
    };
    on.DataRequestBegin = [this] { Record("DataRequestBegin"); };
    on.DataRequestComplete = [this](std::int32_t n, const std::string& d, const std::string& s) {
      Record("DataRequestComplete(" + std::to_string(n) + "," + d + "," + s + ")");
    };
  }

  void Record(std::string event) { events.push_back(std::move(event)); }

  // Accepts the login; the rest answers Empty unless scripted.
  bool Open(const std::string& connectionString = ",U,0,") {
    service->On("TestConnection", FakePortalService::Returns(true));
    const bool opened = connection->OpenConnection(connectionString, "host");
    events.clear();
    service->ClearCalls();
    return opened;
  }
};

// One row of an item result set.
struct ItemRow {
  Variant id;
  Variant name;
  Variant typeId = std::int32_t{32};
  Variant iconId = std::int32_t{0};
  Variant accessFlag = std::int32_t{31};
  Variant parentId = std::int32_t{-1};
  Variant description = "";
};

inline RecordsetPtr ItemTable(const std::vector<ItemRow>& rows) {
  std::vector<std::vector<Variant>> values;
  for (const auto& r : rows) {
    values.push_back({r.id, r.name, r.description, r.typeId, r.iconId, r.accessFlag, r.parentId});
  }
  return MakeTable({{"ID", adInteger, 4},
                    {"Name", adVarChar, 255},
                    {"Description", adVarChar, 255},
                    {"TypeID", adInteger, 4},
                    {"IconID", adInteger, 4},
                    {"AccessFlag", adInteger, 4},
                    {"ParentID", adInteger, 4}},
                   values);
}

// Scripts Elements(type 0, parent) with one level per parent ID (-1 is the
// top level) and Element(id) with the row of that ID.
inline void ScriptTree(FakePortalService& service,
                       std::map<std::int32_t, std::vector<ItemRow>> levels) {
  auto shared = std::make_shared<std::map<std::int32_t, std::vector<ItemRow>>>(std::move(levels));
  service.On("Elements", [shared](std::vector<Variant>& args) -> Variant {
    if (CLng(args[1]) != kivTypeItem) return Variant();
    const auto level = shared->find(CLng(args[2]));
    return level == shared->end() ? Variant() : Variant(ItemTable(level->second));
  });
  service.On("Element", [shared](std::vector<Variant>& args) -> Variant {
    for (const auto& [parent, rows] : *shared) {
      for (const auto& row : rows) {
        if (Equals(row.id, args[2]).value_or(false)) {
          ItemRow alone = row;
          alone.parentId = parent;
          return Variant(ItemTable({alone}));
        }
      }
    }
    return Variant(ItemTable({}));
  });
}

}  // namespace kiv::testing
