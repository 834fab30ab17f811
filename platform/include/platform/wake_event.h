#pragma once
#include <cstdint>

#include "platform/system_handle.h"

namespace platform {

// A one-way signal another thread can wait on, alone or together with a system handle: once set
// it stays set. It lets a stop request end a wait at once instead of at the next timeout or event.
class WakeEvent {
 public:
  WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  ~WakeEvent();

  void Set();
  bool IsSet() const;
  // Waits up to `milliseconds`; true when the event is (or becomes) set.
  bool WaitFor(uint32_t milliseconds) const;
  // For the system's own waits (poll on Linux): ready once the event is set.
  SystemHandle Descriptor() const { return fd_; }

 private:
  SystemHandle fd_ = kNoSystemHandle;
};

}  // namespace platform
