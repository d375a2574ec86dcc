// Reads JSON text into a document, quickly and safely: strict RFC 8259
// grammar, strings checked to be UTF-8, nesting and the number of values
// bounded by a budget. Raises DecodeError for anything else, BudgetError (a
// DecodeError) when the text holds more values than allowed; never reads past
// the text, and stops as soon as the budget is spent, so a document costs at
// most about 16 bytes per value of its budget beyond its texts.
#pragma once

#include <cstddef>
#include <string_view>

#include "wire/variant_json.hpp"

namespace kiv::wire {

struct JsonBudget {
  int maxDepth = 0;  // arrays and objects inside each other
  // Values the document may hold. Every value counts 1, an object 4 more and
  // each member 4 (its name and tree node cost about four values' memory).
  std::size_t maxValues = 0;
};

Json ReadJson(std::string_view text, const JsonBudget& budget);
// Depth only: values unbounded.
Json ReadJson(std::string_view text, int maxDepth);

// Frees a document's values in place, children first, and leaves it null.
// The document's own destructor first moves every child of an array or
// object into a second vector (to avoid deep recursion), which for a large
// document doubles its memory for a moment; documents read here are only
// as deep as their budget allows.
void ReleaseJson(Json& document);

// Releases a document when it goes out of scope.
class JsonRelease {
 public:
  explicit JsonRelease(Json& document) : document_(document) {}
  ~JsonRelease() { ReleaseJson(document_); }
  JsonRelease(const JsonRelease&) = delete;
  JsonRelease& operator=(const JsonRelease&) = delete;

 private:
  Json& document_;
};

}  // namespace kiv::wire
