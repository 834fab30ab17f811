#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace shared {

// An array that grows in fixed blocks: appending never copies what is there, so a large table
// never needs its old and new storage at once, and holds at most one block more than it uses.
template <typename T, size_t kBlockShift = 16>
class ChunkedArray {
 public:
  static constexpr size_t kBlock = size_t{1} << kBlockShift;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void push_back(const T& value) {
    if ((size_ & (kBlock - 1)) == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
    blocks_.back()[size_ & (kBlock - 1)] = value;
    ++size_;
  }
  const T& operator[](size_t i) const { return blocks_[i >> kBlockShift][i & (kBlock - 1)]; }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace shared
