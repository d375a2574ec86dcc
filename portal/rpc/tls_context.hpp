// The TLS side of an HTTPS server: an OpenSSL server context made from the
// server's certificate and key files.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv::portal {

struct TlsContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

// certFile: PEM certificate of the server, followed by any intermediate
// certificates; keyFile: its PEM private key (not encrypted). Both empty:
// null (plain HTTP). TLS 1.3, and TLS 1.2 with ECDHE key exchange and AEAD
// ciphers (AES-GCM, ChaCha20-Poly1305) only; no compression, no
// renegotiation.
// Throws kiv::Error (source "KivPortal.RpcServer") when only one of them is
// given, a file cannot be read, or the key does not belong to the
// certificate.
TlsContext MakeTlsContext(const std::string& certFile, const std::string& keyFile);

// The DNS names among the subject alternative names of the context's
// certificate; none for null.
std::vector<std::string> CertificateNames(SSL_CTX* context);

}  // namespace kiv::portal
