/*
 * Test helpers for running a program as a child process. ChildProcess forks, sends the child's
 * stdout and stderr to an appended output file, and execs argv[0] with the parent's environment
 * plus extra entries. Its exit status is collected through WaitExit, which Running and the
 * destructor reuse; once status_ is set, no further waiting or signalling happens. IsolateMarkers
 * moves the test process into a new network namespace once and caches why it could not, and
 * Eventually polls a condition until a deadline.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testing_support {

std::string IsolateMarkers() {
  // Runs once per process; an empty string means isolated, anything else is the reason it could
  // not be.
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("needs root to isolate the instance markers (run scripts/test as root)");
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return std::string();
  }();
  return why;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& output) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  // Extra entries are appended after the inherited ones.
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> args, envp;
  // The pointer arrays are built before fork, so the child only calls open, dup2 and execve.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // O_CLOEXEC closes the opened descriptor at exec, while the dup2 copies on stdout and stderr
    // stay open.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execve(args[0], args.data(), envp.data());
    // 127 when execve fails; _exit skips the parent's atexit handlers and stdio flushing in the
    // child.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  // SIGTERM first: runuser passes it on to the program it runs, where a SIGKILL would leave that
  // program running on its own.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGTERM);
    if (WaitExit(std::chrono::seconds(5))) return;
    kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(10));
  }
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      // The exit code for a normal exit, otherwise -1 minus the signal, e.g. SIGKILL (9) gives
      // -10, never clashing with 0 to 255.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool ChildProcess::Running() { return !WaitExit(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last check after the deadline, so a condition that turns true late still counts.
  return done();
}

}  // namespace testing_support
