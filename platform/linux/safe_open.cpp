#include "safe_open.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int OpenPiece(int dir_fd, const char* piece, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dir_fd, piece, &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  // Kernels before 5.6: only the last component can be guarded.
  return openat(dir_fd, piece, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

int OpenNoFollow(const std::string& path, int flags, mode_t mode) {
  if (path.size() < PATH_MAX) return OpenPiece(AT_FDCWD, path.c_str(), flags, mode);
  // The kernel takes no path of PATH_MAX bytes or more (ENAMETOOLONG): such a path is opened a
  // stretch of whole folders at a time, each relative to the folder opened before, guarded alike.
  UniqueFd folder;
  size_t start = 0;
  while (path.size() - start >= PATH_MAX) {
    const size_t cut = path.rfind('/', start + PATH_MAX - 2);
    if (cut == std::string::npos || cut < start) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string piece = path.substr(start, cut + 1 - start);
    UniqueFd next(OpenPiece(folder.Valid() ? folder.Get() : AT_FDCWD, piece.c_str(), O_PATH | O_DIRECTORY, 0));
    if (!next.Valid()) return -1;
    folder = std::move(next);
    // Never an absolute rest: it would leave the folder just opened.
    start = path.find_first_not_of('/', cut + 1);
    if (start == std::string::npos) break;
  }
  const int fd = OpenPiece(folder.Get(), start == std::string::npos ? "." : path.c_str() + start, flags, mode);
  const int saved = errno;
  folder.Reset();
  errno = saved;
  return fd;
}

}  // namespace platform
