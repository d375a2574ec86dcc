// The read operations on the demo plant: result columns, visibility by
// rights, the seven outputs of GetItem.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

using ::testing::ElementsAre;

// Runs the portal's read calls against a freshly built demo database and checks the tables they
// return: column order, row order and access flags. Tests turn item names into ids with ItemId or
// AttributeId, pass these with a connection string to the service, and flatten the answer with
// Column, ColumnNames or Rows. Where the demo data lacks a case, rows are first written straight
// to the database through WithDatabase and then read back through the service. The viewer's
// connection string works only because SetUp has given that login the same password. The last test
// stands apart and builds a fixture with other data.
class PortalElements : public ::testing::Test {
 protected:
  void SetUp() override {
    portal_.SetPassword("viewer", "viewer-pw");
    portal_.SetPassword("operator", "operator-pw");
  }
  PortalService& service() { return *portal_.Service(); }
  std::string admin() { return portal_.ConnectionString(); }
  std::string viewer() { return portal_.ConnectionString("viewer", "viewer-pw"); }

  PortalFixture portal_;
};

TEST_F(PortalElements, TopLevelItemsWithTheirColumns) {
  std::string cs = admin();
  // The id -1 asks for the items without a parent, and their ParentID column reads -1 as well.
  std::int32_t top = -1;
  auto table = service().Elements(cs, kivTypeItem, top);
  EXPECT_THAT(ColumnNames(table), ElementsAre("ID", "ParentID", "Name", "Description", "TypeID",
                                              "IconID", "AccessFlag", "HasChildren"));
  EXPECT_THAT(Column(table, "Name"), ElementsAre("Templates", "System", "Demo Plant"));
  EXPECT_THAT(Column(table, "ID"), ElementsAre("1", "3", "4"));
  EXPECT_THAT(Column(table, "TypeID"), ElementsAre("64", "1", "64"));
  EXPECT_THAT(Column(table, "ParentID"), ElementsAre("-1", "-1", "-1"));
  // 31 has all five low bits set, so the administrator holds every right that the other tests see
  // in part, such as 3 or 15.
  EXPECT_THAT(Column(table, "AccessFlag"), ElementsAre("31", "31", "31"));
  EXPECT_THAT(Column(table, "HasChildren"), ElementsAre("True", "False", "True"));
  // Checked after the Column calls: a table with rows must not stand at its end once its columns
  // have been read.
  EXPECT_FALSE(table->IsEOF());
}

TEST_F(PortalElements, AViewerSeesWhatItMayViewWithInheritedRights) {
  std::string cs = viewer();
  std::int32_t top = -1;
  auto table = service().Elements(cs, kivTypeItem, top);
  EXPECT_THAT(Column(table, "Name"), ElementsAre("Templates", "System", "Demo Plant"));
  // The rows are the administrator's, but the flags are the caller's own: 1 on the first two
  // items, 3 on the plant, where the viewers' group may also read data.
  EXPECT_THAT(Column(table, "AccessFlag"), ElementsAre("1", "1", "3"));
  auto pump = ItemId(service(), cs, {"Demo Plant", "North Area", "Pump P-101"});
  auto attributes = service().Elements(cs, kivTypeAttribute, pump);
  EXPECT_THAT(ColumnNames(attributes),
              ElementsAre("ID", "ItemID", "Name", "Description", "DataTypeID", "DataFormatID",
                          "AttributeID", "IconID", "Source", "AccessFlag"));
  EXPECT_THAT(Column(attributes, "Name"),
              ElementsAre("Flow", "Setpoint", "Status", "Alarms", "Manual"));
  // The pump's attributes take the 3 from the plant two levels up. Only the set point has a
  // permission row of its own, as the GetItem test below shows.
  EXPECT_THAT(Column(attributes, "AccessFlag"), ElementsAre("3", "3", "3", "3", "3"));
}

