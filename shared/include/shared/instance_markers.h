#pragma once
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/named_marker.h"

namespace shared {

inline constexpr const char* kQuobranMarker = "Quobran";
inline constexpr const char* kVelnorMarker = "Velnor";
inline constexpr const char* kUnloadWatcherMarker = "QuobranMustUnloadWatcher";

// Held from start-up to the end of the process: the program's instance marker, or while
// unloading the watcher, the unload request.
class TPreviousInstance {
 public:
  // Takes `name`; AlreadyRunning is set when another instance of this user holds it (or it
  // cannot be taken). A name that only other users hold never stops us: Notice then says so.
  void CheckRunning(const std::string& name);
  bool AlreadyRunning = false;
  std::unique_ptr<platform::NamedMarker> MutexHandle;
  // Set when another user holds a name we wanted; the caller tells the user once.
  std::string Notice;
};

// Whether this user's marker of that name exists; never creates it.
bool ProbeMutex(const std::string& name);

// The watcher's probe: a watcher heeds its own user's markers and root's (a compressor of either
// makes it stand aside, a request of either ends it); a root watcher also stands aside while any
// user's compressor runs, but no other user can end it.
bool ProbeForWatcher(const std::string& name);

// The compressor's request that every running watcher end: holds the request until no watcher
// runs, waiting a second between probes (and while another compressor holds the request). When
// other users hold every spelling of the request, no watcher can be asked: it returns at once
// with a Notice. Root's request also waits, a few seconds at most, for other users' watchers.
void UnloadWatcher(TPreviousInstance& instance, platform::Clock& clock);

// Writes the instance's Notice, if any, to standard error as "<program>: <notice>", and clears it.
void TellNotice(TPreviousInstance& instance, const char* program);

}  // namespace shared
