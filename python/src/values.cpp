// Conversion between library values and Python objects.
#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bind.hpp"
#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/icons.hpp"
#include "kiv/items.hpp"
#include "kiv/parameters.hpp"
#include "kiv/picture.hpp"
#include "kiv/recordset.hpp"
#include "kiv/requests.hpp"
#include "kiv/security.hpp"
#include "kiv/time_zone.hpp"

namespace kivpy {
namespace {

// Turns library Variants into Python objects and back. ToPython and FromPython choose by type and
// call themselves for the elements of arrays; dates, decimals and library objects go through the
// helpers around them. InitValueConversions must run before any date or decimal is converted,
// because those paths use the shared handles it fills. Dates leave as naive datetimes; they come
// in as local time through DateFromPython or as UTC through UtcFromPython.
constexpr double kMicrosPerDay = 86400.0 * 1e6;
// A double holds each whole number up to 2**53 exactly; above that, neighbours such as 2**53 + 1
// would be rounded.
constexpr std::int64_t kLargestExactDouble = std::int64_t{1} << 53;

// The Python objects the conversions use, looked up once when the module
// loads and never released: a static released at process exit would reach
// into the interpreter after it has gone.
struct PythonObjects {
  py::handle datetime;  // the datetime module
  py::handle decimal;   // decimal.Decimal
  py::handle one;       // Decimal(1)
  py::handle halfEven;  // decimal.ROUND_HALF_EVEN
};
// Holds null handles until InitValueConversions has run.
PythonObjects objects;

py::handle DateTimeModule() {
  return objects.datetime;
}
py::handle DecimalClass() {
  return objects.decimal;
}

// The library object behind a Variant, as the most derived Python class the
// bindings know.
py::object ObjectToPython(const kiv::ObjectPtr& object) {
  if (!object) return py::none();
// Each use returns on the first cast that succeeds, so a class has to be listed before any base
// class of it.
#define KIVPY_TRY_CAST(Type) \
  if (auto typed = std::dynamic_pointer_cast<kiv::Type>(object)) return py::cast(typed);
  KIVPY_TRY_CAST(Recordset)
  KIVPY_TRY_CAST(Picture)
  KIVPY_TRY_CAST(KivConnection)
  KIVPY_TRY_CAST(KivItem)
  KIVPY_TRY_CAST(KivItems)
  KIVPY_TRY_CAST(KivAttribute)
  KIVPY_TRY_CAST(KivAttributes)
  KIVPY_TRY_CAST(KivParameter)
  KIVPY_TRY_CAST(KivParameters)
  KIVPY_TRY_CAST(KivProperty)
  KIVPY_TRY_CAST(KivProperties)
  KIVPY_TRY_CAST(KivLogin)
  KIVPY_TRY_CAST(KivLogins)
  KIVPY_TRY_CAST(KivPermission)
  KIVPY_TRY_CAST(KivPermissions)
  KIVPY_TRY_CAST(KivDataRequest)
  KIVPY_TRY_CAST(KivDataRequests)
  KIVPY_TRY_CAST(KivDataParameters)
  KIVPY_TRY_CAST(KivIcon)
  KIVPY_TRY_CAST(KivIcons)
#undef KIVPY_TRY_CAST
  return py::cast(object);
}

kiv::Date FromFields(int year, int month, int day, int hour, int minute, int second,
                     int microsecond) {
  auto date = kiv::Date::FromParts(year, month, day, hour, minute, second);
  if (microsecond == 0) return date;
  // Serials before 1899-12-30 count whole days down and the time of day up.
  const double fraction = microsecond / kMicrosPerDay;
  return kiv::Date(date.Serial() < 0 ? date.Serial() - fraction : date.Serial() + fraction);
}

}  // namespace

void InitValueConversions() {
  objects.datetime = py::module_::import("datetime").release();
  const auto decimal = py::module_::import("decimal");
  // attr() gives an accessor; turning it into an object takes a reference, which release() then
  // leaves to the handle.
  objects.decimal = py::object(decimal.attr("Decimal")).release();
  // DecimalClass() reads objects.decimal, so that handle has to be set before this call.
  objects.one = DecimalClass()(1).release();
  objects.halfEven = py::object(decimal.attr("ROUND_HALF_EVEN")).release();
}

// The datetime carries no tzinfo and whole seconds only, as no microsecond is passed.
py::object DateToPython(kiv::Date date) {
  const auto parts = date.Parts();
  return DateTimeModule().attr("datetime")(parts.year, parts.month, parts.day, parts.hour,
                                           parts.minute, parts.second);
}

namespace {

// The calendar fields of a datetime as a library date (no zone applied).
kiv::Date FieldsOf(const py::handle& value) {
  return FromFields(value.attr("year").cast<int>(), value.attr("month").cast<int>(),
                    value.attr("day").cast<int>(), value.attr("hour").cast<int>(),
                    value.attr("minute").cast<int>(), value.attr("second").cast<int>(),
                    value.attr("microsecond").cast<int>());
}

// Asks utcoffset() rather than tzinfo, because a datetime whose tzinfo returns no offset counts as
// naive in Python too.
bool IsAware(const py::handle& value) {
  return !value.attr("utcoffset")().is_none();
}

// Shifts to UTC before the fields are read: 12:00+02:00 gives 10:00.
kiv::Date AwareAsUtc(const py::handle& value) {
  return FieldsOf(value.attr("astimezone")(DateTimeModule().attr("timezone").attr("utc")));
}

kiv::Date DateOnly(const py::handle& value) {
  return kiv::Date::FromParts(value.attr("year").cast<int>(), value.attr("month").cast<int>(),
                              value.attr("day").cast<int>());
}

}  // namespace

// The datetime test comes first because datetime is a subclass of date; the other order would drop
// the time of day. An aware value is moved to local time, a naive one is taken as local already.
kiv::Date DateFromPython(const py::handle& value) {
  const auto datetime = DateTimeModule();
  if (py::isinstance(value, datetime.attr("datetime"))) {
    return IsAware(value) ? kiv::UtcToLocal(AwareAsUtc(value)) : FieldsOf(value);
  }
  if (py::isinstance(value, datetime.attr("date"))) return DateOnly(value);
  throw py::type_error("expected a datetime.datetime or datetime.date");
}

kiv::Date UtcFromPython(const py::handle& value) {
  const auto datetime = DateTimeModule();
  if (py::isinstance(value, datetime.attr("datetime"))) {
    if (IsAware(value)) return AwareAsUtc(value);
    // In the hour that repeats when daylight-saving time ends, fold 0 means the first pass, which
    // is the daylight reading. With offsets of +2 and +1 hours, 02:30 gives 00:30 UTC for fold 0
    // and 01:30 UTC for fold 1.
    return kiv::LocalToUtc(FieldsOf(value), value.attr("fold").cast<int>() == 0);
  }
  if (py::isinstance(value, datetime.attr("date"))) return kiv::LocalToUtc(DateOnly(value), false);
  throw py::type_error("expected a datetime.datetime or datetime.date");
}

py::object ToPython(const kiv::Variant& value) {
  using kiv::VarType;
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return py::none();
    case VarType::Boolean:
      return py::bool_(*value.Get<bool>());
    case VarType::Integer:
      return py::int_(*value.Get<std::int16_t>());
    case VarType::Long:
      return py::int_(*value.Get<std::int32_t>());
    case VarType::Single:
      return py::float_(*value.Get<float>());
    case VarType::Double:
      return py::float_(*value.Get<double>());
    case VarType::Currency:
      // Currency is a whole number of ten-thousandths; moving the decimal point avoids a detour
      // through double: 12500 becomes Decimal("1.2500").
      return DecimalClass()(value.Get<kiv::Currency>()->scaled).attr("scaleb")(-4);
    case VarType::Date:
      return DateToPython(*value.Get<kiv::Date>());
    case VarType::String:
      return py::str(*value.Get<std::string>());
    case VarType::Bytes: {
      const auto& bytes = *value.Get<kiv::Bytes>();
      return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case VarType::Object:
      return ObjectToPython(value.AsObject());
    default:
      break;
  }
  // Arrays have no case in the switch and are recognised here by their content; nested arrays
  // become nested lists.
  if (const auto* array = value.Get<kiv::VariantArray>()) {
    py::list list;
    for (const auto& element : *array) list.append(ToPython(element));
    return list;
  }
  return py::none();
}

kiv::Variant FromPython(const py::handle& value) {
  if (value.is_none()) return {};
  // Must precede the int test: Python's bool is a subclass of int, so True would otherwise arrive
  // as the number 1.
  if (py::isinstance<py::bool_>(value)) return kiv::Variant(value.cast<bool>());
  if (py::isinstance<py::int_>(value)) {
    const auto number = value.cast<long long>();
    // 2147483647 still becomes a Long, while 2147483648 goes on as a Double.
    if (number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max()) {
      return kiv::Variant(static_cast<std::int32_t>(number));
    }
    if (std::llabs(number) <= kLargestExactDouble) return kiv::Variant(static_cast<double>(number));
    throw py::value_error("integer too large for a library value (beyond 2**53)");
  }
  if (py::isinstance<py::float_>(value)) return kiv::Variant(value.cast<double>());
  if (py::isinstance<py::str>(value)) return kiv::Variant(value.cast<std::string>());
  if (py::isinstance<py::bytes>(value)) {
    // For a bytes object this cast copies the raw bytes without decoding, so zero bytes and
    // invalid UTF-8 survive.
    const auto text = value.cast<std::string>();
    return kiv::Variant(kiv::Bytes(text.begin(), text.end()));
  }
  if (py::isinstance(value, DecimalClass())) {
    // Four decimals, half to even, as the library rounds currency.
    const auto scaled =
        py::int_(value.attr("scaleb")(4).attr("quantize")(objects.one, objects.halfEven));
    // The cast fails when the scaled number does not fit 64 bits: 10**15 scales to 10**19, above
    // the limit of about 9.22 * 10**18.
    try {
      return kiv::Variant(kiv::Currency{scaled.cast<std::int64_t>()});
    } catch (const py::cast_error&) {
      throw py::value_error("decimal value outside the currency range");
    }
  }
  // Covers datetime as well, being a subclass of date; an aware value therefore reaches the
  // library as local time.
  if (py::isinstance(value, DateTimeModule().attr("date")))
    return kiv::Variant(DateFromPython(value));
  // Lists and tuples both become arrays, so a tuple comes back from ToPython as a list.
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    kiv::VariantArray array;
    for (const auto& element : value) array.push_back(FromPython(element));
    return kiv::Variant(std::move(array));
  }
  // What is left must be a bound library object; the failed cast is turned into a TypeError that
  // names the Python type.
  try {
    return kiv::Variant(value.cast<kiv::ObjectPtr>());
  } catch (const py::cast_error&) {
    throw py::type_error("cannot pass a " +
                         py::str(value.get_type().attr("__name__")).cast<std::string>() +
                         " to the library");
  }
}

}  // namespace kivpy
