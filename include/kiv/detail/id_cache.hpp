// The storage of the collections keyed "I" & ID (the items cache, the icon
// cache): members in insertion order under their ID, found by ID in constant
// time, positions 1-based. The key is taken when a member is added; a later
// change of the member's ID does not move it. The cache owns its members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kiv::detail {

template <class T>
class IdCache {
 public:
  // Walks the members by position, so members added while a loop runs are
  // visited too and removals never invalidate it.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::shared_ptr<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::shared_ptr<T>;

    Iterator() = default;
    Iterator(const IdCache* cache, std::size_t position) : cache_(cache), position_(position) {}
    std::shared_ptr<T> operator*() const {
      return cache_->At(static_cast<std::int64_t>(position_) + 1);
    }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    void operator++(int) { ++position_; }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      return a.AtEnd() == b.AtEnd() && (a.AtEnd() || a.position_ == b.position_);
    }

   private:
    bool AtEnd() const { return !cache_ || position_ >= cache_->Size(); }
    const IdCache* cache_ = nullptr;
    std::size_t position_ = 0;
  };

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, static_cast<std::size_t>(-1)); }

  std::size_t Size() const { return entries_.size(); }
  bool Contains(std::int32_t id) const { return index_.contains(id); }

  // False (and nothing added) when the ID is held.
  bool Add(std::int32_t id, std::shared_ptr<T> value) {
    if (!index_.emplace(id, entries_.size()).second) return false;
    entries_.push_back({id, std::move(value)});
    return true;
  }

  std::shared_ptr<T> Find(std::int32_t id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : entries_[it->second].item;
  }

  // 1-based; none out of range.
  std::shared_ptr<T> At(std::int64_t position) const {
    if (position < 1 || position > static_cast<std::int64_t>(entries_.size())) return nullptr;
    return entries_[static_cast<std::size_t>(position - 1)].item;
  }

  bool Remove(std::int32_t id) {
    const auto it = index_.find(id);
    if (it == index_.end()) return false;
    const std::size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = at; i < entries_.size(); ++i) index_[entries_[i].id] = i;
    return true;
  }

  void Reserve(std::size_t count) {
    entries_.reserve(count);
    index_.reserve(count);
  }

 private:
  struct Entry {
    std::int32_t id;
    std::shared_ptr<T> item;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::int32_t, std::size_t> index_;
};

}  // namespace kiv::detail
