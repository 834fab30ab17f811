/*
 * Watches a folder tree for changes by the first of three means that works, in order: a fanotify
 * mark on the whole file system reporting directory handles and names, a fanotify mark on the
 * mount reporting opened descriptors, and an inotify tree below the user's home or the drive's
 * root. Open picks the means and records a statement of it. WaitForChanges then polls that source
 * together with a wake descriptor and reads one batch into a 1 MiB buffer. Parse turns the batch
 * into ChangeRecords with paths relative to the root, resolving directory handles through a cache
 * that is emptied whenever a directory moves or goes.
 */
#include "platform/change_notifier.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "inotify_tree.h"
#include "platform/system_handle.h"
#include "safe_open.h"

namespace platform {

namespace {

// Events for the whole-file-system mark; FAN_ONDIR adds the same events on directories.
constexpr uint64_t kNamedEvents = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_ACCESS |
                                  FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ONDIR;
// The mount mark reports only events that carry an open descriptor, which is why that mode sees no
// creations, removals or renames.
constexpr uint64_t kDescriptorEvents = FAN_ACCESS | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ONDIR;
// When the handle cache reaches this size it is emptied whole rather than trimmed.
constexpr size_t kMaxCachedDirectories = 4096;
// Bytes per read: one read is one batch, and the monitor rests 100 ms after each, so the read
// bounds how fast it drains a queue. fanotify events with a name take about 80 bytes: 100,000
// bytes drained about 23,000 changes a second under a burst that made 60,000 (measured), a MiB
// keeps up with it. The queue is unlimited, so a slower drain loses nothing but costs kernel memory.
constexpr size_t kReadBytes = size_t{1} << 20;
// Reads per DiscardPending call: enough to empty a paused monitor's queue, bounded under a flood.
constexpr int kMaxDiscardReads = 64;

// Event records are packed at arbitrary offsets in the read buffer, so fields are copied out with
// memcpy.
template <typename T>
T ReadAt(const char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Resolves a descriptor to its current path through /proc. It fails on an error, an empty result,
// or a path that fills the whole buffer and may be cut off.
bool ReadLink(int fd, std::string& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  char buffer[8192];
  const ssize_t length = readlink(self.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  target.assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

// Holds every piece of watching state; the public class only forwards to it.
class ChangeNotifier::Impl {
 public:
  ~Impl() { Close(); }
  bool Open(const std::string& root, const std::vector<std::string>& left_out);
  bool OpenFolders(const std::string& root, const std::string& top, const std::vector<std::string>& left_out);
  std::string Statement() const;
  void Close();
  Mode mode() const { return mode_; }
  Wait WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch);
  void DiscardPending();
  uint64_t Overflows() const { return overflows_.load(std::memory_order_relaxed); }

 private:
  bool OpenWholeFileSystem();
  // The user's part of the file system, or empty with `why` set.
  std::string UserTop(std::string& why) const;
  void SetStatement(std::string text);
  void StateFolders();
  bool OpenMountDescriptors();
  // Turns one read into records (or, with `batch` null, only releases what the read holds).
  void Parse(size_t length, std::vector<ChangeRecord>* batch);
  void AddNamedEvent(uint64_t mask, const char* info, size_t info_length, std::vector<ChangeRecord>& batch);
  void AddDescriptorEvent(int fd, std::vector<ChangeRecord>& batch) const;
  bool ResolveDirectory(int handle_type, const unsigned char* handle, size_t handle_bytes, std::string& relative);
  bool PathOfDescriptor(int fd, bool want_directory, std::string& relative) const;

  Mode mode_ = Mode::kClosed;
  std::string root_;  // without its trailing '/'; empty for '/'
  // The watched root opened as a directory; it is the object of the fanotify marks and the mount
  // against which handles are opened.
  OwnedHandle mount_;
  OwnedHandle group_;
  // Events whose pid is this process are dropped, so the program's own writes are not reported
  // back to it.
  int own_pid_ = 0;
  // One read's worth of events, used by both fanotify and inotify parsing.
  std::vector<char> buffer_;
  std::unique_ptr<InotifyTree> folders_;
  std::string top_;  // what inotify watches
  mutable std::mutex statement_mutex_;
  std::string statement_;
  // Directory handle -> path relative to the root with a trailing '/'; emptied when a directory
  // moves or goes, since every path below it changes.
  std::unordered_map<std::string, std::string> directories_;
  // Atomic so another thread may read the count while the watching thread adds to it.
  std::atomic<uint64_t> overflows_{0};
};

// Each public method forwards to the same-named method of Impl.
ChangeNotifier::ChangeNotifier() : impl_(std::make_unique<Impl>()) {}

ChangeNotifier::~ChangeNotifier() = default;

bool ChangeNotifier::Open(const std::string& root, const std::vector<std::string>& left_out) {
  return impl_->Open(root, left_out);
}

bool ChangeNotifier::OpenFolders(const std::string& root, const std::string& top,
                                 const std::vector<std::string>& left_out) {
  return impl_->OpenFolders(root, top, left_out);
}

std::string ChangeNotifier::Statement() const { return impl_->Statement(); }
void ChangeNotifier::Close() { impl_->Close(); }
ChangeNotifier::Mode ChangeNotifier::mode() const { return impl_->mode(); }

ChangeNotifier::Wait ChangeNotifier::WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch) {
  return impl_->WaitForChanges(wake, batch);
}

void ChangeNotifier::DiscardPending() { impl_->DiscardPending(); }
uint64_t ChangeNotifier::Overflows() const { return impl_->Overflows(); }

bool ChangeNotifier::Impl::Open(const std::string& root, const std::vector<std::string>& left_out) {
  // Closing first makes a second Open start from nothing.
  Close();
  root_ = root;
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
  mount_.Reset(OpenNoFollow(root_.empty() ? "/" : root_, O_RDONLY | O_DIRECTORY));
  if (!mount_.Valid()) {
    SetStatement(root + ": not watched: it cannot be opened (" + std::strerror(errno) + ")");
    return false;
  }
  own_pid_ = static_cast<int>(getpid());
  // If the buffer cannot be allocated, Open returns false without changing the statement.
  try {
    buffer_.assign(kReadBytes, 0);
  } catch (const std::bad_alloc&) {
    Close();
    return false;
  }
  // The means are tried from most to least complete; the inotify tree is the only one needing no
  // administrator rights.
  if (OpenWholeFileSystem()) {
    SetStatement("watching " + root + " (fanotify)");
    return true;
  }
  if (OpenMountDescriptors()) {
    SetStatement("watching " + root + " (fanotify, uses only: no creations, removals or renames)");
    return true;
  }
  std::string why;
  const std::string top = UserTop(why);
  if (top.empty()) {
    SetStatement(root + ": not watched: " + why);
    Close();
    return false;
  }
  return OpenFolders(root, top, left_out);
}

// Also callable directly; it assigns the root and the buffer itself when Open has not, and closes
// everything on failure.
bool ChangeNotifier::Impl::OpenFolders(const std::string& root, const std::string& top,
                                 const std::vector<std::string>& left_out) {
  root_ = root;
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
  if (buffer_.empty()) buffer_.assign(kReadBytes, 0);
  top_ = top;
  folders_ = std::make_unique<InotifyTree>();
  if (!folders_->Open(root_, top, left_out)) {
    SetStatement(top + ": not watched: " +
                 (folders_->LimitReached() ? "the system's inotify watch limit is reached (fs.inotify.max_user_watches)"
                                           : "it cannot be watched"));
    Close();
    return false;
  }
  mode_ = Mode::kUserFolders;
  StateFolders();
  return true;
}

// Picks the home folder from the user database when it lies below the root and on the same device
// as the root; otherwise the root if the effective user owns it; otherwise nothing.
std::string ChangeNotifier::Impl::UserTop(std::string& why) const {
  struct stat mount_info {};
  if (fstat(mount_.Get(), &mount_info) != 0) {
    why = "it cannot be read";
    return {};
  }
  const uid_t user = geteuid();
  // The home folder from the user database, not $HOME, which a caller may have set to anything.
  std::vector<char> scratch(16384);
  passwd entry{};
  passwd* found = nullptr;
  std::string home;
  if (getpwuid_r(user, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr && found->pw_dir) {
    home = found->pw_dir;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string root_slash = root_ + "/";
  // Both sides end in '/', so a home of "/homework" is not taken as lying inside "/home". For the
  // root "/", root_slash is "/" and any absolute home matches.
  if (!home.empty() && home != "/" && (home + "/").compare(0, root_slash.size(), root_slash) == 0) {
    UniqueFd folder(OpenNoFollow(home, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    struct stat home_info {};
    // A home on another file system than the root's fails the device check and is not used.
    if (folder.Valid() && fstat(folder.Get(), &home_info) == 0 && home_info.st_dev == mount_info.st_dev) {
      return home + "/";
    }
  }
  if (mount_info.st_uid == user) return root_slash;
  why = "watching the whole file system needs administrator rights, and neither the home folder (" +
        (home.empty() ? std::string("none") : home) + ") nor the drive's root is the user's here";
  return {};
}

void ChangeNotifier::Impl::SetStatement(std::string text) {
  const std::lock_guard<std::mutex> lock(statement_mutex_);
  statement_ = std::move(text);
}

std::string ChangeNotifier::Impl::Statement() const {
  const std::lock_guard<std::mutex> lock(statement_mutex_);
  return statement_;
}

// States the inotify folder count, and whether the watch limit left folders unwatched.
void ChangeNotifier::Impl::StateFolders() {
  if (!folders_) return;
  std::string text = "watching " + top_ + " (inotify, " + std::to_string(folders_->WatchedFolders()) + " folders)";
  if (folders_->LimitReached()) {
    text += "; the system's inotify watch limit (fs.inotify.max_user_watches) is reached: some folders are not watched";
  }
  SetStatement(std::move(text));
}

// With FAN_REPORT_DFID_NAME each event names its parent directory by handle plus a name instead of
// opening a descriptor; the filesystem mark needs administrator rights.
bool ChangeNotifier::Impl::OpenWholeFileSystem() {
  // An unlimited queue: the monitor stops reading while a save holds its table, and the default
  // queue overflows within a second of heavy activity.
  group_.Reset(fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE | FAN_REPORT_DFID_NAME,
                             O_RDONLY | O_LARGEFILE | O_CLOEXEC));
  if (!group_.Valid()) return false;
  // Refused with EXDEV on a btrfs subvolume mount.
  if (fanotify_mark(group_.Get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kNamedEvents, mount_.Get(), nullptr) != 0) {
    group_.Reset();
    return false;
  }
  // The mode is set only after both calls succeed; on any failure the group is released and the
  // mount mark is tried next.
  mode_ = Mode::kWholeFileSystem;
  return true;
}

// Each event here arrives with a descriptor the kernel opened on the object; Parse closes every
// one.
bool ChangeNotifier::Impl::OpenMountDescriptors() {
  // O_NONBLOCK: the kernel opens each event's object for us, and a FIFO must not block that.
  group_.Reset(fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                             O_RDONLY | O_LARGEFILE | O_CLOEXEC | O_NONBLOCK));
  if (!group_.Valid()) return false;
  if (fanotify_mark(group_.Get(), FAN_MARK_ADD | FAN_MARK_MOUNT, kDescriptorEvents, mount_.Get(), nullptr) != 0) {
    group_.Reset();
    return false;
  }
  mode_ = Mode::kMountDescriptors;
  return true;
}

// Releases the watches and the cached paths but keeps root_, the buffer and the statement, so
// Statement still explains a failed Open.
void ChangeNotifier::Impl::Close() {
  folders_.reset();
  group_.Reset();
  mount_.Reset();
  mode_ = Mode::kClosed;
  directories_.clear();
}

// Blocks with no time limit. A wake takes priority over pending changes, and changes already
// queued stay for the next call.
ChangeNotifier::Wait ChangeNotifier::Impl::WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch) {
  batch.clear();
  const int source = folders_ ? folders_->Descriptor() : group_.Get();
  if (source < 0) return Wait::kFailed;
  for (;;) {
    struct pollfd waits[2] = {{source, POLLIN, 0}, {static_cast<int>(wake.Descriptor()), POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Wait::kFailed;
    }
    if (waits[1].revents != 0) return Wait::kWoken;
    if (waits[0].revents == 0) continue;
    // The fanotify group is non-blocking, so a read that finds nothing gives EAGAIN and the wait
    // starts again.
    const ssize_t length = read(source, buffer_.data(), buffer_.size());
    if (length < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Wait::kFailed;
    }
    // A single read becomes a single batch, even if more events are queued.
    Parse(static_cast<size_t>(length), &batch);
    return Wait::kChanges;
  }
}

// Drops queued events without recording them, for at most kMaxDiscardReads reads. It stops at the
// first empty or failing read, which for the non-blocking group is EAGAIN.
void ChangeNotifier::Impl::DiscardPending() {
  const int source = folders_ ? folders_->Descriptor() : group_.Get();
  if (source < 0) return;
  for (int reads = 0; reads < kMaxDiscardReads; ++reads) {
    const ssize_t length = read(source, buffer_.data(), buffer_.size());
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;
    Parse(static_cast<size_t>(length), nullptr);
  }
}

// For inotify it delegates and refreshes the statement only when the watched count or the limit
// state changed. For fanotify it walks the packed events.
void ChangeNotifier::Impl::Parse(size_t length, std::vector<ChangeRecord>* batch) {
  if (folders_) {
    const size_t watched = folders_->WatchedFolders();
    const bool limit = folders_->LimitReached();
    if (folders_->Parse(buffer_.data(), length, batch)) overflows_.fetch_add(1, std::memory_order_relaxed);
    if (watched != folders_->WatchedFolders() || limit != folders_->LimitReached()) StateFolders();
    return;
  }
  bool overflow = false;
  size_t offset = 0;
  while (length - offset >= sizeof(fanotify_event_metadata)) {
    const auto event = ReadAt<fanotify_event_metadata>(buffer_.data() + offset);
    // A malformed or cut-off event ends the walk; the events after it in this read are dropped.
    if (event.vers != FANOTIFY_METADATA_VERSION || event.event_len < event.metadata_len ||
        event.metadata_len < sizeof(fanotify_event_metadata) || event.event_len > length - offset) {
      break;
    }
    const bool ours = event.pid == own_pid_;
    if (event.mask & FAN_Q_OVERFLOW) {
      overflow = true;
    } else if (mode_ == Mode::kMountDescriptors) {
      // Descriptors are closed even when nothing is recorded, so discarding and the process's own
      // events do not leak them. An event without a descriptor carries a negative fd.
      if (event.fd >= 0) {
        if (batch != nullptr && !ours) AddDescriptorEvent(event.fd, *batch);
        close(event.fd);
      }
    } else if (batch != nullptr && !ours) {
      AddNamedEvent(event.mask, buffer_.data() + offset + event.metadata_len, event.event_len - event.metadata_len,
                    *batch);
    }
    // Every path below a directory that moved or went is stale, whoever moved it.
    if (mode_ == Mode::kWholeFileSystem && (event.mask & FAN_ONDIR) &&
        (event.mask & (FAN_MOVED_FROM | FAN_MOVED_TO | FAN_DELETE))) {
      // A move or removal of any directory clears the whole cache, since every cached path below
      // it may now be wrong.
      directories_.clear();
    }
    offset += event.event_len;
  }
  if (overflow) overflows_.fetch_add(1, std::memory_order_relaxed);
  // After an overflow changes were lost, so the partial batch is dropped and the loss shows only
  // through Overflows.
  if (overflow && batch != nullptr) batch->clear();
}

// Uses the first info record that carries a directory handle and skips records of other types. A
// malformed record ends the search with nothing added.
void ChangeNotifier::Impl::AddNamedEvent(uint64_t mask, const char* info, size_t info_length,
                                   std::vector<ChangeRecord>& batch) {
  size_t offset = 0;
  while (info_length - offset >= sizeof(fanotify_event_info_header)) {
    const auto header = ReadAt<fanotify_event_info_header>(info + offset);
    if (header.len < sizeof header || header.len > info_length - offset) return;
    const char* record = info + offset;
    offset += header.len;
    if (header.info_type != FAN_EVENT_INFO_TYPE_DFID_NAME && header.info_type != FAN_EVENT_INFO_TYPE_DFID) continue;
    // Header, file system id, then a struct file_handle and, for DFID_NAME, a terminated name.
    const size_t handle_at = sizeof(fanotify_event_info_header) + sizeof(__kernel_fsid_t);
    // The handle's byte count and type, two ints, come before the handle bytes.
    const size_t bytes_at = handle_at + 2 * sizeof(int);
    if (header.len < bytes_at) return;
    const auto handle_bytes = ReadAt<unsigned int>(record + handle_at);
    const auto handle_type = ReadAt<int>(record + handle_at + sizeof(unsigned int));
    // The handle must fit both the kernel's maximum and the rest of the record.
    if (handle_bytes > MAX_HANDLE_SZ || handle_bytes > header.len - bytes_at) return;
    std::string name;
    if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
      const char* start = record + bytes_at + handle_bytes;
      const size_t room = header.len - bytes_at - handle_bytes;
      // A name without its terminator inside the record is not trusted and nothing is added.
      const void* end = std::memchr(start, '\0', room);
      if (end == nullptr) return;
      name.assign(start, static_cast<size_t>(static_cast<const char*>(end) - start));
    }
    std::string path;
    if (!ResolveDirectory(handle_type, reinterpret_cast<const unsigned char*>(record + bytes_at), handle_bytes, path)) {
      return;
    }
    if (name.empty() || name == ".") {
      // An event on a directory itself.
      if (path.empty()) return;  // the root has no name of its own
      // The resolved path ends in '/'; dropping it names the directory itself, for example
      // "home/u/" becomes "home/u".
      path.pop_back();
    } else {
      // For example "home/u/" plus "notes.txt" gives "home/u/notes.txt".
      path += name;
    }
    const auto add = [&](int action) { batch.push_back(ChangeRecord{action, path}); };
    // An event whose mask combines several actions adds one record per action, all for the same
    // path.
    if (mask & FAN_CREATE) add(kChangeAdded);
    if (mask & FAN_DELETE) add(kChangeRemoved);
    if (mask & (FAN_MODIFY | FAN_ATTRIB | FAN_ACCESS)) add(kChangeModified);
    if (mask & FAN_MOVED_FROM) add(kChangeRenamedOldName);
    if (mask & FAN_MOVED_TO) add(kChangeRenamedNewName);
    return;
  }
}

void ChangeNotifier::Impl::AddDescriptorEvent(int fd, std::vector<ChangeRecord>& batch) const {
  std::string path;
  // Only modifications can be told in this mode; an event on the root itself, with an empty path,
  // is skipped.
  if (!PathOfDescriptor(fd, false, path) || path.empty()) return;
  batch.push_back(ChangeRecord{kChangeModified, path});
}

bool ChangeNotifier::Impl::ResolveDirectory(int handle_type, const unsigned char* handle, size_t handle_bytes,
                                      std::string& relative) {
  // The cache key is the handle type's bytes followed by the handle's bytes.
  std::string key(reinterpret_cast<const char*>(&handle_type), sizeof handle_type);
  key.append(reinterpret_cast<const char*>(handle), handle_bytes);
  if (const auto found = directories_.find(key); found != directories_.end()) {
    relative = found->second;
    return true;
  }
  // Room for the largest handle the kernel reports, behind the struct's own fields.
  alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* file_handle = reinterpret_cast<struct file_handle*>(storage);
  file_handle->handle_bytes = static_cast<unsigned int>(handle_bytes);
  file_handle->handle_type = handle_type;
  std::memcpy(storage + sizeof(struct file_handle), handle, handle_bytes);
  // O_PATH opens the directory only to learn its path; opening by handle requires
  // CAP_DAC_READ_SEARCH.
  UniqueFd directory(open_by_handle_at(mount_.Get(), file_handle, O_PATH | O_CLOEXEC));
  if (!directory.Valid() || !PathOfDescriptor(directory.Get(), true, relative)) return false;
  // Paths get a trailing '/' so names can be appended, while the root stays empty. "home/u"
  // becomes "home/u/".
  if (!relative.empty()) relative.push_back('/');
  if (directories_.size() >= kMaxCachedDirectories) directories_.clear();
  directories_.emplace(std::move(key), relative);
  return true;
}

bool ChangeNotifier::Impl::PathOfDescriptor(int fd, bool want_directory, std::string& relative) const {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_nlink == 0) return false;  // gone: its path would be stale
  if (want_directory && !S_ISDIR(info.st_mode)) return false;
  std::string absolute;
  if (!ReadLink(fd, absolute)) return false;
  // The root itself yields an empty relative path.
  if (absolute == (root_.empty() ? "/" : root_)) {
    relative.clear();
    return true;
  }
  // The path must continue the root with '/' and at least one more character. With root "/mnt/d",
  // "/mnt/data/x" fails because its next character is 'a'; with the empty root, "/etc" gives
  // "etc".
  if (absolute.size() <= root_.size() + 1 || absolute.compare(0, root_.size(), root_) != 0 ||
      absolute[root_.size()] != '/') {
    return false;  // outside the watched mount
  }
  relative = absolute.substr(root_.size() + 1);
  return true;
}

}  // namespace platform
