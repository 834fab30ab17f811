#include "platform/stop_requests.h"

#include <atomic>

#include "windows_api.h"

namespace platform {

namespace {

// What the console asked for, read by the handler's own thread and the main thread.
std::atomic<int> g_received{0};
std::atomic<HANDLE> g_wake{nullptr};
constexpr int kInterruptCode = 130;
constexpr int kTerminateCode = 143;

StopKind KindOf(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? StopKind::kInterrupt : StopKind::kTerminate;
}

// The console runs this on a thread of its own. A close, log-off or shut-down ends the process
// once the handler returns, so for those the handler waits a little for the program to end
// itself (the system allows a few seconds).
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const StopKind kind = KindOf(event);
  int none = 0;
  if (!g_received.compare_exchange_strong(none, static_cast<int>(kind))) {
    ExitProcess(static_cast<UINT>(StopRequests::ExitCode(kind)));
  }
  if (HANDLE wake = g_wake.load()) SetEvent(wake);
  if (kind == StopKind::kTerminate) ::Sleep(4000);
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() {
  g_received.store(0);
  g_wake.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  if (HANDLE wake = g_wake.exchange(nullptr)) CloseHandle(wake);
}

StopKind StopRequests::Received() const { return static_cast<StopKind>(g_received.load()); }

// Windows has no such convention of its own; the shell's numbers are kept, so scripts meet one set.
int StopRequests::ExitCode(StopKind kind) {
  switch (kind) {
    case StopKind::kInterrupt: return kInterruptCode;
    case StopKind::kTerminate: return kTerminateCode;
    case StopKind::kNone: break;
  }
  return 0;
}

SystemHandle StopRequests::Descriptor() const {
  HANDLE wake = g_wake.load();
  return wake == nullptr ? kNoSystemHandle : reinterpret_cast<SystemHandle>(wake);
}

}  // namespace platform
