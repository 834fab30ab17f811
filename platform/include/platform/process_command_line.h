#pragma once
#include <string>

namespace platform {

// This process's whole command line, program path included, arguments joined by blanks.
std::string ProcessCommandLine();

}  // namespace platform
