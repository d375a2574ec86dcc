// The portal over HTTPS with throw-away certificates: what the server
// refuses to start with, and what the client accepts and refuses.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "kiv/connection.hpp"
#include "kiv/error.hpp"
#include "kiv/items.hpp"
#include "rpc/rpc_server.hpp"
#include "support/portal_fixture.hpp"
#include "support/raw_http.hpp"
#include "support/test_certificates.hpp"
#include "transport/http_channel.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::testing {
namespace {

// Starts HTTPS servers with certificates issued on the spot and checks both ends of the
// connection. Serve starts a server with the files a test hands it and returns the port; Open
// turns whatever the client raises into a Refusal, so success and failure are compared the same
// way. The certificate tests go through KivConnection, while the slow-client and cipher tests use
// bare sockets and OpenSSL to do what that client would not. Serve reads headerDeadlineMs and
// threads, so a test must set them before calling it, and a later Serve replaces the earlier
// server.
class TlsEndToEnd : public ::testing::Test {
 protected:
  PortalFixture portal;
  std::filesystem::path folder = portal.DataFolder() / "certificates";
  // A member only so that the folder is created during initialization, after portal and folder and
  // before ca is given it. The order of these four members matters.
  bool made = std::filesystem::create_directory(folder);
  TestAuthority ca{folder, "ca"};
  std::unique_ptr<portal::RpcServer> server;
  int headerDeadlineMs = portal::RpcServerOptions{}.headerDeadlineMs;
  int threads = portal::RpcServerOptions{}.threads;

  // Serves the fixture's folder over HTTPS with files (plain HTTP without);
  // returns the port.
  int Serve(const CertificateFiles& files) {
    portal::RpcServerOptions options;
    options.tlsCertFile = files.certFile;
    options.tlsKeyFile = files.keyFile;
    options.headerDeadlineMs = headerDeadlineMs;
    options.threads = threads;
    portal::PortalOptions service;
    service.dataFolder = portal.DataFolder();
    service.postgresStores = portal.Stores().postgres;
    // The new server is built before the assignment destroys the one from an earlier call, so for
    // a moment both exist.
    server = std::make_unique<portal::RpcServer>(portal::KivPortalService::Open(service), options);
    return server->Start();
  }

  // A connection whose transports trust caFile (none: the system's store).
  static KivConnectionPtr Connection(const std::string& caFile, bool http = true) {
    // With http false the connection uses the other transport, which the test messages call
    // broker; both get the same caFile.
    auto connection = KivConnection::Create();
    connection->SetTransports(Transports::WithTls({caFile}));
    connection->UseHTTP(http);
    return connection;
  }

