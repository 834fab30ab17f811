/*
 * Runs shell command lines through popen and collects what they print. RunCli also sets
 * QUOBRAN_HOME, sends standard error to a file in the home and reads that file back once the
 * process has ended.
 */
#include "cli_run.h"

#include <sys/wait.h>

#include <cstdio>

#include "temp_dir.h"

namespace testing_support {

// `home` is used as a plain prefix, so it must end with a slash. If popen fails, the result keeps
// exit_code -1 and empty texts. A process ended by a signal also reports -1.
CliRun RunCli(const std::string& cli, const std::string& home, const std::string& arguments) {
  const std::string err_path = home + "stderr";
  CliRun run;
  FILE* pipe = popen(("QUOBRAN_HOME='" + home + "' " + cli + " " + arguments + " 2>'" + err_path + "'").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, read);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(err_path);
  return run;
}

// The exit status from pclose is dropped, so callers get only the printed text.
std::string CaptureOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  pclose(pipe);
  return out;
}

}  // namespace testing_support
