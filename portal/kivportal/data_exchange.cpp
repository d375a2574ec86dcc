/*
 * Answers table-shaped read requests and stores single values for a caller. A read groups the
 * request rows by attribute, checks the rights on all of them, collects one result table per
 * attribute (or one shared by the time series) and then writes into each request row which result
 * belongs to it. A write checks the rows inside one transaction and stores them only when all have
 * passed. Reads report trouble by raising, while a write returns a message for the refusals it
 * finds itself and an empty text for success.
 */
#include "data_exchange.hpp"

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "access.hpp"
#include "format_tables.hpp"
#include "kiv/enums.hpp"
#include "portal_errors.hpp"
#include "request_parameters.hpp"
#include "save_steps.hpp"
#include "stored_values.hpp"
#include "time_series.hpp"
#include "wire/data_tables.hpp"

namespace kiv::portal {
namespace {

namespace rt = wire::request_table;
namespace wt = wire::write_table;

// The request for one attribute, gathered from its rows. arrayIndex is its place in the result
// array; -1 means that it has no result yet, which RunDataRequest uses to find what is left to
// read.
struct Request {
  std::int64_t attributeId = 0;
  std::string alias;
  ParameterRows parameters;
  std::int32_t arrayIndex = -1;
};

// For columns that must be there. ReadRequests looks up the alias with FindField itself, as that
// column may be missing.
std::int32_t Column(const RecordsetPtr& table, std::string_view name) {
  auto index = table->FindField(name);
  if (index < 0) {
    RaisePortal(PortalError::kInvalidArgument,
                "The table has no column \"" + std::string(name) + "\"");
  }
  return index;
}

// One request per distinct attribute, in the order of their first rows. Rows (7, P), (7, Q) and
// (9, no name) give two requests: 7 with two parameters and 9 with none. The alias comes from an
// attribute's first row; those of later rows are ignored.
std::vector<Request> ReadRequests(const RecordsetPtr& table) {
  auto id = Column(table, rt::kAttribId);
  auto alias = table->FindField(rt::kAlias);
  auto name = Column(table, rt::kParamName);
  auto value = Column(table, rt::kParamValue);
  std::vector<Request> requests;
  if (table->StoredRowCount() == 0) return requests;
  for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
    auto attribute = table->Value(id);
    if (attribute.IsNull() || attribute.IsEmpty()) {
      RaisePortal(PortalError::kInvalidArgument, "A request row has no AttribID");
    }
    std::int64_t attributeId = CLng(attribute);
    // Valid for this row only, since a later push_back may move the requests.
    Request* request = nullptr;
    for (auto& r : requests) {
      if (r.attributeId == attributeId) request = &r;
    }
    if (!request) {
      requests.push_back({attributeId, alias >= 0 ? TextOf(table->Value(alias)) : "", {}, -1});
      request = &requests.back();
    }
    auto parameter = TextOf(table->Value(name));
    if (!parameter.empty())
      request->parameters.emplace_back(parameter, TextOf(table->Value(value)));
  }
  return requests;
}

// Gives all rows of an attribute the same index and leaves the table on its first row for the
// caller.
void WriteArrayIndexes(const RecordsetPtr& table, const std::vector<Request>& requests) {
  auto id = Column(table, rt::kAttribId);
  auto index = Column(table, rt::kArrayIndex);
  for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
    std::int64_t attributeId = CLng(table->Value(id));
    for (const auto& r : requests) {
      if (r.attributeId == attributeId) table->SetValue(index, Variant(r.arrayIndex));
    }
    table->Update();
  }
  table->MoveFirst();
}

// Unique, non-empty column names for the combined table.
std::vector<std::string> SeriesNames(const std::vector<const Request*>& requests) {
  std::vector<std::string> names;
  // Reserved from the start, so no series can take this name. Names are compared in upper case:
  // the aliases "Temp", "temp" and "" become Temp, Value2 and Value3. If an earlier alias already
  // was "Value2", a second series without an alias becomes "Value2_".
  std::set<std::string> used{"DATETIME"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto name = requests[i]->alias;
    if (name.empty() || used.count(UCase(name))) name = "Value" + std::to_string(i + 1);
    while (used.count(UCase(name))) name += "_";
    used.insert(UCase(name));
    names.push_back(name);
  }
  return names;
}

}  // namespace

// A table without rows also counts as one attribute. A malformed table gives false here; the error
// itself is raised when RunDataRequest reads the table again.
bool RequestsOneAttribute(const RecordsetPtr& requestTable) {
  if (!requestTable) return false;
  try {
    return ReadRequests(requestTable).size() <= 1;
  } catch (const Error&) {
    return false;
  }
}

