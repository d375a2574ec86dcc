// Result tables as NumPy arrays, column by column, without a Python object
// per value for numbers and dates.
#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bind.hpp"
#include "kiv/recordset.hpp"
#include "kiv/time_zone.hpp"

namespace kivpy {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochSerial = 25569.0;
constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();

bool IsDateType(std::int32_t type) {
  return type == kiv::adDate || type == kiv::adDBDate || type == kiv::adDBTime ||
         type == kiv::adDBTimeStamp;
}
bool IsFloatType(std::int32_t type) {
  return type == kiv::adSingle || type == kiv::adDouble || type == kiv::adCurrency;
}
bool IsIntegerType(std::int32_t type) {
  return type == kiv::adSmallInt || type == kiv::adInteger || type == kiv::adTinyInt ||
         type == kiv::adUnsignedTinyInt || type == kiv::adBigInt;
}

// Library dates hold whole seconds as a day fraction; their microseconds are
// rounded to whole milliseconds, which removes the fraction's binary error
// and keeps what sub-second part the library has.
std::int64_t Microseconds(kiv::Date date) {
  return std::llround((date.Serial() - kUnixEpochSerial) * kSecondsPerDay * 1e3) * 1000;
}

// One column of the rows the table shows: its stored rows when no filter or
// sort applies (read in place), else the values of its view, copied once.
class Column {
 public:
  Column(const kiv::Recordset& table, std::int32_t field) : table_(table), field_(field) {
    if (table.State() == 0) return;
    if (table.Filter().empty() && table.Sort().empty()) {
      stored_ = true;
      size_ = table.StoredRowCount();
      doubles_ = table.StoredDoubles(field);
      dates_ = table.StoredDates(field);
      return;
    }
    kiv::Recordset view(table);
    if (view.RecordCount() == 0) return;
    for (view.MoveFirst(); !view.IsEOF(); view.MoveNext()) values_.push_back(view.Value(field));
    size_ = values_.size();
  }
  std::size_t size() const { return size_; }
  kiv::Variant operator[](std::size_t row) const {
    return stored_ ? table_.StoredValue(row, field_) : values_[row];
  }
  // A date cell into date; false for Null and for a value of another type.
  // Read in place without a Variant where the column is stored dates: a
  // Null cell holds 0 there, so only a 0 needs asking. (A bool and an out
  // parameter: an optional here costs the loops a stall per cell.)
  bool DateAt(std::size_t row, kiv::Date& date) const {
    if (dates_.size() == size_) {
      date = dates_[row];
      return date.Serial() != 0 || !table_.StoredIsNull(row, field_);
    }
    const auto value = (*this)[row];
    const auto* stored = value.Get<kiv::Date>();
    if (stored) date = *stored;
    return stored != nullptr;
  }
  // The stored Doubles, when the column is one (else nullptr), and whether a
  // cell of them is Null.
  const double* Doubles() const { return doubles_.size() == size_ ? doubles_.data() : nullptr; }
  bool IsNullDouble(std::size_t row) const {
    return doubles_[row] == 0 && table_.StoredIsNull(row, field_);
  }

 private:
  const kiv::Recordset& table_;
  std::int32_t field_;
  bool stored_ = false;
  std::size_t size_ = 0;
  std::vector<kiv::Variant> values_;
  std::span<const double> doubles_;
  std::span<const kiv::Date> dates_;
};

// LocalToUtc as microseconds since 1970, read once per span of local time: a
// span whose two ends have the same offsets holds no zone change (zones change
// at most once a day, and never twice within an hour), so the offsets at its
// start, in whole seconds, hold for every time in it. Spans are days, and the
// hours of a day that holds a change; times in an hour with a change are
// read one by one.
class LocalToUtcReader {
 public:
  // The UTC times of a local time read as daylight and as standard time.
  std::pair<std::int64_t, std::int64_t> Read(kiv::Date local) {
    const double serial = local.Serial();
    if (!(serial >= day_.begin && serial < day_.end)) day_ = Measure(std::floor(serial), 1.0);
    const Span* span = &day_;
    if (!day_.uniform) {
      if (!(serial >= hour_.begin && serial < hour_.end)) {
        hour_ = Measure(std::floor(serial * 24.0) / 24.0, 1.0 / 24.0);
      }
      span = &hour_;
    }
    if (!span->uniform) {
      return {Microseconds(kiv::LocalToUtc(local, true)),
              Microseconds(kiv::LocalToUtc(local, false))};
    }
    const auto micros = Microseconds(local);
    return {micros + span->daylight * 1'000'000, micros + span->standard * 1'000'000};
  }

 private:
  struct Span {
    double begin = 0;
    double end = -1;  // empty until measured
    std::int64_t daylight = 0;
    std::int64_t standard = 0;
    bool uniform = false;
  };

  static std::int64_t OffsetSeconds(double local, bool daylight) {
    return std::llround((kiv::LocalToUtc(kiv::Date(local), daylight).Serial() - local) *
                        kSecondsPerDay);
  }

  static Span Measure(double begin, double length) {
    Span span;
    span.begin = begin;
    span.end = begin + length;
    const double last = span.end - 1.0 / kSecondsPerDay;
    span.daylight = OffsetSeconds(begin, true);
    span.standard = OffsetSeconds(begin, false);
    span.uniform =
        OffsetSeconds(last, true) == span.daylight && OffsetSeconds(last, false) == span.standard;
    return span;
  }

