#include <algorithm>
#include <numeric>
#include <string>

#include "core/recordset_errors.hpp"
#include "core/recordset_impl.hpp"

namespace kiv {

using detail::kRsInvalidArgument;
using detail::RaiseRecordsetError;

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// 'it''s' -> it's; other texts as they are.
std::string Unquote(std::string_view value) {
  if (value.empty() || value.front() != '\'') return std::string(value);
  // The size test catches a lone quote, which is both the first and the last character.
  if (value.size() < 2 || value.back() != '\'') RaiseRecordsetError(kRsInvalidArgument);
  std::string text;
  const auto inner = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\'') {
      // A quote inside must be doubled; the first of the pair is skipped and the second kept, so
      // 'a'b' is refused.
      if (i + 1 >= inner.size() || inner[i + 1] != '\'') RaiseRecordsetError(kRsInvalidArgument);
      ++i;
    }
    text += inner[i];
  }
  return text;
}

// Needs a blank before the word, so a field that is itself named DESC can still be sorted by. In
// "Price DESC" the character tested is the blank at index 5.
bool EndsWithWord(std::string_view text, std::string_view word) {
  return text.size() > word.size() &&
         (text[text.size() - word.size() - 1] == ' ' ||
          text[text.size() - word.size() - 1] == '\t') &&
         KeysEqual(text.substr(text.size() - word.size()), word);
}

}  // namespace

void Recordset::Impl::RebuildView() {
  // Without a filter or sort the stored order is the view: no index per row
  // is kept for the common unfiltered, unsorted table.
  hasView = filter.field >= 0 || !sort.empty();
  view.clear();
  if (!hasView) {
    view.shrink_to_fit();
    return;
  }
  // Starts from the stored order, which therefore decides ties in the sort.
  view.resize(rowCount);
  std::iota(view.begin(), view.end(), std::uint32_t{0});
  if (filter.field >= 0) {
    if (filter.target) {
      fields[static_cast<std::size_t>(filter.field)].column->KeepMatching(view, *filter.target);
    } else {
      // The criteria value cannot be converted to the field's type, so no row is visible.
      view.clear();
    }
  }
  // Least significant key first: each sort is stable, so the later, more
  // significant keys keep the earlier order among their ties.
  for (auto key = sort.rbegin(); key != sort.rend(); ++key) {
    fields[static_cast<std::size_t>(key->field)].column->SortRows(view, key->descending);
  }
}

void Recordset::Impl::ShowNewRow(std::size_t row, bool always) {
  if (!hasView) return;
  const auto stored = static_cast<std::uint32_t>(row);
  // The row goes to the end even under a sort; it takes its sorted place at the next RebuildView.
  if (always || filter.field < 0) {
    view.push_back(stored);
    return;
  }
  // A target of none matches no row (a value the field's type cannot hold).
  if (!filter.target) return;
  // A list of one row lets KeepMatching apply the same test as in RebuildView.
  std::vector<std::uint32_t> candidate{stored};
  fields[static_cast<std::size_t>(filter.field)].column->KeepMatching(candidate, *filter.target);
  if (!candidate.empty()) view.push_back(stored);
}

void Recordset::Impl::RemoveLastRow() {
  for (auto& f : fields) f.column->PopBack();
  --rowCount;
  if (hasView) {
    // rowCount, already lowered, is now the index of the removed row. The search runs from the
    // back, where a new row was added; a row hidden by the filter is not found.
    const auto it = std::find(view.rbegin(), view.rend(), static_cast<std::uint32_t>(rowCount));
    // base() of a reverse iterator points one past its element, hence the extra step.
    if (it != view.rend()) view.erase(std::next(it).base());
  }
}

void Recordset::Filter(std::string_view criteria) {
  auto& impl = *impl_;
  impl.RequireOpen();
  Impl::FilterState next;
  const auto text = TrimBlanks(criteria);
  // Blank criteria leave the field at -1, which removes the filter.
  if (!text.empty()) {
    // Splits at the first equals sign, so the value may contain more of them.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) RaiseRecordsetError(kRsInvalidArgument);
    next.field = impl.FindField(TrimBlanks(text.substr(0, equals)));
    if (next.field < 0) RaiseRecordsetError(kRsInvalidArgument);
    const auto value = Unquote(TrimBlanks(text.substr(equals + 1)));
    next.target = impl.fields[static_cast<std::size_t>(next.field)].column->FilterTarget(value);
  }
  // The new filter is parsed in full before anything changes: a bad one raises
  // and leaves the view, the cursor and the edit as they were.
  impl.SaveEdit();
  impl.filter = std::move(next);
  impl.filterText = std::string(criteria);
  impl.RebuildView();
  impl.ToFirst();
}

const std::string& Recordset::Filter() const {
  return impl_->filterText;
}

void Recordset::Sort(std::string_view columns) {
  auto& impl = *impl_;
  impl.RequireOpen();
  std::vector<Impl::SortState> next;
  if (!TrimBlanks(columns).empty()) {
    std::string_view rest = columns;
    while (true) {
      const auto comma = rest.find(',');
      // Without a further comma the position is npos, and substr takes the whole rest.
      auto text = TrimBlanks(rest.substr(0, comma));
      Impl::SortState key;
      if (EndsWithWord(text, "DESC")) {
        key.descending = true;
        text = TrimBlanks(text.substr(0, text.size() - 4));
      } else if (EndsWithWord(text, "ASC")) {
        text = TrimBlanks(text.substr(0, text.size() - 3));
      }
      key.field = impl.FindField(text);
      if (key.field < 0) RaiseRecordsetError(kRsInvalidArgument);
      next.push_back(key);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  // As with Filter, a bad sort raises before anything changes.
  impl.SaveEdit();
  impl.sort = std::move(next);
  impl.sortText = std::string(columns);
  impl.RebuildView();
  impl.ToFirst();
}

const std::string& Recordset::Sort() const {
  return impl_->sortText;
}

}  // namespace kiv
