// A scripted stand-in for the portal data service: records every call with
// the arguments as sent, answers from scripts, and can write back by-reference
// arguments or raise errors.
//
//   auto fake = std::make_shared<FakePortalService>();
//   fake->On("TestConnection", FakePortalService::Returns(true));
//   fake->Queue("Elements", FakePortalService::Throws(13, "src", "boom"));
//
// One-shot scripts (Queue) run first, oldest first; then the lasting one
// (On); a call with neither answers Empty.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "wire/portal_calls.hpp"

namespace kiv::testing {

struct RecordedCall {
  std::string method;
  std::vector<Variant> args;  // as sent, before any write-back
};

class FakePortalService : public InvokingPortalService {
 public:
  using Handler = std::function<Variant(std::vector<Variant>& args)>;

  void On(const std::string& method, Handler handler);
  void Queue(const std::string& method, Handler handler);

  static Handler Returns(Variant value);
  static Handler Throws(std::int32_t number, std::string source, std::string description);
  // Writes value into argument index, then answers result.
  static Handler WritesBack(std::size_t index, Variant value, Variant result = Variant());

  const std::vector<RecordedCall>& Calls() const { return calls_; }
  std::vector<RecordedCall> CallsTo(const std::string& method) const;
  // The method names of all calls, in order.
  std::vector<std::string> Methods() const;
  void ClearCalls() { calls_.clear(); }

  Variant Invoke(std::string_view method, std::vector<Variant>& args) override;

 private:
  std::map<std::string, Handler, std::less<>> lasting_;
  std::map<std::string, std::deque<Handler>, std::less<>> queued_;
  std::vector<RecordedCall> calls_;
};

}  // namespace kiv::testing
