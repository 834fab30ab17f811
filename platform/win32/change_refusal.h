#pragma once
#include "platform/change_outcome.h"
#include "windows_api.h"

namespace platform::win32 {

// Why the system refused a change (a failed open, FSCTL_SET_COMPRESSION or FSCTL_MOVE_FILE).
ChangeOutcome RefusalFor(DWORD error);

}  // namespace platform::win32
