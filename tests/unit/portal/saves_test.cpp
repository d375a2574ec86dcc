// Item, attribute and permission saves: the text lists, the write-backs,
// rights, and that a failing save leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv/enums.hpp"
#include "kiv/error.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"
#include "text_lists.hpp"

namespace kiv::testing {
namespace {

using ::testing::ElementsAre;
namespace PE = portal::PortalError;

// Covers the field order of each list and which fields may contain commas or spaces, since entries
// are plain text split at commas.
TEST(PortalTextLists, EntriesAsTheSavesSendThem) {
  // The id and name are taken from the front and the icon from the back; what lies between is the
  // description, commas included. So "12,Flow,Flow rate, in m3/h,5" gives "Flow rate, in m3/h" and
  // icon 5.
  auto attributes = portal::ParseAttributeList({"12,Flow,Flow rate, in m3/h,5", "7,Level,,0"});
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].baseId, 12);
  EXPECT_EQ(attributes[0].name, "Flow");
  EXPECT_EQ(attributes[0].description, "Flow rate, in m3/h");
  EXPECT_EQ(attributes[0].icon, 5);
  EXPECT_EQ(attributes[1].description, "");

  // With true an entry starts with the position of its attribute: "0,1,a,b" is position 0, index 1
  // and value "a,b". The value is everything after the second comma, so its commas and its leading
  // space are kept and it may be empty.
  auto parameters = portal::ParseParameterList({"0,1,a,b", "1,2,", "0,3, 7"}, true);
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[0].value, "a,b");
  EXPECT_EQ(parameters[1].position, 1);
  EXPECT_EQ(parameters[1].value, "");
  EXPECT_EQ(parameters[2].value, " 7");
  // With false there is no position, and the first number is the index.
  EXPECT_EQ(portal::ParseParameterList({"2,15"}, false)[0].index, 2);

  // Flags are a number, so the space before 3 is skipped, unlike in a parameter value, where it
  // belongs to the text.
  auto permissions = portal::ParsePermissionList({"0,5, 3"}, true);
  EXPECT_EQ(permissions[0].loginId, 5);
  EXPECT_EQ(permissions[0].flags, 3);
  // 31 is the largest value accepted for the flags; 32 is refused in the next test.
  EXPECT_EQ(portal::ParsePermissionList({"5,31"}, false)[0].flags, 31);

  // A list without entries and a list of one empty text both mean that nothing was sent. An empty
  // text next to a real entry is refused instead.
  for (const TextList& empty : {TextList{}, TextList{""}}) {
    EXPECT_TRUE(portal::ParsePermissionList(empty, true).empty());
    EXPECT_TRUE(portal::ParseParameterList(empty, true).empty());
    EXPECT_TRUE(portal::ParseAttributeList(empty).empty());
  }
}

TEST(PortalTextLists, MalformedEntriesAreRefused) {
  // Each call is wrapped in a lambda so that it runs, and throws, inside ErrorNumberOf further
  // down. The numbers beyond 32 bits are 2^32 + 2 and -2^32 + 2; cut to 32 bits both become 2,
  // which would pass as a valid id or position.
  std::vector<std::function<void()>> bad = {
      [] {
        portal::ParsePermissionList({"5,31", ""}, false);
      },
      [] { portal::ParsePermissionList({"5"}, false); },
      [] { portal::ParsePermissionList({"5,32"}, false); },
      [] { portal::ParsePermissionList({"5,x"}, false); },
      [] { portal::ParsePermissionList({"0,5,3,1"}, true); },
      [] { portal::ParseParameterList({"0,1"}, true); },
      [] { portal::ParseParameterList({"x,1,v"}, true); },
      [] { portal::ParseAttributeList({"12,Flow,5"}); },
      [] { portal::ParseAttributeList({"x,Flow,,5"}); },
      // Beyond 32 bits, which would otherwise wrap to another number (2).
      [] { portal::ParseParameterList({"4294967298,v"}, false); },
      [] { portal::ParseParameterList({"0,-4294967294,v"}, true); },
      [] { portal::ParsePermissionList({"4294967298,31"}, false); },
      [] { portal::ParseAttributeList({"4294967298,Flow,,5"}); },
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // The lambdas have no names, so the index is what identifies a failing case.
    EXPECT_EQ(ErrorNumberOf(bad[i]), PE::kInvalidArgument) << "case " << i;
  }
}

