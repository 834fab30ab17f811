#include "platform/named_marker.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace platform {

namespace {

// Abstract socket names carry no permissions: any local user may bind "@Quobran.0". So a marker
// counts only when its listener's credentials (SO_PEERCRED on our connection, which the kernel
// copies from the listener when it called listen) name the marker's user, and a holder whose name
// is taken falls back to a spare. Abstract names are kept all the same: the kernel drops them with
// the holder, also on a crash, and they need no folder that every user (root included) has.
constexpr int kSpareNames = 3;
constexpr size_t kMaxMessage = 256;
// Between a holder's bind and its listen, its name refuses connections like a squatter's that
// never listens: a name is given that long to start listening before it counts as somebody else's.
constexpr int kSettleTries = 20;
constexpr auto kSettlePause = std::chrono::milliseconds(5);
constexpr int kMessageWaitMicroseconds = 200000;
constexpr int kMaxConnectionsPerCall = 64;

struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// "@<name>.<uid>", spares "@<name>.<uid>.<n>": the leading NUL makes the name abstract.
Address AddressFor(const std::string& name, UserId user, int spare) {
  Address made;
  made.address.sun_family = AF_UNIX;
  std::string abstract = name + "." + std::to_string(user);
  // Appended piece by piece: "." + a temporary trips g++ 12's -Wrestrict at -O3.
  if (spare > 0) {
    abstract += '.';
    abstract += std::to_string(spare);
  }
  const size_t length = std::min(abstract.size(), sizeof made.address.sun_path - 1);
  std::memcpy(made.address.sun_path + 1, abstract.data(), length);
  made.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  return made;
}

int NewSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

bool PeerIs(int fd, UserId user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == user;
}

enum class Holder { kNone, kUser, kOther };

// Who listens on `address`. A unix connect never waits; a full backlog (EAGAIN) hides the
// listener's credentials and so never counts as the user's: our holders take their connections
// and listen with a backlog no probing fills. With kUser, `connection` keeps the connection.
Holder Probe(const Address& address, UserId user, int* connection = nullptr) {
  const int fd = NewSocket();
  if (fd < 0) return Holder::kNone;
  if (connect(fd, address.get(), address.length) != 0) {
    const int error = errno;
    close(fd);
    return error == EAGAIN ? Holder::kOther : Holder::kNone;
  }
  const bool ours = PeerIs(fd, user);
  if (ours && connection != nullptr) {
    *connection = fd;
  } else {
    close(fd);
  }
  return ours ? Holder::kUser : Holder::kOther;
}

// This user's holder of `name`, any of its spellings; the connection when `connection` is given.
bool FindHolder(const std::string& name, UserId user, int* connection = nullptr) {
  for (int spare = 0; spare <= kSpareNames; ++spare) {
    if (Probe(AddressFor(name, user, spare), user, connection) == Holder::kUser) return true;
  }
  return false;
}

// The users whose spelling of `name` is bound now, from the kernel's list of this network
// namespace's unix sockets (world-readable; abstract names show with a leading '@').
std::set<UserId> UsersWithNameBound(const std::string& name) {
  std::set<UserId> users;
  std::ifstream table("/proc/net/unix");
  const std::string prefix = "@" + name + ".";
  for (std::string line; std::getline(table, line);) {
    const size_t at = line.rfind(' ');
    if (at == std::string::npos || line.compare(at + 1, prefix.size(), prefix) != 0) continue;
    const std::string rest = line.substr(at + 1 + prefix.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    const std::string uid = rest.substr(0, digits);
    if (uid.empty() || uid.size() > 10 || (digits != std::string::npos && rest[digits] != '.')) continue;
    const unsigned long long value = std::stoull(uid);
    if (value <= UINT32_MAX) users.insert(static_cast<UserId>(value));
  }
  return users;
}

enum class Bound { kOurs, kUsersAlready, kOthers, kFailed };

// Binds and listens on `address` with `fd`; else says who has it.
Bound BindOrIdentify(int fd, const Address& address, UserId user) {
  for (int attempt = 0; attempt < kSettleTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kSettlePause);
    if (bind(fd, address.get(), address.length) == 0) return listen(fd, SOMAXCONN) == 0 ? Bound::kOurs : Bound::kFailed;
    if (errno != EADDRINUSE) return Bound::kFailed;
    switch (Probe(address, user)) {
      case Holder::kUser: return Bound::kUsersAlready;
      case Holder::kOther: return Bound::kOthers;
      case Holder::kNone: break;  // bound and not listening yet, or just released
    }
  }
  return Bound::kOthers;
}

}  // namespace

