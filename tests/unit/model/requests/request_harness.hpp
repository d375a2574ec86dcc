// A connection wired to the scripted fake service, with its events recorded
// in order, attributes made as a loader leaves them, a fixed zone (Central
// Europe) and clock, and builders for the service's answers.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/connection.hpp"
#include "kiv/parameters.hpp"
#include "kiv/requests.hpp"
#include "model/connection/connection_access.hpp"
#include "support/access/attribute_test_access.hpp"
#include "support/access/connection_test_access.hpp"
#include "support/access/parameter_test_access.hpp"
#include "support/fake_portal_service.hpp"
#include "support/locale_override.hpp"
#include "support/tables.hpp"
#include "support/zones.hpp"

namespace kiv::testing {

// An attribute with its parameters loaded; each parameter (name, value).
inline std::shared_ptr<KivAttribute> AttributeWithParameters(
    std::int32_t id, std::int32_t format, const std::string& preferredName = "",
    const std::vector<std::pair<std::string, Variant>>& parameters = {}) {
  auto attribute = detail::AttributeTestAccess::NewAttribute();
  detail::AttributeTestAccess::SetID(*attribute, id);
  detail::AttributeTestAccess::SetDataFormat(*attribute, format);
  attribute->PreferredName(preferredName);
  auto set = KivParameters::Create();
  std::int32_t index = 1;
  for (const auto& [name, value] : parameters) {
    detail::ParameterTestAccess::SetRawValue(
        *detail::ParameterTestAccess::AddLoaded(*set, name, kivTypeString, index++, ""), value);
  }
  detail::AttributeTestAccess::SetParameters(*attribute, set);
  detail::AttributeTestAccess::ClearChangeFlags(*attribute, false);
  return attribute;
}

// An attribute whose parameters are not loaded yet.
inline std::shared_ptr<KivAttribute> UnloadedAttribute(std::int32_t id,
                                                       const KivConnectionPtr& connection) {
  auto attribute = detail::AttributeTestAccess::NewAttribute();
  detail::AttributeTestAccess::SetID(*attribute, id);
  detail::AttributeTestAccess::SetConnection(*attribute, connection);
  return attribute;
}

using Parameters = std::vector<std::pair<std::string, Variant>>;

// Time series answer: "DateTime" and "Value", one row per (time, value).
inline RecordsetPtr SeriesTable(const std::vector<std::pair<Date, Variant>>& rows,
                                const std::string& valueColumn = "Value") {
  std::vector<std::vector<Variant>> values;
  for (const auto& [time, value] : rows) values.push_back({time, value});
  return MakeTable({{"DateTime", adDate, 8}, {valueColumn, adDouble, 8}}, values);
}

inline Variant Tables(std::vector<RecordsetPtr> tables) {
  VariantArray array;
  for (auto& table : tables) array.emplace_back(std::move(table));
  return Variant(std::move(array));
}

struct RequestHarness {
  ScopedTimeZone zone{CentralEurope()};
  ScopedClock clock{At(2024, 1, 15, 9, 0, 0)};
  ScopedDecimalSeparator separator{"."};
  std::shared_ptr<FakePortalService> fake = std::make_shared<FakePortalService>();
  KivConnectionPtr connection = KivConnection::Create();
  KivDataRequestsPtr requests = KivDataRequests::Create();
  std::vector<std::string> events;

  RequestHarness() {
    detail::ConnectionTestAccess::SetServerObject(*connection, fake);
    detail::ConnectionAccess::ConnectionString(*connection) = "srv,alice,0,pw";
    auto& on = connection->Handlers();
    on.DataRequestBegin = [this] { events.push_back("Begin"); };
    on.DataRequestComplete = [this](std::int32_t n, const std::string& d, const std::string& s) {
      events.push_back("Complete(" + std::to_string(n) + "," + d + "," + s + ")");
    };
    on.Error = [this](std::int32_t n, const std::string& d, const std::string& s) {
      events.push_back("Error(" + std::to_string(n) + "," + d + "," + s + ")");
    };
  }

  std::shared_ptr<KivAttribute> Attribute(std::int32_t id, std::int32_t format,
                                          const std::string& preferredName = "",
                                          const Parameters& parameters = {}) {
    auto attribute = AttributeWithParameters(id, format, preferredName, parameters);
    detail::AttributeTestAccess::SetConnection(*attribute, connection);
    return attribute;
  }

  // Adds a request for a new attribute with a set of the given parameters,
  // values stored as they are (Null included), and returns it.
  std::shared_ptr<KivDataRequest> Add(std::int32_t id, std::int32_t format,
                                      const std::string& preferredName = "",
                                      const Parameters& parameters = {}) {
    auto set = KivDataParameters::Create();
    for (const auto& [name, value] : parameters) {
      detail::ParameterTestAccess::SetRawValue(*set->Add(name, Variant(), kivTypeVariant), value);
    }
    return requests->Add(Attribute(id, format, preferredName), set);
  }

  // The service answers DataRequest with answer and writes ArrayIndex
  // values into the request table, one per row in order.
  void Answer(Variant answer, std::vector<Variant> arrayIndexes = {}) {
    fake->On("DataRequest", [answer, arrayIndexes](std::vector<Variant>& args) {
      if (auto table = args[2].As<Recordset>(); table && !arrayIndexes.empty()) {
        table->MoveFirst();
        for (const auto& index : arrayIndexes) {
          if (table->IsEOF()) break;
          table->SetValue("ArrayIndex", index);
          table->MoveNext();
        }
        table->Update();
      }
      return answer;
    });
  }

  // The request table of the last DataRequest call.
  RecordsetPtr SentTable() const {
    const auto calls = fake->CallsTo("DataRequest");
    return calls.empty() ? nullptr : calls.back().args[2].As<Recordset>();
  }
  // The combine flag of the last DataRequest call.
  bool SentCombine() const { return CBool(fake->CallsTo("DataRequest").back().args[1]); }
};

// The values of one column of a table, from its first row.
inline std::vector<Variant> ColumnValues(Recordset& table, const std::string& column) {
  std::vector<Variant> values;
  for (table.MoveFirst(); !table.IsEOF(); table.MoveNext()) values.push_back(table.Value(column));
  return values;
}

inline std::vector<std::string> ColumnNames(Recordset& table) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields(i).Name());
  return names;
}

}  // namespace kiv::testing
