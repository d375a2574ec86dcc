// A sum of doubles kept exactly (as non-overlapping partial sums) and
// rounded once, to the nearest double, when it is read. The rounded value
// depends only on the exact sum, not on the order of the additions, so a sum
// assembled from the sums of parts (the rollups' buckets) gives the very
// double that adding every value one by one gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::portal {

class ExactSum {
 public:
  void Add(double value);
  // Adds the exact sum of other.
  void Merge(const ExactSum& other);
  void Clear();

  // The exact sum rounded to the nearest double (ties to even), +0.0 for a
  // zero sum. Once inexact: the values added one by one in the order they
  // came.
  double Value() const;
  // False after an infinite or NaN value, or a partial sum beyond the
  // largest double: then Value depends on the order of the additions.
  bool Exact() const { return exact_; }

  // The partial sums as text (shortest round-trip numbers separated by
  // spaces), for an exact sum only; FromText reads it back (nullopt for a
  // text that is not one).
  std::string Text() const;
  static std::optional<ExactSum> FromText(std::string_view text);

 private:
  // Non-overlapping, in increasing magnitude.
  std::vector<double> partials_;
  double plain_ = 0.0;
  bool exact_ = true;
};

}  // namespace kiv::portal
