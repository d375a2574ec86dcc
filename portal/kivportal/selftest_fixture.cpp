/*
 * Writes a small fixed plant through ConfigWriter: icons, logins, an item tree, attributes,
 * permissions and one run of samples. Rows carry explicit IDs that later calls use as parents,
 * members and owners, so changing one number means following it through the whole function.
 */
#include "fixtures.hpp"
#include "icon_file.hpp"
#include "kiv/enums.hpp"
#include "time_series.hpp"
#include "utc_time.hpp"

namespace kiv::portal {

ConfigWriter::Id AddIcon(ConfigWriter& writer, const std::string& name, IconShape shape, int color,
                         ConfigWriter::Id id) {
  // One shape and color yield the normal, selected and large images, stored together under the
  // given ID.
  auto images = MakeIconImages(shape, color);
  return writer.Icon(name, images.normal, images.selected, images.large, id);
}

void BuildSelfTestFixture(ConfigWriter& w, Connection& connection, const InitOptions& options,
                          const std::string& adminHash) {
  AddIcon(w, "Group", IconShape::Diamond, 2, 1);
  AddIcon(w, "Item", IconShape::Circle, 4, 2);
  AddIcon(w, "Attribute", IconShape::Triangle, 6, 3);
  AddIcon(w, "New group", IconShape::Square, 12, 11);

  w.User(options.adminUser, "Administrator", adminHash, kivAccessFull, 1);
  w.Group("SelfTestGroup", "Self-test logins", 0, 2);
  // The nullopt stands where the administrator's row has its password hash, so this user is
  // written without one.
  w.User("selftest", "Self-test user", std::nullopt, 0, 3);
  w.Member(2, 3);

  // The first argument is the parent and the last the new ID: Pump 1 has parent 2 (Area 1), whose
  // parent is 1, the plant. A nullopt parent makes a root.
  w.Item(std::nullopt, 64, "Self-Test Plant", "Root of the self-test plant", 1, 1);
  w.Item(1, 64, "Area 1", "An area", 1, 2);
  w.Item(std::nullopt, 1, "System", "Read-only system group", 1, 3);
  w.Item(2, 32, "Pump 1", "First pump", 2, 4);
  w.Item(2, 32, "Pump 2", "Second pump", 2, 5);
  w.Item(std::nullopt, 64, "Permission Test", "Level checked by the self-test", 1, 16);
  w.Item(16, 32, "Element A", "First element", 2, 17);
  w.Item(16, 32, "Element B", "Second element", 2, 18);

  auto flow = w.Attribute(4, "Flow", "Flow rate", kivTypeDouble, kivFormatTimeSeries, 3, "P1.FLOW",
                          std::nullopt, 1);
  w.Parameter(flow, "STARTDATETIME", kivTypeDateTime, "=NOW()-1", 1);
  w.Parameter(flow, "ENDDATETIME", kivTypeDateTime, "=NOW()", 2);
  w.AttributeProperty(flow, "Unit", "m3/h");
  auto setpoint = w.Attribute(4, "Setpoint", "Flow setpoint", kivTypeDouble, kivFormatSingleValue,
                              3, "P1.SP", std::nullopt, 2);
  w.SingleValue(setpoint, "12.5", 0);
  w.Attribute(17, "Level", "Level", kivTypeDouble, kivFormatTimeSeries, 3, "A.LEVEL", std::nullopt,
              3);
  w.ItemProperty(4, "Manufacturer", "ACME");

  // User 3 belongs to group 2, and some items name both with different rights: on item 1 the group
  // has data read, the user's own entry only view.
  w.ItemPermission(1, 2, kivAccessView | kivAccessDataRead, 1);
  w.ItemPermission(1, 3, kivAccessView, 2);
  w.ItemPermission(2, 2, kivAccessView | kivAccessDataRead | kivAccessDataWrite, 3);
  w.ItemPermission(3, 2, kivAccessView, 4);
  w.ItemPermission(4, 3, kivAccessView | kivAccessDataRead | kivAccessDataWrite | kivAccessModify,
                   5);
  w.ItemPermission(5, 3, kivAccessView | kivAccessDataRead, 6);
  w.ItemPermission(16, 2, kivAccessView, 7);
  w.ItemPermission(16, 3, kivAccessView | kivAccessDataRead, 8);
  w.ItemPermission(18, 2, kivAccessFull, 9);
  w.AttributePermission(flow, 3, kivAccessView | kivAccessDataRead, 1);

  // A fixed start, unlike the NOW() parameters above; value() would throw if the text did not
  // parse.
  auto start = ParseUtcText("2024-01-01 00:00:00").value();
  InsertSamples(connection, flow, start, 60, 60, [](std::int64_t i) { return DemoWave(1, i); });
}

}  // namespace kiv::portal