// Sets up a portal per test and reaches it in two ways: through the service, as a client would,
// and through direct counts of table rows, which show what was really stored.
class PortalSaves : public ::testing::Test {
 protected:
  PortalService& service() { return *portal_.Service(); }
  std::string admin() { return portal_.ConnectionString(); }
  // Ids are looked up as the administrator, whichever login a test is about. A login that cannot
  // see an element can then still be made to call with its real id.
  std::int32_t Item(const std::vector<std::string>& path) {
    return ItemId(service(), admin(), path);
  }
  // The catalogue attributes are the bases that new attributes are made from; saves refer to them
  // by these ids.
  std::int32_t Template(const std::string& name) {
    return AttributeId(service(), admin(), {"Templates", "Attribute catalogue"}, name);
  }
  // Reads the table directly, so no login's rights can hide rows from the count. A table name
  // cannot be bound as a parameter and is joined into the SQL, so callers pass literals.
  std::size_t Count(const char* table) {
    std::size_t count = 0;
    portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
      auto& s = c.Prepare(std::string("SELECT count(*) FROM ") + table);
      s.Step();
      count = static_cast<std::size_t>(s.Int(0));
      s.Reset();
    });
    return count;
  }

  // Gathers what SaveItem gives back: its result and the two arguments it writes to. If the save
  // throws, the exception passes through Save and none of this reaches the test.
  struct NewItem {
    std::int32_t id = 0;
    Variant attributeIds;
    Variant result;
  };
  // The lists and the connection string are taken by value, so a test can pass braces or shared
  // constants while the service works on this call's own variables.
  NewItem Save(std::string cs, std::int32_t parent, std::int16_t type, TextList itemPermissions,
               TextList attributes, TextList parameters, TextList attributePermissions) {
    NewItem out;
    // Fixed values that the creating test looks for again when it reads the item back.
    std::int32_t icon = 11;
    std::string name = "New item", description = "made by a test";
    out.result =
        service().SaveItem(cs, out.id, parent, type, icon, name, description, itemPermissions,
                           attributes, parameters, attributePermissions, out.attributeIds);
    return out;
  }

  // Every changing operation, by name, as the login of cs would call it on
  // the demo plant's elements.
  std::vector<std::pair<std::string, std::function<void()>>> ChangingCalls(std::string cs) {
    // All ids are resolved here as the administrator, before any of the calls runs. An error seen
    // later therefore comes from the operation itself and not from a lookup, and calls made after
    // a deletion would still carry valid numbers.
    auto plant = Item({"Demo Plant"});
    auto pump = Item({"Demo Plant", "North Area", "Pump P-101"});
    auto flow = AttributeId(service(), admin(), {"Demo Plant", "North Area", "Pump P-101"}, "Flow");
    auto base = Template("Flow");
    // The lambdas copy the ids and cs but keep a pointer to the fixture, so they must not outlive
    // the test. They are mutable because the service calls need variables they can write to.
    return {
        {"SaveItem", [=, this]() mutable { Save(cs, plant, 32, {"3,31"}, {}, {""}, {""}); }},
        {"SaveItem top level", [=, this]() mutable { Save(cs, -1, 64, {""}, {}, {""}, {""}); }},
        {"UpdateItem",
         [=, this]() mutable {
           std::int32_t id = pump;
           std::string n = "x", d = "y";
           service().UpdateItem(cs, id, n, d);
         }},
        {"DeleteItem",
         [=, this]() mutable {
           std::int32_t id = pump;
           service().DeleteItem(cs, id);
         }},
        {"SaveAttribute new",
         [=, this]() mutable {
           TextList p{""}, q{""};
           // An id of 0 asks for a new attribute under parent; the next entry passes the id of an
           // existing one and so takes the update path of the same method.
           std::int32_t id = 0, parent = pump, b = base, icon = 0;
           std::string n = "x", d;
           service().SaveAttribute(p, q, cs, id, parent, b, icon, n, d);
         }},
        {"SaveAttribute existing",
         [=, this]() mutable {
           TextList p{""}, q{""};
           std::int32_t id = flow, parent = pump, b = base, icon = 0;
           std::string n = "x", d;
           service().SaveAttribute(p, q, cs, id, parent, b, icon, n, d);
         }},
        {"DeleteAttribute",
         [=, this]() mutable {
           std::int32_t id = flow;
           service().DeleteAttribute(cs, id);
         }},
        {"SavePermission",
         [=, this]() mutable {
           std::int32_t id = pump;
           // Login 3 would get flags 31, the full set, so a call that slipped through would change
           // the stored rights.
           TextList list{"3,31"};
           service().SavePermission(cs, id, list);
         }},
        {"SavePermission on an attribute",
         [=, this]() mutable {
           std::int32_t id = flow;
           TextList list{"3,31"};
           service().SavePermission(cs, id, list);
         }},
        {"DeletePermission",
         [=, this]() mutable {
           std::int32_t id = plant;
           service().DeletePermission(cs, id, kivTypeItemPermission, 5);
         }},
    };
  }

  PortalFixture portal_;
};

