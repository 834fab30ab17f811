/*
 * Runs a Thread's Execute body on a std::thread that Resume starts once. SetPriority records the
 * wanted priority and applies it once Run has published the system thread identifier, and Run
 * applies an earlier request itself. Run then marks the body ended under end_mutex_ and signals
 * end_signal_. WaitFor watches that signal, calling a pump between short waits, before joining.
 * Destruction goes through TerminateAndWait.
 */
#include "platform/thread.h"

#include <chrono>

#include "windows_api.h"

namespace platform {

namespace {

// Unknown values fall back to normal priority.
int SystemPriorityFor(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::tpIdle: return THREAD_PRIORITY_IDLE;
    case ThreadPriority::tpLowest: return THREAD_PRIORITY_LOWEST;
    case ThreadPriority::tpLower: return THREAD_PRIORITY_BELOW_NORMAL;
    case ThreadPriority::tpNormal: return THREAD_PRIORITY_NORMAL;
    case ThreadPriority::tpHigher: return THREAD_PRIORITY_ABOVE_NORMAL;
    case ThreadPriority::tpHighest: return THREAD_PRIORITY_HIGHEST;
    case ThreadPriority::tpTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
  }
  return THREAD_PRIORITY_NORMAL;
}

}  // namespace

Thread::~Thread() { TerminateAndWait(); }

void Thread::Resume() {
  if (started_) return;
  started_ = true;
  // Console control events arrive on a thread of their own, so a worker's calls are never cut.
  thread_ = std::thread([this] { Run(); });
}

void Thread::Run() {
  // Published first, so a SetPriority racing the start either sees it or leaves the call below to
  // apply the request.
  tid_.store(static_cast<int>(GetCurrentThreadId()), std::memory_order_release);
  ApplyPriority();
  Execute();
  {
    // Set under the mutex so a waiter checking the predicate cannot miss the notification.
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
  // A body that has ended refused nothing; its thread identifier may already name another.
  if (BodyEnded()) return true;
  HANDLE thread = OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(tid));
  // An invalid-parameter failure means the identifier names no thread any more, and counts as
  // success.
  if (thread == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool set = SetThreadPriority(thread, SystemPriorityFor(Priority())) != 0;
  CloseHandle(thread);
  return set;
}

void Thread::WaitFor(const std::function<void()>& pump) {
  if (!started_) return;
  // Without a pump, the join below simply blocks.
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
