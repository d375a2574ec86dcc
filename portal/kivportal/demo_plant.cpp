/*
 * Fills a new database with a sample water plant: icons, logins, template attributes, items,
 * stored values and permissions. Each step returns IDs that later steps need, so the order of
 * calls is the order of dependence, from icons to permissions. Most rows go through the
 * ConfigWriter, while FromTemplate and the time series samples also use the connection directly,
 * so both must belong to the same database. Templates have to be complete before the plant
 * attributes are made, because FromTemplate copies what a template holds at that moment.
 */
#include <ctime>

#include "fixtures.hpp"
#include "icon_file.hpp"
#include "kiv/enums.hpp"
#include "kiv/recordset.hpp"
#include "save_steps.hpp"
#include "time_series.hpp"
#include "utc_time.hpp"

namespace kiv::portal {
namespace {

using Id = ConfigWriter::Id;

// The icon IDs, passed by value of their members to each item and attribute. The members have no
// defaults, so AddIcons has to set each one.
struct Icons {
  Id plant, area, pump, tank, sensor, report, group;
};

// The last argument is the fixed ID of the icon: 1 to 6 run on, but the group icon has 11, so do
// not derive an ID from the position in this list.
Icons AddIcons(ConfigWriter& w) {
  Icons icons;
  icons.plant = AddIcon(w, "Plant", IconShape::Square, 9, 1);
  icons.area = AddIcon(w, "Area", IconShape::Diamond, 10, 2);
  icons.pump = AddIcon(w, "Pump", IconShape::Circle, 12, 3);
  icons.tank = AddIcon(w, "Tank", IconShape::Square, 11, 4);
  icons.sensor = AddIcon(w, "Sensor", IconShape::Triangle, 14, 5);
  icons.report = AddIcon(w, "Report", IconShape::Diamond, 13, 6);
  icons.group = AddIcon(w, "Group", IconShape::Square, 6, 11);
  return icons;
}

// The defaults are stored as text, also for dates and numbers; "=NOW()-1" is kept as an expression
// and not evaluated here. Only templates are passed in; the plant's own attributes get these four
// rows by copying.
void SeriesParameters(ConfigWriter& w, Id attribute) {
  w.Parameter(attribute, "STARTDATETIME", kivTypeDateTime, "=NOW()-1", 1);
  w.Parameter(attribute, "ENDDATETIME", kivTypeDateTime, "=NOW()", 2);
  w.Parameter(attribute, "INTERVAL", kivTypeLong, "0", 3);
  w.Parameter(attribute, "AGGREGATE", kivTypeString, "AVG", 4);
}

// One attribute of a plant item made from a template, as a save would make
// it: the template's type, format and source, parameters and properties.
Id FromTemplate(ConfigWriter& w, Connection& connection, Id item, Id base, const std::string& name,
                const std::string& description, const std::string& source) {
  auto& row = connection.Prepare(
      "SELECT data_type_id, data_format_id, icon_id FROM attributes WHERE id = ?1");
  row.Bind(1, base);
  row.Step();
  auto type = static_cast<int>(row.Int(0));
  auto format = static_cast<int>(row.Int(1));
  auto icon = row.Int(2);
  // The three values are in locals by now, so the read can end before the inserts that follow.
  row.Reset();
  auto id = w.Attribute(item, name, description, type, format, icon, source, base);
  // Needs the new row's ID, so it comes after the insert. Parameters or properties added to the
  // template later do not reach this copy.
  CopyParametersAndProperties(connection, id, base);
  return id;
}

}  // namespace

void BuildDemoPlant(ConfigWriter& w, Connection& connection, const InitOptions& options,
                    const std::string& adminHash) {
  auto icons = AddIcons(w);

  // Only this login has rights of its own. The other two start with 0 and no password, and depend
  // on the permissions given to their groups at the end.
  auto admin = w.User(options.adminUser, "Administrator", adminHash, kivAccessFull);
  auto operatorUser = w.User("operator", "Plant operator", std::nullopt, 0);
  auto viewer = w.User("viewer", "Read-only user", std::nullopt, 0);
  auto operators = w.Group("Operators", "Operate the plant", 0);
  auto viewers = w.Group("Viewers", "Watch the plant", 0);
  // Permissions below name the groups and not the users, so without these memberships the two
  // users would have no rights in the plant.
  w.Member(operators, operatorUser);
  w.Member(viewers, viewer);
  (void)admin;

  // Templates: one base attribute per data format.
  auto templates =
      w.Item(std::nullopt, 64, "Templates", "Base attributes for new attributes", icons.group);
  auto catalogue =
      w.Item(templates, 32, "Attribute catalogue", "One template per format", icons.sensor);
  auto tFlow = w.Attribute(catalogue, "Flow", "Flow rate", kivTypeDouble, kivFormatTimeSeries,
                           icons.sensor, "TEMPLATE.FLOW");
  // Has to run before the pumps' flows are made from this template, as they take the parameters
  // and the unit from it.
  SeriesParameters(w, tFlow);
  w.AttributeProperty(tFlow, "Unit", "m3/h");
  auto tLevel = w.Attribute(catalogue, "Level", "Level", kivTypeDouble, kivFormatTimeSeries,
                            icons.sensor, "TEMPLATE.LEVEL");
  SeriesParameters(w, tLevel);
  w.AttributeProperty(tLevel, "Unit", "m");
  auto tSetpoint = w.Attribute(catalogue, "Setpoint", "Set point", kivTypeDouble,
                               kivFormatSingleValue, icons.sensor, "TEMPLATE.SP");
  w.AttributeProperty(tSetpoint, "Unit", "m3/h");
  auto tStatus = w.Attribute(catalogue, "Status", "Status words", kivTypeString,
                             kivFormatMultiValue, icons.sensor, "TEMPLATE.STATUS");
  auto tBatches = w.Attribute(catalogue, "Batches", "Batch table", kivTypeVariant, kivFormatADORS,
                              icons.report, "TEMPLATE.BATCHES");
  auto tAlarms = w.Attribute(catalogue, "Alarms", "Alarm records", kivTypeString,
                             kivFormatTesselAlarm, icons.sensor, "TEMPLATE.ALARMS");
  // Alarms get a window of seven days and no interval or aggregate, since they are listed one by
  // one.
  w.Parameter(tAlarms, "STARTDATETIME", kivTypeDateTime, "=NOW()-7", 1);
  w.Parameter(tAlarms, "ENDDATETIME", kivTypeDateTime, "=NOW()", 2);
  auto tReport = w.Attribute(catalogue, "Daily report", "Daily report", kivTypeString,
                             kivFormatCrystalReport, icons.report, "TEMPLATE.REPORT");
  auto tManual = w.Attribute(catalogue, "Manual", "Operating manual", kivTypeString, kivFormatURL,
                             icons.report, "TEMPLATE.MANUAL");

  // Item 3, read-only wherever it is shown.
  auto system = w.Item(std::nullopt, 1, "System", "Portal information (read-only)", icons.group, 3);

  // The plant.
  auto plant = w.Item(std::nullopt, 64, "Demo Plant", "A small water works", icons.plant);
  // Properties of an item are set directly; only attributes have templates to copy from.
  w.ItemProperty(plant, "Location", "Riverside");
  auto north = w.Item(plant, 64, "North Area", "Intake and pumping", icons.area);
  auto south = w.Item(plant, 64, "South Area", "Storage", icons.area);
  auto p101 = w.Item(north, 32, "Pump P-101", "Intake pump", icons.pump);
  w.ItemProperty(p101, "Manufacturer", "Flowmax");
  auto p102 = w.Item(north, 32, "Pump P-102", "Stand-by pump", icons.pump);
  auto t201 = w.Item(south, 32, "Tank T-201", "Clean water tank", icons.tank);

  // Name, description and source are given per copy; type, format, icon, parameters and properties
  // follow the template. Both pumps can have a "Flow" because they are different items.
  auto p101Flow = FromTemplate(w, connection, p101, tFlow, "Flow", "P-101 flow", "P101.FLOW");
  auto p102Flow = FromTemplate(w, connection, p102, tFlow, "Flow", "P-102 flow", "P102.FLOW");
  auto t201Level = FromTemplate(w, connection, t201, tLevel, "Level", "T-201 level", "T201.LEVEL");
  auto p101Setpoint =
      FromTemplate(w, connection, p101, tSetpoint, "Setpoint", "P-101 set point", "P101.SP");
  auto p101Status = FromTemplate(w, connection, p101, tStatus, "Status", "P-101 status", "P101.ST");
  auto t201Batches =
      FromTemplate(w, connection, t201, tBatches, "Batches", "Filling batches", "T201.BATCH");
  // Despite the variable's name this attribute belongs to pump P-101, not to the North Area item.
  auto northAlarms =
      FromTemplate(w, connection, p101, tAlarms, "Alarms", "P-101 alarms", "P101.ALM");
  auto report =
      FromTemplate(w, connection, t201, tReport, "Daily report", "T-201 daily report", "T201.RPT");
  auto manual = FromTemplate(w, connection, p101, tManual, "Manual", "P-101 manual", "P101.MAN");
  // Made directly, without a template, so it has no base attribute.
  auto version = w.Attribute(system, "Portal version", "Version of this portal", kivTypeString,
                             kivFormatSingleValue, icons.sensor, "SYSTEM.VERSION");

  // Data.
  auto end = options.demoEnd;
  // A demoEnd of 0 means the current time cut to the full hour by integer division: 7300 / 3600 *
  // 3600 gives 7200. A fixed demoEnd makes the times repeatable.
  if (end == 0) end = static_cast<std::int64_t>(std::time(nullptr)) / 3600 * 3600;
  auto count = options.demoSampleMinutes;
  // Both ends count, hence count - 1: 1440 samples start 86340 seconds before the end, and the
  // last one, number 1439, falls exactly on it.
  auto start = end - (count - 1) * 60;
  // The generator gets the attribute's ID along with the sample number, so the series can differ
  // from each other.
  for (auto attribute : {p101Flow, p102Flow, t201Level}) {
    InsertSamples(connection, attribute, start, 60, count,
                  [attribute](std::int64_t i) { return DemoWave(attribute, i); });
  }
  w.SingleValue(p101Setpoint, "42.5", end);
  w.SingleValue(version, "1", end);
  w.MultiValue(p101Status, 1, "Mode", "Automatic");
  w.MultiValue(p101Status, 2, "Running", "True");
  w.MultiValue(p101Status, 3, "Hours", "12873");
  // The positions 0 to 3 tie the cells below to these columns, and the column's type decides how a
  // cell is read back. Change both together.
  w.TableColumn(t201Batches, 0, "Batch", adInteger, 4);
  w.TableColumn(t201Batches, 1, "Started", adDate, 8);
  w.TableColumn(t201Batches, 2, "Volume", adDouble, 8);
  w.TableColumn(t201Batches, 3, "Operator", adVarChar, 64);
  for (int row = 0; row < 5; ++row) {
    w.TableCell(t201Batches, row, 0, Variant(std::int32_t{1000 + row}));
    // Dates are stored as UTC text, which the reader parses again. Row 0 lies five days before the
    // end and row 4 one day before it.
    w.TableCell(t201Batches, row, 1, FormatUtcText(end - (5 - row) * 86400));
    // Gives 250, 262.5, 275, 287.5 and 300, with a mean of 275. The report text further down
    // states this mean and the five fillings, so it must change with them.
    w.TableCell(t201Batches, row, 2, Variant(250.0 + 12.5 * row));
    w.TableCell(t201Batches, row, 3, row % 2 ? "operator" : "night shift");
  }
  static const char* kStates[] = {"RAISED", "ACKNOWLEDGED", "CLEARED"};
  // One alarm every eight hours: the first is 168 hours before the end, the last 8 hours. Priority
  // and state both follow i % 3, so priority 1 goes with RAISED, 2 with ACKNOWLEDGED and 3 with
  // CLEARED.
  for (int i = 0; i < 21; ++i) {
    w.Alarm(northAlarms, end - (21 - i) * 8 * 3600, 1 + i % 3, kStates[i % 3],
            i % 2 ? "P-101 motor temperature high" : "P-101 suction pressure low");
  }
  w.Document(report, "T-201 daily report", "text/plain",
             "Tank T-201\nFillings: 5\nAverage volume: 275.0 m3\n");
  // For a URL attribute the content of the document is the address itself.
  w.Document(manual, "P-101 operating manual", "text/uri-list",
             "https://manuals.example.com/pumps/p-101");

  // Rights: operators run the plant, viewers watch it; templates are visible
  // to both so that they can be used as base attributes.
  w.ItemPermission(plant, operators,
                   kivAccessView | kivAccessDataRead | kivAccessDataWrite | kivAccessModify);
  // Set on the plant's root only: areas, pumps, the tank and their attributes inherit it.
  w.ItemPermission(plant, viewers, kivAccessView | kivAccessDataRead);
  w.ItemPermission(templates, operators, kivAccessView);
  w.ItemPermission(templates, viewers, kivAccessView);
  w.ItemPermission(system, viewers, kivAccessView);
  // The viewers inherit the same two flags from the plant, so their rights do not change; it is
  // the one permission made here on an attribute.
  w.AttributePermission(p101Setpoint, viewers, kivAccessView | kivAccessDataRead);
}

}  // namespace kiv::portal
