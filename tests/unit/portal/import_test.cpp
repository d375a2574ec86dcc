// History imports are all or nothing: when the store refuses a row after it
// took others, none of the file stays, not even the new values of times the
// attribute had already.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "database.hpp"
#include "portal_admin.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"
#include "time_series.hpp"

namespace kiv::testing {
namespace {

using Stored = std::vector<std::pair<std::int64_t, double>>;

Stored StoredSamples(const PortalFixture& portal, std::int64_t attribute) {
  auto database = portal::OpenDatabase(portal.Stores(), portal.Name());
  auto lease = database->Acquire();
  auto& rows = lease->Prepare("SELECT t, value FROM samples WHERE attribute_id = ?1 ORDER BY t")
                   .Bind(1, attribute);
  Stored stored;
  while (rows.Step()) stored.emplace_back(rows.Int(0), rows.Real(1));
  rows.Reset();
  return stored;
}

void Execute(const PortalFixture& portal, const std::string& sql) {
  auto database = portal::OpenDatabase(portal.Stores(), portal.Name());
  database->Acquire()->Execute(sql);
}

TEST(PortalImport, AStoreThatRefusesARowMidwayKeepsNothingOfTheFile) {
  PortalFixture portal;
  const std::string path = "Demo Plant/North Area/Pump P-101/Flow";
  const std::int64_t flow = portal.AttributeId({"Demo Plant", "North Area", "Pump P-101"}, "Flow");
  const auto before = StoredSamples(portal, flow);
  ASSERT_GE(before.size(), 10u);
  // Ten stored times get new values, then a thousand new times follow.
  std::vector<portal::Sample> samples;
  for (std::size_t i = 0; i < 10; ++i) samples.push_back({before[i].first, -1.0, false});
  const std::int64_t refused = before.back().first + 60 * 500;
  for (std::int64_t i = 1; i <= 1000; ++i) samples.push_back({before.back().first + 60 * i, 1.0});

  // The store refuses the 510th row of the file.
  if (TestingOnPostgres()) {
    Execute(portal,
            "CREATE FUNCTION refuse_sample() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.t = " +
                std::to_string(refused) +
                " THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$;"
                "CREATE TRIGGER refuse BEFORE INSERT ON samples FOR EACH ROW "
                "EXECUTE FUNCTION refuse_sample()");
  } else {
    Execute(portal, "CREATE TRIGGER refuse BEFORE INSERT ON samples WHEN NEW.t = " +
                        std::to_string(refused) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_EQ(
      ErrorNumberOf([&] { portal::ImportSamples(portal.Stores(), portal.Name(), path, samples); }),
      portal::PortalError::kStorage);
  EXPECT_EQ(StoredSamples(portal, flow), before);

  // Once the store takes every row, the whole file is there.
  Execute(portal, "DROP TRIGGER refuse" + std::string(TestingOnPostgres() ? " ON samples" : ""));
  EXPECT_EQ(portal::ImportSamples(portal.Stores(), portal.Name(), path, samples), flow);
  const auto after = StoredSamples(portal, flow);
  ASSERT_EQ(after.size(), before.size() + 1000);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(after[i].second, -1.0);
}

}  // namespace
}  // namespace kiv::testing
