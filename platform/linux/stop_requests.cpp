#include "platform/stop_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

// Shared with the handler, so plain lock-free atomics and descriptors only.
std::atomic<int> g_received{0};
std::atomic<int> g_wake_write{-1};
int g_wake_read = -1;
struct sigaction g_previous_interrupt {};
struct sigaction g_previous_terminate {};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: a compare-exchange, a write to a pipe and _exit.
void OnStopSignal(int number) {
  const int saved_errno = errno;
  int none = 0;
  if (!g_received.compare_exchange_strong(none, number)) _exit(128 + number);
  const int wake = g_wake_write.load();
  if (wake >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

StopRequests::StopRequests() {
  g_received.store(0);
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wake_read = ends[0];
    g_wake_write.store(ends[1]);
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted, so a read or wait of the main thread does not fail on our account.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous_interrupt);
  sigaction(SIGTERM, &action, &g_previous_terminate);
}

StopRequests::~StopRequests() {
  sigaction(SIGINT, &g_previous_interrupt, nullptr);
  sigaction(SIGTERM, &g_previous_terminate, nullptr);
  const int wake = g_wake_write.exchange(-1);
  if (wake >= 0) close(wake);
  if (g_wake_read >= 0) close(g_wake_read);
  g_wake_read = -1;
}

StopKind StopRequests::Received() const {
  switch (g_received.load()) {
    case SIGINT: return StopKind::kInterrupt;
    case SIGTERM: return StopKind::kTerminate;
    default: return StopKind::kNone;
  }
}

int StopRequests::ExitCode(StopKind kind) {
  switch (kind) {
    case StopKind::kInterrupt: return 128 + SIGINT;
    case StopKind::kTerminate: return 128 + SIGTERM;
    case StopKind::kNone: break;
  }
  return 0;
}

SystemHandle StopRequests::Descriptor() const { return g_wake_read; }

}  // namespace platform
