// Refused logins: the same verification work whatever is wrong, the back-off
// after failed attempts, and the log line of each refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "auth.hpp"
#include "database.hpp"
#include "login_attempts.hpp"
#include "portal_test_helpers.hpp"
#include "support/portal_fixture.hpp"
#include "wire/call_context.hpp"

namespace kiv::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Clock = portal::LoginAttempts::Clock;
using std::chrono::milliseconds;

// "$argon2id$v=19$m=...,t=...,p=...$": what fixes the cost of verifying.
std::string CostOf(const std::string& hash) {
  return hash.substr(0, hash.find('$', hash.find("$m=") + 1));
}

TEST(BackOffPolicy, FreeFailuresThenADoublingDelayUpToTheLongest) {
  portal::BackOffPolicy policy;
  const std::pair<int, int> delays[] = {{0, 0},    {4, 0},    {5, 250},   {6, 500},
                                        {7, 1000}, {9, 4000}, {10, 8000}, {1000, 8000}};
  for (auto [failures, delay] : delays) {
    EXPECT_EQ(policy.DelayAfter(failures), milliseconds(delay)) << failures;
  }
}

TEST(MemoryLoginAttempts, RefusesWithinTheDelayAndForgetsAfterAQuietTime) {
  portal::MemoryLoginAttempts attempts;
  portal::BackOffPolicy policy;
  auto t = Clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempts.Begin("k", t, policy)) << i;
  EXPECT_FALSE(attempts.Begin("k", t + milliseconds(249), policy));
  EXPECT_TRUE(attempts.Begin("other", t, policy)) << "keys count apart";
  EXPECT_TRUE(attempts.Begin("k", t + milliseconds(250), policy));
  // An attempt let through counts at once: a second one at the same time
  // waits for the next, longer delay.
  EXPECT_FALSE(attempts.Begin("k", t + milliseconds(250), policy));
  EXPECT_FALSE(attempts.Begin("k", t + milliseconds(749), policy));
  EXPECT_TRUE(attempts.Begin("k", t + milliseconds(750), policy));
  auto later = t + milliseconds(750) + policy.forgetAfter + milliseconds(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempts.Begin("k", later, policy)) << i;
}

