/*
 * Works on files inside one folder through a directory descriptor, so every entry is resolved
 * relative to that descriptor and only plain names are accepted. A ProgramFolder opens its path
 * without following links and keeps the descriptor in a shared Native, or records that the folder
 * is missing. Open checks the entry's type before and after openat and hands back a ProgramFile
 * owning its own descriptor. Replace and Rename stay within the folder, and TakeLock polls for an
 * exclusive flock on a fresh descriptor of the folder until its patience ends.
 */
#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/data_file.h"
#include "descriptor_io.h"
#include "safe_open.h"

namespace platform {

namespace {

// Mode for files created here; Replace also uses it when the entry is missing or is not a regular
// file.
constexpr mode_t kPrivateFile = 0600;

// A plain entry name: no way out of the folder.
bool PlainName(std::string_view name) {
  // A NUL is refused because it would cut short the c_str handed to the system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int AccessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::kRead:
      return O_RDONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
    case FileAccess::kAppend:
      return O_RDWR | O_APPEND;
    case FileAccess::kAppendEmptied:
      // Only this mode creates a missing file; Open empties it with ftruncate after the
      // regular-file check, not with O_TRUNC, so nothing is emptied before that check.
      return O_RDWR | O_APPEND | O_CREAT;
  }
  // Reached only for a value outside the enumeration, which then opens read-only.
  return O_RDONLY;
}

}  // namespace

struct ProgramFile::Native {
  UniqueFd fd;
};

struct ProgramFolder::Native {
  UniqueFd fd;
};

struct ProgramFolder::Lock::Native {
  UniqueFd fd;
  // The body runs before the fd member is destroyed, so the lock is released before its descriptor
  // closes.
  ~Native() {
    if (fd.Valid()) flock(fd.Get(), LOCK_UN);
  }
};

ProgramFile::ProgramFile() = default;
ProgramFile::ProgramFile(ProgramFile&&) noexcept = default;
ProgramFile& ProgramFile::operator=(ProgramFile&&) noexcept = default;
ProgramFile::~ProgramFile() = default;

uint64_t ProgramFile::Size() const {
  struct stat info {};
  if (!Valid() || fstat(native_->fd.Get(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool ProgramFile::ReadAll(size_t max_bytes, std::string& contents) const {
  contents.clear();
  return Valid() && platform::ReadAll(native_->fd.Get(), max_bytes, contents);
}

bool ProgramFile::Write(std::string_view data) const {
  if (!Valid()) return false;
  const ssize_t written = write(native_->fd.Get(), data.data(), data.size());
  return written == static_cast<ssize_t>(data.size());
}

bool ProgramFile::WriteAt(std::string_view data, uint64_t offset) const {
  return Valid() && WriteAllAt(native_->fd.Get(), data, static_cast<size_t>(offset));
}

ProgramFolder::ProgramFolder(const std::string& path) {
  UniqueFd fd(OpenNoFollow(path.empty() ? "." : path, O_RDONLY | O_DIRECTORY));
  if (fd.Valid()) {
    native_ = std::make_shared<const Native>(Native{std::move(fd)});
  } else {
    // Only ENOENT marks the folder missing, so Open can tell an absent folder from one it could
    // not open.
    missing_ = errno == ENOENT;
  }
}

ProgramFile ProgramFolder::Open(std::string_view name, FileAccess access) const {
  ProgramFile file;
  // Any other folder failure leaves the file in the state a default ProgramFile has.
  if (!Valid() && missing_) file.state_ = FileState::kMissing;
  if (!Valid() || !PlainName(name)) return file;
  const std::string entry(name);
  const int folder = native_->fd.Get();
  // Looked at first, so a FIFO or a device is never opened at all; the check on the open file
  // below covers a swap in between.
  struct stat info {};
  if (fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) return file;
  } else if (errno != ENOENT) {
    return file;
  } else if (access != FileAccess::kAppendEmptied) {
    file.state_ = FileState::kMissing;
    return file;
  }
  // O_NONBLOCK keeps an entry swapped for a FIFO after the look from blocking the open;
  // kPrivateFile matters only when O_CREAT makes the file.
  UniqueFd fd(openat(folder, entry.c_str(), AccessFlags(access) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     kPrivateFile));
  if (!fd.Valid()) {
    if (errno == ENOENT) file.state_ = FileState::kMissing;
    return file;
  }
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return file;
  // A failed truncate returns a file that is not open, and fd closes with it.
  if (access == FileAccess::kAppendEmptied && ftruncate(fd.Get(), 0) != 0) return file;
  file.native_ = std::make_unique<ProgramFile::Native>(ProgramFile::Native{std::move(fd)});
  file.state_ = FileState::kOpen;
  return file;
}

bool ProgramFolder::Replace(std::string_view name, std::string_view contents) const {
  if (!Valid() || !PlainName(name)) return false;
  const std::string entry(name);
  struct stat info {};
  const bool regular = fstatat(native_->fd.Get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
  // An existing regular file keeps its permission bits, setuid, setgid and sticky included, so
  // 0644 stays 0644; anything else gets 0600.
  return ReplaceFileAt(native_->fd.Get(), entry, contents, static_cast<int>(regular ? info.st_mode & 07777 : kPrivateFile));
}

bool ProgramFolder::Rename(std::string_view from, std::string_view to) const {
  if (!Valid() || !PlainName(from) || !PlainName(to)) return false;
  // Both names are resolved in the same folder, so an entry never leaves it.
  return renameat(native_->fd.Get(), std::string(from).c_str(), native_->fd.Get(), std::string(to).c_str()) == 0;
}

ProgramFolder::Lock::Lock() = default;
ProgramFolder::Lock::Lock(Lock&&) noexcept = default;
ProgramFolder::Lock::~Lock() = default;

ProgramFolder::Lock ProgramFolder::TakeLock(std::chrono::milliseconds patience) const {
  Lock lock;
  if (!Valid()) return lock;
  // A description of its own: two holders in one process exclude each other too.
  UniqueFd fd(openat(native_->fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return lock;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    // EINTR retries like a busy lock; any other error gives up at once. A patience of zero still
    // makes one attempt, since the deadline is checked only after a failure.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only a taken lock gets a Native, so an empty Lock unlocks nothing when it is destroyed.
  lock.native_ = std::make_unique<Lock::Native>();
  lock.native_->fd = std::move(fd);
  return lock;
}

}  // namespace platform