  // An Error as one comparable value. Equality covers all three fields, and the output operator
  // lets a failed assertion print them.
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
      // Opening without an error gives number 0 and empty texts, equal to Refusal{}. A plain false
      // also has number 0, but its description keeps it from passing as success.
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
  // The certificate has to match by address and by name, and the upper-case form shows that the
  // case of the host name does not matter.
  for (const auto& machine : {Https(port), Https(port, "localhost"), Https(port, "LOCALHOST")}) {
    for (const bool http : {true, false}) {
      auto connection = Connection(ca.CertFile(), http);
      ASSERT_EQ(Open(connection, machine), Refusal{}) << machine << (http ? " http" : " broker");
      // Shows that portal data came through, not merely that the handshake succeeded.
      EXPECT_GT(connection->Items()->Count(), 0);
      EXPECT_NE(connection->RootItem()->FirstChild(), nullptr);
      EXPECT_EQ(connection->GetRegisteredServers(), std::vector<std::string>{portal.Name()});
      EXPECT_TRUE(connection->CloseConnection());
    }
  }
}

TEST_F(TlsEndToEnd, BadCertificatesAreRefusedWithTheirReason) {
  // Issues certificates that are well formed but come from an authority the client is not told to
  // trust.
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
  // Validity is given in days from now: -10 to -1 has already ended, 1 to 10 has not begun. The
  // last case has a good certificate but no caFile, so the system's store is asked, which does not
  // know the test authority; the refusal is the same as for a stranger.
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
      // The broker transport reports the same number and text but extends the source, here to
      // KivClient.HttpRemoting DCOM/COM+.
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
  // HTTPS to a plain HTTP server fails the handshake at once: the server
  // answers the handshake in plain HTTP rather than waiting for a request
  // head until the client's time (5 s here) is up.
  headerDeadlineMs = 60'000;
  // Empty file names make this a plain HTTP server. Its 60 s head deadline is far beyond the
  // client's 5 s, so the server's cut-off cannot be what ends the handshake.
  const int plainPort = Serve({});
  auto refusal = Open(Connection(ca.CertFile()), Https(plainPort));
  EXPECT_EQ(refusal.number, transport::kErrSecureFailure) << refusal;
  // Only the beginning is compared, because detail about the failure may follow it.
  EXPECT_TRUE(refusal.description.starts_with(transport::kTextSecureFailure)) << refusal;
}

TEST_F(TlsEndToEnd, AnUnreadableCaFileFailsTheCall) {
  const int port = Serve(ca.Issue("good", {}));
  const auto missing = (folder / "missing.pem").string();
  // The connection is built outside Open's try block, so naming a missing file must not raise
  // there; the error is expected from the opening.
  EXPECT_EQ(Open(Connection(missing), Https(port)),
            (Refusal{transport::kErrSecureFailure, "KivClient.HttpRemoting",
                     std::string(transport::kTextSecureFailure) + " (cannot read the CA file " +
                         missing + ")"}));
}

// A client that completes the TLS handshake (trusting anything) and then
// sends the start of a request head and no more.
class StalledTlsClient {
 public:
  // OpenSSL clients do not verify the server unless told to, so no CA file is needed here.
  explicit StalledTlsClient(int port) : fd_(ConnectLoopback(port)) {
    context_ = SSL_CTX_new(TLS_client_method());
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
    // Stops inside a header value, without the blank line that ends a head, so the server has to
    // go on waiting for the rest.
    const std::string head = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    // True only if the handshake and this write both succeeded, so a test can tell a stalled head
    // from a connection that never got that far.
    connected_ = connected_ && SSL_write(ssl_, head.data(), static_cast<int>(head.size())) > 0;
  }
  // SSL_set_fd leaves the socket with the caller, so SSL_free does not close it and it needs its
  // own close.
  ~StalledTlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    close(fd_);
  }
  // A copy would free the same OpenSSL objects and close the same socket twice.
  StalledTlsClient(const StalledTlsClient&) = delete;
  StalledTlsClient& operator=(const StalledTlsClient&) = delete;
  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }

 private:
  int fd_;
  SSL_CTX* context_;
  SSL* ssl_;
  bool connected_ = false;
};

// The start of a TLS handshake record that announces 512 bytes.
constexpr std::string_view kHandshakeStart = "\x16\x03\x01\x02\x00";

TEST_F(TlsEndToEnd, SlowHandshakesAndHeadsHoldNoThread) {
  // Two threads against sixteen stalled connections: if each stalled one held a thread, none would
  // be left for the normal calls.
  threads = 2;
  const int port = Serve(ca.Issue("good", {}));
  // From the same address: handshakes that stop after their first bytes,
  // and connections that finished theirs but send only part of a head.
  std::vector<int> handshakes;
  for (int i = 0; i < 8; ++i) {
    handshakes.push_back(ConnectLoopback(port));
    SendAll(handshakes.back(), kHandshakeStart);
  }
  std::vector<std::unique_ptr<StalledTlsClient>> heads;
  for (int i = 0; i < 8; ++i) {
    heads.push_back(std::make_unique<StalledTlsClient>(port));
    // Each of these handshakes has to complete while the eight unfinished ones are still open.
    ASSERT_TRUE(heads.back()->Connected()) << i;
  }
  // Normal calls, more than there are threads, each on a new connection.
  for (int i = 0; i < 4; ++i) {
    auto connection = Connection(ca.CertFile());
    ASSERT_EQ(Open(connection, Https(port)), Refusal{}) << i;
    EXPECT_GT(connection->Items()->Count(), 0);
    EXPECT_TRUE(connection->CloseConnection());
  }
  // Closed only now so that the stall lasts through the normal calls; the stalled heads close when
  // their vector is destroyed.
  for (int fd : handshakes) close(fd);
}

