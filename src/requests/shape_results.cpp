#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "requests/result_shaping.hpp"

namespace kiv::detail {

void LocaliseAndConvert(const RecordsetPtr& table) {
  try {
    LocaliseDecimalPoints(table);
  } catch (...) {
  }
  ConvertToLocal(table);
}

void ConvertToLocal(const RecordsetPtr& table) {
  try {
    ConvertResultTimesToLocal(table);
  } catch (...) {
  }
}

std::string ResultColumnName(const KivAttribute& attribute, AttribDspAsConstants displayAs) {
  if (displayAs == AttributeName) return attribute.PreferredName();
  return std::to_string(attribute.ID());
}

std::string MergedColumnName(const KivAttribute& attribute, AttribDspAsConstants displayAs) {
  if (displayAs == AttributeName) return attribute.PreferredName();
  return "ID" + std::to_string(attribute.ID());
}

bool ShapeTimeSeriesResults(KivDataRequests& requests, bool split) {
  if (requests.Count() < 1) return false;
  if (requests.Combine()) return ShapeCombinedData(requests);
  if (split) {
    auto merged = MergeTimeSeries(requests);
    if (!merged) return false;
    requests.Data(std::move(merged));
    for (const auto& request : requests) request->Data(nullptr);
    requests.Combine(true);
    return true;
  }
  for (const auto& request : requests) {
    if (!ShapeRequestData(*request, requests.AttributeDisplayAs())) return false;
  }
  return true;
}

bool ShapeCombinedData(KivDataRequests& requests) {
  if (!requests.Data()) return true;
  std::vector<std::string> names{std::string()};
  try {
    for (const auto& request : requests) {
      names.push_back(ResultColumnName(*request->Attrib(), requests.AttributeDisplayAs()));
    }
  } catch (...) {
    return false;
  }
  // The table is kept also when naming fails: it may be the converted copy.
  auto table = requests.Data();
  const bool renamed = RenameColumns(table, names);
  requests.Data(std::move(table));
  return renamed;
}

bool ShapeRequestData(KivDataRequest& request, AttribDspAsConstants displayAs) {
  if (!request.Data()) return true;
  std::vector<std::string> names{std::string()};
  try {
    names.push_back(ResultColumnName(*request.Attrib(), displayAs));
  } catch (...) {
    return false;
  }
  auto table = request.Data();
  const bool renamed = RenameColumns(table, names);
  request.Data(std::move(table));
  return renamed;
}

}  // namespace kiv::detail