TEST_F(PortalSaves, SaveItemCreatesTheItemItsAttributesAndPermissions) {
  auto north = Item({"Demo Plant", "North Area"});
  auto flow = Template("Flow");
  auto setpoint = Template("Setpoint");
  // Positions in the last two lists count the attributes from 0. "0,1,..." and "0,3,60" set
  // parameters 1 and 3 of the first attribute, "0,5, 3" gives login 5 flags 3 on it, and "1,2, 7"
  // belongs to the second. The second attribute is sent with an empty name and description, to be
  // filled from its base.
  auto saved =
      Save(admin(), north, 32, {"2,31"},
           {std::to_string(flow) + ",Flow 2,Second flow,5", std::to_string(setpoint) + ",,,0"},
           {"0,1,2024-01-01 00:00:00", "0,3,60"}, {"0,5, 3", "1,2, 7"});
  EXPECT_TRUE(CBool(saved.result));
  // Everything below reads by the new ids, so the test stops here if none was written back.
  ASSERT_GT(saved.id, 0);
  const auto* ids = saved.attributeIds.Get<VariantArray>();
  ASSERT_TRUE(ids);
  // One id for each attribute sent; the later checks show that they come in the order of the list.
  ASSERT_EQ(ids->size(), 2u);

  std::string cs = admin();
  auto level = service().Elements(cs, kivTypeItem, north);
  // The new item is expected last among the children of its parent.
  EXPECT_EQ(Column(level, "Name").back(), "New item");
  EXPECT_EQ(Column(level, "IconID").back(), "11");
  std::int32_t item = saved.id;
  auto attributes = service().Elements(cs, kivTypeAttribute, item);
  // "Flow 2" and "Second flow" were sent, while "Setpoint" and "Set point" come from the base
  // because those fields were empty.
  EXPECT_THAT(Column(attributes, "Name"), ElementsAre("Flow 2", "Setpoint"));
  EXPECT_THAT(Column(attributes, "Description"), ElementsAre("Second flow", "Set point"));
  // AttributeID holds the base each attribute was made from, and ID its own number.
  EXPECT_THAT(Column(attributes, "AttributeID"),
              ElementsAre(std::to_string(flow), std::to_string(setpoint)));
  // No data format was sent, so these can only come from the bases.
  EXPECT_THAT(Column(attributes, "DataFormatID"), ElementsAre("4", "1"));
  EXPECT_THAT(Column(attributes, "ID"), ElementsAre(TextOf((*ids)[0]), TextOf((*ids)[1])));

  std::int32_t first = CLng((*ids)[0]);
  // Indexes count from 1: the first and third values are the ones sent, while the second and
  // fourth keep what the base has.
  auto parameters = service().Elements(cs, kivTypeParameter, first);
  EXPECT_THAT(Column(parameters, "Value"),
              ElementsAre("2024-01-01 00:00:00", "=NOW()", "60", "AVG"));
  // The unit was not part of the save either; properties are copied along from the base.
  auto properties = service().Elements(cs, kivTypeAttributeProperty, first);
  EXPECT_THAT(Column(properties, "Value"), ElementsAre("m3/h"));
  auto firstPermissions = service().Elements(cs, kivTypeAttributePermission, first);
  // Login 2 is missing here because its entry has position 1. An error in matching positions would
  // show as a second row or a different login.
  EXPECT_THAT(Column(firstPermissions, "ID"), ElementsAre("5"));
  EXPECT_THAT(Column(firstPermissions, "Flags"), ElementsAre("3"));
  auto itemPermissions = service().Elements(cs, kivTypeItemPermission, item);
  // The item has exactly the one permission sent; the login that created it is not added.
  EXPECT_THAT(Column(itemPermissions, "ID"), ElementsAre("2"));
  EXPECT_THAT(Column(itemPermissions, "Flags"), ElementsAre("31"));
}

