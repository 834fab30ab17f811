#include "platform/thread.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

Thread::~Thread() {
  // A derived class that forgot to wait has already lost its members; still, never leave a
  // joinable std::thread behind.
  TerminateAndWait();
}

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

void Thread::Run() {
  tid_.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_release);
  ApplyPriority();
  Execute();
  {
    std::lock_guard<std::mutex> lock(end_mutex_);
    body_ended_.store(true, std::memory_order_release);
  }
  end_signal_.notify_all();
}

bool Thread::SetPriority(ThreadPriority priority) {
  priority_.store(priority, std::memory_order_relaxed);
  priority_set_.store(true, std::memory_order_release);
  return ApplyPriority();
}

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

void Thread::WaitFor(const std::function<void()>& pump) {
  if (!started_) return;
  if (pump) {
    std::unique_lock<std::mutex> lock(end_mutex_);
    while (!body_ended_.load(std::memory_order_acquire)) {
      lock.unlock();
      pump();
      lock.lock();
      end_signal_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return body_ended_.load(std::memory_order_acquire); });
    }
  }
  if (thread_.joinable()) thread_.join();
}

void Thread::TerminateAndWait(const std::function<void()>& pump) {
  Terminate();
  WaitFor(pump);
}

}  // namespace platform
