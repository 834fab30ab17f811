#include "windows_api.h"

#include "platform/system_handle.h"

namespace platform {

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void OwnedHandle::Reset(SystemHandle handle) {
  // Kernel handles are small positive values; the pseudo-handles (negative) are never owned.
  if (handle_ > 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = handle;
}

}  // namespace platform
