/*
 * Lets a worker run a function on the pumping thread and block until it has run. RunSync queues a
 * pointer to a Call on its own stack, so it must wait for done. Pump runs each call unlocked so
 * that it may reach the dispatcher again.
 */
#include "platform/dispatcher.h"

namespace platform {

void QueuedDispatcher::RunSync(const std::function<void()>& function) {
  Call call{&function};
  std::unique_lock<std::mutex> lock(mutex_);
  pending_.push_back(&call);
  arrived_.notify_all();
  done_.wait(lock, [&call] { return call.done; });
}

void QueuedDispatcher::Pump() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!pending_.empty()) {
    Call* call = pending_.front();
    pending_.pop_front();
    lock.unlock();
    (*call->function)();
    lock.lock();
    call->done = true;
    done_.notify_all();
  }
}

void QueuedDispatcher::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  arrived_.notify_all();
}

void QueuedDispatcher::PumpFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, timeout, [this] { return woken_ || !pending_.empty(); });
    // Cleared on a timeout, a call or a Wake alike.
    woken_ = false;
  }
  Pump();
}

}  // namespace platform
