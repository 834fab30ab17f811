#include "platform/process_priority.h"

#include "windows_api.h"

namespace platform {

// A priority class belongs to the process, so the threads started earlier follow it.
bool SetProcessBelowNormal() { return SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) != 0; }

}  // namespace platform
