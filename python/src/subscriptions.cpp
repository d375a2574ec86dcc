// KivSubscription for Python: the calls of the object, and a wait for its
// next event that releases the GIL and returns every 100 ms at most, so that
// Ctrl-C is handled promptly. Deliveries arrive in UTC (the subscription is
// started with UTC as the zone) and keep their instants for to_pandas.
#include <algorithm>
#include <chrono>

#include "bind.hpp"
#include "kiv/connection.hpp"
#include "kiv/subscription.hpp"

namespace kivpy {
namespace {

using kiv::KivSubscription;
using kiv::SubscriptionEvent;

constexpr std::int32_t kSlice = 100;

const char* KindName(SubscriptionEvent::Kind kind) {
  switch (kind) {
    case SubscriptionEvent::Kind::kDelivery:
      return "delivery";
    case SubscriptionEvent::Kind::kGap:
      return "gap";
    case SubscriptionEvent::Kind::kRetrying:
      return "retrying";
    case SubscriptionEvent::Kind::kError:
      return "error";
    case SubscriptionEvent::Kind::kNone:
      break;
  }
  return "none";
}

// (kind, (table, instants) or None, number, description, source); kind
// "none" when nothing came within timeout_ms. Signals are checked between
// slices of the wait.
py::tuple Next(KivSubscription& subscription, std::int32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  SubscriptionEvent event;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    {
      py::gil_scoped_release release;
      event =
          subscription.Next(static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, kSlice)));
    }
    if (event.kind != SubscriptionEvent::Kind::kNone || left <= kSlice || !subscription.Running()) {
      break;
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  py::object table = event.table ? py::object(WithInstants(event.table)) : py::none();
  return py::make_tuple(KindName(event.kind), std::move(table), event.number, event.description,
                        event.source);
}

}  // namespace

void BindSubscriptions(py::module_& m) {
  py::class_<KivSubscription, kiv::Object, std::shared_ptr<KivSubscription>>(
      m, "KivSubscription",
      "Live values of attributes (see kivclient.subscribe for the iterator of DataFrames). "
      "Events are queued and taken with _next on the caller's thread.")
      .def_property_readonly("Attributes", &KivSubscription::Attributes)
      .def("Add", &KivSubscription::Add, py::arg("AttribIDs"),
           py::call_guard<py::gil_scoped_release>())
      .def("Remove", &KivSubscription::Remove, py::arg("AttribIDs"),
           py::call_guard<py::gil_scoped_release>())
      .def(
          "Start",
          [](KivSubscription& s) {
            py::gil_scoped_release release;
            UtcOnThisThread utc;
            s.Start();
          },
          "Subscribes and starts collecting; deliveries arrive in UTC and keep their instants.")
      .def("Stop", &KivSubscription::Stop, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("Running", &KivSubscription::Running)
      .def_property(
          "Sequence", [](const KivSubscription& s) { return s.Sequence(); },
          [](KivSubscription& s, double v) { s.Sequence(v); })
      .def_property(
          "WaitTime", [](const KivSubscription& s) { return s.WaitTime(); },
          [](KivSubscription& s, std::int32_t v) { s.WaitTime(v); })
      .def("_next", &Next, py::arg("timeout_ms"),
           "The next event: (kind, (table, instants) or None, number, description, source).");
  m.def(
      "_create_subscription",
      [](const std::shared_ptr<kiv::KivConnection>& connection) {
        return connection->CreateSubscription();
      },
      py::arg("connection"), "A new subscription on the connection, not started.");
}

}  // namespace kivpy