TEST_F(PortalElements, RightsOnAnItemAddUpOverTheLoginItsGroupsAndTheAncestors) {
  auto north = ItemId(service(), admin(), {"Demo Plant", "North Area"});
  // On North Area: the viewer itself DataWrite and View, its group Modify
  // and View; on the plant above, the group View and DataRead.
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
    // The login's id is looked up by name within the insert, so a misspelt name would add no row
    // and show only as a wrong flag at the end.
    auto& grant = c.Prepare(
        "INSERT INTO item_permissions(item_id, login_id, flags)"
        " SELECT ?1, id, ?2 FROM logins WHERE name = ?3");
    grant.Bind(1, std::int64_t{north}).Bind(2, std::int64_t{kivAccessDataWrite | kivAccessView});
    grant.Bind(3, "viewer").Run();
    // The one prepared statement serves both grants and must be reset before it is bound and run
    // again.
    grant.Reset();
    grant.Bind(1, std::int64_t{north}).Bind(2, std::int64_t{kivAccessModify | kivAccessView});
    grant.Bind(3, "Viewers").Run();
  });
  std::string cs = viewer();
  std::int32_t plant = ItemId(service(), cs, {"Demo Plant"});
  auto table = service().Elements(cs, kivTypeItem, plant);
  EXPECT_THAT(Column(table, "Name"), ElementsAre("North Area", "South Area"));
  // The flags are joined bit by bit, not summed: View is in all three grants but counts once. The
  // plant gives 3, DataWrite and Modify add the other two bits, which makes 15. South Area has no
  // new grant and stays at 3.
  EXPECT_THAT(Column(table, "AccessFlag"), ElementsAre("15", "3"));
}

TEST_F(PortalElements, ALoginWithoutRightsSeesNothing) {
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [](portal::Connection& c) {
    // The login gets neither a membership nor a permission, so no right can reach it by any path.
    c.Execute("INSERT INTO logins(name, is_group) VALUES ('nobody', 0)");
  });
  portal_.SetPassword("nobody", "pw");
  std::string cs = portal_.ConnectionString("nobody", "pw");
  std::int32_t top = -1;
  EXPECT_EQ(service().Elements(cs, kivTypeItem, top)->StoredRowCount(), 0u);
  // The administrator looks up the id, since this login cannot see the plant by name.
  std::int32_t plant = ItemId(service(), admin(), {"Demo Plant"});
  // A hidden item gives an empty table and no error, just as an unknown id does, so the caller
  // cannot tell the two apart.
  EXPECT_EQ(service().Element(cs, kivTypeItem, plant)->StoredRowCount(), 0u);
  EXPECT_EQ(service().Elements(cs, kivTypeItem, plant)->StoredRowCount(), 0u);
  EXPECT_EQ(service().Elements(cs, kivTypeItemProperty, plant)->StoredRowCount(), 0u);
  EXPECT_EQ(service().Elements(cs, kivTypeItemPermission, plant)->StoredRowCount(), 0u);
  ItemOutputs outputs;
  // GetItem reports the same refusal through its return value.
  EXPECT_FALSE(CBool(service().GetItem(cs, plant, outputs)));
  // Logins and icons are not secret.
  EXPECT_GT(service().Elements(cs, kivTypeLoginUser, top)->StoredRowCount(), 0u);
  EXPECT_GT(service().Icons(cs)->StoredRowCount(), 0u);
}

TEST_F(PortalElements, ElementGivesOneItemWithItsParent) {
  std::string cs = admin();
  auto pump = ItemId(service(), cs, {"Demo Plant", "North Area", "Pump P-101"});
  auto north = ItemId(service(), cs, {"Demo Plant", "North Area"});
  auto table = service().Element(cs, kivTypeItem, pump);
  ASSERT_EQ(table->StoredRowCount(), 1u);
  EXPECT_EQ(CLng(table->Value("ParentID")), north);
  EXPECT_EQ(TextOf(table->Value("Name")), "Pump P-101");
  // The pump has attributes but no items below it, so HasChildren speaks of child items alone.
  EXPECT_FALSE(CBool(table->Value("HasChildren")));
  std::int32_t area = north;
  EXPECT_TRUE(CBool(service().Element(cs, kivTypeItem, area)->Value("HasChildren")));
  std::int32_t missing = 9999;
  EXPECT_EQ(service().Element(cs, kivTypeItem, missing)->StoredRowCount(), 0u);
  std::int32_t bad = 2;
  // An unsupported element type raises an error, unlike the unknown id above, which only gives no
  // rows.
  EXPECT_EQ(ErrorNumberOf([&] { service().Element(cs, 6, bad); }),
            portal::PortalError::kInvalidArgument);
}

