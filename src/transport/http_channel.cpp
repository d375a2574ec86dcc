#include "transport/http_channel.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <exception>
#include <mutex>
#include <optional>

#include "kiv/error.hpp"
#include "wire/binary_answer_reader.hpp"
#include "wire/rpc_message.hpp"
#include "wire/stream_answer_reader.hpp"

namespace kiv::transport {
namespace {

// curl_global_init must precede the first easy handle, and channels may be created on several
// threads, so call_once makes the others wait until it is done.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

[[noreturn]] void Raise(std::int32_t number, std::string_view description) {
  throw Error(number, std::string(kSourceHttp), std::string(description));
}

// Where one exchange's answer goes.
struct Collector {
  CURL* curl;
  std::string* body;
  std::optional<std::int64_t> rpcId;  // a call that reads binary columns
  bool sized = false;
  std::optional<wire::BinaryAnswerReader> reader;
  std::optional<wire::StreamAnswerReader> stream;  // a streamed answer's
  std::exception_ptr failure;                      // the reader's refusal
};

// Whether the answer's Content-Type is this one.
bool AnswerOfType(CURL* curl, std::string_view contentType) {
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  if (!type) return false;
  std::string_view value(type);
  value = value.substr(0, value.find(';'));
  return value == contentType;
}

// Takes a piece of the answer. The first piece reserves the whole body that
// Content-Length announces, so a large answer is one allocation of its size
// rather than a string grown by doubling (which leaves copies behind); an
// announced body over the limit fails at once. An answer with binary columns
// goes to its reader instead, piece by piece, and is never held.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto& collector = *static_cast<Collector*>(user);
  auto& body = *collector.body;
  size_t bytes = size * count;
  try {
    if (!collector.sized) {
      collector.sized = true;
      curl_off_t announced = -1;
      curl_easy_getinfo(collector.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > static_cast<curl_off_t>(kMaxResponseBytes)) return 0;
      if (collector.rpcId && AnswerOfType(collector.curl, wire::kBinaryContentType)) {
        if (announced < 0) throw wire::DecodeError("an answer with binary columns needs a length");
        collector.reader.emplace(*collector.rpcId, static_cast<std::size_t>(announced));
      } else if (collector.rpcId && AnswerOfType(collector.curl, wire::kStreamContentType)) {
        collector.stream.emplace(*collector.rpcId, kMaxResponseBytes);
      } else if (announced > 0) {
        body.reserve(static_cast<std::size_t>(announced));
      }
    }
    if (collector.reader) {
      collector.reader->Feed({data, bytes});
      return bytes;
    }
    if (collector.stream) {
      collector.stream->Feed({data, bytes});
      return bytes;
    }
  } catch (...) {
    collector.failure = std::current_exception();
    return 0;
  }
  if (body.size() + bytes > kMaxResponseBytes) return 0;
  body.append(data, bytes);
  return bytes;
}

// Adds the extra CA file to the trust store of a new TLS context, which
// already holds the system's store.
CURLcode AddCaFile(CURL*, void* context, void* user) {
  const auto& caFile = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  const bool loaded = X509_STORE_load_file(store, caFile.c_str()) == 1;
  // OpenSSL keeps errors in a queue per thread. Entries left by the load could be taken for the
  // failure of a later TLS call.
  ERR_clear_error();
  return loaded ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Sorts OpenSSL's verify result into wrong name, wrong date or unknown issuer, which a user can
// act on separately. Other results share kErrSecureFailure and carry OpenSSL's own text.
[[noreturn]] void RaiseCertificateFault(long verifyResult) {
  switch (verifyResult) {
    // curl checks the host name itself, after a good chain, and records its
    // refusal as unspecified.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      Raise(kErrCertName, kTextCertName);
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      Raise(kErrCertDate, kTextCertDate);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      Raise(kErrCertAuthority, kTextCertAuthority);
    default:
      Raise(kErrSecureFailure, std::string(kTextSecureFailure) + " (the server's certificate: " +
                                   X509_verify_cert_error_string(verifyResult) + ")");
  }
}

}  // namespace

bool IsSecureFailure(std::int32_t number) {
  return number == kErrCertDate || number == kErrCertName || number == kErrCertAuthority ||
         number == kErrSecureFailure;
}

struct HttpChannel::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* rpcHeaders = nullptr;  // also announcing binary columns
  std::string caFile;
  char errors[CURL_ERROR_SIZE] = {};
  ~Handle() {
    curl_slist_free_all(headers);
    curl_slist_free_all(rpcHeaders);
    curl_easy_cleanup(curl);
  }
};

