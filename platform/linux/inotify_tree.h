#pragma once
// The plain user's change notification: one inotify watch per folder of a subtree, added as
// folders appear. Linux only; ChangeNotifier uses it where fanotify is not permitted.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/change_notifier.h"
#include "safe_open.h"

namespace platform {

class InotifyTree {
 public:
  // `root` is the mount point without its trailing '/' (empty for '/'); `top` the folder to watch
  // below it, absolute, with its trailing '/'. Folders whose path (with '/') is in `left_out`, and
  // everything below them, are not watched. False when not even `top` can be watched.
  bool Open(const std::string& root, const std::string& top, const std::vector<std::string>& left_out);
  int Descriptor() const { return group_.Get(); }
  // Turns one read into records, relative to the root (or, with `batch` null, only follows the
  // folders). An overflow empties the batch; true when the read held one.
  bool Parse(const char* bytes, size_t length, std::vector<ChangeRecord>* batch);
  size_t WatchedFolders() const { return folders_.size(); }
  bool LimitReached() const { return limit_reached_; }

 private:
  // Watches `relative` (with its trailing '/', empty for the root) and every folder below it.
  void AddTree(const std::string& relative);
  void RemoveTree(const std::string& relative);
  bool LeftOut(const std::string& relative) const;

  std::string root_;
  std::vector<std::string> left_out_;  // relative, with '/'
  UniqueFd group_;
  dev_t device_ = 0;
  bool limit_reached_ = false;
  std::unordered_map<int, std::string> folders_;  // watch -> relative folder path with '/'
  // inotify cannot tell whose event it is: the listings of our own walk (a read of the folder,
  // seen by its parent's watch) are known by path and left out once each.
  std::unordered_multiset<std::string> own_listings_;
};

}  // namespace platform