TEST_F(PortalElements, ParametersPropertiesPermissionsAndLogins) {
  std::string cs = admin();
  auto flow = AttributeId(service(), cs, {"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  auto parameters = service().Elements(cs, kivTypeParameter, flow);
  EXPECT_THAT(ColumnNames(parameters),
              ElementsAre("ItemAttributeID", "Name", "DataTypeID", "Value", "Index"));
  EXPECT_THAT(Column(parameters, "Name"),
              ElementsAre("STARTDATETIME", "ENDDATETIME", "INTERVAL", "AGGREGATE"));
  // Index counts from 1 and sets the order of the rows; by name, AGGREGATE would come first.
  EXPECT_THAT(Column(parameters, "Index"), ElementsAre("1", "2", "3", "4"));
  auto properties = service().Elements(cs, kivTypeAttributeProperty, flow);
  EXPECT_THAT(ColumnNames(properties), ElementsAre("AttributeID", "Name", "Value"));
  EXPECT_THAT(Column(properties, "Value"), ElementsAre("m3/h"));
  auto plant = ItemId(service(), cs, {"Demo Plant"});
  auto itemProperties = service().Elements(cs, kivTypeItemProperty, plant);
  EXPECT_THAT(ColumnNames(itemProperties), ElementsAre("ItemID", "Name", "Value"));
  auto permissions = service().Elements(cs, kivTypeItemPermission, plant);
  EXPECT_THAT(ColumnNames(permissions),
              ElementsAre("PermissionID", "ElementID", "ID", "LoginTypeID", "Flags"));
  EXPECT_THAT(Column(permissions, "LoginTypeID"), ElementsAre("5", "5"));
  EXPECT_THAT(Column(permissions, "Flags"), ElementsAre("15", "3"));
  std::int32_t none = -1;
  auto users = service().Elements(cs, kivTypeLoginUser, none);
  auto groups = service().Elements(cs, kivTypeLoginGroup, none);
  EXPECT_THAT(Column(users, "Name"), ElementsAre("admin", "operator", "viewer"));
  EXPECT_THAT(Column(groups, "Name"), ElementsAre("Operators", "Viewers"));
  // FindField answers -1 for a column that is not there: the stored hash must not be among the
  // columns of the logins.
  EXPECT_EQ(users->FindField("password_hash"), -1);
}

// GetItem's item properties and permissions of a level are, child by child
// in the level's order, what Elements gives for each child alone.
TEST_F(PortalElements, GetItemGivesEachChildsPropertiesAndPermissionsInLevelOrder) {
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [](portal::Connection& c) {
    // A second property on a pump, so that rows of one child come together.
    c.Execute(
        "INSERT INTO item_properties(item_id, name, value) SELECT id, 'Zone', 'A' FROM items"
        " WHERE name = 'Pump P-101'");
  });
  // Turns each row into one line and appends it, so calls for several children build one list in
  // call order. The bar after each value keeps "1","23" apart from "12","3".
  const auto texts = [](const RecordsetPtr& table, std::vector<std::string>& out) {
    for (const auto& row : Rows(table)) {
      std::string line;
      for (const auto& value : row) line += TextOf(value) + "|";
      out.push_back(line);
    }
  };
  for (const auto& cs : {admin(), viewer()}) {
    // Walks the tree level by level from the top. Leaves add nothing to next, so the loop ends
    // after the deepest level.
    std::vector<std::int32_t> parents{-1};
    while (!parents.empty()) {
      std::vector<std::int32_t> next;
      for (auto parent : parents) {
        SCOPED_TRACE("parent " + std::to_string(parent));
        // The calls get copies, so the walk's own login text and parent id stay unchanged whatever
        // a call does with its arguments.
        auto text = cs;
        auto id = parent;
        ItemOutputs outputs;
        ASSERT_TRUE(CBool(service().GetItem(text, id, outputs)));
        std::vector<std::string> properties, permissions, expectedProperties, expectedPermissions;
        texts(outputs[ItemOutput::kItemProperties], properties);
        texts(outputs[ItemOutput::kItemPermissions], permissions);
        for (const auto& row : Rows(outputs[ItemOutput::kChildItems])) {
          // The first column of an item table is its ID.
          auto child = CLng(row[0]);
          next.push_back(child);
          texts(service().Elements(text, kivTypeItemProperty, child), expectedProperties);
          texts(service().Elements(text, kivTypeItemPermission, child), expectedPermissions);
        }
        // Comparing whole lists checks the order too: the same rows grouped under the children in
        // another order would fail.
        EXPECT_EQ(properties, expectedProperties);
        EXPECT_EQ(permissions, expectedPermissions);
      }
      parents = std::move(next);
    }
  }
}

TEST_F(PortalElements, GetItemDeliversTheLevelAndTheItemsAttributes) {
  std::string cs = admin();
  std::int32_t north = ItemId(service(), cs, {"Demo Plant", "North Area"});
  ItemOutputs outputs;
  ASSERT_TRUE(CBool(service().GetItem(cs, north, outputs)));
  EXPECT_THAT(Column(outputs[ItemOutput::kChildItems], "Name"),
              ElementsAre("Pump P-101", "Pump P-102"));
  EXPECT_EQ(outputs[ItemOutput::kAttributes]->StoredRowCount(), 0u) << "a group without attributes";
  // These are the properties of the pumps below, not of North Area itself.
  EXPECT_THAT(Column(outputs[ItemOutput::kItemProperties], "Name"), ElementsAre("Manufacturer"));

  std::int32_t pump = ItemId(service(), cs, {"Demo Plant", "North Area", "Pump P-101"});
  // The same outputs are used again, so the call must replace what the last one left: the child
  // items go from two rows to none.
  ASSERT_TRUE(CBool(service().GetItem(cs, pump, outputs)));
  EXPECT_EQ(outputs[ItemOutput::kChildItems]->StoredRowCount(), 0u);
  EXPECT_THAT(Column(outputs[ItemOutput::kAttributes], "Name"),
              ElementsAre("Flow", "Setpoint", "Status", "Alarms", "Manual"));
  EXPECT_NE(outputs[ItemOutput::kAttributes]->FindField("Source"), -1);
  EXPECT_EQ(outputs[ItemOutput::kAttributeParameters]->StoredRowCount(), 6u)
      << "flow 4 + alarms 2 parameters";
  EXPECT_THAT(ColumnNames(outputs[ItemOutput::kAttributeProperties]),
              ElementsAre("AttributeID", "Name", "Value"));
  EXPECT_THAT(ColumnNames(outputs[ItemOutput::kAttributePermissions]),
              ElementsAre("PermissionID", "ElementID", "ID", "LoginTypeID", "Flags"));
  EXPECT_EQ(outputs[ItemOutput::kAttributePermissions]->StoredRowCount(), 1u)
      << "the viewers' permission on the set point";

  std::int32_t top = -1;
  ASSERT_TRUE(CBool(service().GetItem(cs, top, outputs)));
  EXPECT_EQ(outputs[ItemOutput::kChildItems]->StoredRowCount(), 3u);
  // The permissions of all three top items come in one table; two of the five rows are the
  // plant's, as the test of its permissions shows.
  EXPECT_EQ(outputs[ItemOutput::kItemPermissions]->StoredRowCount(), 5u);
}

TEST(PortalSelfTestFixture, TheLevelBelowItem16HoldsTheCheckedPermission) {
  PortalFixture portal({portal::Fixture::SelfTest, "KivTest"});
  std::string cs = portal.ConnectionString();
  std::int32_t item = 16;
  ItemOutputs outputs;
  ASSERT_TRUE(CBool(portal.Service()->GetItem(cs, item, outputs)));
  EXPECT_THAT(Column(outputs[ItemOutput::kChildItems], "ID"), ElementsAre("17", "18"));
  // Must stop the test on failure, as rows[0] below needs a row to exist.
  ASSERT_EQ(outputs[ItemOutput::kItemPermissions]->StoredRowCount(), 1u);
  std::string joined;
  // The rows are kept in a variable so that the row the loop runs over outlives the loop's header.
  auto rows = Rows(outputs[ItemOutput::kItemPermissions]);
  for (const auto& value : rows[0]) {
    joined += (joined.empty() ? "" : ",") + TextOf(value);
  }
  // In column order: permission 9 on element 18 for login 2, whose login type is 5, with flags 31.
  // Item 17 therefore has no permission row.
  EXPECT_EQ(joined, "9,18,2,5,31");
  std::string wrong = "KivTest,no-such-user,0,";
  // An unknown login makes TestConnection answer false; an exception would fail the test.
  EXPECT_FALSE(CBool(portal.Service()->TestConnection(wrong)));
  std::int32_t top = -1;
  auto level = portal.Service()->Elements(cs, kivTypeItem, top);
  EXPECT_THAT(Column(level, "ID"), ElementsAre("1", "3", "16"));
}

}  // namespace
}  // namespace kiv::testing