HttpChannel::HttpChannel(TlsSettings tls) : handle_(std::make_unique<Handle>()) {
  InitCurlOnce();
  handle_->curl = curl_easy_init();
  if (!handle_->curl) throw Error(7, std::string(kSourceHttp), PlatformErrorText(7));
  handle_->headers = curl_slist_append(handle_->headers, "Content-Type: application/json");
  // No "Expect: 100-continue" before a large post: it would cost a round trip
  // per call.
  handle_->headers = curl_slist_append(handle_->headers, "Expect:");
  // The portal may send large tables' number and date columns as texts, and
  // to calls that decode while they receive, in binary.
  auto columns = std::string(wire::kColumnsHeader) + ": " + std::string(wire::kColumnTexts);
  auto rpcColumns = columns + ", " + std::string(wire::kBinaryColumns) + ", " +
                    std::string(wire::kStreamedTables);
  for (const char* line : {"Content-Type: application/json", "Expect:", rpcColumns.c_str()}) {
    handle_->rpcHeaders = curl_slist_append(handle_->rpcHeaders, line);
  }
  handle_->headers = curl_slist_append(handle_->headers, columns.c_str());
  auto* curl = handle_->curl;
  // No signals for the resolver's time-outs: the library runs in other
  // programs' processes, on any of their threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Only the scheme of the URL: an https:// URL never falls back to http.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The server's certificate and name are always checked; no setting turns
  // that off, only an extra CA file widens whom to trust.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle_->errors);
  handle_->caFile = std::move(tls.caFile);
  if (!handle_->caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &handle_->caFile);
  }
  // A redirect is not followed: the request carries the password and goes
  // only to the address the caller named.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Calls are small request and answer pairs; waiting to fill a packet would
  // hold each one back.
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
}

HttpChannel::~HttpChannel() = default;

HttpReply HttpChannel::Post(const std::string& url, std::string_view body, std::int32_t timeoutMs) {
  return Post(url, body, timeoutMs, std::nullopt);
}

HttpReply HttpChannel::PostRpc(const std::string& url, std::string_view body,
                               std::int32_t timeoutMs, std::int64_t id) {
  return Post(url, body, timeoutMs, id);
}

HttpReply HttpChannel::Post(const std::string& url, std::string_view body, std::int32_t timeoutMs,
                            std::optional<std::int64_t> rpcId) {
  auto* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, rpcId ? handle_->rpcHeaders : handle_->headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return Perform(url, timeoutMs, rpcId);
}

HttpReply HttpChannel::Get(const std::string& url, std::int32_t timeoutMs) {
  auto* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Options persist on the handle, so the JSON headers of an earlier Post must be taken off.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  return Perform(url, timeoutMs);
}

HttpReply HttpChannel::Perform(const std::string& url, std::int32_t timeoutMs,
                               std::optional<std::int64_t> rpcId) {
  auto* curl = handle_->curl;
  long limit = timeoutMs > 0 ? timeoutMs : 0;
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  Collector collector{curl, &reply.body, rpcId, false, std::nullopt, std::nullopt, nullptr};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
  handle_->errors[0] = '\0';
  auto code = curl_easy_perform(curl);
  // The collector lives in this frame; the reused handle must not keep it.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  if (collector.failure) std::rethrow_exception(collector.failure);
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      RaisePlatformError(ErrorNumber::kRemoteUnavailable, std::string(kSourceHttp));
    case CURLE_OPERATION_TIMEDOUT:
      Raise(kErrTimeout, kTextTimeout);
    case CURLE_WRITE_ERROR:
      Raise(kErrInvalidResponse, std::string(kTextInvalidResponse) + " (answer too large)");
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verifyResult = X509_V_OK;
      curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      RaiseCertificateFault(verifyResult);
    }
    case CURLE_SSL_CACERT_BADFILE:
      Raise(kErrSecureFailure,
            std::string(kTextSecureFailure) + " (cannot read the CA file " + handle_->caFile + ")");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      Raise(kErrSecureFailure, std::string(kTextSecureFailure) + " (" + handle_->errors + ")");
    default:
      Raise(kErrAborted, kTextAborted);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  if (collector.reader) reply.response = collector.reader->Finish();
  if (collector.stream) reply.response = collector.stream->Finish();
  return reply;
}

}  // namespace kiv::transport
