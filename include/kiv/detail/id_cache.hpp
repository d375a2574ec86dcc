// The storage of the collections keyed "I" & ID (the items cache, the icon
// cache): members in insertion order under their ID, found by ID in constant
// time, positions 1-based. The key is taken when a member is added; a later
// change of the member's ID does not move it. The cache owns its members.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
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
  bool Contains(std::int32_t id) const { return Locate(id) != kNone; }

  // False (and nothing added) when the ID is held.
  bool Add(std::int32_t id, std::shared_ptr<T> value) {
    if (Contains(id)) return false;
    if ((entries_.size() + 1) * 2 > slots_.size())
      Rehash(std::max<std::size_t>(16, slots_.size() * 2));
    entries_.push_back({id, std::move(value)});
    Place(id, entries_.size() - 1);
    return true;
  }

  std::shared_ptr<T> Find(std::int32_t id) const {
    const auto at = Locate(id);
    return at == kNone ? nullptr : entries_[at].value;
  }

  // 1-based; none out of range.
  std::shared_ptr<T> At(std::int64_t position) const {
    if (position < 1 || position > static_cast<std::int64_t>(entries_.size())) return nullptr;
    return entries_[static_cast<std::size_t>(position - 1)].value;
  }

  bool Remove(std::int32_t id) {
    const auto at = Locate(id);
    if (at == kNone) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    Rehash(slots_.size());
    return true;
  }

  // Room for count members. Grows at least by doubling, so that reserving a
  // few more members level after level costs no more than adding them.
  void Reserve(std::size_t count) {
    if (count > entries_.capacity()) entries_.reserve(std::max(count, entries_.capacity() * 2));
    std::size_t capacity = std::max<std::size_t>(16, slots_.size());
    while (capacity < count * 2) capacity *= 2;
    if (capacity != slots_.size()) Rehash(capacity);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Entry {
    std::int32_t id;
    std::shared_ptr<T> value;
  };
  // Open addressing with linear probing; position 0 marks a free slot.
  struct Slot {
    std::int32_t id = 0;
    std::uint32_t position = 0;  // index in entries_ + 1
  };

  std::size_t Home(std::int32_t id) const {
    std::uint64_t h = static_cast<std::uint32_t>(id) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
  }

  std::size_t Locate(std::int32_t id) const {
    if (slots_.empty()) return kNone;
    for (std::size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.position == 0) return kNone;
      if (slot.id == id) return slot.position - 1;
    }
  }

  void Place(std::int32_t id, std::size_t index) {
    std::size_t i = Home(id);
    while (slots_[i].position != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {id, static_cast<std::uint32_t>(index + 1)};
  }

  void Rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i) Place(entries_[i].id, i);
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

}  // namespace kiv::detail
