#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wake_event.h"

namespace platform {

// The action codes of a change, as the watcher counts them.
inline constexpr int kChangeAdded = 1;
inline constexpr int kChangeRemoved = 2;
inline constexpr int kChangeModified = 3;  // content, attributes, times or an access
inline constexpr int kChangeRenamedOldName = 4;
inline constexpr int kChangeRenamedNewName = 5;

struct ChangeRecord {
  int action = 0;
  // Relative to the watched root, '/'-separated, without a leading '/'.
  std::string name;
};

// Change notification for one whole mounted file system (fanotify, needs CAP_SYS_ADMIN), or,
// where that is not permitted, for the user's own part of it (inotify, one watch per folder).
// Changes made by our own process are left out: the watcher's saves are not uses.
class ChangeNotifier {
 public:
  enum class Mode {
    kClosed,
    // Every change with its name: created, removed, modified, renamed (old and new name).
    kWholeFileSystem,
    // Where the file system refuses the first mode (a btrfs subvolume mount): only accesses and
    // modifications of open files, all as kChangeModified; removals and renames are not seen.
    kMountDescriptors,
    // Without the right to fanotify: the user's home folder when it lies on this file system, or
    // the whole file system when its root is the user's; every change with its name, as in the
    // first mode. inotify cannot tell our own changes from others': the folders given as left out
    // (the program's own) are not watched, and the folder listings of our own walk are dropped.
    kUserFolders,
  };
  enum class Wait { kChanges, kWoken, kFailed };

  // The change buffer of one wait where the system fills a buffer of the caller's size and drops
  // what does not fit; where changes queue without loss (fanotify, inotify) a read takes more.
  static constexpr size_t kBufferSize = 100000;

  ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;
  ~ChangeNotifier();

  // `root` is the mount point with its trailing '/'; `left_out` folders (absolute, with '/') are
  // never watched by inotify. False when no mode can be set up.
  bool Open(const std::string& root, const std::vector<std::string>& left_out = {});
  // inotify over `top` (absolute, with '/') below the mount `root`, whatever the rights.
  bool OpenFolders(const std::string& root, const std::string& top, const std::vector<std::string>& left_out = {});
  // One line on what is watched (or why nothing is), for the tray hint and standard error; it
  // follows the watch as folders are added. Any thread.
  std::string Statement() const;
  void Close();
  Mode mode() const;

  // Blocks until changes are queued or `wake` is set. kChanges hands over the records of one read,
  // which may be none (only our own changes, or a queue overflow: the batch is then dropped).
  Wait WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch);
  // Drops everything queued now, without blocking.
  void DiscardPending();
  // How often the queue overflowed so far, each time losing changes. Any thread.
  uint64_t Overflows() const;

 private:
  // The system's notification machinery stays out of this header.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
