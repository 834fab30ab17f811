#include "platform/named_marker.h"

#include "win32_text.h"

namespace platform {

namespace {

// Named mutexes in the session's own namespace: the programs of one desktop session meet, those
// of other sessions (other users, a service) never do. The system drops the name with the last
// handle, also on a crash.
std::wstring MutexName(const std::string& name) { return L"Local\\" + win32::Widen(name); }

// Every user counts as one: a session holds one user's programs, so there is no other user whose
// marker could be met beside ours, and no root either.
constexpr UserId kSessionUser = 1;

}  // namespace

NamedMarker::~NamedMarker() {
  if (handle_ > 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::unique_ptr<NamedMarker> NamedMarker::Create(const std::string& name, CreateResult& result) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(name).c_str());
  if (mutex == nullptr) {
    // A name of ours that we may not open is held all the same: two instances must never run.
    result = GetLastError() == ERROR_ACCESS_DENIED ? CreateResult::kAlreadyExists : CreateResult::kFailed;
    return nullptr;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    result = CreateResult::kAlreadyExists;
    return nullptr;
  }
  result = CreateResult::kCreated;
  return std::unique_ptr<NamedMarker>(new NamedMarker(reinterpret_cast<std::intptr_t>(mutex)));
}

bool NamedMarker::Exists(const std::string& name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, MutexName(name).c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

bool NamedMarker::HeldBy(const std::string& name, UserId user) { return user == kSessionUser && Exists(name); }

bool NamedMarker::HeldByAnyUser(const std::string& name) { return Exists(name); }

UserId NamedMarker::CurrentUser() { return kSessionUser; }

// A running program is brought forward through its window (found by its module), not through
// the marker: the marker carries no messages here.
bool NamedMarker::Send(const std::string& name, const std::string& message) {
  (void)name;
  (void)message;
  return false;
}

std::string NamedMarker::ReceivePending() { return {}; }

}  // namespace platform
