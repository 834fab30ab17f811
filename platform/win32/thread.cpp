#include "platform/thread.h"


#include "windows_api.h"

namespace platform {

namespace {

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

void Thread::Resume() {
  if (started_) return;
  started_ = true;
  // Console control events arrive on a thread of their own, so a worker's calls are never cut.
  thread_ = std::thread([this] { Run(); });
}

int Thread::CurrentThreadNumber() { return static_cast<int>(GetCurrentThreadId()); }

bool Thread::ApplyPriority() {
  const int tid = tid_.load(std::memory_order_acquire);
  if (tid == 0 || !priority_set_.load(std::memory_order_acquire)) return true;
  // A body that has ended refused nothing; its thread identifier may already name another.
  if (BodyEnded()) return true;
  HANDLE thread = OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(tid));
  if (thread == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool set = SetThreadPriority(thread, SystemPriorityFor(Priority())) != 0;
  CloseHandle(thread);
  return set;
}

}  // namespace platform
