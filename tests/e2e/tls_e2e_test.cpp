// The portal over HTTPS with throw-away certificates: what the server
// refuses to start with, and what the client accepts and refuses.
#include <gtest/gtest.h>
#include <httplib.h>

#include "kiv/error.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"
#include "support/test_certificates.hpp"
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

  // Serves the fixture's folder over HTTPS with files; returns the port.
  int Serve(const CertificateFiles& files) {
    portal::RpcServerOptions options;
    options.tlsCertFile = files.certFile;
    options.tlsKeyFile = files.keyFile;
    portal::PortalOptions service;
    service.dataFolder = portal.DataFolder();
    server = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(service), options);
    return server->Start();
  }
};

TEST_F(TlsEndToEnd, ServesHttpsWithAGoodCertificate) {
  const int port = Serve(ca.Issue("good", {}));
  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(ca.CertFile().c_str());
  client.enable_server_certificate_verification(true);
  auto answer = client.Get(std::string(wire::kHealthPath));
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->body, "ok");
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
