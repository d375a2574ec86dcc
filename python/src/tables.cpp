// Result tables as NumPy arrays, column by column, without a Python object
// per value for numbers and dates.
#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <optional>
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

std::int64_t Microseconds(kiv::Date date) {
  return std::llround((date.Serial() - kUnixEpochSerial) * kSecondsPerDay * 1e6);
}

// The values the table shows, column by column: its stored rows when no
// filter or sort applies, else the rows of its view.
std::vector<std::vector<kiv::Variant>> Columns(const kiv::Recordset& table) {
  const auto fields = table.FieldCount();
  std::vector<std::vector<kiv::Variant>> columns(static_cast<std::size_t>(fields));
  if (table.State() == 0) return columns;
  if (table.Filter().empty() && table.Sort().empty()) {
    const auto rows = table.StoredRowCount();
    for (std::int32_t f = 0; f < fields; ++f) {
      auto& column = columns[static_cast<std::size_t>(f)];
      column.reserve(rows);
      for (std::size_t r = 0; r < rows; ++r) column.push_back(table.StoredValue(r, f));
    }
    return columns;
  }
  kiv::Recordset view(table);
  if (view.RecordCount() == 0) return columns;
  for (view.MoveFirst(); !view.IsEOF(); view.MoveNext()) {
    for (std::int32_t f = 0; f < fields; ++f) {
      columns[static_cast<std::size_t>(f)].push_back(view.Value(f));
    }
  }
  return columns;
}

// Local times of a result column back to UTC. A local time in the hour that
// repeats when daylight-saving time ends has two readings; the rows are read
// in order, so the daylight reading is taken until it would go back in time,
// then the standard one (a time series runs forward through the repeated
// hour).
py::array DatesAsUtc(const std::vector<kiv::Variant>& column) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  std::optional<double> previous;
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto* local = column[i].Get<kiv::Date>();
    if (!local) {
      data[i] = kNaT;
      continue;
    }
    const auto asDaylight = kiv::LocalToUtc(*local, true);
    const auto asStandard = kiv::LocalToUtc(*local, false);
    auto utc = asDaylight;
    if (asDaylight != asStandard && previous && asDaylight.Serial() < *previous) utc = asStandard;
    previous = utc.Serial();
    data[i] = Microseconds(utc);
  }
  return out.attr("view")("datetime64[us]");
}

py::array DatesAsLocal(const std::vector<kiv::Variant>& column) {
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto* local = column[i].Get<kiv::Date>();
    data[i] = local ? Microseconds(*local) : kNaT;
  }
  return out.attr("view")("datetime64[us]");
}

py::array Floats(const std::vector<kiv::Variant>& column) {
  py::array_t<double> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto& value = column[i];
    if (const auto* d = value.Get<double>()) {
      data[i] = *d;
    } else if (const auto* f = value.Get<float>()) {
      data[i] = *f;
    } else if (const auto* c = value.Get<kiv::Currency>()) {
      data[i] = c->ToDouble();
    } else if (const auto* l = value.Get<std::int32_t>()) {
      data[i] = *l;
    } else if (const auto* s = value.Get<std::int16_t>()) {
      data[i] = *s;
    } else {
      data[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  return out;
}

// Whole numbers as int64, or as float64 with NaN when a value is missing.
py::array Integers(const std::vector<kiv::Variant>& column) {
  for (const auto& value : column) {
    if (!value.Get<std::int32_t>() && !value.Get<std::int16_t>()) return Floats(column);
  }
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto* l = column[i].Get<std::int32_t>();
    data[i] = l ? *l : *column[i].Get<std::int16_t>();
  }
  return out;
}

py::array Objects(const std::vector<kiv::Variant>& column) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(column.size())});
  auto* data = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < column.size(); ++i) {
    // The array owns one reference to each element (it starts out as None
    // references NumPy took when it made the array).
    Py_XDECREF(data[i]);
    data[i] = ToPython(column[i]).release().ptr();
  }
  return out;
}

py::array Booleans(const std::vector<kiv::Variant>& column) {
  for (const auto& value : column) {
    if (!value.Get<bool>()) return Objects(column);
  }
  py::array_t<bool> out(static_cast<py::ssize_t>(column.size()));
  auto* data = out.mutable_data();
  for (std::size_t i = 0; i < column.size(); ++i) data[i] = *column[i].Get<bool>();
  return out;
}

py::dict ToNumpy(kiv::Recordset& table, bool utc) {
  std::vector<std::vector<kiv::Variant>> columns;
  {
    py::gil_scoped_release release;
    columns = Columns(table);
  }
  py::dict arrays;
  for (std::int32_t f = 0; f < table.FieldCount(); ++f) {
    auto field = table.Fields(f);
    const auto type = field.Type();
    const auto& column = columns[static_cast<std::size_t>(f)];
    py::array array;
    if (IsDateType(type)) {
      array = utc ? DatesAsUtc(column) : DatesAsLocal(column);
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

void BindTables(py::module_& m) {
  m.def("_to_numpy", &ToNumpy, py::arg("table"), py::arg("utc") = true,
        "The table's columns as NumPy arrays (see Recordset.to_numpy).");
  m.def(
      "_utc_offsets",
      [](py::array_t<std::int64_t> utcMicros) {
        // Minutes east of UTC of the library's zone at each UTC time.
        py::array_t<std::int32_t> out(utcMicros.size());
        const auto* in = utcMicros.data();
        auto* data = out.mutable_data();
        for (py::ssize_t i = 0; i < utcMicros.size(); ++i) {
          if (in[i] == kNaT) {
            data[i] = 0;
            continue;
          }
          const kiv::Date utc(static_cast<double>(in[i]) / 1e6 / kSecondsPerDay + kUnixEpochSerial);
          const auto local = kiv::UtcToLocal(utc);
          data[i] = static_cast<std::int32_t>(
              std::lround((local.Serial() - utc.Serial()) * kSecondsPerDay / 60.0));
        }
        return out;
      },
      py::arg("utc_micros"));
}

}  // namespace kivpy
