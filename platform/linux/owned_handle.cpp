/*
 * Moves pass the other's handle through Release into Reset, which closes any held descriptor
 * before keeping the new one.
 */
#include <unistd.h>

#include "platform/system_handle.h"

namespace platform {

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

void OwnedHandle::Reset(SystemHandle handle) {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = handle;
}

}  // namespace platform
