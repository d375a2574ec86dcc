#include "kiv/icons.hpp"

#include <memory>
#include <utility>

#include "core/raise.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/recordset.hpp"
#include "model/connection/connection_access.hpp"
#include "model/elements/attribute_rows.hpp"
#include "model/icons/field_bytes.hpp"
#include "model/icons/icon_file.hpp"

namespace kiv {

namespace {

constexpr std::int32_t kSmallWidth = 16;
constexpr std::int32_t kLargeWidth = 32;
constexpr std::int32_t kBitsPerPixel = 4;

// The picture of an image column on the current row, or none.
PicturePtr ImageOf(Recordset& table, std::string_view column, std::int32_t width) {
  Bytes bytes;
  if (!detail::ReadFieldBytes(table.Fields(column), bytes)) return nullptr;
  return detail::IconFromBytes(width, kBitsPerPixel, bytes);
}

}  // namespace

std::shared_ptr<KivIcons> KivIcons::New() {
  return std::make_shared<KivIcons>(KivIcons::Token{});
}

std::shared_ptr<KivIcon> KivIcons::AddIcon(std::int32_t id, std::string name, PicturePtr small,
                                           PicturePtr selected, PicturePtr large) {
  if (icons_.Contains(id)) return nullptr;
  auto icon = std::make_shared<KivIcon>(KivIcon::Token{});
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
    table = detail::ConnectionAccess::RequireServerObject(*connection).Icons(connectionString);
  } catch (...) {
    auto inner = detail::CaptureInnerError();
    if (!connection) inner = detail::WithoutConnection("Cannot connect to server");
    detail::Raise(detail::Compose(kivErrUnableToLoadItems, detail::kSourceConnection,
                                  "Data request failed", inner));
  }
  // An answer without a table is a server without icons, not a failure.
  if (!IsRecordsetOpen(table)) return true;
  const std::int32_t id = table->FindField("ID");
  const std::int32_t name = table->FindField("Name");
  detail::WalkRows(*table, [&] {
    PicturePtr small, pressed, big;
    detail::Tolerant([&] { small = ImageOf(*table, "Normal", kSmallWidth); });
    detail::Tolerant([&] { pressed = ImageOf(*table, "Selected", kSmallWidth); });
    // An icon without its own selected picture shows the normal one when
    // selected; a row without either picture adds no icon.
    if (!pressed) pressed = small;
    detail::Tolerant([&] { big = ImageOf(*table, "Large", kLargeWidth); });
    if (!small && !pressed) return;
    AddIcon(CLng(table->Value(id)), detail::TextOrEmpty(table->Value(name)), std::move(small),
            std::move(pressed), std::move(big));
  });
  return true;
}

}  // namespace kiv
