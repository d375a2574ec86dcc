// The four checks of the self-test. Each catches its own failures and
// reports them as false.
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "kiv/selftest.hpp"
#include "model/access/internal_operations.hpp"
#include "selftest/network_name.hpp"

namespace kiv {
namespace {

// The two login checks wait at most this long, while the permission check below gets a longer
// limit of its own.
constexpr std::int32_t kOpenTimeoutMs = 2000;
constexpr std::int32_t kPermissionTimeoutMs = 30000;
constexpr std::string_view kFilterField = "abcID";
constexpr std::int32_t kFilterId = 1234;
constexpr std::string_view kExpectedFilter = "abcID=1234";
constexpr std::int32_t kPermissionItemId = 16;
constexpr std::string_view kExpectedPermissionRow = "9,18,2,5,31";

// Builds the login text as server, user, a fixed 0 and password, joined by commas. An empty
// password leaves the text ending in a comma, as in "srv,joe,0,", so the number of parts stays the
// same. Nothing is escaped, so a comma inside a value would shift the parts after it.
std::string Login(const std::string& server, const std::string& user, const std::string& password) {
  return server + "," + user + ",0," + password;
}

// Each check that needs a connection makes a new one here, so no login or loaded state carries
// over from an earlier check. The transports and the HTTP choice are set before the caller opens
// it.
std::shared_ptr<KivConnection> DistributedConnection(const Transports& transports) {
  auto connection = KivConnection::Create();
  connection->SetTransports(transports);
  connection->UseHTTP(false);
  return connection;
}

// The values of the current row's fields in field order, Null as the empty
// text, joined with ","; while the text is still empty no comma is added.
std::string RowText(Recordset& table) {
  std::string text;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) {
    const std::string value = TextOf(table.Value(i));
    // Empty values at the front leave no trace: the fields "", "5", "7" give "5,7", while "5", "",
    // "7" give "5,,7".
    text = text.empty() ? value : text + "," + value;
  }
  return text;
}

// A number, Null giving 0.
std::int32_t IdOf(const Variant& value) {
  return value.IsNull() ? 0 : CLng(value);
}

}  // namespace

bool ComponentTest::TestOpenConectionWithCorrectUserNameandPassword() {
  try {
    auto connection = DistributedConnection(transports_);
    return connection->OpenConnection(
        Login(settings_.testServer, settings_.adminUser, settings_.adminPassword), "",
        kOpenTimeoutMs);
  } catch (...) {
    return false;
  }
}

// Passes only when OpenConnection returns false. A refused login that arrives as an exception ends
// in the handler and counts as a failed check.
bool ComponentTest::TestOpenConectionWithWrongUserNameandPassword() {
  try {
    auto connection = DistributedConnection(transports_);
    return !connection->OpenConnection(Login(settings_.testServer, settings_.wrongUser, ""), "",
                                       kOpenTimeoutMs);
  } catch (...) {
    return false;
  }
}

bool ComponentTest::TestFilterStringForGivenID() {
  try {
    return detail::IDFilter(kFilterId, kFilterField) == kExpectedFilter;
  } catch (...) {
    return false;
  }
}

bool ComponentTest::TestAddPermissionsForMatchingElementID() {
  try {
    auto connection = DistributedConnection(transports_);
    connection->LoadElementInfoOnInstance(true);
    if (!connection->OpenConnection(
            Login(settings_.secondServer, settings_.secondUser, settings_.secondPassword),
            detail::NetworkName(), kPermissionTimeoutMs)) {
      return false;
    }
    auto items = connection->Items();
    auto item = items ? items->Item(kPermissionItemId) : nullptr;
    if (!item) return false;
    const std::int32_t id = item->ID();
    auto owner = detail::ConnectionOf(*item);
    if (!owner) return false;
    auto& service = detail::ServiceObjectOf(*owner);
    std::string cs = owner->ConnectionString();

    // The item's own row, then its level: GetItem's first output replaces
    // the answer of Elements.
    std::int32_t elementId = id;
    RecordsetPtr level = service.Elements(cs, kivTypeItem, elementId);
    ItemOutputs outputs;
    std::int32_t itemId = id;
    service.GetItem(cs, itemId, outputs);
    level = outputs[ItemOutput::kChildItems];
    if (!IsRecordsetOpen(level)) return false;

    level->MoveNext();
    auto ownerItems = owner->Items();
    if (!ownerItems) return false;
    auto matching = ownerItems->ItemByID(IdOf(level->Value("ID")));
    const auto& permissions = outputs[ItemOutput::kItemPermissions];
    if (!matching || !permissions) return false;
    detail::LoadItemPermissionsFromSet(permissions, matching);
    if (permissions->RecordCount() != 1) return false;
    // The loader leaves the cursor after the last row.
    permissions->MoveFirst();
    return RowText(*permissions) == kExpectedPermissionRow;
  } catch (...) {
    return false;
  }
}

}  // namespace kiv
