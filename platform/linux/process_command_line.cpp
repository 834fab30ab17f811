#include "platform/process_command_line.h"

#include <fstream>
#include <iterator>

namespace platform {

std::string ProcessCommandLine() {
  // The kernel keeps the arguments as they were passed, each ended by a NUL.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return text;
}

}  // namespace platform
