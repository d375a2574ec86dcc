#include "transport/rpc_proxy.hpp"

#include <mutex>

#include "kiv/error.hpp"
#include "transport/http_channel.hpp"
#include "wire/rpc_message.hpp"

namespace kiv::transport {
namespace {

// Adds the status only when it tells something: 502 gives " (HTTP status 502)" after the text, 200
// gives the text alone.
[[noreturn]] void RaiseInvalidResponse(long status) {
  auto text = std::string(kTextInvalidResponse);
  if (status != 200) text += " (HTTP status " + std::to_string(status) + ")";
  throw Error(kErrInvalidResponse, std::string(kSourceHttp), text);
}

class RpcProxy final : public InvokingPortalService {
 public:
  // The channel reads the TLS settings through settings_, as the parameter has been moved from by
  // then; settings_ must therefore stay declared before channel_.
  RpcProxy(std::shared_ptr<const CallSettings> settings, std::string url)
      : settings_(std::move(settings)), url_(std::move(url)), channel_(settings_->tls) {}

  Variant Invoke(std::string_view method, std::vector<Variant>& args) override {
    // One call at a time: the channel's connection is reused between calls, and
    // each answer must carry the ID of the call it answers.
    std::lock_guard lock(mutex_);
    auto id = ++lastId_;
    std::string body;
    try {
      body = wire::EncodeRequest(method, args, id);
    } catch (const wire::DecodeError&) {
      RaisePlatformError(ErrorNumber::kTypeMismatch, std::string(kSourceHttp));
    }
    // The time-out is read per call, so one set on the remoting object holds
    // from the next call on.
    // An answer refused while it streams in was a 200's.
    long status = 200;
    wire::Response response;
    try {
      auto reply = channel_.PostRpc(url_, body, settings_->timeoutMs.load(), id);
      status = reply.status;
      // The request holds the connection string with its password: not kept
      // past the exchange.
      body = {};
      response = reply.response ? std::move(*reply.response)
                                : wire::ParseResponse(std::move(reply.body), id);
    } catch (const wire::BudgetError&) {
      throw Error(kErrInvalidResponse, std::string(kSourceHttp),
                  std::string(kTextInvalidResponse) + " (answer too large)");
    } catch (const wire::DecodeError&) {
      RaiseInvalidResponse(status);
    }
    if (response.failed) {
      auto& error = response.error;
      if (error.source.empty()) error.source = kSourceHttp;
      throw Error(error.number, std::move(error.source), std::move(error.description));
    }
    // Only what the service changed comes back; the rest keep their values.
    // Every position is checked before any argument changes, so a malformed
    // answer leaves the caller's arguments as they were.
    for (auto& [position, value] : response.byref) {
      if (position >= args.size()) RaiseInvalidResponse(status);
    }
    for (auto& [position, value] : response.byref) args[position] = std::move(value);
    return std::move(response.value);
  }

 private:
  std::shared_ptr<const CallSettings> settings_;
  std::string url_;
  std::mutex mutex_;
  HttpChannel channel_;
  std::int64_t lastId_ = 0;
};

}  // namespace

PortalServicePtr MakeRpcProxy(std::shared_ptr<const CallSettings> settings, std::string url) {
  return std::make_shared<RpcProxy>(std::move(settings), std::move(url));
}

}  // namespace kiv::transport
