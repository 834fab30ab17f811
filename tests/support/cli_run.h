#pragma once
// quobran-cli run the way a shell user runs it, for the tests that read what it printed.
#include <string>

namespace testing_support {

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `cli` with QUOBRAN_HOME=`home` and `arguments` (shell words, quoted by the caller): standard
// output captured, standard error through a file in `home`.
CliRun RunCli(const std::string& cli, const std::string& home, const std::string& arguments);

// Standard output of a shell command.
std::string CaptureOutput(const std::string& command);

}  // namespace testing_support
