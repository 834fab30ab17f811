#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The identity markers belong to (the effective user id on Linux).
using UserId = std::uint32_t;

// A per-user presence marker that the system drops when the holding process ends, also on a
// crash. A marker counts only when a process of its own user holds it: a name taken by somebody
// else is never mistaken for ours, and the holder then takes one of a few spare names that the
// probes look at too.
class NamedMarker {
 public:
  ~NamedMarker();
  NamedMarker(const NamedMarker&) = delete;
  NamedMarker& operator=(const NamedMarker&) = delete;

  enum class CreateResult {
    kCreated,        // the name is ours
    kCreatedAside,   // another user holds the name; we hold a spare one, which probes find as well
    kAlreadyExists,  // a process of our user (maybe this one) holds it
    kHeldByOthers,   // other users hold the name and every spare: nothing taken
    kFailed,
  };
  // Takes the name for this user: null unless the result is kCreated or kCreatedAside.
  static std::unique_ptr<NamedMarker> Create(const std::string& name, CreateResult& result);
  // Whether a process of this user holds the name; never takes it, not even for a moment.
  static bool Exists(const std::string& name);
  // Whether a process of `user` holds that user's marker of this name.
  static bool HeldBy(const std::string& name, UserId user);
  // Whether any user's process holds that user's marker of this name.
  static bool HeldByAnyUser(const std::string& name);
  static UserId CurrentUser();
  // Hands a short message to this user's holder of the name; false when nobody of ours holds it.
  static bool Send(const std::string& name, const std::string& message);

  // What an event loop waits on: ready when a message (or a probe) waits. A descriptor here.
  std::intptr_t NativeHandle() const { return handle_; }
  // Takes every waiting connection and returns the messages that this user's processes sent;
  // probes carry none.
  std::string ReceivePending();

 private:
  explicit NamedMarker(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace platform
