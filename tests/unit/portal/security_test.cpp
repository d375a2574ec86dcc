// Logins, connection strings, database names and integrated security.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth.hpp"
#include "database.hpp"
#include "kiv/error.hpp"
#include "portal_errors.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"

namespace kiv::testing {
namespace {

using portal::PortalError::kBadConnectionString;
using portal::PortalError::kLoginFailed;
using portal::PortalError::kUnknownDatabase;

// The length limit sits between the last two cases: 64 characters pass and 65 do not. A dot or
// hyphen is accepted inside a name but not at its start, two dots in a row are refused anywhere,
// and a leading underscore is fine. Both kinds of slash, blanks and bytes outside ASCII are
// refused.
TEST(PortalNames, OnlyPlainNamesMapToFiles) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {{"plant", true},
               {"Plant_2.db-x", true},
               {"_x", true},
               {"", false},
               {"../x", false},
               {"..", false},
               {"a..b", false},
               {".hidden", false},
               {"a/b", false},
               {"a\\b", false},
               {"-x", false},
               {"a b", false},
               {"pl\xC3\xA4nt", false},
               {std::string(64, 'a'), true},
               {std::string(65, 'a'), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(portal::IsValidDatabaseName(c.name), c.valid) << c.name;
  }
  // DatabaseFile refuses a bad name by itself, so a caller that did not ask IsValidDatabaseName
  // first gets an error instead of a path that climbs out of /data.
  EXPECT_EQ(ErrorNumberOf([] { portal::DatabaseFile("/data", "../x"); }), kUnknownDatabase);
  EXPECT_EQ(portal::DatabaseFile("/data", "plant"), std::filesystem::path("/data/plant.kivdb"));
}

TEST(PortalConnectionString, PasswordKeepsItsCommas) {
  // Only the first three commas separate fields. After S, U and 0 are cut off, the rest is the
  // password as it stands, including the empty piece between the doubled commas.
  auto fields = portal::ParseConnectionString("S,U,0,a,b,,c");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->server, "S");
  EXPECT_EQ(fields->user, "U");
  EXPECT_FALSE(fields->integrated);
  EXPECT_EQ(fields->password, "a,b,,c");
  // Empty server and user fields still parse. The third field has to be exactly "1" to mean
  // integrated: " 1" with its blank is read as not integrated, not as an error. Without a third
  // comma there is no password field, and the whole string is refused.
  EXPECT_TRUE(portal::ParseConnectionString(",,1,")->integrated);
  EXPECT_FALSE(portal::ParseConnectionString("S,U, 1,")->integrated);
  EXPECT_FALSE(portal::ParseConnectionString("S,U,0"));
}

class PortalLogin : public ::testing::Test {
 protected:
  // GoogleTest constructs the test class anew for each TEST_F, so a login or password changed by
  // one test goes to that test's own fixture object.
  PortalFixture portal_{{portal::Fixture::Empty}};
};

TEST_F(PortalLogin, TestConnectionAnswersWhetherTheLoginIsAccepted) {
  auto& service = *portal_.Service();
  // The string is kept in a variable so that the last check can compare it with a newly made one
  // after it has been through a call.
  auto good = portal_.ConnectionString();
  auto wrongPassword = portal_.ConnectionString("admin", "nope");
  auto unknownUser = portal_.ConnectionString("nobody", "x");
  auto emptyPassword = portal_.ConnectionString("admin", "");
  auto upperCaseUser = portal_.ConnectionString("ADMIN");
  EXPECT_TRUE(CBool(service.TestConnection(good)));
  // Login names match without regard to letter case: ADMIN is accepted with the password of admin.
  EXPECT_TRUE(CBool(service.TestConnection(upperCaseUser)));
  EXPECT_FALSE(CBool(service.TestConnection(wrongPassword)));
  EXPECT_FALSE(CBool(service.TestConnection(unknownUser)));
  EXPECT_FALSE(CBool(service.TestConnection(emptyPassword)));
  EXPECT_EQ(good, portal_.ConnectionString()) << "the connection string is not written back";
}

TEST_F(PortalLogin, OtherOperationsRaiseWithoutRevealingTheSecret) {
  auto& service = *portal_.Service();
  // The guess contains commas, so it also passes through the rule that everything after the third
  // comma is password.
  std::string cs = portal_.ConnectionString("admin", "secret-guess,with,commas");
  try {
    service.Icons(cs);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.Number(), kLoginFailed);
    EXPECT_EQ(error.Source(), "KivPortal.KivData");
    EXPECT_EQ(error.Description(), "Login failed");
    // Searching for "secret", which is only the start of the password, also catches a message that
    // quotes the password cut off at its first comma.
    EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("secret")));
  }
}

