// Bytes received and not yet read, in blocks: a request's body is held once,
// and each block is freed as soon as the reader has taken it, so a body costs
// its size while it is read into the request rather than twice that.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace kiv::portal {

class ByteQueue {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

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

  void Prepend(std::string bytes) {
    if (bytes.empty()) return;
    if (offset_ > 0) {
      blocks_.front().erase(0, offset_);
      offset_ = 0;
    }
    size_ += bytes.size();
    blocks_.push_front(std::move(bytes));
  }

 private:
  std::deque<std::string> blocks_;
  std::size_t offset_ = 0;  // bytes of the first block already taken
  std::size_t size_ = 0;
};

}  // namespace kiv::portal
