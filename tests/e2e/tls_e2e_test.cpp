// The portal over HTTPS with throw-away certificates: what the server
// refuses to start with, and what the client accepts and refuses.
#include <gtest/gtest.h>

#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"
#include "support/test_certificates.hpp"
#include "transport/http_channel.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::testing {
namespace {

class TlsEndToEnd : public ::testing::Test {
 protected:
  PortalFixture portal;
  std::filesystem::path folder = portal.DataFolder() / "certificates";
  bool made = std::filesystem::create_directory(folder);
  TestAuthority ca{folder, "ca"};
  std::unique_ptr<portal::RpcServer> server;
  int headerDeadlineMs = portal::RpcServerOptions{}.headerDeadlineMs;

  // Serves the fixture's folder over HTTPS with files (plain HTTP without);
  // returns the port.
  int Serve(const CertificateFiles& files) {
    portal::RpcServerOptions options;
    options.tlsCertFile = files.certFile;
    options.tlsKeyFile = files.keyFile;
    options.headerDeadlineMs = headerDeadlineMs;
    portal::PortalOptions service;
    service.dataFolder = portal.DataFolder();
    server = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(service), options);
    return server->Start();
  }

  // A connection whose transports trust caFile (none: the system's store).
  static KivConnectionPtr Connection(const std::string& caFile, bool http = true) {
    auto connection = KivConnection::Create();
    connection->SetTransports(Transports::WithTls({caFile}));
    connection->UseHTTP(http);
    return connection;
  }

  struct Refusal {
    std::int32_t number;
    std::string source;
    std::string description;
    friend bool operator==(const Refusal&, const Refusal&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Refusal& r) {
      return out << r.number << " " << r.source << ": " << r.description;
    }
  };
  // What opening raises; number 0 when it opens.
  Refusal Open(const KivConnectionPtr& connection, const std::string& machine) {
    try {
      if (connection->OpenConnection(portal.ConnectionString(), machine, 5000)) return {};
      return {0, "", "not opened"};
    } catch (const Error& error) {
      return {error.Number(), error.Source(), error.Description()};
    }
  }
};

std::string Https(int port, const std::string& host = "127.0.0.1") {
  return "https://" + host + ":" + std::to_string(port);
}

TEST_F(TlsEndToEnd, AGoodCertificateConnectsBothTransports) {
  const int port = Serve(ca.Issue("good", {}));
  for (const auto& machine : {Https(port), Https(port, "localhost"), Https(port, "LOCALHOST")}) {
    for (const bool http : {true, false}) {
      auto connection = Connection(ca.CertFile(), http);
      ASSERT_EQ(Open(connection, machine), Refusal{}) << machine << (http ? " http" : " broker");
      EXPECT_GT(connection->Items()->Count(), 0);
      EXPECT_NE(connection->RootItem()->FirstChild(), nullptr);
      EXPECT_EQ(connection->GetRegisteredServers(), std::vector<std::string>{portal.Name()});
      EXPECT_TRUE(connection->CloseConnection());
    }
  }
}

