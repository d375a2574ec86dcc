#include "transport/http_channel.hpp"

#include <curl/curl.h>

#include <mutex>

#include "kiv/error.hpp"

namespace kiv::transport {
namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

[[noreturn]] void Raise(std::int32_t number, std::string_view description) {
  throw Error(number, std::string(kSourceHttp), std::string(description));
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  if (body->size() + bytes > kMaxResponseBytes) return 0;
  body->append(data, bytes);
  return bytes;
}

}  // namespace

struct HttpChannel::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  ~Handle() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
};

HttpChannel::HttpChannel() : handle_(std::make_unique<Handle>()) {
  InitCurlOnce();
  handle_->curl = curl_easy_init();
  if (!handle_->curl) throw Error(7, std::string(kSourceHttp), PlatformErrorText(7));
  handle_->headers = curl_slist_append(handle_->headers, "Content-Type: application/json");
  handle_->headers = curl_slist_append(handle_->headers, "Expect:");
  auto* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
}

HttpChannel::~HttpChannel() = default;

HttpReply HttpChannel::Post(const std::string& url, std::string_view body, std::int32_t timeoutMs) {
  auto* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle_->headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  return Perform(url, timeoutMs);
}

HttpReply HttpChannel::Get(const std::string& url, std::int32_t timeoutMs) {
  auto* curl = handle_->curl;
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  return Perform(url, timeoutMs);
}

HttpReply HttpChannel::Perform(const std::string& url, std::int32_t timeoutMs) {
  auto* curl = handle_->curl;
  long limit = timeoutMs > 0 ? timeoutMs : 0;
  HttpReply reply;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  auto code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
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
    default:
      Raise(kErrAborted, kTextAborted);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace kiv::transport
