/*
 * Tests the collection of data requests, keyed by attribute ID, and the parameter collection that
 * each request carries. A request normally gets its own copies of the attribute's parameters, but
 * uses a parameter set directly when the caller passes one. Refused additions and failed lookups
 * give a null result or false and leave the collection unchanged, so the tests check the count or
 * contents afterwards.
 */
#include <gtest/gtest.h>

#include "kiv/error.hpp"
#include "support/raised_error.hpp"
#include "unit/model/requests/request_harness.hpp"

namespace kiv::testing {
namespace {

class RequestCollections : public ::testing::Test, protected RequestHarness {};

TEST_F(RequestCollections, RequestsAreKeyedByAttributeAndKeepTheirOrder) {
  const auto first = Add(12, kivFormatTimeSeries);
  const auto second = Add(7, kivFormatSingleValue);
  ASSERT_TRUE(first && second);
  // An attribute already in the collection is refused, not replaced, so the request held under 12
  // stays first.
  EXPECT_FALSE(requests->Add(first->Attrib()));
  EXPECT_FALSE(requests->Add(nullptr));
  EXPECT_EQ(requests->Count(), 2);

  // Item and the index operator look up by attribute ID; ItemByIndex counts positions from 1 in
  // the order of adding.
  EXPECT_EQ(requests->Item(7), second);
  EXPECT_EQ((*requests)[12], first);
  EXPECT_FALSE(requests->Item(99));
  EXPECT_EQ(requests->ItemByIndex(1), first);
  EXPECT_FALSE(requests->ItemByIndex(0));
  EXPECT_FALSE(requests->ItemByIndex(3));
  std::vector<std::int32_t> ids;
  for (const auto& request : *requests) ids.push_back(request->AttributeID());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{12, 7}));

  EXPECT_FALSE(requests->Remove(99));
  EXPECT_TRUE(requests->Remove(12));
  // Removing the first request closes the gap, so the second moves to position 1.
  EXPECT_EQ(requests->ItemByIndex(1), second);
}

TEST_F(RequestCollections, AddCopiesTheAttributesParameters) {
  const auto attribute =
      Attribute(3, kivFormatTimeSeries, "", {{"STARTDATETIME", "=NOW()-1"}, {"Interval", 60}});
  const auto request = requests->Add(attribute);
  ASSERT_TRUE(request);
  const auto& copies = *request->Parameters();
  ASSERT_EQ(copies.Count(), 2);
  const auto original = attribute->Parameters()->Item("Interval");
  // Found despite the different letter case, while the copy keeps the name as originally spelled.
  const auto copy = copies.Item("interval");
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->Name(), "Interval");
  EXPECT_EQ(copy->Value(), Variant(60));
  EXPECT_EQ(copy->DataType(), original->DataType());
  EXPECT_EQ(copy->Index(), 2);
  EXPECT_EQ(copies.Item(1)->Name(), "STARTDATETIME");
  // Changing the copy must not reach the attribute, whose parameters serve other requests too.
  copy->Value(120);
  EXPECT_EQ(original->Value(), Variant(60));
}

TEST_F(RequestCollections, AddSharesAGivenParameterSet) {
  const auto shared = KivDataParameters::Create();
  const auto request =
      requests->Add(Attribute(3, kivFormatTimeSeries, "", {{"Interval", 60}}), shared);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Parameters(), shared);
  shared->Add("MAXROWS", 10, kivTypeLong);
  // Only MAXROWS is counted: the attribute's own Interval was not merged into the shared set, and
  // the later addition is visible through the request.
  EXPECT_EQ(request->Parameters()->Count(), 1);
}

TEST_F(RequestCollections, AParameterLoadThatFailsAddsNothing) {
  // With no server object the attribute's parameters cannot be loaded, so Add has to give up
  // before storing a request.
  detail::ConnectionTestAccess::SetServerObject(*connection, nullptr);
  EXPECT_FALSE(requests->Add(UnloadedAttribute(5, connection)));
  EXPECT_EQ(requests->Count(), 0);
}

TEST_F(RequestCollections, ClearKeepsDataAndChoices) {
  Add(1, kivFormatTimeSeries);
  const auto table = SeriesTable({});
  requests->Data(table);
  requests->Combine(true);
  // An arbitrary number cast to the enum, to show that the choice is kept as given.
  requests->AttributeDisplayAs(static_cast<AttribDspAsConstants>(7));
  EXPECT_TRUE(requests->Clear().IsEmpty());
  EXPECT_EQ(requests->Count(), 0);
  EXPECT_EQ(requests->Data(), table);
  EXPECT_TRUE(requests->Combine());
  EXPECT_EQ(requests->AttributeDisplayAs(), 7);
}

TEST_F(RequestCollections, ARequestWithoutAttributeHasNoID) {
  const auto request = KivDataRequest::Create();
  EXPECT_EQ(RaisedNumber([&] { request->AttributeID(); }), ErrorNumber::kObjectNotSet);
  // The parameter collection exists from the start, so it can be used before an attribute is set.
  EXPECT_EQ(request->Parameters()->Count(), 0);
}

TEST(DataParameters, NamesIgnoreLetterCaseAndFailuresAddNothing) {
  const auto parameters = KivDataParameters::Create();
  const auto end = parameters->Add("EndDateTime", "=NOW()", kivTypeDateTime);
  ASSERT_TRUE(end);
  // The index is 0 when the fourth argument is left out; it is not derived from the position.
  EXPECT_EQ(end->Index(), 0);
  EXPECT_EQ(end->DataType(), kivTypeDateTime);
  EXPECT_EQ(end->Value(), Variant("=NOW()"));
  EXPECT_EQ(parameters->Add("Interval", 60, kivTypeLong, 4)->Index(), 4);
  EXPECT_FALSE(parameters->Add("ENDDATETIME", 1, kivTypeLong));
  // An array is refused as a parameter value, even with the variant type.
  EXPECT_FALSE(parameters->Add("List", Variant(VariantArray{1, 2}), kivTypeVariant));
  EXPECT_EQ(parameters->Count(), 2);
  EXPECT_EQ(parameters->Item("enddatetime"), end);
  // Numeric lookup uses the position, so Interval is found at 2 although its Index is 4.
  EXPECT_EQ((*parameters)[2]->Name(), "Interval");
  EXPECT_FALSE(parameters->Item(3));
  EXPECT_FALSE(parameters->Remove("Missing"));
  EXPECT_TRUE(parameters->Remove("interval"));
  EXPECT_TRUE(parameters->Clear().IsEmpty());
  EXPECT_EQ(parameters->Count(), 0);
}

}  // namespace
}  // namespace kiv::testing
