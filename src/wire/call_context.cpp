/*
 * Keeps per thread a pointer to the innermost CallScope's own context; CurrentCall falls back to a
 * default when there is none, and scopes must end in reverse order.
 */
#include "wire/call_context.hpp"

namespace kiv::wire {
namespace {

const CallContext kLocalCall;
thread_local const CallContext* current = nullptr;

}  // namespace

const CallContext& CurrentCall() {
  return current ? *current : kLocalCall;
}

void StopIfClientGone() {
  const auto& call = CurrentCall();
  if (call.clientGone && call.clientGone()) throw CallAbandoned();
}

CallScope::CallScope(CallContext context) : context_(std::move(context)), previous_(current) {
  current = &context_;
}

CallScope::~CallScope() {
  current = previous_;
}

}  // namespace kiv::wire
