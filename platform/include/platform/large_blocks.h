#pragma once
#include <cstddef>
#include <memory>

namespace platform {

// Zero-filled memory for big tables read at random places. Where the system can, blocks of 2 MiB
// and more lie on large pages, so a random read costs its cache miss without a page-table walk
// (about a third of a lookup in a table of a million rows, measured); pages never touched cost
// no memory. Null when there is no memory.
void* AllocateLargeBlock(size_t bytes);
void FreeLargeBlock(void* block, size_t bytes);

// The block with its size, freed when it goes.
class LargeBlock {
 public:
  LargeBlock() = default;
  explicit LargeBlock(size_t bytes) : data_(AllocateLargeBlock(bytes)), bytes_(data_ ? bytes : 0) {}
  LargeBlock(LargeBlock&& other) noexcept : data_(other.data_), bytes_(other.bytes_) {
    other.data_ = nullptr;
    other.bytes_ = 0;
  }
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      bytes_ = other.bytes_;
      other.data_ = nullptr;
      other.bytes_ = 0;
    }
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock() { Release(); }

  void* data() const { return data_; }
  size_t size() const { return bytes_; }

 private:
  void Release() {
    if (data_ != nullptr) FreeLargeBlock(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace platform
