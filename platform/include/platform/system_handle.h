#pragma once
#include <cstdint>

namespace platform {

// What the system names an open file, folder or event by (a descriptor on Linux, a HANDLE on
// Windows). Only our own platform code looks inside; an event loop takes it as it is (Qt's socket
// notifier takes a qintptr).
using SystemHandle = std::intptr_t;
inline constexpr SystemHandle kNoSystemHandle = -1;

// Owns a system handle; closes it once.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(SystemHandle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Reset(); }

  SystemHandle Get() const { return handle_; }
  bool Valid() const { return handle_ >= 0; }
  SystemHandle Release() {
    const SystemHandle handle = handle_;
    handle_ = kNoSystemHandle;
    return handle;
  }
  void Reset(SystemHandle handle = kNoSystemHandle);

 private:
  SystemHandle handle_ = kNoSystemHandle;
};

}  // namespace platform
