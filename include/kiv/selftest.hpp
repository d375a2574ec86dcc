// ComponentTest: a fixed list of four checks of the library against a test
// installation of the portal, each reported as one row of a result table.
//
//   auto test = kiv::ComponentTest::Create();   // deployment settings
//   auto table = test->RunTests();
//   for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) ...
//
// The checks reach the test portal with deployment settings (server names
// and logins); the library ships none. All of them use the distributed
// transport (ObjectBroker by default): the two login checks create the
// service from the local class registry, the permission check on the
// machine named by this computer's network name (gethostname).
#pragma once

#include <memory>
#include <string>

#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/recordset.hpp"
#include "kiv/transport.hpp"

namespace kiv {

// Where the self-test finds its test portal. Every value is a text setting
// named by its key; an unset key is the empty text. The passwords are never
// shown or logged by the library.
struct KIV_API ComponentTestSettings {
  // KIV_SELFTEST_SERVER: the registered server/database of the first two
  // checks.
  std::string testServer;
  // KIV_SELFTEST_ADMIN_USER, KIV_SELFTEST_ADMIN_PASSWORD: a login that
  // server accepts.
  std::string adminUser;
  std::string adminPassword;
  // KIV_SELFTEST_WRONG_USER: a user name that server refuses (sent with an
  // empty password).
  std::string wrongUser;
  // KIV_SELFTEST_SECOND_SERVER, KIV_SELFTEST_SECOND_USER,
  // KIV_SELFTEST_SECOND_PASSWORD: the server and login of the permission
  // check.
  std::string secondServer;
  std::string secondUser;
  std::string secondPassword;
};

// Reads the settings from the key=value file at path, or, when path is empty,
// from the file named by the environment variable KIV_SELFTEST_SETTINGS (no
// file when that is unset or empty); then every key that is set as an
// environment variable overrides the file's value.
//
// File format: one KEY=value per line; blank lines and lines whose first
// non-space character is '#' are skipped; spaces around the key are ignored; the value is
// everything after the first '=' (a trailing carriage return removed). The file holds passwords:
// keep it readable by its owner only.
//
// Errors (source "KivClient.ComponentTest"): 75 when the file cannot be read;
// 5 for a line without '=' or an unknown key (the description names the line
// number and the key, never a value).
KIV_API ComponentTestSettings LoadComponentTestSettings(const std::string& path = {});

class KIV_API ComponentTest : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Settings from LoadComponentTestSettings(), so an unreadable settings file
  // raises its error here; the real transports.
  static std::shared_ptr<ComponentTest> Create();
  explicit ComponentTest(Token);

  const ComponentTestSettings& Settings() const { return settings_; }
  void Settings(ComponentTestSettings settings) { settings_ = std::move(settings); }
  // The transports of the connections the checks open (tests, embedding
  // applications that provide the service some other way).
  void SetTransports(Transports transports) { transports_ = std::move(transports); }

  // Runs the four checks in order and returns the result table made in
  // memory: fields "Name" (text, 64), "Description" (text, 256) and
  // "Succeeded" (Boolean), one row per check, positioned on the last row.
  // A check's own failure is its false "Succeeded" and is not kept; only an
  // error of the table itself reaches the caller. Each check opens its own
  // connection and releases it when it ends.
  RecordsetPtr RunTests();

 private:
  // The four checks; each returns its outcome and never raises.
  bool TestOpenConectionWithCorrectUserNameandPassword();
  bool TestOpenConectionWithWrongUserNameandPassword();
  bool TestFilterStringForGivenID();
  bool TestAddPermissionsForMatchingElementID();

  ComponentTestSettings settings_;
  Transports transports_;
};

using ComponentTestPtr = std::shared_ptr<ComponentTest>;

}  // namespace kiv
