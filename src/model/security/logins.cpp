/*
 * Fills a connection's list of logins from the server, users first and then groups, and looks
 * logins up by ID. Refresh empties the list and runs LoadKind once per kind; LoadKind turns each
 * row into a login through AddLogin, which keys it by name.
 */
#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/security.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_rows.hpp"

namespace kiv {

std::shared_ptr<KivLogins> KivLogins::New() {
  return std::make_shared<KivLogins>(KivLogins::Token{});
}

// Walks the list, since its key is the name; an unknown ID gives null, which
// KivPermissions::AddFor turns into no permission.
std::shared_ptr<KivLogin> KivLogins::ItemByID(std::int32_t id) const {
  for (const auto& login : members_) {
    if (login->ID() == id) return login;
  }
  return nullptr;
}

std::shared_ptr<KivLogin> KivLogins::AddLogin(std::int32_t id, std::string name,
                                              std::string description, bool isGroup) {
  auto login = std::make_shared<KivLogin>(KivLogin::Token{});
  login->id_ = id;
  // Copied, not moved, because name is still needed as the key below.
  login->name_ = name;
  login->description_ = std::move(description);
  login->isGroup_ = isGroup;
  if (!members_.Add(std::move(name), login)) return nullptr;
  return login;
}

void KivLogins::LoadKind(std::int32_t elementType, bool isGroup) {
  auto connection = GetConnection();
  if (!connection) return;
  std::int32_t parent = -1;
  auto table =
      detail::ConnectionAccess::RequireServerObject(*connection)
          .Elements(detail::ConnectionAccess::ConnectionString(*connection), elementType, parent);
  if (!IsRecordsetOpen(table)) return;
  detail::WalkRows(*table, [&] {
    // A row whose name the list refuses is skipped, as AddLogin's null is ignored here.
    AddLogin(CLng(table->Value("ID")), detail::TextOrEmpty(table->Value("Name")), {}, isGroup);
  });
}

bool KivLogins::Refresh() {
  Clear();
  // Without a connection the list stays empty and that counts as success.
  if (!GetConnection()) return true;
  try {
    LoadKind(kivTypeLoginUser, false);
    LoadKind(kivTypeLoginGroup, true);
  } catch (...) {
    // Users already loaded stay listed when loading the groups fails.
    detail::Raise(detail::Compose(kivErrUnableToLoadLogins, detail::kSourceLogins,
                                  "Could not save logins", detail::CaptureInnerError()));
  }
  return true;
}

}  // namespace kiv
