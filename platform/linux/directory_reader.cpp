/*
 * Lists one folder's entries by reading raw getdents64 records into a 64 KiB buffer and sorting
 * each entry into attribute flags. Open opens the folder without following links and records its
 * device and file-system number. Next walks the buffer record by record and calls Refill when the
 * buffer is used up. It skips folders that are the root of another mount, so a walk stays on one
 * file system. Each entry carries the reader's own folder descriptor, so callers can look at
 * entries relative to the folder.
 */
#include "platform/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "platform/attribute_record.h"
#include "safe_open.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Only the offsets of its members are used. Each record is d_reclen bytes long, and d_name runs to
// its NUL.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Packs the two 32-bit words of fsid_t into one number, first word high: words 1 and 2 give
// 0x0000000100000002.
uint64_t FsidNumber(const fsid_t& fsid) {
  uint32_t halves[2];
  static_assert(sizeof halves == sizeof fsid);
  std::memcpy(halves, &fsid, sizeof halves);
  return (uint64_t{halves[0]} << 32) | halves[1];
}

}  // namespace

bool DirectoryReader::Open(const std::string& folder_path) {
  Close();
  fd_.Reset(OpenNoFollow(folder_path, O_RDONLY | O_DIRECTORY));
  if (!fd_.Valid()) return false;
  struct stat self {};
  // A failed fstat leaves the volume as 0.
  volume_ = fstat(fd_.Get(), &self) == 0 ? self.st_dev : 0;
  // btrfs folds the subvolume into its f_fsid, so each subvolume keeps a number of its own.
  struct statfs fs {};
  volume_serial_ = fstatfs(fd_.Get(), &fs) == 0 ? FsidNumber(fs.f_fsid) : 0;
  buffer_.resize(kBufferSize);
  return true;
}

// Returns false both at the end of the listing (0 bytes) and on an error (-1), leaving offset_ and
// filled_ as they were.
bool DirectoryReader::Refill() {
  const long read = syscall(SYS_getdents64, fd_.Get(), buffer_.data(), buffer_.size());
  if (read <= 0) return false;
  filled_ = read;
  offset_ = 0;
  return true;
}

// Regular files and other known types are decided from d_type alone. Only folders and unknown
// types cost a statx relative to the open folder, which neither follows links nor triggers
// automounts.
uint32_t DirectoryReader::AttributesOf(const char* name, unsigned char d_type, bool& other_mount) const {
  other_mount = false;
  if (d_type == DT_REG) return FILE_ATTRIBUTE_NORMAL;
  if (d_type != DT_DIR && d_type != DT_UNKNOWN) return FILE_ATTRIBUTE_OFFLINE;
  if (IsDotOrDotDot(name)) return FILE_ATTRIBUTE_DIRECTORY;
  struct statx stx {};
  if (statx(fd_.Get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) != 0) {
    // Gone since the listing: let the walk find that out on its own.
    return d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  }
  if (S_ISDIR(stx.stx_mode)) {
    // Uses the kernel's mount-root flag where it reports one; otherwise a device differing from
    // the listed folder's marks another mount.
    if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
      other_mount = (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else {
      struct stat self {};
      other_mount = fstat(fd_.Get(), &self) == 0 &&
                    makedev(stx.stx_dev_major, stx.stx_dev_minor) != self.st_dev;
    }
    return FILE_ATTRIBUTE_DIRECTORY;
  }
  return S_ISREG(stx.stx_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_OFFLINE;
}

bool DirectoryReader::Next(DirEntry& entry) {
  if (!fd_.Valid()) return false;
  for (;;) {
    if (offset_ >= filled_ && !Refill()) return false;
    const char* record = buffer_.data() + offset_;
    unsigned short length = 0;
    std::memcpy(&length, record + offsetof(LinuxDirent64, d_reclen), sizeof length);
    const unsigned char type = static_cast<unsigned char>(record[offsetof(LinuxDirent64, d_type)]);
    const char* name = record + offsetof(LinuxDirent64, d_name);
    // Advances past the record before classifying it, so a skipped mount root still moves the walk
    // on.
    offset_ += length;
    bool other_mount = false;
    const uint32_t attributes = AttributesOf(name, type, other_mount);
    if (other_mount) continue;
    entry.name.assign(name);
    entry.attributes = attributes;
    entry.volume = volume_;
    entry.volume_serial = volume_serial_;
    entry.folder_handle = fd_.Get();
    return true;
  }
}

}  // namespace platform