TEST_F(PortalLogin, BadConnectionStringsAndDatabaseNamesAreRefused) {
  auto& service = *portal_.Service();
  std::string malformed = "plant,admin";
  // A string with too few fields raises even here, although a refused login makes TestConnection
  // answer False.
  EXPECT_EQ(ErrorNumberOf([&] { service.TestConnection(malformed); }), kBadConnectionString);
  for (std::string name : {"../x", "missing", "..", "plant/..", "/etc/passwd"}) {
    // The correct admin password is used so that the database name is the only possible cause. A
    // well-formed name without a database, "missing", gives the same error number as the
    // ill-formed ones.
    std::string cs = name + ",admin,0," + PortalFixture::kAdminPassword;
    EXPECT_EQ(ErrorNumberOf([&] { service.TestConnection(cs); }), kUnknownDatabase) << name;
  }
}

TEST_F(PortalLogin, RegisteredServersListsTheDatabases) {
  auto& service = *portal_.Service();
  EXPECT_EQ(service.RegisteredServers(), Variant(VariantArray{Variant("plant")}));
  portal_.AddDatabase("second", portal::Fixture::Empty);
  EXPECT_EQ(service.RegisteredServers(),
            Variant(VariantArray{Variant("plant"), Variant("second")}));
  if (TestingOnPostgres()) return;  // the stores stay configured
  // The list follows the files present at the time of the call. With none left the answer is an
  // Empty Variant, not an array without elements.
  std::filesystem::remove(portal_.DataFolder() / "plant.kivdb");
  std::filesystem::remove(portal_.DataFolder() / "second.kivdb");
  EXPECT_TRUE(service.RegisteredServers().IsEmpty());
}

TEST_F(PortalLogin, ANewPasswordTakesEffectAtOnce) {
  auto& service = *portal_.Service();
  auto old = portal_.ConnectionString();
  // This has to succeed first: the test is about a login that was already accepted with the old
  // password, which must stop working once the password changes.
  ASSERT_TRUE(CBool(service.TestConnection(old)));  // now remembered as verified
  portal_.SetPassword("admin", "changed");
  EXPECT_FALSE(CBool(service.TestConnection(old)));
  auto renewed = portal_.ConnectionString("admin", "changed");
  EXPECT_TRUE(CBool(service.TestConnection(renewed)));
}

TEST_F(PortalLogin, IntegratedSecurityOnlyForTheProcessUserAndMarkedLogins) {
  auto user = portal::CurrentOsUser();
  ASSERT_FALSE(user.empty());
  portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
    // Both new logins carry the integrated mark, so the refusal of "other" below comes from its
    // not being the account that runs the process.
    auto& insert = c.Prepare(
        "INSERT INTO logins(name, is_group, integrated) VALUES (?1, 0, 1), ('other', 0, 1)");
    insert.Bind(1, user).Run();
  });
  auto& service = *portal_.Service();
  // The 1 in the third field asks for integrated security, and the password after the last comma
  // stays empty.
  std::string mine = portal_.Name() + "," + user + ",1,";
  std::string other = portal_.Name() + ",other,1,";
  std::string adminIntegrated = portal_.Name() + ",admin,1,";
  EXPECT_TRUE(CBool(service.TestConnection(mine)));
  EXPECT_FALSE(CBool(service.TestConnection(other)));
  EXPECT_FALSE(CBool(service.TestConnection(adminIntegrated)));

  portal::PortalOptions daemonLike;
  // This service opens the same stores with the remaining options at their defaults. It refuses
  // the very string accepted above, so marking the login is not enough: the service has to be
  // opened to allow it.
  daemonLike.dataFolder = portal_.DataFolder();
  daemonLike.postgresStores = portal_.Stores().postgres;
  auto refusing = portal::KivPortalService::Open(daemonLike);
  EXPECT_FALSE(CBool(refusing->TestConnection(mine)));
}

// Being the process user is not enough: the login must be marked for it.
TEST_F(PortalLogin, IntegratedSecurityRefusesTheProcessUserWithAnUnmarkedLogin) {
  auto user = portal::CurrentOsUser();
  ASSERT_FALSE(user.empty());
  // The first call inserts the login and the second meets the existing name, where the conflict
  // clause changes only its flag.
  auto mark = [&](int integrated) {
    portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
      c.Prepare(
           "INSERT INTO logins(name, is_group, integrated) VALUES (?1, 0, ?2)"
           " ON CONFLICT(name) DO UPDATE SET integrated = excluded.integrated")
          .Bind(1, user)
          .Bind(2, std::int64_t{integrated})
          .Run();
    });
  };
  auto& service = *portal_.Service();
  std::string mine = portal_.Name() + "," + user + ",1,";
  // The same string is tried with the flag at 0 and then at 1, so nothing but the flag can explain
  // the different answers. It also shows that an earlier refusal does not stick.
  mark(0);
  EXPECT_FALSE(CBool(service.TestConnection(mine)));
  mark(1);
  EXPECT_TRUE(CBool(service.TestConnection(mine)));
}

}  // namespace
}  // namespace kiv::testing
