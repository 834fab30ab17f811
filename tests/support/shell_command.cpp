/*
 * Runs a command through std::system and reduces the wait status to an exit code.
 */
#include "shell_command.h"

#include <sys/wait.h>

#include <cstdlib>

namespace testing_support {

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell that ended by a signal, not by exiting, gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
