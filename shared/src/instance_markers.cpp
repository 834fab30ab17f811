#include "shared/instance_markers.h"

#include <cstdio>

namespace shared {

namespace {

using Result = platform::NamedMarker::CreateResult;
constexpr platform::UserId kRoot = 0;
// A Velnor sees the request within its 2-second check; beyond that it is stuck or no Velnor.
constexpr int kOtherUsersWaitMs = 5000;

std::string SquatNotice(const std::string& name, Result result, const char* consequence) {
  const std::string held = "another user holds the name \"" + name + "\"";
  if (result == Result::kCreatedAside) return held + "; a spare name is used instead";
  return held + " and its spares; " + consequence;
}

}  // namespace

void TPreviousInstance::CheckRunning(const std::string& name) {
  Result result;
  MutexHandle = platform::NamedMarker::Create(name, result);
  // A name that cannot be taken at all counts as taken: two instances must never both run.
  AlreadyRunning = result == Result::kAlreadyExists || result == Result::kFailed;
  if (result == Result::kCreatedAside || result == Result::kHeldByOthers) {
    Notice = SquatNotice(name, result, "running without single-instance protection");
  }
}

bool ProbeMutex(const std::string& name) { return platform::NamedMarker::Exists(name); }

bool ProbeForWatcher(const std::string& name) {
  if (platform::NamedMarker::Exists(name)) return true;
  if (platform::NamedMarker::CurrentUser() != kRoot) return platform::NamedMarker::HeldBy(name, kRoot);
  return name == kQuobranMarker && platform::NamedMarker::HeldByAnyUser(name);
}

void UnloadWatcher(TPreviousInstance& instance, platform::Clock& clock) {
  instance.AlreadyRunning = false;
  for (;;) {
    Result result;
    instance.MutexHandle = platform::NamedMarker::Create(kUnloadWatcherMarker, result);
    if (result == Result::kCreated) break;
    if (result == Result::kCreatedAside || result == Result::kHeldByOthers) {
      instance.Notice = SquatNotice(kUnloadWatcherMarker, result, "the watcher cannot be asked to end");
      if (result == Result::kCreatedAside) break;
      return;
    }
    // Another compressor holds the request: wait until it has seen the watcher go. A name that
    // cannot be made at all is tried again, a little later rather than in a busy loop.
    clock.Sleep(result == Result::kAlreadyExists ? 1000 : 50);
  }
  while (ProbeMutex(kVelnorMarker)) clock.Sleep(1000);
  // Root's request ends every user's Velnor too, each at its next check. Their markers are only
  // waited for a while: any user can hold a name of its own forever, and must not stall root.
  if (platform::NamedMarker::CurrentUser() == kRoot) {
    int waited = 0;
    for (; waited < kOtherUsersWaitMs && platform::NamedMarker::HeldByAnyUser(kVelnorMarker); waited += 1000) {
      clock.Sleep(1000);
    }
    if (waited >= kOtherUsersWaitMs) instance.Notice = "a Velnor of another user did not end on the request";
  }
  instance.MutexHandle.reset();
}

void TellNotice(TPreviousInstance& instance, const char* program) {
  if (instance.Notice.empty()) return;
  std::fprintf(stderr, "%s: %s\n", program, instance.Notice.c_str());
  instance.Notice.clear();
}

}  // namespace shared
