#include <string>
#include <vector>

#include "kiv/attributes.hpp"
#include "kiv/date_time_text.hpp"
#include "kiv/time_zone.hpp"
#include "model/requests/result_shaping.hpp"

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

std::string ResultColumnName(const KivDataRequest& request, AttribDspAsConstants displayAs) {
  const std::int32_t id = request.AttributeID();
  if (displayAs == AttributeName) return request.Attrib()->PreferredName();
  return std::to_string(id);
}

std::string MergedColumnName(const KivDataRequest& request, AttribDspAsConstants displayAs) {
  const std::int32_t id = request.AttributeID();
  if (displayAs == AttributeName) return request.Attrib()->PreferredName();
  return "ID" + std::to_string(id);
}

namespace {

// Names the value columns of holder's Data (a collection or a request) by
// the names that addNames appends after the time column's empty entry. The
// table is stored back also when naming fails: it may be the converted copy.
template <class Holder, class AddNames>
bool RenameData(Holder& holder, AddNames addNames) {
  if (!holder.Data()) return true;
  std::vector<std::string> names{std::string()};
  try {
    addNames(names);
  } catch (...) {
    return false;
  }
  // Out of the holder while renamed: a table held nowhere else gives its
  // rows to the renamed one instead of having them copied.
  auto table = holder.Data();
  holder.Data(nullptr);
  bool renamed = false;
  try {
    renamed = RenameColumns(table, names);
  } catch (...) {
    holder.Data(std::move(table));
    throw;
  }
  holder.Data(std::move(table));
  return renamed;
}

}  // namespace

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
  return RenameData(requests, [&](std::vector<std::string>& names) {
    for (const auto& request : requests) {
      names.push_back(ResultColumnName(*request, requests.AttributeDisplayAs()));
    }
  });
}

bool ShapeRequestData(KivDataRequest& request, AttribDspAsConstants displayAs) {
  return RenameData(request, [&](std::vector<std::string>& names) {
    names.push_back(ResultColumnName(request, displayAs));
  });
}

}  // namespace kiv::detail
