// Shared pieces of the Python bindings: value conversion between kiv::Variant
// and Python objects, the GIL rules for library calls, and one function per
// class family that adds its classes to the module.
#pragma once

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "kiv/recordset.hpp"
#include "kiv/time_zone.hpp"
#include "kiv/variant.hpp"

namespace kivpy {

namespace py = pybind11;

// Library values as Python objects: Empty and Null → None, numbers → int or
// float, Currency → decimal.Decimal, dates → naive datetime (local time, as
// the library keeps them), text → str, Bytes → bytes, arrays → list, library
// objects → their Python classes.
py::object ToPython(const kiv::Variant& value);
// Python objects as library values: None → Empty; bool, int (Long when it
// fits 32 bits, else Double up to 2**53, else OverflowError), float, str,
// bytes, decimal.Decimal → Currency, datetime/date (naive: local time;
// aware: converted to local time), list/tuple → array, library objects.
kiv::Variant FromPython(const py::handle& value);
// A datetime or date as a library date (see FromPython); TypeError for
// anything else.
kiv::Date DateFromPython(const py::handle& value);
// A datetime or date as the UTC instant it names: an aware datetime as it
// says; a naive one as local time, its fold choosing in the hour that
// repeats when daylight-saving time ends (0 the first pass, in daylight
// time; 1 the second); a date as local midnight. TypeError for anything else.
kiv::Date UtcFromPython(const py::handle& value);
// A library date as a naive datetime.
py::object DateToPython(kiv::Date date);
// Looks up the Python objects the conversions use; the module calls it first.
void InitValueConversions();

// Whether this thread may reach the interpreter: false once it has shut
// down or while it shuts down for another thread (the library may release
// or call a Python object from a thread of its own at any time, also after
// the program's end).
inline bool InterpreterUsable() {
  if (!Py_IsInitialized()) return false;
#if PY_VERSION_HEX >= 0x030D0000
  const bool finalizing = Py_IsFinalizing() != 0;
#else
  const bool finalizing = _Py_IsFinalizing() != 0;
#endif
  return !finalizing || PyGILState_Check() != 0;
}

// The values of a table's date fields as microseconds since 1970 (stored
// rows in stored order; NaT for Null), by field name: the instants of a
// table that holds UTC times.
py::dict DateInstants(const kiv::Recordset& table);

// UTC as the calling thread's zone for as long as it lives: the package's
// requests and subscriptions receive UTC times and so keep every instant.
class UtcOnThisThread {
 public:
  UtcOnThisThread() { kiv::OverrideThreadTimeZone(kiv::TimeZoneInformation{}); }
  ~UtcOnThisThread() { kiv::OverrideThreadTimeZone(std::nullopt); }
  UtcOnThisThread(const UtcOnThisThread&) = delete;
  UtcOnThisThread& operator=(const UtcOnThisThread&) = delete;
};

// (table, instants): the instants of a table that holds UTC times (see
// DateInstants), after which the table is turned into local time.
py::tuple WithInstants(const kiv::RecordsetPtr& table);

// Runs a blocking library call on a worker thread with the GIL released and
// wakes every 100 ms to let Python handle signals, so Ctrl-C raises
// KeyboardInterrupt promptly. An interrupted call goes on in the background
// until the library returns; its result is dropped, and the objects it uses
// stay alive until then (the lambda holds them). Calls on one connection
// must not overlap: the objects of one connection are for one thread.
template <class F>
auto Interruptible(F&& call) -> std::invoke_result_t<F> {
  using Result = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(call));
  auto future = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  for (;;) {
    {
      py::gil_scoped_release release;
      if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return future.get();
}

// A Python callable kept inside a std::function that the library calls on
// any thread: the call takes the GIL, and so does the release of the
// callable. Once the interpreter is gone the call does nothing and the
// callable is left unreleased.
class Callback {
 public:
  explicit Callback(py::object function)
      : function_(new py::object(std::move(function)), [](py::object* held) {
          if (!InterpreterUsable()) return;
          py::gil_scoped_acquire gil;
          delete held;
        }) {}

  template <class... Args>
  void operator()(Args&&... args) const {
    if (!InterpreterUsable()) return;
    py::gil_scoped_acquire gil;
    (*function_)(std::forward<Args>(args)...);
  }

  const py::object& Function() const { return *function_; }

 private:
  std::shared_ptr<py::object> function_;
};

void BindCore(py::module_& m);
void BindEnums(py::module_& m);
void BindConnection(py::module_& m);
void BindElements(py::module_& m);
void BindSecurity(py::module_& m);
void BindRequests(py::module_& m);
void BindIcons(py::module_& m);
void BindSelfTest(py::module_& m);
void BindTables(py::module_& m);
void BindEmbedded(py::module_& m);
void BindExactRequests(py::module_& m);
void BindSubscriptions(py::module_& m);

}  // namespace kivpy