TEST_F(TlsEndToEnd, AHandshakeOrHeadThatDoesNotArriveInTimeIsCutOff) {
  headerDeadlineMs = 300;
  const int port = Serve(ca.Issue("good", {}));
  // A handshake fed one byte every 50 ms, and a head that never ends: each
  // is closed long before these 4 s are up.
  int handshake = ConnectLoopback(port);
  SendAll(handshake, kHandshakeStart);
  StalledTlsClient head(port);
  ASSERT_TRUE(head.Connected());
  bool closed = false;
  // 80 rounds of 50 ms make up the 4 s. Bytes keep arriving all the while, so a deadline that
  // started afresh with each byte would not cut this off.
  for (int i = 0; i < 80 && !closed; ++i) {
    // The explicit length is needed because a view made from the bare literal would end at the
    // zero byte and be empty. A failed send counts as closed too.
    closed = !SendAll(handshake, std::string_view("\0", 1)) || ClosedByPeer(handshake, 50);
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(ClosedByPeer(head.Fd(), 4000));
  close(handshake);
}

// The suite a client that offers only the given TLS version (and, below
// TLS 1.3, only the given suites) gets from the server; empty when the
// handshake fails. The client itself would accept anything.
std::string NegotiatedSuite(int port, int version, const char* suites) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // Level 0 lifts OpenSSL's own limits on old versions and weak suites, so that a refusal comes
  // from the server and not from this client.
  SSL_CTX_set_security_level(context, 0);
  // Equal minimum and maximum pin one version, so the handshake cannot settle on another.
  SSL_CTX_set_min_proto_version(context, version);
  SSL_CTX_set_max_proto_version(context, version);
  // This list governs TLS 1.2 and below; TLS 1.3 suites are configured separately, so that case
  // passes null.
  if (suites) SSL_CTX_set_cipher_list(context, suites);
  const int fd = ConnectLoopback(port);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  // The name is copied into a string before the connection it was read from is freed.
  std::string suite = SSL_connect(ssl) == 1 ? SSL_get_cipher_name(ssl) : "";
  SSL_free(ssl);
  SSL_CTX_free(context);
  close(fd);
  return suite;
}

TEST_F(TlsEndToEnd, OnlyForwardSecretAuthenticatedSuitesAreAccepted) {
  struct Case {
    const char* name;
    int version;
    const char* suites;
    const char* accepted;  // the suite the handshake ends with; empty: refused
  };
  // AES256-GCM-SHA384 is authenticated encryption without an ephemeral key exchange, and
  // ECDHE-RSA-AES128-SHA is the reverse; both are refused. The DHE suite has both properties and
  // is refused as well, so of the TLS 1.2 rows only ECDHE with GCM passes.
  const Case rsaCases[] = {
      {"static RSA, CBC", TLS1_2_VERSION, "AES128-SHA", ""},
      {"static RSA, GCM", TLS1_2_VERSION, "AES256-GCM-SHA384", ""},
      {"ECDHE, CBC", TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA", ""},
      {"ECDHE, CBC with SHA-256", TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256", ""},
      {"finite-field DHE, GCM", TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", ""},
      {"ECDHE, GCM", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"},
      {"TLS 1.1", TLS1_1_VERSION, "ALL", ""},
      {"TLS 1.3", TLS1_3_VERSION, nullptr, "TLS_AES_256_GCM_SHA384"},
  };
  const Case ecCases[] = {
      {"ECDHE, CBC", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA", ""},
      {"ECDHE, ChaCha20", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305",
       "ECDHE-ECDSA-CHACHA20-POLY1305"},
  };
  for (const bool rsa : {true, false}) {
    // ECDHE-RSA suites need an RSA key and ECDHE-ECDSA suites an EC key. With the wrong kind a
    // handshake would fail whatever suites the server allows, so each table gets its own server.
    const int port = Serve(ca.Issue(rsa ? "rsa" : "ec", {.rsa = rsa}));
    // The arrays have 8 and 2 elements and so differ in type; spans let one loop take either.
    for (const auto& c : rsa ? std::span<const Case>(rsaCases) : std::span<const Case>(ecCases)) {
      EXPECT_EQ(NegotiatedSuite(port, c.version, c.suites), c.accepted)
          << c.name << (rsa ? " (RSA key)" : " (EC key)");
    }
  }
}

TEST_F(TlsEndToEnd, TheServerRefusesUnusableFiles) {
  const auto good = ca.Issue("good", {});
  // Comes from the same authority as good but has its own key, which the mismatch case below
  // relies on.
  const auto other = ca.Issue("other", {});
  const std::string missing = (folder / "missing.pem").string();
  struct Case {
    const char* name;
    CertificateFiles files;
    std::string description;
  };
  // One file without the other is an error and does not fall back to plain HTTP, which takes both
  // names empty. Where a file is at fault the expected text names its path, so the message must
  // blame the right one of the two.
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
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": the server started";
    } catch (const Error& error) {
      EXPECT_EQ(error.Source(), "KivPortal.RpcServer") << c.name;
      EXPECT_EQ(error.Description(), c.description) << c.name;
    }
  }
}

}  // namespace
}  // namespace kiv::testing
