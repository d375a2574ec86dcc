#include "rpc/tls_context.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kiv/error.hpp"
#include "rpc/rpc_handler.hpp"

namespace kiv::portal {
namespace {

constexpr std::int32_t kBadTlsSetting = 5;
// TLS 1.2 only with an ephemeral key exchange and an authenticated cipher:
// no static RSA key exchange (no forward secrecy), no CBC. TLS 1.3's suites
// are all of that kind; its defaults stay.
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20";

[[noreturn]] void RaiseBadTls(const std::string& description) {
  throw Error(kBadTlsSetting, std::string(kSourceRpcServer), description);
}

// Empty when path can be opened for reading, else why not.
std::string WhyUnreadable(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  return {};
}

// Whether OpenSSL's failures since the last call include the key mismatch;
// empties OpenSSL's error queue of this thread.
bool KeyMismatchReported() {
  bool mismatch = false;
  while (unsigned long code = ERR_get_error()) {
    mismatch = mismatch || (ERR_GET_LIB(code) == ERR_LIB_X509 &&
                            ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH);
  }
  return mismatch;
}

// An encrypted key would make OpenSSL prompt on the terminal; refuse it.
int NoPassphrase(char*, int, int, void*) {
  return 0;
}

}  // namespace

TlsContext MakeTlsContext(const std::string& certFile, const std::string& keyFile) {
  if (certFile.empty() && keyFile.empty()) return nullptr;
  if (certFile.empty() || keyFile.empty()) {
    RaiseBadTls("TLS needs both a certificate file and its key file");
  }
  if (auto why = WhyUnreadable(certFile); !why.empty()) {
    RaiseBadTls("Cannot read the TLS certificate file " + certFile + ": " + why);
  }
  if (auto why = WhyUnreadable(keyFile); !why.empty()) {
    RaiseBadTls("Cannot read the TLS key file " + keyFile + ": " + why);
  }
  ERR_clear_error();
  TlsContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) RaiseBadTls("Cannot set up TLS");
  auto* ctx = context.get();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1) RaiseBadTls("Cannot set up TLS");
  // A client that closes without TLS's close notification has ended its
  // connection, as over plain HTTP.
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_passwd_cb(ctx, NoPassphrase);
  const std::string mismatch =
      "The TLS key file " + keyFile + " does not belong to the certificate " + certFile;
  std::string problem;
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    problem = "The TLS certificate file " + certFile + " holds no PEM certificate";
  } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    problem = KeyMismatchReported()
                  ? mismatch
                  : "The TLS key file " + keyFile + " holds no unencrypted PEM private key";
  } else if (SSL_CTX_check_private_key(ctx) != 1) {
    problem = mismatch;
  }
  ERR_clear_error();
  if (!problem.empty()) RaiseBadTls(problem);
  return context;
}

std::vector<std::string> CertificateNames(SSL_CTX* context) {
  std::vector<std::string> names;
  X509* certificate = context ? SSL_CTX_get0_certificate(context) : nullptr;
  if (!certificate) return names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type != GEN_DNS) continue;
    const ASN1_IA5STRING* text = name->d.dNSName;
    names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                       static_cast<std::size_t>(ASN1_STRING_length(text)));
  }
  GENERAL_NAMES_free(alternatives);
  return names;
}

}  // namespace kiv::portal
