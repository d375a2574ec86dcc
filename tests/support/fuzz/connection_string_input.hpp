// One untrusted connection string on both sides. The client reads it in
// OpenConnection and sends what it rebuilt to the service; the portal splits
// what arrives into its login fields. Both agree with each other and with
// the text: server and user are the first two fields, "1" in the third asks
// for integrated security (and drops the password), the password is
// everything after the third comma. Fewer than three commas is refused as
// malformed; the empty text opens with the connection's own settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth.hpp"
#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/portal_service.hpp"
#include "support/fuzz/fuzz_check.hpp"
#include "wire/portal_calls.hpp"

namespace kiv::fuzz {

namespace connection_string {

// Answers TestConnection with "refused" and keeps what it was sent.
class RecordingService final : public InvokingPortalService {
 public:
  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    if (method == "TestConnection" && !args.empty()) sent = TextOf(args[0]);
    return Variant(false);
  }
  std::optional<std::string> sent;
};

}  // namespace connection_string

inline void ConnectionStringInput(std::string_view input) {
  const std::string text(input);
  // The four fields as the text gives them; the empty text means the
  // connection's settings, which are all unset here.
  std::vector<std::string> fields;
  std::string::size_type from = 0;
  for (int i = 0; i < 3; ++i) {
    const auto comma = text.find(',', from);
    if (comma == std::string::npos) break;
    fields.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  if (text.empty()) fields = {"", "", "0"};
  const bool wellFormed = fields.size() == 3;
  if (wellFormed) fields.push_back(text.substr(from));

  const auto portalFields = portal::ParseConnectionString(text);
  Check(portalFields.has_value() == (wellFormed && !text.empty()), "portal: refused or not");
  if (portalFields) {
    Check(portalFields->server == fields[0] && portalFields->user == fields[1], "portal: names");
    Check(portalFields->integrated == (fields[2] == "1"), "portal: integrated flag");
    Check(portalFields->password == fields[3], "portal: password");
  }

  auto service = std::make_shared<connection_string::RecordingService>();
  auto connection = KivConnection::Create();
  connection->UseHTTP(false);
  connection->SetTransports(
      {nullptr,
       [service](std::string_view, std::string_view) -> PortalServicePtr { return service; }});
  try {
    Check(!connection->OpenConnection(text), "client: opened on a refused login");
  } catch (const Error& e) {
    Check(e.Number() == kivErrBadConnectionStr && !wellFormed, "client: refused or not");
    return;
  }
  Check(wellFormed && service->sent.has_value(), "client: nothing sent");
  const bool integrated = fields[2] == "1";
  Check(connection->KivServer() == fields[0] && connection->UserID() == fields[1], "client: names");
  Check(connection->IntegratedSecurity() == integrated, "client: integrated flag");
  // What the client sent reads back on the portal as the same login.
  const auto received = portal::ParseConnectionString(*service->sent);
  Check(received && received->server == fields[0] && received->user == fields[1], "sent: names");
  Check(received->integrated == integrated, "sent: integrated flag");
  Check(received->password == (integrated ? "" : fields[3]), "sent: password");
}

}  // namespace kiv::fuzz
