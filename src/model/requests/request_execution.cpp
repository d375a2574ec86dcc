#include "model/requests/request_execution.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/error.hpp"
#include "model/requests/request_key.hpp"
#include "model/requests/result_shaping.hpp"
#include "wire/data_tables.hpp"

namespace kiv::detail {

namespace {

// The values seen so far under one parameter name: one of each identical
// value, so that equal values cost one comparison each.
struct ValuesOfName {
  std::string name;
  std::vector<Variant> values;
};

// True when value compares unequal to one already seen under its name (or
// cannot be compared); otherwise records it.
bool DiffersFromSeen(std::vector<ValuesOfName>& seen, const KivParameter& parameter) {
  const Variant& value = parameter.Value();
  if (value.IsNull()) return false;
  try {
    // A value that cannot be compared even with itself cannot be shown equal
    // to the others, so it counts as differing.
    Equals(value, value);
  } catch (...) {
    return true;
  }
  ValuesOfName* group = nullptr;
  for (auto& candidate : seen) {
    if (KeysEqual(candidate.name, parameter.Name())) {
      group = &candidate;
      break;
    }
  }
  if (!group) {
    seen.push_back({parameter.Name(), {value}});
    return false;
  }
  bool known = false;
  for (const auto& other : group->values) {
    if (!Equals(other, value).value_or(true)) return true;
    known = known || other == value;
  }
  if (!known) group->values.push_back(value);
  return false;
}

RecordsetPtr ElementTable(const Variant& result, std::int32_t index) {
  const auto* array = result.Get<VariantArray>();
  if (!array || index < 0 || static_cast<std::size_t>(index) >= array->size()) return nullptr;
  return (*array)[static_cast<std::size_t>(index)].As<Recordset>();
}

// "I" & AttribID -> the first ArrayIndex given for it (-1 when unreadable).
std::unordered_map<std::string, std::int32_t> ReturnedIndexes(const RecordsetPtr& table) {
  std::unordered_map<std::string, std::int32_t> indexes;
  if (!IsRecordsetOpen(table)) return indexes;
  const auto idField = table->FindField(wire::request_table::kAttribId);
  const auto indexField = table->FindField(wire::request_table::kArrayIndex);
  if (idField < 0) return indexes;
  for (table->MoveFirst(); !table->IsEOF(); table->MoveNext()) {
    std::string key;
    try {
      key = RequestKey(TextOf(table->Value(idField)));
    } catch (...) {
      continue;
    }
    std::int32_t index = -1;
    try {
      if (indexField >= 0) index = CLng(table->Value(indexField));
    } catch (...) {
    }
    // The first row of an attribute wins: a later repeat must not move a request
    // to another table.
    indexes.try_emplace(std::move(key), index);
  }
  return indexes;
}

}  // namespace

bool AllRequestsHaveFormat(const KivDataRequests& requests, kivDataFmt format) {
  for (const auto& request : requests) {
    if (!request->Attrib() || request->Attrib()->DataFormat() != format) return false;
  }
  return true;
}

bool RequestParametersDiffer(const KivDataRequests& requests) {
  if (requests.Count() <= 1) return false;
  std::vector<ValuesOfName> seen;
  for (const auto& request : requests) {
    if (!request->Parameters()) continue;
    for (const auto& parameter : *request->Parameters()) {
      if (DiffersFromSeen(seen, *parameter)) return true;
    }
  }
  return false;
}

bool DistributeResults(const Variant& result, const RecordsetPtr& table, bool combine,
                       KivDataRequests& requests) {
  if (result.IsEmpty()) return false;
  // A combined exchange answers one table, for the collection.
  if (combine) {
    requests.Data(ElementTable(result, 0));
    return true;
  }
  std::unordered_map<std::string, std::int32_t> indexes;
  try {
    indexes = ReturnedIndexes(table);
  } catch (...) {
  }
  // Without a readable index table no request can be given its table:
  // DataRequest then answers false and shapes nothing.
  if (indexes.empty()) return false;
  for (const auto& request : requests) {
    try {
      const auto found = indexes.find(RequestKey(request->AttributeID()));
      if (found == indexes.end() || found->second == -1) continue;
      if (auto element = ElementTable(result, found->second)) request->Data(std::move(element));
    } catch (...) {
    }
  }
  return true;
}

void ShapeResults(KivDataRequests& requests, bool split) {
  if (AllRequestsHaveFormat(requests, kivFormatTimeSeries)) {
    ShapeTimeSeriesResults(requests, split);
  } else if (AllRequestsHaveFormat(requests, kivFormatTesselAlarm)) {
    // Alarm requests are always split, so their tables are the requests' own:
    // converting only the collection's table would hand them out in UTC.
    ConvertToLocal(requests.Data());
    for (const auto& request : requests) ConvertToLocal(request->Data());
  } else if (AllRequestsHaveFormat(requests, kivFormatSingleValue)) {
    LocaliseAndConvert(requests.Data());
  } else {
    // A combined table of mixed formats is handed out in local time too.
    LocaliseAndConvert(requests.Data());
    for (const auto& request : requests) {
      const auto format = request->Attrib() ? request->Attrib()->DataFormat() : kivFormatUnknown;
      if (format == kivFormatTimeSeries) {
        ShapeRequestData(*request, requests.AttributeDisplayAs());
      } else if (format == kivFormatTesselAlarm) {
        ConvertToLocal(request->Data());
      }
    }
  }
}

}  // namespace kiv::detail
