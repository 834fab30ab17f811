#include "inotify_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace platform {

namespace {

// The fanotify monitor's events: creation, removal, content, attributes, access, both names of a
// rename. IN_EXCL_UNLINK: a file removed but still open makes no further uses.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_ACCESS | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr size_t kMaxOwnListings = 4096;

}  // namespace

bool InotifyTree::Open(const std::string& root, const std::string& top, const std::vector<std::string>& left_out) {
  root_ = root;
  const std::string prefix = root_ + "/";
  if (top.compare(0, prefix.size(), prefix) != 0) return false;
  for (const std::string& folder : left_out) {
    if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0) {
      left_out_.push_back(folder.substr(prefix.size()));
    }
  }
  UniqueFd mount(OpenNoFollow(root_.empty() ? "/" : root_, O_RDONLY | O_DIRECTORY));
  struct stat info {};
  if (!mount.Valid() || fstat(mount.Get(), &info) != 0) return false;
  device_ = info.st_dev;
  group_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!group_.Valid()) return false;
  AddTree(top.substr(prefix.size()));
  // What the first walk caused: it may exceed the queue, so it is read away, not matched.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = read(group_.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    Parse(buffer.data(), static_cast<size_t>(got), nullptr);
  }
  own_listings_.clear();
  return !folders_.empty();
}

bool InotifyTree::LeftOut(const std::string& relative) const {
  for (const std::string& folder : left_out_) {
    if (relative.compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

void InotifyTree::AddTree(const std::string& top) {
  std::deque<std::string> pending{top};
  while (!pending.empty() && !limit_reached_) {
    const std::string relative = std::move(pending.front());
    pending.pop_front();
    if (LeftOut(relative)) continue;
    // Opened without following a link anywhere, and watched through the open descriptor: a folder
    // swapped for a link meanwhile cannot point the watch elsewhere.
    UniqueFd folder(OpenNoFollow(root_ + "/" + relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    struct stat info {};
    if (!folder.Valid() || fstat(folder.Get(), &info) != 0 || info.st_dev != device_) continue;
    const std::string self = "/proc/self/fd/" + std::to_string(folder.Get());
    const int watch = inotify_add_watch(group_.Get(), self.c_str(), kEvents);
    if (watch < 0) {
      // ENOSPC: the user's share of watches (fs.inotify.max_user_watches) is used up.
      if (errno == ENOSPC || errno == ENOMEM) limit_reached_ = true;
      continue;
    }
    // The same folder watched again (moved back in) keeps its watch; its path is the new one.
    folders_[watch] = relative;
    DIR* listing = fdopendir(folder.Release());
    if (listing == nullptr) continue;
    if (own_listings_.size() > kMaxOwnListings) own_listings_.clear();  // their events were lost
    if (!relative.empty()) own_listings_.insert(relative.substr(0, relative.size() - 1));
    while (const dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      bool directory = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat child {};
        directory = fstatat(dirfd(listing), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode);
      }
      if (directory) pending.push_back(relative + entry->d_name + "/");
    }
    closedir(listing);
  }
}

void InotifyTree::RemoveTree(const std::string& relative) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->second.compare(0, relative.size(), relative) == 0) {
      inotify_rm_watch(group_.Get(), it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

bool InotifyTree::Parse(const char* bytes, size_t length, std::vector<ChangeRecord>* batch) {
  bool overflow = false;
  size_t offset = 0;
  while (length - offset >= sizeof(inotify_event)) {
    inotify_event event;
    std::memcpy(&event, bytes + offset, sizeof event);
    if (event.len > length - offset - sizeof event) break;
    const char* name_bytes = bytes + offset + sizeof event;
    offset += sizeof event + event.len;
    if (event.mask & IN_Q_OVERFLOW) {
      overflow = true;
      own_listings_.clear();
      continue;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) continue;
    if (event.mask & IN_IGNORED) {
      folders_.erase(folder);  // the folder went, or was unwatched
      continue;
    }
    // The name is NUL-padded to its length.
    const std::string name(name_bytes, strnlen(name_bytes, event.len));
    std::string path = folder->second + name;
    if (name.empty()) {
      if (path.empty()) continue;  // the root has no name of its own
      path.pop_back();
    }
    if (event.mask & IN_ISDIR) {
      if (event.mask & IN_MOVED_FROM) RemoveTree(path + "/");
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) AddTree(path + "/");
    }
    if (batch == nullptr || name.empty()) continue;  // a folder's own events come from its parent too
    if (event.mask == (IN_ACCESS | IN_ISDIR)) {
      if (const auto own = own_listings_.find(path); own != own_listings_.end()) {
        own_listings_.erase(own);
        continue;
      }
    }
    const auto add = [&](int action) { batch->push_back(ChangeRecord{action, path}); };
    if (event.mask & IN_CREATE) add(kChangeAdded);
    if (event.mask & IN_DELETE) add(kChangeRemoved);
    if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_ACCESS)) add(kChangeModified);
    if (event.mask & IN_MOVED_FROM) add(kChangeRenamedOldName);
    if (event.mask & IN_MOVED_TO) add(kChangeRenamedNewName);
  }
  if (overflow && batch != nullptr) batch->clear();
  return overflow;
}

}  // namespace platform
