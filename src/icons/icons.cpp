#include "kiv/icons.hpp"

#include "core/raise.hpp"
#include "elements/attribute_rows.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/recordset.hpp"

namespace kiv {

namespace {

// The whole value of an image column as bytes; empty when the value is no
// binary value or has no bytes.
Bytes ImageBytes(const Recordset& table, std::int32_t column) {
  const Variant value = table.Value(column);
  if (const auto* bytes = value.Get<Bytes>()) return *bytes;
  return {};
}

}  // namespace

std::shared_ptr<KivIcons> KivIcons::New() {
  return std::shared_ptr<KivIcons>(new KivIcons());
}

std::shared_ptr<KivIcon> KivIcons::AddIcon(std::int32_t id, std::string name, Bytes small,
                                           Bytes selected, Bytes large) {
  if (icons_.Contains(id)) return nullptr;
  auto icon = std::shared_ptr<KivIcon>(new KivIcon());
  icon->id_ = id;
  icon->name_ = std::move(name);
  icon->small_ = std::move(small);
  icon->selected_ = std::move(selected);
  icon->large_ = std::move(large);
  icons_.Add(id, icon);
  return icon;
}

bool KivIcons::Load() {
  auto connection = connection_.lock();
  RecordsetPtr table;
  try {
    if (!connection) RaisePlatformError(ErrorNumber::kObjectNotSet);
    std::string connectionString = connection->ConnectionString();
    table = connection->RequireServerObject().Icons(connectionString);
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!connection) inner = detail::WithoutConnection("Cannot connect to server");
    detail::Raise(detail::Compose(kivErrUnableToLoadItems, detail::kSourceConnection,
                                  "Data request failed", inner));
  }
  if (!IsRecordsetOpen(table)) return true;
  const std::int32_t id = table->FindField("ID");
  const std::int32_t name = table->FindField("Name");
  const std::int32_t normal = table->FindField("Normal");
  const std::int32_t selected = table->FindField("Selected");
  const std::int32_t large = table->FindField("Large");
  detail::WalkRows(*table, [&] {
    Bytes small, pressed, big;
    detail::Tolerant([&] { small = ImageBytes(*table, normal); });
    detail::Tolerant([&] { pressed = ImageBytes(*table, selected); });
    if (pressed.empty()) pressed = small;
    detail::Tolerant([&] { big = ImageBytes(*table, large); });
    if (small.empty() && pressed.empty()) return;
    AddIcon(CLng(table->Value(id)), detail::TextOrEmpty(table->Value(name)), std::move(small),
            std::move(pressed), std::move(big));
  });
  return true;
}

}  // namespace kiv
