/*
 * Builds X.509 certificates in memory with OpenSSL and writes them as PEM files. Constructing an
 * authority creates its P-256 key and self-signed certificate, and both stay in memory because
 * each later issue signs with that key and takes the issuer name and key identifier from that
 * certificate. Both paths run in the same order: key, unsigned certificate, extensions, signature,
 * files. A failed check throws std::runtime_error naming the step. The folder must already exist,
 * since opening a file does not create it.
 */
#include "support/test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace kiv::testing {
namespace {

constexpr long kSecondsPerDay = 86400;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr NewKey(bool rsa = false) {
  KeyPtr key(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

// The context carries both certificates because some values are computed from them: "hash" digests
// the subject's public key, and "keyid" copies the issuer's subject key identifier. The subject's
// key must therefore be set already, and the authority needs its own identifier before it issues
// anything.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

// An unsigned certificate for key with common name cn, issued by issuer
// (null: by itself).
CertPtr NewCertificate(EVP_PKEY* key, const std::string& cn, X509* issuer, long fromDays,
                       long toDays) {
  // Shared by all authorities in the process, so no two certificates made here have the same
  // serial number.
  static long serial = 1;
  CertPtr cert(X509_new());
  Check(cert != nullptr, "certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Offsets count from the current time: -1 day becomes -86400 seconds, so the certificate is
  // already valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * kSecondsPerDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * kSecondsPerDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // A self-issued certificate copies its own subject, which therefore has to be filled in first.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  // X509_sign returns the signature's size, not 1, on success.
  Check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
}

void WriteFile(const std::string& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "opening a file");
  const int written = write(file);
  // fclose comes first so that the file is closed even when write failed; it also reports errors
  // in flushing buffered data.
  Check(std::fclose(file) == 0 && written == 1, "writing a file");
}

void WriteCert(const std::string& path, X509* cert) {
  WriteFile(path, [cert](FILE* file) { return PEM_write_X509(file, cert); });
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  WriteFile(path, [key](FILE* file) {
    // Without a cipher the key is stored unencrypted, so loading it needs no passphrase.
    return PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

}  // namespace

struct TestAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
};

TestAuthority::TestAuthority(std::filesystem::path folder, const std::string& name)
    : folder_(std::move(folder)), keys_(std::make_unique<Keys>()) {
  keys_->key = NewKey();
  keys_->cert = NewCertificate(keys_->key.get(), "Test CA " + name, nullptr, -1, 30);
  AddExtension(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(keys_->cert.get(), keys_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(keys_->cert.get(), keys_->cert.get(), NID_subject_key_identifier, "hash");
  Sign(keys_->cert.get(), keys_->key.get());
  certFile_ = (folder_ / (name + ".pem")).string();
  WriteCert(certFile_, keys_->cert.get());
}

// Defined here because unique_ptr can delete Keys only where the type is complete.
TestAuthority::~TestAuthority() = default;

CertificateFiles TestAuthority::Issue(const std::string& name,
                                      const ServerCertificate& wanted) const {
  auto key = NewKey(wanted.rsa);
  auto cert =
      NewCertificate(key.get(), name, keys_->cert.get(), wanted.validFromDays, wanted.validToDays);
  AddExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid");
  AddExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, wanted.names);
  // The signature covers the extensions, so it comes after the last of them.
  Sign(cert.get(), keys_->key.get());
  CertificateFiles files{(folder_ / (name + ".pem")).string(),
                         (folder_ / (name + ".key")).string()};
  WriteCert(files.certFile, cert.get());
  WriteKey(files.keyFile, key.get());
  return files;
}

}  // namespace kiv::testing
