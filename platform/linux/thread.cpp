#include "platform/thread.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;

int NiceFor(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::tpIdle: return 19;
    case ThreadPriority::tpLowest: return 19;
    case ThreadPriority::tpLower: return 5;
    case ThreadPriority::tpNormal: return 0;
    case ThreadPriority::tpHigher: return -5;
    case ThreadPriority::tpHighest: return -10;
    case ThreadPriority::tpTimeCritical: return -15;
  }
  return 0;
}

}  // namespace

void Thread::Resume() {
  if (started_) return;
  started_ = true;
  // The stop requests (SIGINT, SIGTERM) are the main thread's: on a worker their delivery would
  // cut short the system call under way (btrfs abandons a defragmentation on a pending signal).
  // The new thread inherits the mask in force when it is made, so there is no moment unguarded.
  sigset_t stop_requests, previous;
  sigemptyset(&stop_requests);
  sigaddset(&stop_requests, SIGINT);
  sigaddset(&stop_requests, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_requests, &previous);
  thread_ = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

int Thread::CurrentThreadNumber() { return static_cast<int>(syscall(SYS_gettid)); }

bool Thread::ApplyPriority() {
  const int tid = tid_.load(std::memory_order_acquire);
  if (tid == 0 || !priority_set_.load(std::memory_order_acquire)) return true;
  const ThreadPriority priority = Priority();
  // A lower nice value needs CAP_SYS_NICE (or a raised RLIMIT_NICE): a plain user's thread, once
  // at 19, stays there (EACCES). A thread that has ended meanwhile (ESRCH) refused nothing.
  const bool nice_set = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority)) == 0 || errno == ESRCH;
  const bool idle_io = priority == ThreadPriority::tpLowest || priority == ThreadPriority::tpIdle;
  const int io = idle_io ? (kIoprioClassIdle << kIoprioClassShift)
                         : ((kIoprioClassBestEffort << kIoprioClassShift) | 4);
  const bool io_set = syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, io) == 0 || errno == ESRCH;
  return nice_set && io_set;
}

}  // namespace platform