TEST_F(PortalSaves, AnItemWithoutAttributesSendsListsOfOneEmptyEntry) {
  auto saved = Save(admin(), Item({"Demo Plant"}), 64, {"1,31"}, {}, {""}, {""});
  EXPECT_TRUE(CBool(saved.result));
  EXPECT_GT(saved.id, 0);
  // The ids come back as an array without elements and not as an empty Variant, so a caller can go
  // through them without a special case.
  EXPECT_EQ(saved.attributeIds, Variant(VariantArray{}));
}

TEST_F(PortalSaves, AFailingSaveLeavesNothingHalfWritten) {
  // Taken before any of the saves. The counts are compared once after all the cases, so a row left
  // by any of them makes the end differ.
  auto items = Count("items"), attributes = Count("attributes"), parameters = Count("parameters"),
       permissions = Count("item_permissions") + Count("attribute_permissions");
  auto north = Item({"Demo Plant", "North Area"});
  auto flow = std::to_string(Template("Flow"));
  // In the first two cases a valid entry comes before the bad one, so a save that wrote as it went
  // would already have stored something. In the third, index 9 does not exist on the base. In the
  // fourth, position 1 points past the single attribute, which has position 0. The last has no
  // comma to split at.
  struct Case {
    const char* what;
    TextList itemPermissions, attributes, parameters, attributePermissions;
    std::int32_t error;
  } cases[] = {
      {"unknown login in the item list",
       {"1,31", "999,1"},
       {flow + ",A,,0"},
       {""},
       {""},
       PE::kInvalidArgument},
      {"unknown base attribute",
       {"1,31"},
       {flow + ",A,,0", "9999,B,,0"},
       {""},
       {""},
       PE::kNotFound},
      {"no parameter with that index",
       {"1,31"},
       {flow + ",A,,0"},
       {"0,9,x"},
       {""},
       PE::kInvalidArgument},
      {"position beyond the attributes",
       {"1,31"},
       {flow + ",A,,0"},
       {""},
       {"1,2, 3"},
       PE::kInvalidArgument},
      {"malformed permission", {"1;31"}, {}, {""}, {""}, PE::kInvalidArgument},
  };
  for (const auto& c : cases) {
    std::int32_t id = 0;
    // Save runs inside the lambda so that its exception reaches ErrorNumberOf, which turns it into
    // the number to compare.
    EXPECT_EQ(ErrorNumberOf([&] {
                Save(admin(), north, 32, c.itemPermissions, c.attributes, c.parameters,
                     c.attributePermissions);
              }),
              c.error)
        << c.what;
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(Count("items"), items);
  EXPECT_EQ(Count("attributes"), attributes);
  EXPECT_EQ(Count("parameters"), parameters);
  EXPECT_EQ(Count("item_permissions") + Count("attribute_permissions"), permissions);
}

// Goes through the life of one attribute under one pump in order: created, updated, stripped of a
// permission, deleted. Each step uses the id from the first save, so the steps cannot be
// reordered.
TEST_F(PortalSaves, UpdateDeleteAndAttributeSaves) {
  std::string cs = admin();
  auto pump = Item({"Demo Plant", "North Area", "Pump P-102"});
  std::string name = "Pump P-102b", description = "renamed";
  EXPECT_TRUE(CBool(service().UpdateItem(cs, pump, name, description)));
  // Read back by the same id, which shows that the item was changed in place.
  EXPECT_EQ(TextOf(service().Element(cs, kivTypeItem, pump)->Value("Name")), "Pump P-102b");

  // A new attribute from a base, then an update of it.
  TextList parameters{"3,300"}, permissions{"3,1"};
  std::int32_t id = 0, parent = pump, base = Template("Flow"), icon = 5;
  std::string attributeName = "Flow B", attributeDescription = "";
  EXPECT_TRUE(CBool(service().SaveAttribute(parameters, permissions, cs, id, parent, base, icon,
                                            attributeName, attributeDescription)));
  // The save writes the new id into the variable that held 0, and from here on the same variable
  // means an update.
  ASSERT_GT(id, 0);
  auto stored = service().Element(cs, kivTypeAttribute, id);
  EXPECT_EQ(TextOf(stored->Value("Description")), "Flow rate") << "taken from the base";
  // Only the third value was sent; the other three are those of the base.
  EXPECT_THAT(Column(service().Elements(cs, kivTypeParameter, id), "Value"),
              ElementsAre("=NOW()-1", "=NOW()", "300", "AVG"));

  // The update raises login 3 from flags 1 to 3 and adds login 2 with 7.
  TextList noParameters{""}, changed{"3,3", "2,7"};
  attributeName = "Flow C";
  EXPECT_TRUE(CBool(service().SaveAttribute(noParameters, changed, cs, id, parent, base, icon,
                                            attributeName, attributeDescription)));
  EXPECT_THAT(Column(service().Elements(cs, kivTypeAttributePermission, id), "Flags"),
              ElementsAre("3", "7"));
  // The attribute belongs to the pump. Naming another parent is refused, so a save cannot move an
  // attribute between items.
  std::int32_t otherParent = Item({"Demo Plant"});
  EXPECT_EQ(ErrorNumberOf([&] {
              service().SaveAttribute(noParameters, changed, cs, id, otherParent, base, icon,
                                      attributeName, attributeDescription);
            }),
            PE::kInvalidArgument);

  std::int32_t element = id;
  // The first call removes the permission. The second finds none and returns false without an
  // error, so the result is the way to learn whether something was there.
  EXPECT_TRUE(CBool(service().DeletePermission(cs, element, kivTypeAttributePermission, 3)));
  EXPECT_FALSE(CBool(service().DeletePermission(cs, element, kivTypeAttributePermission, 3)));
  EXPECT_TRUE(CBool(service().DeleteAttribute(cs, id)));
  // Asking for a deleted element gives a table without rows and not an error.
  EXPECT_EQ(service().Element(cs, kivTypeAttribute, id)->StoredRowCount(), 0u);

  TextList itemPermissions{"5,3"};
  EXPECT_TRUE(CBool(service().SavePermission(cs, pump, itemPermissions)));
  // After the save login 5 is the only one listed on the item.
  EXPECT_THAT(Column(service().Elements(cs, kivTypeItemPermission, pump), "ID"), ElementsAre("5"));

  // Counted before the deletion, because the samples to go belong to attributes further down in
  // the area.
  auto samplesBefore = Count("samples");
  auto north = Item({"Demo Plant", "North Area"});
  EXPECT_TRUE(CBool(service().DeleteItem(cs, north)));
  // The call named only the area; the pump inside it has to go with it.
  EXPECT_EQ(service().Element(cs, kivTypeItem, pump)->StoredRowCount(), 0u) << "children go too";
  EXPECT_LT(Count("samples"), samplesBefore) << "and their data";
}

// A login that may view and read but not change tries every changing
// operation: each is refused and nothing changes.
TEST_F(PortalSaves, ALoginWithoutRightsCannotChangeAnything) {
  // The login gets a password first so that its connection string can be used; what it lacks is
  // rights and not access.
  portal_.SetPassword("viewer", "pw");
  std::string cs = portal_.ConnectionString("viewer", "pw");
  auto pump = Item({"Demo Plant", "North Area", "Pump P-101"});
  auto setpoint =
      AttributeId(service(), admin(), {"Demo Plant", "North Area", "Pump P-101"}, "Setpoint");
  // single_values is counted as well because CommitData further down tries to write to the
  // setpoint.
  auto before = Count("items") + Count("attributes") + Count("parameters") +
                Count("item_permissions") + Count("attribute_permissions") + Count("single_values");
  // A rename leaves every row count as it was, so the name is compared separately.
  std::string beforeName = TextOf(service().Element(cs, kivTypeItem, pump)->Value("Name"));

  for (auto& [name, call] : ChangingCalls(cs)) {
    // The expected error is about rights and not about a missing element, since this login can see
    // what it is trying to change.
    EXPECT_EQ(ErrorNumberOf(call), PE::kAccessDenied) << name;
  }
  bool flag = false;
  auto table = WriteTable(setpoint, "1");
  // CommitData reports the refusal in the text it returns and does not throw, so it is checked
  // apart from the calls in the loop.
  EXPECT_THAT(CStr(service().CommitData(cs, flag, table)), ::testing::HasSubstr("Access denied"));

  auto after = Count("items") + Count("attributes") + Count("parameters") +
               Count("item_permissions") + Count("attribute_permissions") + Count("single_values");
  EXPECT_EQ(after, before);
  EXPECT_EQ(TextOf(service().Element(cs, kivTypeItem, pump)->Value("Name")), beforeName);
}

// A login that may not even view the elements is told they do not exist,
// never "access denied", which would tell that they do; nothing changes.
TEST_F(PortalSaves, ALoginWithoutViewFindsNoSuchElement) {
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [](portal::Connection& c) {
    // Inserted straight into the table, the login comes without a permission on any item or
    // attribute.
    c.Execute("INSERT INTO logins(name, is_group) VALUES ('nobody', 0)");
  });
  portal_.SetPassword("nobody", "pw");
  std::string cs = portal_.ConnectionString("nobody", "pw");
  auto before = Count("items") + Count("attributes") + Count("item_permissions") +
                Count("attribute_permissions");

  for (auto& [name, call] : ChangingCalls(cs)) {
    // The top level is there for everyone: creating in it is a matter of rights.
    if (name == "SaveItem top level") continue;
    // The ids are real, as they were looked up by the administrator. The answer must still be the
    // same as for an id that does not exist.
    EXPECT_EQ(ErrorNumberOf(call), PE::kNotFound) << name;
  }
  // The refused calls include creations, deletions and permission changes, and these four tables
  // are where they would leave a trace.
  EXPECT_EQ(Count("items") + Count("attributes") + Count("item_permissions") +
                Count("attribute_permissions"),
            before);
}

