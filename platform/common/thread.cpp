#include "platform/thread.h"

#include <chrono>

namespace platform {

// What every system shares; starting a thread and setting its priority are the system's own.

Thread::~Thread() {
  // A derived class that forgot to wait has already lost its members; still, never leave a
  // joinable std::thread behind.
  TerminateAndWait();
}

void Thread::Run() {
  tid_.store(CurrentThreadNumber(), std::memory_order_release);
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
