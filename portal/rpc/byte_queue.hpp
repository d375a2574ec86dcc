// Bytes received and not yet read, in blocks: a request's body is held once,
// and each block is freed as soon as the reader has taken it, so a body costs
// its size while it is read into the request rather than twice that.
//
// Blocks of 64 KiB and more are mappings of their own (PageAllocator), so the
// memory of a body goes back to the system the moment its block is freed:
// bodies held by many connections at once do not leave a heap behind that
// stays resident after they are gone.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>

namespace kiv::portal {

// Allocates from the heap below 64 KiB and in mappings of its own above
// (std::bad_alloc when the system has no mapping left).
template <class T>
struct PageAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedBytes = 64 * 1024;

  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const auto bytes = n * sizeof(T);
    if (bytes >= kMappedBytes) {
      void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(at);
    }
    return static_cast<T*>(::operator new(bytes));
  }

  void deallocate(T* at, std::size_t n) {
    const auto bytes = n * sizeof(T);
    if (bytes >= kMappedBytes) {
      munmap(at, bytes);
    } else {
      ::operator delete(at);
    }
  }

  template <class U>
  bool operator==(const PageAllocator<U>&) const {
    return true;
  }
};

class ByteQueue {
 public:
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  void Append(std::string_view bytes) {
    size_ += bytes.size();
    while (!bytes.empty()) {
      if (blocks_.empty() || blocks_.back().size() >= kBlockBytes) {
        blocks_.emplace_back();
        // The first block grows with a small request; later ones are whole.
        if (blocks_.size() > 1) blocks_.back().reserve(kBlockBytes);
      }
      auto& block = blocks_.back();
      auto n = std::min(bytes.size(), kBlockBytes - block.size());
      block.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }

  // A copy of the first n bytes (all when fewer).
  std::string Front(std::size_t n) const {
    std::string out;
    out.reserve(std::min(n, size_));
    std::size_t skip = offset_;
    for (const auto& block : blocks_) {
      if (out.size() >= n) break;
      auto piece = std::string_view(block).substr(skip);
      skip = 0;
      out.append(piece.substr(0, n - out.size()));
    }
    return out;
  }

  // Moves up to size bytes from the front into data; returns how many.
  std::size_t Take(char* data, std::size_t size) {
    std::size_t taken = 0;
    while (taken < size && !blocks_.empty()) {
      auto& block = blocks_.front();
      auto n = std::min(size - taken, block.size() - offset_);
      if (data) std::memcpy(data + taken, block.data() + offset_, n);
      taken += n;
      offset_ += n;
      if (offset_ == block.size()) {
        blocks_.pop_front();
        offset_ = 0;
      }
    }
    size_ -= taken;
    return taken;
  }

  void Drop(std::size_t n) { Take(nullptr, n); }

  void Prepend(std::string_view bytes) {
    if (bytes.empty()) return;
    if (offset_ > 0) {
      blocks_.front().erase(0, offset_);
      offset_ = 0;
    }
    size_ += bytes.size();
    blocks_.emplace_front(bytes);
  }

 private:
  using Block = std::basic_string<char, std::char_traits<char>, PageAllocator<char>>;
  std::deque<Block> blocks_;
  std::size_t offset_ = 0;  // bytes of the first block already taken
  std::size_t size_ = 0;
};

}  // namespace kiv::portal