  Span day_;
  Span hour_;
};

// Local times of a result column back to UTC. Where the instants the table
// was received with are known (stored rows, in stored order), a cell whose
// local time still stands for its known instant takes it. Otherwise a local
// time in the hour that repeats when daylight-saving time ends has two
// readings; the rows are read in order, so the daylight reading is taken
// until it would go back in time, then the standard one (a time series runs
// forward through the repeated hour).
py::array DatesAsUtc(const Column& column, std::span<const std::int64_t> known) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  LocalToUtcReader reader;
  // The previous UTC time; kNaT (below every time) until there is one.
  std::int64_t previous = kNaT;
  for (std::size_t i = 0; i < column.size(); ++i) {
    kiv::Date local;
    if (!column.DateAt(i, local)) {
      data[i] = kNaT;
      continue;
    }
    const auto [asDaylight, asStandard] = reader.Read(local);
    auto utc = asDaylight;
    if (i < known.size() && (known[i] == asDaylight || known[i] == asStandard)) {
      utc = known[i];
    } else if (asDaylight != asStandard && asDaylight < previous) {
      utc = asStandard;
    }
    previous = utc;
    data[i] = utc;
  }
  return out.attr("view")("datetime64[us]");
}

py::array DatesAsLocal(const Column& column) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    kiv::Date local;
    data[i] = column.DateAt(i, local) ? Microseconds(local) : kNaT;
  }
  return out.attr("view")("datetime64[us]");
}

double AsDouble(const kiv::Variant& value) {
  if (const auto* d = value.Get<double>()) return *d;
  if (const auto* f = value.Get<float>()) return *f;
  if (const auto* c = value.Get<kiv::Currency>()) return c->ToDouble();
  if (const auto* l = value.Get<std::int32_t>()) return *l;
  if (const auto* s = value.Get<std::int16_t>()) return *s;
  return std::numeric_limits<double>::quiet_NaN();
}

py::array Floats(const Column& column) {
  py::array_t<double> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  if (const double* stored = column.Doubles()) {
    for (std::size_t i = 0; i < column.size(); ++i) {
      data[i] = column.IsNullDouble(i) ? std::numeric_limits<double>::quiet_NaN() : stored[i];
    }
    return out;
  }
  for (std::size_t i = 0; i < column.size(); ++i) data[i] = AsDouble(column[i]);
  return out;
}

// Whole numbers as int64, or as float64 with NaN when a value is missing.
py::array Integers(const Column& column) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto value = column[i];
    if (const auto* l = value.Get<std::int32_t>()) {
      data[i] = *l;
    } else if (const auto* s = value.Get<std::int16_t>()) {
      data[i] = *s;
    } else {
      return Floats(column);
    }
  }
  return out;
}

py::array Objects(const Column& column) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(column.size())});
  auto* data = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < column.size(); ++i) {
    // The array owns one reference to each element (NumPy starts it with
    // None or empty slots).
    Py_XDECREF(data[i]);
    data[i] = ToPython(column[i]).release().ptr();
  }
  return out;
}

py::array Booleans(const Column& column) {
  py::array_t<bool> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto value = column[i];
    const auto* b = value.Get<bool>();
    if (!b) return Objects(column);
    data[i] = *b;
  }
  return out;
}

// The instants known for a date field (see DatesAsUtc); they apply to the
// stored rows only, so not while a filter or sort is set.
std::span<const std::int64_t> KnownInstants(const kiv::Recordset& table, const py::object& known,
                                            const std::string& name) {
  if (known.is_none() || !table.Filter().empty() || !table.Sort().empty()) return {};
  const auto instants = py::reinterpret_borrow<py::dict>(known);
  if (!instants.contains(name)) return {};
  const auto array = py::array_t<std::int64_t>::ensure(instants[py::str(name)]);
  if (!array || array.ndim() != 1) return {};
  return {array.data(), static_cast<std::size_t>(array.size())};
}

py::dict ToNumpy(kiv::Recordset& table, bool utc, const py::object& known) {
  py::dict arrays;
  for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
    auto field = table.Fields(f);
    const auto type = field.Type();
    const Column column(table, f);
    py::array array;
    if (IsDateType(type)) {
      array = utc ? DatesAsUtc(column, KnownInstants(table, known, field.Name()))
                  : DatesAsLocal(column);
    } else if (IsFloatType(type)) {
      array = Floats(column);
    } else if (IsIntegerType(type)) {
      array = Integers(column);
    } else if (type == kiv::adBoolean) {
      array = Booleans(column);
    } else {
      array = Objects(column);
    }
    arrays[py::str(field.Name())] = array;
  }
  return arrays;
}

}  // namespace

py::dict DateInstants(const kiv::Recordset& table) {
  py::dict instants;
  if (table.State() == 0) return instants;
  auto& fields = const_cast<kiv::Recordset&>(table);
  for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
    if (!IsDateType(fields.Fields(f).Type())) continue;
    const Column column(table, f);
    py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
    auto* data = out.mutable_data();
    for (std::size_t i = 0; i < column.size(); ++i) {
      kiv::Date date;
      data[i] = column.DateAt(i, date) ? Microseconds(date) : kNaT;
    }
    instants[py::str(fields.Fields(f).Name())] = out;
  }
  return instants;
}

void BindTables(py::module_& m) {
  m.def("_to_numpy", &ToNumpy, py::arg("table"), py::arg("utc") = true,
        py::arg("known") = py::none(),
        "The table's columns as NumPy arrays (see Recordset.to_numpy); known: the instants "
        "of date fields by name, as _request_in_utc gives them.");
}

}  // namespace kivpy