TEST_F(PortalSaves, ModifyWithoutAdminMaySendUnchangedPermissionsOnly) {
  portal_.SetPassword("operator", "pw");
  std::string cs = portal_.ConnectionString("operator", "pw");
  auto pump = Item({"Demo Plant", "North Area", "Pump P-101"});
  auto flow = AttributeId(service(), admin(), {"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  // An empty entry means that no permissions were sent, so the stored ones stay; grant would give
  // login 2 flags 31.
  TextList parameters{""}, none{""}, grant{"2,31"};
  // An existing id makes this an update. The base is sent as 0, and the save is still accepted.
  std::int32_t id = flow, parent = pump, base = 0, icon = 5;
  std::string name = "Flow renamed", description = "by the operator";
  EXPECT_TRUE(CBool(
      service().SaveAttribute(parameters, none, cs, id, parent, base, icon, name, description)));
  // The same call with the grant list is refused, so the permission list alone makes the
  // difference between the two results.
  EXPECT_EQ(ErrorNumberOf([&] {
              service().SaveAttribute(parameters, grant, cs, id, parent, base, icon, name,
                                      description);
            }),
            PE::kAccessDenied);
  // The creator of a new item sets its first permissions.
  auto saved =
      Save(cs, pump == 0 ? 0 : Item({"Demo Plant", "North Area"}), 32, {"2,31"}, {}, {""}, {""});
  // The list given here, "2,31", is the same grant that was refused on the existing attribute. It
  // is accepted because the item is new and made by this login.
  EXPECT_TRUE(CBool(saved.result));
}

}  // namespace
}  // namespace kiv::testing