TEST(MemoryLoginAttempts, SuccessTakesBackTheAttemptOrForgetsTheKey) {
  portal::MemoryLoginAttempts attempts;
  portal::BackOffPolicy policy;
  auto t = Clock::now();
  for (int i = 0; i < 4; ++i) attempts.Begin("k", t, policy);
  ASSERT_TRUE(attempts.Begin("k", t, policy));
  attempts.Succeeded("k", false);  // four failures remain: one more is free
  EXPECT_TRUE(attempts.Begin("k", t, policy));
  EXPECT_FALSE(attempts.Begin("k", t, policy));
  attempts.Succeeded("k", true);
  EXPECT_EQ(attempts.Size(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(attempts.Begin("k", t, policy)) << i;
}

TEST(MemoryLoginAttempts, HoldsAtMostItsCapacityDroppingTheOldestFailure) {
  portal::MemoryLoginAttempts attempts(100);
  portal::BackOffPolicy policy;
  auto t = Clock::now();
  for (int i = 0; i < 5; ++i) attempts.Begin("oldest", t, policy);
  for (int i = 0; i < 5; ++i) attempts.Begin("next", t, policy);
  for (int i = 0; i < 10'000; ++i) {
    attempts.Begin("spray-" + std::to_string(i), t, policy);
    if (i == 98) {  // the 101st key has made room
      EXPECT_FALSE(attempts.Begin("next", t, policy)) << "still counted";
      EXPECT_TRUE(attempts.Begin("oldest", t, policy)) << "dropped";
    }
  }
  EXPECT_EQ(attempts.Size(), 100u);
}

// An empty database with the administrator and a user without a password,
// read by an Authenticator whose verifications are recorded.
class Authentication : public ::testing::Test {
 protected:
  Authentication() {
    portal::NewUser user;
    user.user = "nopassword";
    portal::AddUser(portal_.Stores(), portal_.Name(), user);
  }

  std::vector<std::string> VerifiedHashes(portal::AuthOptions options, const std::string& user) {
    std::vector<std::string> hashes;
    options.verify = [&](const std::string& hash, std::string_view password) {
      hashes.push_back(hash);
      return portal::VerifyPassword(hash, password);
    };
    portal::Authenticator authenticator(std::move(options));
    auto database = portal::OpenDatabase(portal_.Stores(), portal_.Name());
    auto lease = database->Acquire();
    auto cs = portal_.ConnectionString(user, "a-wrong-guess");
    auto fields = portal::ParseConnectionString(cs);
    EXPECT_FALSE(authenticator.Authenticate(*lease, cs, *fields, "local")) << user;
    return hashes;
  }

  std::string StoredHash(const std::string& user) {
    std::string hash;
    portal::WithDatabase(portal_.Stores(), portal_.Name(), [&](portal::Connection& c) {
      auto& select = c.Prepare("SELECT password_hash FROM logins WHERE name = ?1");
      select.Bind(1, user);
      if (select.Step()) hash = select.Text(0);
    });
    return hash;
  }

  PortalFixture portal_{{portal::Fixture::Empty}};
};

TEST_F(Authentication, EveryRefusedPasswordCostsOneVerificationOfTheStandardCost) {
  auto standard = CostOf(portal::HashPassword("x", portal::HashCost::Interactive));
  auto unknown = VerifiedHashes({}, "nobody");
  auto noPassword = VerifiedHashes({}, "nopassword");
  auto wrong = VerifiedHashes({}, "admin");
  ASSERT_EQ(unknown.size(), 1u);
  ASSERT_EQ(noPassword.size(), 1u);
  ASSERT_EQ(wrong.size(), 1u);
  EXPECT_EQ(CostOf(unknown[0]), standard);
  EXPECT_EQ(noPassword[0], unknown[0]) << "one stand-in hash per process and cost";
  EXPECT_EQ(wrong[0], StoredHash("admin"));
  // The stand-in takes the cost the folder's passwords have (here the
  // fixture's lowest), not that of some stored hash.
  portal::AuthOptions lowest;
  lowest.hashCost = portal::HashCost::Minimum;
  EXPECT_EQ(CostOf(VerifiedHashes(lowest, "nobody").at(0)), CostOf(StoredHash("admin")));
}

TEST_F(Authentication, IdenticalLoginsSentTogetherAreCheckedOnceAndAllAccepted) {
  // More identical first logins at once than the back-off lets through
  // unchecked: each waits for the first one's check instead of counting as
  // an attempt, so none is refused.
  std::atomic<int> verifications = 0;
  portal::AuthOptions options;
  options.verify = [&](const std::string& hash, std::string_view password) {
    ++verifications;
    std::this_thread::sleep_for(milliseconds(50));
    return portal::VerifyPassword(hash, password);
  };
  portal::Authenticator authenticator(std::move(options));
  auto database = portal::OpenDatabase(portal_.Stores(), portal_.Name());
  const auto cs = portal_.ConnectionString();
  const auto fields = portal::ParseConnectionString(cs);
  ASSERT_TRUE(fields);
  std::atomic<int> accepted = 0;
  std::vector<std::thread> logins;
  for (int i = 0; i < 12; ++i) {
    logins.emplace_back([&] {
      auto lease = database->Acquire();
      if (authenticator.Authenticate(*lease, cs, *fields, "127.0.0.5")) ++accepted;
    });
  }
  for (auto& login : logins) login.join();
  EXPECT_EQ(accepted, 12);
  EXPECT_EQ(verifications, 1);
}

// The in-process service with its log lines collected.
class LoginBackOff : public ::testing::Test {
 protected:
  LoginBackOff() {
    portal::PortalOptions options;
    options.dataFolder = portal_.DataFolder();
    options.postgresStores = portal_.Stores().postgres;
    options.hashCost = portal::HashCost::Minimum;
    options.log = [this](const std::string& line) { lines_.push_back(line); };
    service_ = portal::KivPortalService::Open(options);
  }

  bool LogIn(const std::string& address, const std::string& user, const std::string& password) {
    wire::CallScope call({address});
    auto cs = portal_.ConnectionString(user, password);
    return CBool(service_->TestConnection(cs));
  }

  PortalFixture portal_{{portal::Fixture::Empty}};
  std::vector<std::string> lines_;
  std::shared_ptr<portal::KivPortalService> service_;
};

TEST_F(LoginBackOff, AfterFiveFailuresTheLoginWaitsButNotFromAnotherAddress) {
  const std::string password = PortalFixture::kAdminPassword;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(LogIn("127.0.0.7", "admin", "guess")) << i;
  EXPECT_FALSE(LogIn("127.0.0.7", "ADMIN", password)) << "refused unchecked, in any case";
  EXPECT_TRUE(LogIn("127.0.0.8", "admin", password)) << "the attacker cannot lock it out";
  EXPECT_FALSE(LogIn("127.0.0.7", "other-user", "guess"));
  ASSERT_EQ(lines_.size(), 7u);
  EXPECT_THAT(lines_[4], HasSubstr(": wrong password"));
  EXPECT_THAT(lines_[5], HasSubstr(": too many failed attempts for this login"));
  EXPECT_THAT(lines_[6], HasSubstr(": unknown user")) << "another login from there is checked";
}

TEST_F(LoginBackOff, ManyLoginsFromOneAddressSlowThatAddressDown) {
  for (int i = 0; i < 20; ++i) LogIn("127.0.0.9", "user" + std::to_string(i), "guess");
  EXPECT_FALSE(LogIn("127.0.0.9", "admin", PortalFixture::kAdminPassword));
  EXPECT_THAT(lines_.back(), HasSubstr(": too many failed attempts from this address"));
  EXPECT_TRUE(LogIn("127.0.0.10", "admin", PortalFixture::kAdminPassword));
  // Successful logins from an address do not count against it.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(LogIn("127.0.0.11", "admin", PortalFixture::kAdminPassword)) << i;
  }
}

TEST_F(LoginBackOff, ASuccessDoesNotResetItsAddresssBackOffForOtherLogins) {
  for (int i = 0; i < 19; ++i) LogIn("127.0.0.13", "user" + std::to_string(i), "guess");
  EXPECT_TRUE(LogIn("127.0.0.13", "admin", PortalFixture::kAdminPassword));
  EXPECT_FALSE(LogIn("127.0.0.13", "user19", "guess"));
  EXPECT_THAT(lines_.back(), HasSubstr(": unknown user")) << "the last free failure";
  EXPECT_FALSE(LogIn("127.0.0.13", "user20", "guess"));
  EXPECT_THAT(lines_.back(), HasSubstr(": too many failed attempts from this address"));
}

TEST_F(LoginBackOff, GuessesFromManyAddressesAreSpacedOutButTheRightfulUserGetsIn) {
  const std::string password = PortalFixture::kAdminPassword;
  auto address = [](int i) { return "127.0.2." + std::to_string(i); };
  // A guess from each of five addresses: the login's free failures.
  for (int i = 1; i <= 5; ++i) EXPECT_FALSE(LogIn(address(i), "admin", "guess")) << i;
  EXPECT_EQ(lines_.size(), 5u);
  // From then on the login is checked once per step, whatever the address:
  // attempts from addresses with failures within the step are refused
  // unchecked, even with the right password.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FALSE(LogIn(address(i), "admin", i == 3 ? password : "guess")) << i;
    EXPECT_THAT(lines_.back(),
                HasSubstr(": too many failed attempts for this login from all addresses"));
  }
  // The rightful user, from an address without failures, waits for the
  // next step instead and gets in.
  EXPECT_TRUE(LogIn("127.0.2.99", "admin", password));
  // A step later the next guess is checked.
  std::this_thread::sleep_for(portal::kEveryAddressBackOff.firstDelay + milliseconds(20));
  EXPECT_FALSE(LogIn(address(1), "admin", "guess"));
  EXPECT_THAT(lines_.back(), HasSubstr(": wrong password"));
}

TEST_F(LoginBackOff, EachRefusalIsOneLogLineWithUserAddressAndReasonButNoSecret) {
  LogIn("127.0.0.12", "admin", "my-secret-guess");
  LogIn("127.0.0.12", "nobody\nkiv-portal: forged", "my-secret-guess");
  {
    auto cs = portal_.ConnectionString("admin", "my-secret-guess");
    service_->TestConnection(cs);  // in-process
  }
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0],
            "login refused: user \"admin\" of \"plant\" from \"127.0.0.12\": wrong password");
  EXPECT_EQ(lines_[1],
            "login refused: user \"nobody\\x0Akiv-portal: forged\" of \"plant\" from "
            "\"127.0.0.12\": unknown user");
  EXPECT_THAT(lines_[2], HasSubstr("from \"local\""));
  for (const auto& line : lines_) EXPECT_THAT(line, Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace kiv::testing
