#include "exact_sum.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <utility>

namespace kiv::portal {

void ExactSum::Add(double value) {
  plain_ += value;
  if (!exact_) return;
  if (!std::isfinite(value)) {
    exact_ = false;
    return;
  }
  // Shewchuk's grow-expansion: each step splits x + y into the rounded sum
  // and its exact error, keeping the errors that are not zero.
  double x = value;
  std::size_t kept = 0;
  for (double y : partials_) {
    if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
    double high = x + y;
    double low = y - (high - x);
    if (low != 0.0) partials_[kept++] = low;
    x = high;
  }
  if (!std::isfinite(x)) {
    exact_ = false;
    return;
  }
  partials_.resize(kept);
  partials_.push_back(x);
}

void ExactSum::Merge(const ExactSum& other) {
  if (!other.exact_) exact_ = false;
  if (!exact_) {
    plain_ += other.plain_;
    return;
  }
  for (double partial : other.partials_) Add(partial);
  // Add counted the partials into plain_: the exact value stands for both.
  plain_ = Value();
}

void ExactSum::Clear() {
  partials_.clear();
  plain_ = 0.0;
  exact_ = true;
}

double ExactSum::Value() const {
  if (!exact_) return plain_;
  if (partials_.empty()) return 0.0;
  // From the largest partial down, until a step is inexact; then the one
  // correction that makes round-half-even hold across partials.
  auto n = partials_.size();
  double high = partials_[--n];
  double low = 0.0;
  while (n > 0) {
    double x = high;
    double y = partials_[--n];
    high = x + y;
    low = y - (high - x);
    if (low != 0.0) break;
  }
  if (n > 0 && ((low < 0.0 && partials_[n - 1] < 0.0) || (low > 0.0 && partials_[n - 1] > 0.0))) {
    double y = low * 2.0;
    double x = high + y;
    if (y == x - high) high = x;
  }
  return high == 0.0 ? 0.0 : high;
}

std::string ExactSum::Text() const {
  std::string text;
  char buffer[32];
  for (double partial : partials_) {
    if (partial == 0.0) continue;
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, partial);
    (void)error;
    if (!text.empty()) text += ' ';
    text.append(buffer, end);
  }
  return text;
}

std::optional<ExactSum> ExactSum::FromText(std::string_view text) {
  ExactSum sum;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    if (*at == ' ') {
      ++at;
      continue;
    }
    double partial = 0.0;
    auto [next, error] = std::from_chars(at, end, partial);
    if (error != std::errc() || !std::isfinite(partial)) return std::nullopt;
    sum.Add(partial);
    at = next;
  }
  sum.plain_ = sum.Value();
  return sum;
}

}  // namespace kiv::portal