Variant RunDataRequest(Connection& connection, const Caller& caller, bool combine,
                       const RecordsetPtr& requestTable, std::size_t maxRows) {
  if (!requestTable) RaisePortal(PortalError::kInvalidArgument, "The request table is missing");
  auto requests = ReadRequests(requestTable);
  if (requests.empty()) return Variant();

  // Rights are checked for every request before any data is read, so one refusal ends the whole
  // call. access[i] belongs to requests[i].
  std::vector<AttributeAccess> access;
  for (const auto& request : requests) {
    auto rights = AttributeRights(connection, caller, request.attributeId);
    // rights is dereferenced next, so this relies on Require not returning when it is given
    // nullopt.
    Require(rights ? std::optional<std::int32_t>(rights->rights) : std::nullopt, kivAccessDataRead,
            "attribute");
    access.push_back(*rights);
  }

  VariantArray results;
  if (combine) {
    std::vector<const Request*> combined;
    std::vector<RequestParameters> parameters;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Other formats cannot be combined; they keep -1 and get a table of their own in the loop
      // below.
      if (access[i].dataFormat != kivFormatTimeSeries) continue;
      parameters.push_back(ReadRequestParameters(requests[i].parameters, maxRows));
      combined.push_back(&requests[i]);
      // 0 is right before the table exists, because the combined table is the first result added.
      // For a series, a document and another series, the indexes become 0, 1 and 0.
      requests[i].arrayIndex = 0;
    }
    auto names = SeriesNames(combined);
    if (combined.size() == 1) {
      // One series combines with nothing: its table straight from the read.
      results.emplace_back(
          ReadSeriesTable(connection, combined[0]->attributeId, parameters[0], names[0]));
    } else if (!combined.empty()) {
      std::vector<std::vector<Sample>> series;
      for (std::size_t i = 0; i < combined.size(); ++i) {
        series.push_back(ReadSeries(connection, combined[i]->attributeId, parameters[i]));
      }
      results.emplace_back(CombinedSeriesTable(series, names));
    }
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].arrayIndex != -1) continue;
    auto parameters = ReadRequestParameters(requests[i].parameters, maxRows);
    RecordsetPtr table =
        access[i].dataFormat == kivFormatTimeSeries
            ? ReadSeriesTable(connection, requests[i].attributeId, parameters, "Value")
            : FormatTable(connection, requests[i].attributeId, access[i].dataFormat,
                          access[i].dataType, parameters);
    // The size before the table is added is its index.
    requests[i].arrayIndex = static_cast<std::int32_t>(results.size());
    results.emplace_back(table);
  }
  WriteArrayIndexes(requestTable, requests);
  return Variant(std::move(results));
}

std::string CommitValues(Connection& connection, const Caller& caller,
                         const RecordsetPtr& writeTable) {
  if (!writeTable) return "The write table is missing";
  auto id = writeTable->FindField(wt::kAttributeId);
  auto value = writeTable->FindField(wt::kValue);
  if (id < 0 || value < 0) return "The write table needs the columns AttributeID and Value";
  if (writeTable->StoredRowCount() == 0) return "The write table has no rows";

  // One transaction spans checks and writes, so the row locks taken while checking last until the
  // values are stored. The returns before Commit all happen before the first write.
  Transaction transaction(connection, Transaction::Kind::Locking);
  auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Every row is checked, in table order, before any value is written.
  struct Value {
    std::int64_t attributeId;
    std::string stored;
  };
  std::vector<Value> values;
  for (writeTable->MoveFirst(); !writeTable->IsEOF(); writeTable->MoveNext()) {
    auto attribute = writeTable->Value(id);
    if (attribute.IsNull() || attribute.IsEmpty()) return "A row has no AttributeID";
    std::int64_t attributeId = CLng(attribute);
    // The attribute stays until its value is written.
    LockRow(connection, LockedTable::Attributes, attributeId, RowLock::KeyShare);
    auto rights = AttributeRights(connection, caller, attributeId);
    // A missing attribute and one the caller may not view get the same answer, so the message does
    // not reveal that the attribute exists.
    if (!rights || !Has(rights->rights, kivAccessView)) return "No such attribute";
    if (!Has(rights->rights, kivAccessDataWrite)) {
      return "Access denied: the login may not write this attribute";
    }
    if (rights->dataFormat != kivFormatSingleValue) return "Attribute cannot be written";
    std::string error;
    auto stored = NormaliseValue(rights->dataType, TextOf(writeTable->Value(value)), error);
    if (!stored) return error;
    values.push_back({attributeId, std::move(*stored)});
  }
  // Written in the order of their attributes, so that concurrent writers of
  // several values wait for each other instead of deadlocking; of two rows
  // for one attribute, the later one stays.
  std::stable_sort(values.begin(), values.end(),
                   [](const Value& a, const Value& b) { return a.attributeId < b.attributeId; });
  // Rows (9, a), (4, b), (9, c) are now in the order 4b, 9a, 9c, so c replaces a. Both writes to 9
  // fire the change log's trigger.
  for (const auto& entry : values) {
    auto& upsert = connection.Prepare(
        "INSERT INTO single_values(attribute_id, value, t, login_id) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(attribute_id) DO UPDATE SET value = excluded.value, t = excluded.t,"
        " login_id = excluded.login_id");
    upsert.Bind(1, entry.attributeId).Bind(2, entry.stored).Bind(3, now);
    upsert.Bind(4, caller.loginId).Run();
  }
  transaction.Commit();
  writeTable->MoveFirst();
  return {};
}

}  // namespace kiv::portal
