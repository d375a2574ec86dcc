// Throw-away certificates for TLS tests: a certificate authority and server
// certificates it signs, written as PEM files into a folder.
//
//   kiv::testing::TestAuthority ca(folder, "ca");
//   auto good = ca.Issue("good", {});                       // localhost, 127.0.0.1
//   auto other = ca.Issue("other", {.names = "DNS:otherhost"});
//   // ca.CertFile() is the file a client trusts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace kiv::testing {

struct CertificateFiles {
  std::string certFile;
  std::string keyFile;
};

struct ServerCertificate {
  // The subject alternative names, in OpenSSL's notation.
  std::string names = "DNS:localhost,IP:127.0.0.1";
  // Validity, in days from now (negative: in the past).
  long validFromDays = -1;
  long validToDays = 30;
  // The server's key: RSA (2048 bits) instead of P-256, for the suites that
  // only an RSA key can serve.
  bool rsa = false;
};

class TestAuthority {
 public:
  // Makes the authority's key and self-signed certificate (folder/name.pem).
  TestAuthority(std::filesystem::path folder, const std::string& name);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& CertFile() const { return certFile_; }
  // A server certificate signed by this authority, in folder/name.pem with
  // its key in folder/name.key.
  CertificateFiles Issue(const std::string& name, const ServerCertificate& wanted) const;

 private:
  struct Keys;
  std::filesystem::path folder_;
  std::string certFile_;
  std::unique_ptr<Keys> keys_;
};

}  // namespace kiv::testing
