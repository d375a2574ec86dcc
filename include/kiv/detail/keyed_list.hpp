// The ordered, keyed member list of the library's collections: members keep
// insertion order, keys compare without regard to letter case (KeysEqual),
// positions are 1-based, and a missing key or position gives an empty
// pointer rather than an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/variant.hpp"

namespace kiv::detail {

template <class T>
class KeyedList {
 public:
  using const_iterator = typename std::vector<std::shared_ptr<T>>::const_iterator;

  std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }

  // Appends value under key; false (and nothing added) when the key is held.
  bool Add(std::string key, std::shared_ptr<T> value) {
    if (Position(key) >= 0) return false;
    keys_.push_back(std::move(key));
    values_.push_back(std::move(value));
    return true;
  }

  std::shared_ptr<T> Find(std::string_view key) const {
    const auto at = Position(key);
    return at < 0 ? nullptr : values_[static_cast<std::size_t>(at)];
  }

  std::shared_ptr<T> At(std::int32_t position) const {
    if (position < 1 || position > Count()) return nullptr;
    return values_[static_cast<std::size_t>(position - 1)];
  }

  // A text finds by key, a number (or date) by position; anything else, or a
  // number that does not convert, finds nothing.
  std::shared_ptr<T> Lookup(const Variant& key) const {
    if (const auto* text = key.Get<std::string>()) return Find(*text);
    if (!key.IsNumber() && key.Type() != VarType::Date) return nullptr;
    try {
      return At(CLng(key));
    } catch (...) {
      return nullptr;
    }
  }

  // Removes the member under key; false when there is none.
  bool Remove(std::string_view key) {
    const auto at = Position(key);
    if (at < 0) return false;
    keys_.erase(keys_.begin() + at);
    values_.erase(values_.begin() + at);
    return true;
  }

  void Clear() {
    keys_.clear();
    values_.clear();
  }

  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }

 private:
  std::ptrdiff_t Position(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (KeysEqual(keys_[i], key)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  std::vector<std::string> keys_;
  std::vector<std::shared_ptr<T>> values_;
};

}  // namespace kiv::detail
