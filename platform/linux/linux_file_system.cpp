#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "attribute_record_at.h"
#include "btrfs_rewrite.h"
#include "btrfs_trees.h"
#include "platform/file_system.h"
#include "safe_open.h"
#include "time_restore.h"

namespace platform {

namespace {

constexpr uint32_t kBytesPerSector = 512;

int OpenRegularNoAtime(const std::string& path, int access) {
  int fd = OpenNoFollow(path, access | O_NOATIME | O_NONBLOCK | O_NOCTTY);
  // O_NOATIME is refused on files we do not own without CAP_FOWNER.
  if (fd < 0 && errno == EPERM) fd = OpenNoFollow(path, access | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// A write lease is granted only while nobody else has the file open: the same test as opening
// without read sharing. The lease is given back at once; a break goes to SIGURG, which is ignored
// by default, never to the process-ending SIGIO.
bool OpenedElsewhere(int fd) {
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return errno == EAGAIN || errno == EBUSY;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

class LinuxFileSystemImpl final : public FileSystem {
 public:
  bool ReadAttributes(const std::string& path, AttributeRecord& record) override {
    return ReadAttributeRecord(path, record);
  }

  bool ReadEntryAttributes(const std::string& path, const DirEntry& entry, AttributeRecord& record) override {
    const bool read = entry.folder_handle >= 0 ? ReadAttributeRecordAt(entry.folder_handle, entry.name, record)
                                               : ReadAttributeRecord(path, record);
    // A file bind-mounted into the folder lies on another volume, whose number the folder does not know.
    if (read) record.volume_serial = record.identity.volume == entry.volume ? entry.volume_serial : 0;
    return read;
  }

  int64_t CompressedSize(const std::string& path) override {
    UniqueFd fd(OpenRegularNoAtime(path, O_RDONLY));
    std::vector<btrfs::FileExtentItem> items;
    if (!fd.Valid() || !btrfs::ReadFileExtents(fd.Get(), items)) return -1;
    return btrfs::DiskBytes(items);
  }

  bool GetDiskFreeSpace(const std::string& path, DiskGeometry& geometry) override {
    UniqueFd fd(OpenNoFollow(path, O_PATH));
    struct statvfs vfs {};
    if (!fd.Valid() || fstatvfs(fd.Get(), &vfs) != 0 || vfs.f_bsize == 0) return false;
    const uint64_t cluster = vfs.f_bsize;
    geometry.bytes_per_sector = cluster % kBytesPerSector == 0 ? kBytesPerSector : static_cast<uint32_t>(cluster);
    geometry.sectors_per_cluster = static_cast<uint32_t>(cluster / geometry.bytes_per_sector);
    geometry.free_clusters = vfs.f_bfree * vfs.f_frsize / cluster;
    geometry.total_clusters = vfs.f_blocks * vfs.f_frsize / cluster;
    return true;
  }

  ChangeOutcome SetCompression(const std::string& path, const AttributeRecord& record, bool compress) override {
    UniqueFd fd(OpenRegularNoAtime(path, O_RDWR));
    if (!fd.Valid()) return btrfs::RefusalFor(errno);
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) return ChangeOutcome::kOther;
    // A read-only file stays as it is, even for root.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return ChangeOutcome::kNotWritable;
    if (OpenedElsewhere(fd.Get())) return ChangeOutcome::kOpenElsewhere;
    if (btrfs::HasSharedExtents(fd.Get())) return ChangeOutcome::kShared;
    int flags = 0;
    if (ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return btrfs::RefusalFor(errno);
    // btrfs refuses COMPR and NOCOMP together, and marks files it gave up on with NOCOMP.
    const int wanted = compress ? ((flags | FS_COMPR_FL) & ~FS_NOCOMP_FL) : (flags & ~FS_COMPR_FL);
    // Data that did not compress is already stored plain: clearing the flag is all it takes, and
    // that needs no room, however full the drive.
    const bool rewrite = compress || btrfs::HasCompressedExtents(fd.Get());
    if (rewrite && !btrfs::HasRoomForRewrite(fd.Get(), static_cast<uint64_t>(st.st_size))) return ChangeOutcome::kNoRoom;
    ChangeOutcome outcome = ChangeOutcome::kDone;
    if (wanted != flags && ioctl(fd.Get(), FS_IOC_SETFLAGS, &wanted) != 0) {
      // btrfs answers EINVAL to compressing a no-copy-on-write file.
      outcome = errno == EINVAL && (flags & FS_NOCOW_FL) ? ChangeOutcome::kNoCopyOnWrite : btrfs::RefusalFor(errno);
    } else if (rewrite) {
      const CompressionChoice choice = choice_.load(std::memory_order_relaxed);
      // Setting the flag gave the file the mount's algorithm (or zlib) as its property. btrfs may
      // compress the rewritten data only after the request has returned, by the property then,
      // so ours is in place first; later writes follow it too.
      if (compress) btrfs::SetCompressionProperty(fd.Get(), choice.algorithm);
      outcome = btrfs::RewriteExtents(fd.Get(), compress, choice);
      // Where a plain rewrite stands in for an uncompressed one (before 6.15), whole compressed
      // extents stay as they are and a compress mount option compresses the rest again.
      if (outcome == ChangeOutcome::kDone && !compress && btrfs::HasEncodedExtents(fd.Get())) {
        outcome = ChangeOutcome::kStillCompressed;
      }
      // The flags go back too, so the attributes read next do not show a change that failed.
      if (outcome != ChangeOutcome::kDone && wanted != flags) ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags);
    }
    // Clearing the flag removes the property too, unless the flag was clear already. The data is
    // plain either way, so a property that cannot be removed leaves the outcome as it is.
    if (outcome == ChangeOutcome::kDone && !compress) btrfs::RemoveCompressionProperty(fd.Get());
    RestoreTimesIfUnwritten(fd.Get(), record);
    return outcome;
  }

  void SetCompressionChoice(const CompressionChoice& choice) override {
    choice_.store(choice, std::memory_order_relaxed);
  }

  int64_t ReadFileStart(const std::string& path, char* buffer, size_t size) override {
    UniqueFd fd(OpenRegularNoAtime(path, O_RDONLY));
    if (!fd.Valid()) return -1;
    const ssize_t bytes = read(fd.Get(), buffer, size);
    return bytes < 0 ? -1 : bytes;
  }

 private:
  std::atomic<CompressionChoice> choice_{CompressionChoice{}};
};

}  // namespace

std::unique_ptr<FileSystem> MakeLinuxFileSystem() { return std::make_unique<LinuxFileSystemImpl>(); }

}  // namespace platform
