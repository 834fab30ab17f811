/*
 * Gives the process's full command line, narrowed from wide text, or empty when absent.
 */
#include "platform/process_command_line.h"

#include "win32_text.h"

namespace platform {

std::string ProcessCommandLine() {
  const wchar_t* line = GetCommandLineW();
  return line == nullptr ? std::string() : win32::Narrow(line);
}

}  // namespace platform
