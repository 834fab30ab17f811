#include "platform/wake_event.h"

#include "windows_api.h"

namespace platform {

namespace {
HANDLE Native(SystemHandle handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

// A manual-reset event that is never reset: once set, every later wait returns at once.
WakeEvent::WakeEvent() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) fd_ = reinterpret_cast<SystemHandle>(event);
}

WakeEvent::~WakeEvent() {
  if (fd_ != kNoSystemHandle) CloseHandle(Native(fd_));
}

void WakeEvent::Set() {
  if (fd_ != kNoSystemHandle) SetEvent(Native(fd_));
}

bool WakeEvent::IsSet() const { return WaitFor(0); }

bool WakeEvent::WaitFor(uint32_t milliseconds) const {
  if (fd_ == kNoSystemHandle) {
    ::Sleep(milliseconds);
    return false;
  }
  return WaitForSingleObject(Native(fd_), milliseconds) == WAIT_OBJECT_0;
}

}  // namespace platform
