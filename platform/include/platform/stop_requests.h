#pragma once
#include "platform/system_handle.h"

namespace platform {

// What the system asked for when it asked the process to end: an interrupt from the terminal
// (Ctrl+C) or a polite end (kill, a service stop, the end of a session).
enum class StopKind { kNone, kInterrupt, kTerminate };

// Catches the system's requests that the process end, from construction to destruction; one
// object per process at a time. The first request is only recorded and wakes Descriptor(), so the
// program ends at a point of its own choosing; a second one while it does so ends the process at
// once, with the exit code of that request. Worker threads (platform::Thread) never take these
// requests: a system call under way on them is never cut short by one.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // The first request received, kNone before any.
  StopKind Received() const;
  // The code a shell reports for a program ended by such a request: 130 and 143 on Linux.
  static int ExitCode(StopKind kind);
  // Ready (readable) from the first request on, for an event loop's notifier; never read by us.
  SystemHandle Descriptor() const;
};

}  // namespace platform
