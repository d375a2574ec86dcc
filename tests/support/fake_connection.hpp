// A connection wired to the scripted fake service with a few logins and an
// empty items cache, for the element and security tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/items.hpp"
#include "kiv/security.hpp"
#include "support/fake_portal_service.hpp"
#include "support/loaded_objects.hpp"
#include "support/tables.hpp"

namespace kiv::testing {

// A connection whose service is the scripted fake, with the logins alice (5),
// bob (7) and the group Ops (9), and an empty items cache.
struct FakeConnection {
  std::shared_ptr<FakePortalService> fake = std::make_shared<FakePortalService>();
  KivConnectionPtr connection = KivConnection::Create();
  std::shared_ptr<KivLogins> logins;
  std::shared_ptr<KivItems> items;

  FakeConnection() {
    Attach(*connection, fake, "srv,alice,0,pw", "alice");
    logins = NewLogins(connection);
    detail::SecurityTestAccess::AddLogin(*logins, 5, "alice", "", false);
    detail::SecurityTestAccess::AddLogin(*logins, 7, "bob", "", false);
    detail::SecurityTestAccess::AddLogin(*logins, 9, "Ops", "", true);
    detail::ConnectionTestAccess::SetLogins(*connection, logins);
    items = InstallItems(connection);
  }

  KivItemPtr Item(std::int32_t id, const std::string& name, std::int32_t access = kivAccessFull) {
    auto item = LoadedItem(connection, id, name, access);
    kept.push_back(item);
    return item;
  }

  // Items the test made outside the cache stay alive with the fixture.
  std::vector<KivItemPtr> kept;
};

// The text of a recorded text-list argument.
inline std::vector<std::string> Texts(const Variant& value) {
  std::vector<std::string> out;
  if (const auto* array = value.Get<VariantArray>()) {
    for (const auto& element : *array) out.push_back(TextOf(element));
  }
  return out;
}

}  // namespace kiv::testing
