/*
 * Checks how parameters and properties store values and how their collections find them. Assigning
 * to a parameter compares the new value with the stored one, and only a real difference replaces
 * it and sets the edited mark, which the collection reports for its members. Properties keep the
 * type they are given and accept a replacement of another type. Both collections refuse a second
 * name that differs only in case.
 */
#include <gtest/gtest.h>

#include "support/fake_connection.hpp"

namespace kiv::testing {
namespace {

// One assignment: the value held before, the value assigned, whether that must set the edited
// mark, and the value held afterwards.
struct ValueCase {
  const char* name;
  Variant stored;
  Variant assigned;
  bool edited;
  Variant after;
};

class ParameterValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParameterValueTest, AssignmentChangesAndMarksOnlyADifferentValue) {
  const auto& c = GetParam();
  auto parameters = KivParameters::Create();
  auto parameter = detail::ParameterTestAccess::AddLoaded(*parameters, "P", kivTypeString, 1, "");
  // Null replaces only an object (no comparison is made with an object).
  if (c.stored.IsNull()) parameter->Value(Variant(Recordset::Create()));
  parameter->Value(c.stored);
  // Storing the starting value can itself set the mark, so it is cleared here; otherwise the
  // checks below could not tell which assignment caused it.
  detail::ParameterTestAccess::SetAllEdited(*parameters, false);

  parameter->Value(c.assigned);
  EXPECT_EQ(detail::ParameterTestAccess::GetEdited(*parameter), c.edited);
  EXPECT_EQ(detail::ParameterTestAccess::AnyEdited(*parameters), c.edited);
  EXPECT_EQ(parameter->Value(), c.after);
}

// The comparison depends on type. The text "12" and the number 12 differ, so the number replaces
// the text, but the integer 12 equals 12.0 and stays an integer. An empty value equals both empty
// text and zero. Null on either side never counts as different, so it neither replaces a text nor
// gives way to one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterValueTest,
    ::testing::Values(ValueCase{"SameText", "15", "15", false, "15"},
                      ValueCase{"TextDiffersInCase", "abc", "ABC", true, "ABC"},
                      ValueCase{"NumberAgainstNumericText", "12", 12, true, 12},
                      ValueCase{"NumbersByValue", std::int32_t{12}, 12.0, false, std::int32_t{12}},
                      ValueCase{"EmptyEqualsEmptyText", Variant(), "", false, Variant()},
                      ValueCase{"EmptyEqualsZero", Variant(), 0, false, Variant()},
                      ValueCase{"NullNeverReplaces", "abc", Variant::Null(), false, "abc"},
                      ValueCase{"NothingReplacesNull", Variant::Null(), "abc", false,
                                Variant::Null()},
                      ValueCase{"DifferentText", "1", "2", true, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Objects skip the comparison: the same table comes back by pointer and the parameter is marked
// edited.
TEST(ParameterTest, ObjectsAreAlwaysStoredByReference) {
  auto parameter = KivParameter::Create();
  auto table = Recordset::Create();
  parameter->Value(Variant(table));
  EXPECT_EQ(parameter->Value().As<Recordset>(), table);
  EXPECT_TRUE(detail::ParameterTestAccess::GetEdited(*parameter));
}

TEST(ParameterTest, IndexNeverMarksEdited) {
  auto parameter = KivParameter::Create();
  EXPECT_EQ(parameter->Name(), "");
  EXPECT_EQ(parameter->DataType(), kivTypeUnknown);
  parameter->Index(4);
  EXPECT_EQ(parameter->Index(), 4);
  EXPECT_FALSE(detail::ParameterTestAccess::GetEdited(*parameter));
}

TEST(ParametersTest, AddLoadedMarksANonEmptyValueAndRefusesADuplicateName) {
  auto parameters = KivParameters::Create();
  const auto empty =
      detail::ParameterTestAccess::AddLoaded(*parameters, "Start", kivTypeDateTime, 1, "");
  const auto full =
      detail::ParameterTestAccess::AddLoaded(*parameters, "End", kivTypeDateTime, 2, "=Now()");
  EXPECT_FALSE(detail::ParameterTestAccess::GetEdited(*empty));
  // Adding a value that is not empty leaves the edited mark set, so code that loads parameters
  // this way has to clear the marks afterwards.
  EXPECT_TRUE(detail::ParameterTestAccess::GetEdited(*full));
  EXPECT_EQ(full->Value(), Variant("=Now()"));
  EXPECT_EQ(full->DataType(), kivTypeDateTime);
  EXPECT_EQ(full->Index(), 2);
  // "END" matches "End", so nothing is added, the result is null and the count stays at two.
  EXPECT_EQ(detail::ParameterTestAccess::AddLoaded(*parameters, "END", kivTypeString, 3, "x"),
            nullptr);
  EXPECT_EQ(parameters->Count(), 2);
}

TEST(ParametersTest, ItemFindsByNameInAnyCaseOrByPosition) {
  auto parameters = KivParameters::Create();
  const auto first =
      detail::ParameterTestAccess::AddLoaded(*parameters, "Süd", kivTypeString, 1, "");
  const auto second =
      detail::ParameterTestAccess::AddLoaded(*parameters, "Nord", kivTypeString, 2, "");
  // Ignoring case must also work beyond ASCII, since "SÜD" has to find "Süd".
  EXPECT_EQ(parameters->Item("SÜD"), first);
  EXPECT_EQ(parameters->Item(1), first);
  // A number of any kind shown here is a position counted from 1, even the floating-point 2.0.
  // Positions 0 and 3, an unknown name and an empty key give null, not an error.
  EXPECT_EQ((*parameters)[2.0], second);
  EXPECT_EQ(parameters->Item(0), nullptr);
  EXPECT_EQ(parameters->Item(3), nullptr);
  EXPECT_EQ(parameters->Item("West"), nullptr);
  EXPECT_EQ(parameters->Item(Variant()), nullptr);
  std::vector<std::string> names;
  for (const auto& parameter : *parameters) names.push_back(parameter->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Süd", "Nord"}));
}

TEST(PropertiesTest, ValuesKeepTheirTypeAndReplaceFreely) {
  auto properties = detail::ParameterTestAccess::NewProperties();
  const auto unit = detail::ParameterTestAccess::AddLoaded(*properties, "Unit", "bar");
  detail::ParameterTestAccess::AddLoaded(*properties, "Scale", 2.5);
  EXPECT_EQ(detail::ParameterTestAccess::AddLoaded(*properties, "UNIT", "x"), nullptr);
  EXPECT_EQ(properties->Item("scale")->Value(), Variant(2.5));
  // The text "bar" gives way to an integer without any conversion, and the lookup by position sees
  // the change because it returns the same property.
  unit->Value(std::int32_t{3});
  EXPECT_EQ(properties->Item(1)->Value(), Variant(std::int32_t{3}));
  EXPECT_EQ(properties->Count(), 2);
}

}  // namespace
}  // namespace kiv::testing
