/*
 * Reads and writes whole small files through descriptors. ReplaceFileAt builds the new contents
 * under a temporary name in the same folder and renames it over the target, so the target's name
 * always points at a complete file, either old or new; WriteAllAt writes in place at an offset and
 * syncs.
 */
#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/program_folder.h"
#include "descriptor_io.h"
#include "safe_open.h"

namespace platform {

namespace {

// Repeats short writes until all is written; a write of zero bytes counts as failure so the loop
// cannot spin.
bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Unique per process and call, so two writers never share a temporary file.
std::string TemporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

// Stops at max_bytes and still returns true, so a longer file yields only its first max_bytes
// bytes. On a read error the contents are emptied.
bool ReadAll(int fd, size_t max_bytes, std::string& contents) {
  contents.clear();
  char buffer[65536];
  while (contents.size() < max_bytes) {
    const size_t want = std::min(sizeof buffer, max_bytes - contents.size());
    const ssize_t got = read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      contents.clear();
      return false;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool ReplaceFileAt(int folder_fd, const std::string& name, std::string_view contents, int mode) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  const std::string temporary = TemporaryName(name);
  // An unnamed file gets its name only once it is complete, so a kill while writing leaves nothing.
  UniqueFd file(openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  const bool unnamed = file.Valid();
  if (!unnamed) {
    // O_EXCL with O_NOFOLLOW makes an existing entry under the temporary name fail the call
    // instead of being written through.
    file.Reset(openat(folder_fd, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.Valid()) return false;
  }
  bool named = !unnamed;
  // A negative mode leaves the creation mode 0644, as reduced by the umask. The fsync puts the
  // contents on disk before the rename can expose them.
  bool ok = (mode < 0 || fchmod(file.Get(), static_cast<mode_t>(mode)) == 0) && WriteAll(file.Get(), contents) &&
            fsync(file.Get()) == 0;
  if (ok && unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    // Linking through /proc gives the unnamed file the temporary name; the rename below then moves
    // it over the target.
    ok = linkat(AT_FDCWD, self.c_str(), folder_fd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
    named = ok;
  }
  file.Reset();
  if (ok) ok = renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) == 0;
  if (!ok) {
    // The temporary entry is removed only if one was created.
    if (named) unlinkat(folder_fd, temporary.c_str(), 0);
    return false;
  }
  // The rename itself must survive a power loss too.
  fsync(folder_fd);
  return true;
}

// pwrite leaves the descriptor's file offset unchanged; success requires the final fsync to
// succeed too.
bool WriteAllAt(int fd, std::string_view data, size_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return fsync(fd) == 0;
}

}  // namespace platform
