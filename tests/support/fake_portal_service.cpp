/*
 * Keeps handlers by method name in two maps and lets Invoke pick the one that answers a call. The
 * static factories only build closures owning copies of their values, so nothing is thrown or
 * written until Invoke runs them. CallsTo and Methods read the log that Invoke fills.
 */
#include "support/fake_portal_service.hpp"

#include "kiv/error.hpp"

namespace kiv::testing {

void FakePortalService::On(const std::string& method, Handler handler) {
  lasting_[method] = std::move(handler);
}

void FakePortalService::Queue(const std::string& method, Handler handler) {
  queued_[method].push_back(std::move(handler));
}

FakePortalService::Handler FakePortalService::Returns(Variant value) {
  return [value](std::vector<Variant>&) { return value; };
}

FakePortalService::Handler FakePortalService::Throws(std::int32_t number, std::string source,
                                                     std::string description) {
  return [=](std::vector<Variant>&) -> Variant { throw Error(number, source, description); };
}

FakePortalService::Handler FakePortalService::WritesBack(std::size_t index, Variant value,
                                                         Variant result) {
  return [=](std::vector<Variant>& args) {
    // An index past the last argument writes nothing, and the call still answers result.
    if (index < args.size()) args[index] = value;
    return result;
  };
}

std::vector<RecordedCall> FakePortalService::CallsTo(const std::string& method) const {
  std::vector<RecordedCall> out;
  for (const auto& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

std::vector<std::string> FakePortalService::Methods() const {
  std::vector<std::string> out;
  for (const auto& call : calls_) out.push_back(call.method);
  return out;
}

Variant FakePortalService::Invoke(std::string_view method, std::vector<Variant>& args) {
  // Logged before a handler runs, so a call whose handler throws is recorded too.
  calls_.push_back({std::string(method), args});
  if (auto q = queued_.find(method); q != queued_.end() && !q->second.empty()) {
    // Taken off the queue before it runs, so a one-shot script that throws is still used up.
    auto handler = std::move(q->second.front());
    q->second.pop_front();
    return handler(args);
  }
  if (auto l = lasting_.find(method); l != lasting_.end()) return l->second(args);
  return Variant();
}

}  // namespace kiv::testing