NamedMarker::~NamedMarker() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

UserId NamedMarker::CurrentUser() { return geteuid(); }

std::unique_ptr<NamedMarker> NamedMarker::Create(const std::string& name, CreateResult& result) {
  const UserId user = CurrentUser();
  for (int spare = 0; spare <= kSpareNames; ++spare) {
    const int fd = NewSocket();
    if (fd < 0) {
      result = CreateResult::kFailed;
      return nullptr;
    }
    switch (BindOrIdentify(fd, AddressFor(name, user, spare), user)) {
      case Bound::kOthers: close(fd); continue;
      case Bound::kUsersAlready: close(fd); result = CreateResult::kAlreadyExists; return nullptr;
      case Bound::kFailed: close(fd); result = CreateResult::kFailed; return nullptr;
      case Bound::kOurs: break;
    }
    // A spare further on may hold an instance that started while this name was somebody else's.
    // Of two instances that took two spellings at once, the one on the later spelling wins.
    for (int later = spare + 1; later <= kSpareNames; ++later) {
      if (Probe(AddressFor(name, user, later), user) == Holder::kUser) {
        close(fd);
        result = CreateResult::kAlreadyExists;
        return nullptr;
      }
    }
    result = spare == 0 ? CreateResult::kCreated : CreateResult::kCreatedAside;
    return std::unique_ptr<NamedMarker>(new NamedMarker(fd));
  }
  result = CreateResult::kHeldByOthers;
  return nullptr;
}

bool NamedMarker::Exists(const std::string& name) { return FindHolder(name, CurrentUser()); }

bool NamedMarker::HeldBy(const std::string& name, UserId user) { return FindHolder(name, user); }

bool NamedMarker::HeldByAnyUser(const std::string& name) {
  // A name is only a claim: each counts when its holder really is the user it names.
  for (const UserId user : UsersWithNameBound(name)) {
    if (FindHolder(name, user)) return true;
  }
  return false;
}

bool NamedMarker::Send(const std::string& name, const std::string& message) {
  int fd = -1;
  if (!FindHolder(name, CurrentUser(), &fd)) return false;
  [[maybe_unused]] const ssize_t sent = send(fd, message.data(), std::min(message.size(), kMaxMessage), MSG_NOSIGNAL);
  close(fd);
  return true;
}

std::string NamedMarker::ReceivePending() {
  const UserId user = CurrentUser();
  std::string messages;
  // Bounded in count and in time, so a flood of connections or a peer that connects and never
  // writes costs the caller's thread at most one wait. Nothing is accepted once the time is up:
  // what is left stays queued, unread messages included, for the next call.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kMessageWaitMicroseconds);
  for (int taken = 0; taken < kMaxConnectionsPerCall; ++taken) {
    if (taken > 0 && std::chrono::steady_clock::now() >= deadline) break;
    const int connection = accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return messages;
    // A probe wrote nothing; another user is not heard. A sender may be accepted between its
    // connect and its send, so its message is waited for, briefly; a probe closes without writing,
    // which ends the wait at once.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (PeerIs(connection, user) && left.count() > 0) {
      char buffer[kMaxMessage];
      const timeval wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got > 0) messages.append(buffer, static_cast<size_t>(got));
    }
    close(connection);
  }
  return messages;
}

}  // namespace platform