TEST_F(TlsEndToEnd, BadCertificatesAreRefusedWithTheirReason) {
  TestAuthority stranger{folder, "stranger"};
  const std::string source = "KivClient.HttpRemoting";
  const Refusal authority{transport::kErrCertAuthority, source,
                          std::string(transport::kTextCertAuthority)};
  struct Case {
    const char* name;
    CertificateFiles files;
    std::string caFile;
    Refusal refusal;
  };
  const Case cases[] = {
      {"another host's name",
       ca.Issue("otherhost", {.names = "DNS:otherhost"}),
       ca.CertFile(),
       {transport::kErrCertName, source, std::string(transport::kTextCertName)}},
      {"expired",
       ca.Issue("expired", {.validFromDays = -10, .validToDays = -1}),
       ca.CertFile(),
       {transport::kErrCertDate, source, std::string(transport::kTextCertDate)}},
      {"not valid yet",
       ca.Issue("future", {.validFromDays = 1, .validToDays = 10}),
       ca.CertFile(),
       {transport::kErrCertDate, source, std::string(transport::kTextCertDate)}},
      {"unknown authority", stranger.Issue("stranger", {}), ca.CertFile(), authority},
      {"system store only", ca.Issue("good", {}), "", authority},
  };
  for (const auto& c : cases) {
    const int port = Serve(c.files);
    for (const bool http : {true, false}) {
      auto connection = Connection(c.caFile, http);
      auto expected = c.refusal;
      if (!http) expected.source += " DCOM/COM+";
      EXPECT_EQ(Open(connection, Https(port)), expected) << c.name << (http ? "" : " (broker)");
      EXPECT_EQ(connection->State(), kivStateError) << c.name;
    }
  }
}

TEST_F(TlsEndToEnd, NothingFallsBackToPlainHttp) {
  const int tlsPort = Serve(ca.Issue("good", {}));
  const std::string source = "KivClient.HttpRemoting";
  // Plain HTTP to the HTTPS port gets no answer.
  EXPECT_EQ(Open(Connection(""), "127.0.0.1:" + std::to_string(tlsPort)),
            (Refusal{transport::kErrAborted, source, std::string(transport::kTextAborted)}));
  // HTTPS to a plain HTTP server fails the handshake (once the server gives
  // up waiting for a request head, which a handshake never completes).
  headerDeadlineMs = 300;
  const int plainPort = Serve({});
  auto refusal = Open(Connection(ca.CertFile()), Https(plainPort));
  EXPECT_EQ(refusal.number, transport::kErrSecureFailure) << refusal;
  EXPECT_TRUE(refusal.description.starts_with(transport::kTextSecureFailure)) << refusal;
}

TEST_F(TlsEndToEnd, AnUnreadableCaFileFailsTheCall) {
  const int port = Serve(ca.Issue("good", {}));
  const auto missing = (folder / "missing.pem").string();
  EXPECT_EQ(Open(Connection(missing), Https(port)),
            (Refusal{transport::kErrSecureFailure, "KivClient.HttpRemoting",
                     std::string(transport::kTextSecureFailure) + " (cannot read the CA file " +
                         missing + ")"}));
}

TEST_F(TlsEndToEnd, TheServerRefusesUnusableFiles) {
  const auto good = ca.Issue("good", {});
  const auto other = ca.Issue("other", {});
  const std::string missing = (folder / "missing.pem").string();
  struct Case {
    const char* name;
    CertificateFiles files;
    std::string description;
  };
  const Case cases[] = {
      {"no key", {good.certFile, ""}, "TLS needs both a certificate file and its key file"},
      {"no certificate", {"", good.keyFile}, "TLS needs both a certificate file and its key file"},
      {"missing certificate",
       {missing, good.keyFile},
       "Cannot read the TLS certificate file " + missing + ": No such file or directory"},
      {"missing key",
       {good.certFile, missing},
       "Cannot read the TLS key file " + missing + ": No such file or directory"},
      {"key as certificate",
       {good.keyFile, good.keyFile},
       "The TLS certificate file " + good.keyFile + " holds no PEM certificate"},
      {"certificate as key",
       {good.certFile, good.certFile},
       "The TLS key file " + good.certFile + " holds no unencrypted PEM private key"},
      {"another certificate's key",
       {good.certFile, other.keyFile},
       "The TLS key file " + other.keyFile + " does not belong to the certificate " +
           good.certFile},
  };
  for (const auto& c : cases) {
    try {
      Serve(c.files);
      ADD_FAILURE() << c.name << ": the server started";
    } catch (const Error& error) {
      EXPECT_EQ(error.Source(), "KivPortal.RpcServer") << c.name;
      EXPECT_EQ(error.Description(), c.description) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiv::testing
